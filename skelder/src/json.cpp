/*
 * Reads and writes JSON text. parse() builds a whole Value through the library's SAX interface;
 * TextIn walks the text by hand, so callers can pull keys and elements one at a time, skip parts,
 * and get errors with line, column and path. Both count nesting against kMaxDepth and report
 * failures as ReadError. Writer appends to out_ and places commas itself from first_ and
 * after_key_; begin, key, value and end calls must come in JSON order, as it checks none of that.
 */
#include "skelder/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "skelder/numconv.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/utf8.hpp"

namespace skelder::json {

// --- Errors -----------------------------------------------------------------

std::string ReadError::to_string() const {
  std::string s;
  if (path) {
    s += *path;
    s += ": ";
  }
  s += message;
  if (position) {
    s += " at line ";
    s += std::to_string(position->line);
    s += " column ";
    s += std::to_string(position->column);
  }
  return s;
}

// Words the found half of an invalid type message. Booleans, numbers and strings are shown with
// their value, while arrays and objects give the kind alone.
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + textfmt::format_found_float(v.get<double>()) + "`";
    case Value::value_t::string:
      return "string " + textfmt::quoted(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}

ReadError invalid_type_found(std::string_view found, std::string_view expected) {
  return ReadError{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
  return ReadError{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

ReadError invalid_length(std::size_t count, std::string_view expected) {
  return ReadError{"invalid length " + std::to_string(count) + ", expected " + std::string(expected)};
}

ReadError unknown_variant(std::string_view text, std::span<const std::string_view> variants) {
  std::string s = "unknown variant `" + std::string(text) + "`, ";
  if (variants.empty()) {
    s += "there are no variants";
    return ReadError{s};
  }
  s += "expected ";
  auto tick = [](std::string_view v) {
    std::string t;
    t.reserve(v.size() + 2);
    t.push_back('`');
    t.append(v);
    t.push_back('`');
    return t;
  };
  // One name gives expected a, two give expected a or b, three give expected one of a, b, c, with
  // each name in backticks.
  if (variants.size() == 1) {
    s += tick(variants[0]);
  } else if (variants.size() == 2) {
    s += tick(variants[0]) + " or " + tick(variants[1]);
  } else {
    s += "one of " + textfmt::join(variants, ", ", tick);
  }
  return ReadError{s};
}

ReadError missing_field(std::string_view key) {
  return ReadError{"missing field `" + std::string(key) + "`"};
}

ReadError duplicate_field(std::string_view key) {
  return ReadError{"duplicate field `" + std::string(key) + "`"};
}

ReadError custom_error(std::string message) { return ReadError{std::move(message)}; }

// --- Parsing into a value ---------------------------------------------------

namespace {

// The library's own DOM builder, with a depth limit.
class BoundedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Value>;
  // The false turns off the base class's exceptions, so failures come back as a false return from
  // the callbacks.
  explicit BoundedDomBuilder(Value& root) : Base(root, false) {}

  // sax_parse() is a template on the handler type, so these functions hide the base's without
  // being virtual. Depth is raised before the test: kMaxDepth nested containers pass, one more
  // returns false, which stops the parse.
  bool start_object(std::size_t n) {
    if (++depth_ > kMaxDepth) return too_deep();
    return Base::start_object(n);
  }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > kMaxDepth) return too_deep();
    return Base::start_array(n);
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 4: ..."
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    error_ = ReadError{what, std::nullopt, std::nullopt, true};
    error_position_ = position;
    return false;
  }

  std::optional<ReadError> error_;
  std::size_t error_position_ = 0;
  bool too_deep_ = false;

 private:
  bool too_deep() {
    too_deep_ = true;
    return false;
  }
  int depth_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  Value root;
  BoundedDomBuilder sax(root);
  // The last argument asks for strict parsing: text after the value is an error.
  const bool ok = Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (ok) return root;
  // A depth stop returns false without a parse_error() call, so error_ is empty then and this flag
  // is the sole trace of the cause.
  if (sax.too_deep_) {
    return std::unexpected(ReadError{"recursion limit exceeded", std::nullopt, std::nullopt, true});
  }
  if (sax.error_) return std::unexpected(*sax.error_);
  return std::unexpected(ReadError{"invalid JSON", std::nullopt, std::nullopt, true});
}

// --- Writing ----------------------------------------------------------------

namespace {

constexpr char kHex[] = "0123456789abcdef";

using utf8::sequence_length;

}  // namespace

void append_string_literal(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of plain bytes
  std::size_t i = 0;
  auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  // Bytes from run up to i are pending and go out unchanged. They are copied in one piece when
  // something needs replacing or the text ends; each replacement moves run past the byte it
  // handled.
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = sequence_length(s, i);
      if (n > 0) {
        i += n;
        continue;
      }
      // An invalid byte becomes U+FFFD, and just that one byte is passed over, so a valid sequence
      // right after it is still recognised.
      flush(i);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    run = ++i;
  }
  flush(i);
  out.push_back('"');
}

// Writes the comma due before a value. first_ has one entry per open container, true until its
// first item. After a key nothing is due, since key() has placed the comma already; at top level
// first_ is empty and nothing is written.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::end_object() {
  // Needs an open container, as pop_back() on an empty first_ is undefined.
  out_.push_back('}');
  first_.pop_back();
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  out_.push_back(']');
  first_.pop_back();
}

// Places the comma for the whole pair and sets after_key_ so that the value does not add another.
// For a then b in one object: key a writes no comma, its value clears after_key_, and key b finds
// false in first_ and writes one.
void Writer::key(std::string_view k) {
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
  append_string_literal(out_, k);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  // The longest 64-bit values, signed or unsigned, take 20 characters, so to_chars() cannot run
  // out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::uinteger(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::number(double v) {
  // JSON has no NaN or infinity. null() calls before_value() itself, so this returns before the
  // call below would place a second comma.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  before_value();
  out_ += textfmt::format_json_float(v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string_literal(out_, s);
}

// The text is inserted unchecked and must be exactly one complete value, or the output is no
// longer valid JSON.
void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

// Recurses one call level per nesting level of v and uses the calls above, so a Value can be
// written inside a document under construction.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      null();
      break;
    case Value::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Value::value_t::number_integer:
      integer(v.get<std::int64_t>());
      break;
    case Value::value_t::number_unsigned:
      uinteger(v.get<std::uint64_t>());
      break;
    case Value::value_t::number_float:
      number(v.get<double>());
      break;
    case Value::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Value::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case Value::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      break;
    default:
      null();
  }
}

// --- The text reader ---------------------------------------------------------

void TextIn::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Returns '\0' at the end of the text. A NUL byte in the text looks the same here; at_end() tells
// the two apart.
char TextIn::peek_past_blanks() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool TextIn::at_end() {
  skip_ws();
  return pos_ >= text_.size();
}

// Turns a byte index into line and column. counted_, line_ and line_start_ remember the last
// answer, so a later index is counted from there rather than from the start. The column counts
// bytes from the line start: 0 at its first byte.
TextPosition TextIn::position_of(std::size_t index) const {
  index = std::min(index, text_.size());
  if (index < line_start_) {
    // Back before the current line (after a reset to a mark): the line
    // ends between are taken off, and the line's start found again.
    line_ -= static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(index),
                                                 text_.begin() + static_cast<std::ptrdiff_t>(line_start_), '\n'));
    const std::size_t nl = text_.substr(0, index).rfind('\n');
    line_start_ = nl == std::string_view::npos ? 0 : nl + 1;
  } else {
    // An index between line_start_ and counted_ skips the loop, as no line end lies between them.
    for (std::size_t i = counted_; i < index;) {
      const void* nl = std::memchr(text_.data() + i, '\n', index - i);
      if (!nl) break;
      ++line_;
      i = static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
      line_start_ = i;
    }
  }
  counted_ = index;
  return TextPosition{line_, index - line_start_};
}

std::string TextIn::path_text() const {
  std::string s;
  bool first = true;
  for (const auto& seg : path_) {
    if (seg.is_index) {
      s.push_back('[');
      s += std::to_string(seg.index);
      s.push_back(']');
    } else {
      // An index attaches directly and a key takes a dot unless it comes first: key a, index 2,
      // key b gives a[2].b.
      if (!first) s += ".";
      s += seg.key;
    }
    first = false;
  }
  return s;
}

ReadError TextIn::error(std::string message, bool syntax) const {
  // Uses pos_ as it is, so the column is that of the last byte consumed: after 5 bytes on the
  // first line it is 5.
  ReadError e{std::move(message), position_of(pos_), std::nullopt, syntax};
  if (track_path_ && !path_.empty()) e.path = path_text();
  return e;
}

ReadError TextIn::locate(ReadError e) const {
  // Fills in only what is missing, so a place recorded deeper down survives when callers further
  // out pass the error on.
  if (!e.position) e.position = position_of(pos_);
  if (track_path_ && !e.path && !path_.empty()) e.path = path_text();
  return e;
}

ReadError TextIn::syntax_error(std::string message) const {
  // The place of a syntax error is the offending byte itself.
  ReadError e{std::move(message), position_of(std::min(pos_ + 1, text_.size())), std::nullopt, true};
  if (track_path_ && !path_.empty()) e.path = path_text();
  return e;
}

void TextIn::push_key(std::string_view k) {
  if (track_path_) path_.push_back(Seg{false, 0, std::string(k)});
}

void TextIn::push_index(std::size_t i) {
  if (track_path_) path_.push_back(Seg{true, i, {}});
}

// Each push needs a matching pop once its value is read, or later errors carry a stale path.
void TextIn::pop() {
  if (track_path_ && !path_.empty()) path_.pop_back();
}

Result<void> TextIn::enter() {
  if (++depth_ > kMaxDepth) return std::unexpected(syntax_error("recursion limit exceeded"));
  return {};
}

Result<void> TextIn::begin_object() {
  if (peek() != '{') return std::unexpected(syntax_error("expected `{`"));
  // Called before pos_ moves, so a depth error points at the brace itself. next_key_view() lowers
  // depth_ again when it meets the closing brace.
  if (auto r = enter(); !r) return r;
  ++pos_;
  return {};
}

// Steps to the next key and past its colon. The caller starts with first set to true, reads or
// skips exactly one value after each key, and stops at the empty optional, which means the closing
// brace was consumed. The view may point into scratch_, where the next string that needs decoding
// overwrites it.
Result<std::optional<std::string_view>> TextIn::next_key_view(bool& first) {
  char c = peek();
  if (c == '}') {
    ++pos_;
    --depth_;
    return std::optional<std::string_view>{};
  }
  if (!first) {
    if (c != ',') {
      if (c == '\0') return std::unexpected(syntax_error("EOF while parsing an object"));
      return std::unexpected(syntax_error("expected `,` or `}`"));
    }
    ++pos_;
    c = peek();
    // Without this test a brace after a comma would be reported as a key that is not a string.
    if (c == '}') return std::unexpected(syntax_error("trailing comma"));
  }
  first = false;
  if (c != '"') {
    if (c == '\0') return std::unexpected(syntax_error("EOF while parsing an object"));
    return std::unexpected(syntax_error("key must be a string"));
  }
  auto key = read_string_view();
  if (!key) return std::unexpected(key.error());
  if (peek() != ':') {
    if (at_end()) return std::unexpected(syntax_error("EOF while parsing an object"));
    return std::unexpected(syntax_error("expected `:`"));
  }
  ++pos_;
  return std::optional<std::string_view>{*key};
}

Result<std::optional<std::string>> TextIn::next_key(bool& first) {
  auto key = next_key_view(first);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(**key)};
}

Result<std::string_view> TextIn::read_string_view() {
  if (peek() != '"') return std::unexpected(syntax_error("expected a string"));
  // Plain ASCII without escapes is the text itself; anything else is left
  // to the full reader, which checks and decodes it.
  const std::size_t start = pos_ + 1;
  for (std::size_t i = start; i < text_.size(); ++i) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == '"') {
      pos_ = i + 1;
      return text_.substr(start, i - start);
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  // pos_ has not moved yet, so read_string() starts over at the opening quote. A text that ends
  // before the closing quote also comes here and gets its error there.
  auto full = read_string();
  if (!full) return std::unexpected(std::move(full.error()));
  scratch_ = std::move(*full);
  return std::string_view(scratch_);
}

Result<void> TextIn::begin_array() {
  if (peek() != '[') return std::unexpected(syntax_error("expected `[`"));
  if (auto r = enter(); !r) return r;
  ++pos_;
  return {};
}

// Works like next_key_view() for lists: true means an element should follow and must be consumed
// before the next call, false means the closing bracket was consumed and depth_ lowered.
Result<bool> TextIn::next_element(bool& first) {
  char c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') {
      if (c == '\0') return std::unexpected(syntax_error("EOF while parsing a list"));
      return std::unexpected(syntax_error("expected `,` or `]`"));
    }
    ++pos_;
    if (peek() == ']') return std::unexpected(syntax_error("trailing comma"));
  } else if (c == '\0') {
    return std::unexpected(syntax_error("EOF while parsing a list"));
  }
  first = false;
  return true;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> TextIn::read_string() {
  if (peek() != '"') return std::unexpected(syntax_error("expected a string"));
  ++pos_;
  std::string out;
  // Start of the bytes not yet copied to out. Plain characters just move pos_; an escape or the
  // closing quote copies the run.
  std::size_t run = pos_;
  while (true) {
    if (pos_ >= text_.size()) return std::unexpected(syntax_error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_.data() + run, pos_ - run);
      ++pos_;
      return out;
    }
    if (c < 0x20) return std::unexpected(syntax_error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (c >= 0x80) {
      const std::size_t n = sequence_length(text_, pos_);
      // Unlike append_string_literal(), which replaces a bad byte, reading refuses it.
      if (n == 0) return std::unexpected(syntax_error("invalid unicode code point"));
      pos_ += n;
      continue;
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    out.append(text_.data() + run, pos_ - run);
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(syntax_error("EOF while parsing a string"));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads four hex digits and moves pos_ past them; on failure pos_ stays where it was.
        auto hex4 = [&]() -> std::optional<std::uint32_t> {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(text_[pos_ + k]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          pos_ += 4;
          return v;
        };
        auto cp = hex4();
        if (!cp) return std::unexpected(syntax_error("invalid escape"));
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::unexpected(syntax_error("lone leading surrogate in hex escape"));
        // A high surrogate needs a second escape right behind it, and the pair is joined to one
        // code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return std::unexpected(syntax_error("unexpected end of hex escape"));
          }
          pos_ += 2;
          auto lo = hex4();
          if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) return std::unexpected(syntax_error("lone leading surrogate in hex escape"));
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        skelder::utf8::append(out, *cp);
        break;
      }
      default:
        return std::unexpected(syntax_error("invalid escape"));
    }
    run = pos_;
  }
}

Result<void> TextIn::expect_literal(std::string_view lit) {
  if (text_.substr(pos_, lit.size()) != lit) {
    // Text that ends within the word, such as tru, is a premature end; other mismatches are an
    // unexpected value.
    if (pos_ + lit.size() > text_.size() && lit.starts_with(text_.substr(pos_))) {
      pos_ = text_.size();
      return std::unexpected(syntax_error("EOF while parsing a value"));
    }
    return std::unexpected(syntax_error("expected value"));
  }
  // What follows the word is not looked at: in nullx the x is met by whatever is read next.
  pos_ += lit.size();
  return {};
}

Result<void> TextIn::read_null() {
  // Called for its effect: it moves pos_ past blanks, as expect_literal() compares right at pos_.
  peek();
  return expect_literal("null");
}

// Checks the JSON number grammar first and converts afterwards, because std::from_chars() also
// accepts forms such as 012. It does not skip blanks, so pos_ must be on the number already.
Result<Value> TextIn::read_number() {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const auto digit = [&](std::size_t k) { return k < text_.size() && text_[k] >= '0' && text_[k] <= '9'; };
  bool negative = false;
  if (i < text_.size() && text_[i] == '-') {
    negative = true;
    ++i;
  }
  if (!digit(i)) {
    pos_ = i;
    return std::unexpected(syntax_error(i >= text_.size() ? "EOF while parsing a value" : "invalid number"));
  }
  // A leading zero stands alone: 012 yields 0 and leaves 12 unread.
  if (text_[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  bool is_float = false;
  if (i < text_.size() && text_[i] == '.') {
    is_float = true;
    ++i;
    if (!digit(i)) {
      pos_ = i;
      return std::unexpected(syntax_error("invalid number"));
    }
    while (digit(i)) ++i;
  }
  if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
    is_float = true;
    ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (!digit(i)) {
      pos_ = i;
      return std::unexpected(syntax_error("invalid number"));
    }
    while (digit(i)) ++i;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + i;
  pos_ = i;
  // Negative integers become int64 and others uint64. One that does not fit falls through to
  // double: 18446744073709551616, one above the uint64 maximum, becomes about 1.8e19.
  if (!is_float) {
    if (negative) {
      std::int64_t v;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc{} && r.ptr == last) return Value(v);
    } else {
      std::uint64_t v;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc{} && r.ptr == last) return Value(v);
    }
  }
  double d = 0;
  auto r = num::from_chars(first, last, d);
  // Out of range can mean too large or too small, and strtod() tells them apart: 1e999 gives
  // infinity and is refused, 1e-999 gives 0 and is kept. It needs a terminated string, hence the
  // copy.
  if (r.ec == std::errc::result_out_of_range) {
    const std::string copy(first, last);
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return std::unexpected(syntax_error("number out of range"));
  } else if (r.ec != std::errc{}) {
    return std::unexpected(syntax_error("invalid number"));
  }
  return Value(d);
}

Result<Value> TextIn::read_value() { return read_value_at(); }

// The first byte past the blanks decides the type. Lists and objects call back into this function,
// and enter() bounds how deep that goes.
Result<Value> TextIn::read_value_at() {
  const char c = peek();
  switch (c) {
    case '"': {
      auto s = read_string();
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    case 'n':
      if (auto r = expect_literal("null"); !r) return std::unexpected(r.error());
      return Value(nullptr);
    case 't':
      if (auto r = expect_literal("true"); !r) return std::unexpected(r.error());
      return Value(true);
    case 'f':
      if (auto r = expect_literal("false"); !r) return std::unexpected(r.error());
      return Value(false);
    case '[': {
      if (auto r = begin_array(); !r) return std::unexpected(r.error());
      Value arr = Value::array();
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto e = read_value_at();
        if (!e) return e;
        arr.push_back(std::move(*e));
      }
      return arr;
    }
    case '{': {
      if (auto r = begin_object(); !r) return std::unexpected(r.error());
      Value obj = Value::object();
      bool first = true;
      while (true) {
        // Uses the copying next_key(), as reading the value can overwrite scratch_ before the key
        // is stored.
        auto key = next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        auto e = read_value_at();
        if (!e) return e;
        obj[std::move(**key)] = std::move(*e);  // a repeated key keeps its last value
      }
      return obj;
    }
    case '\0':
      return std::unexpected(syntax_error("EOF while parsing a value"));
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return read_number();
      return std::unexpected(syntax_error("expected value"));
  }
}

Result<void> TextIn::skip_value() { return skip_value_at(); }

// Checks the skipped text as strictly as reading does, but builds no containers, and plain strings
// are not copied. Keys can stay views, since they are dropped at once.
Result<void> TextIn::skip_value_at() {
  const char c = peek();
  switch (c) {
    case '"': {
      auto s = read_string_view();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case '[': {
      if (auto r = begin_array(); !r) return r;
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto r = skip_value_at(); !r) return r;
      }
    }
    case '{': {
      if (auto r = begin_object(); !r) return r;
      bool first = true;
      while (true) {
        auto key = next_key_view(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto r = skip_value_at(); !r) return r;
      }
    }
    default: {
      // Numbers, literals and errors go through the reader, and the value is discarded.
      auto v = read_value_at();
      if (!v) return std::unexpected(v.error());
      return {};
    }
  }
}

Result<void> TextIn::finish() {
  // To be called after the top-level value: the read functions stop right behind their value and
  // leave the rest unread.
  if (!at_end()) return std::unexpected(syntax_error("trailing characters"));
  return {};
}

}  // namespace skelder::json
