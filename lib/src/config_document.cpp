#include "brivane/config/document.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "brivane/config/toml.hpp"
#include "skelder/utf8.hpp"

namespace brivane::config {

namespace sj = skelder::json;

// --- Errors -------------------------------------------------------------------

namespace {

std::string render_path(const std::vector<PathStep>& path, std::string prefix) {
  std::string s = std::move(prefix);
  for (const auto& step : path) {
    if (step.index) {
      s.push_back('[');
      s += std::to_string(*step.index);
      s.push_back(']');
    } else {
      if (!s.empty()) s += ".";
      s += step.key;
    }
  }
  return s;
}

}  // namespace

std::string DocumentError::path_text() const { return render_path(path, {}); }

std::string DocumentError::to_string() const {
  if (!position) return message;
  return "line " + std::to_string(position->line) + ", column " + std::to_string(position->column) + ": " + message;
}

sj::ReadError DocumentError::to_read_error(std::optional<std::string> prefix) const {
  sj::ReadError e{message, position};
  e.syntax = syntax;
  if (!path.empty() || (prefix && !prefix->empty())) e.path = render_path(path, prefix.value_or(std::string{}));
  return e;
}

std::string DocumentError::with_path() const { return to_read_error().to_string(); }

namespace detail {

std::string_view toml_kind(const BufferedValue& v) {
  if (v.datetime) return "datetime";
  if (v.is_bool()) return "boolean";
  if (v.is_integer()) return "integer";
  if (v.is_float()) return "float";
  if (v.is_string()) return "string";
  if (v.is_sequence()) return "array";
  if (v.is_table()) return "table";
  return "none";
}

}  // namespace detail

// --- TOML ---------------------------------------------------------------------

namespace {

// Containers, table headers and dotted keys may nest this deep together.
constexpr int kMaxTomlDepth = sj::kMaxDepth;

// The column of byte column `byte_column` (from 1) of a line, in characters.
std::size_t char_column(std::string_view line, std::size_t byte_column) {
  const std::size_t bytes = std::min(line.size(), byte_column > 0 ? byte_column - 1 : 0);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++chars;
  }
  return chars + 1 + (byte_column > 0 && byte_column - 1 > line.size() ? byte_column - 1 - line.size() : 0);
}

std::optional<TextPosition> place_of(const toml::source_location& loc) {
  if (loc.line() == 0) return std::nullopt;
  return TextPosition{loc.line(), char_column(loc.line_str(), loc.column())};
}

bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The places (line from 1, column in characters from 1) of byte offsets in a
// text. The parser's own way counts the lines from the start of the text for
// each value; this counts each byte once for places asked for in order, and
// at most a stride of bytes for one asked for behind the last, from the
// nearest of the marks made every stride.
class TextPlaces {
 public:
  explicit TextPlaces(std::string_view text) : text_(text) {
    marks_.reserve(text.size() / kStride + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % kStride == 0) marks_.push_back(here_);
      step(here_, i);
    }
    here_ = Cursor{};
  }

  TextPosition at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < here_.offset) here_ = marks_.empty() ? Cursor{} : marks_[offset / kStride];
    for (std::size_t i = here_.offset; i < offset; ++i) step(here_, i);
    return TextPosition{here_.line, here_.chars + 1};
  }

 private:
  static constexpr std::size_t kStride = 256;
  struct Cursor {
    std::size_t offset = 0;  // the byte the cursor stands on
    std::size_t line = 1;
    std::size_t chars = 0;  // characters of the line before the byte
  };
  // Moves the cursor past the byte at `i`.
  void step(Cursor& c, std::size_t i) const {
    if (text_[i] == '\n') {
      ++c.line;
      c.chars = 0;
    } else if (starts_char(text_[i])) {
      ++c.chars;
    }
    c.offset = i + 1;
  }

  std::string_view text_;
  std::vector<Cursor> marks_;  // the cursor at every stride's first byte
  Cursor here_;
};

DocumentError at_place(std::string message, std::size_t line, std::string_view text, std::size_t line_begin,
                       std::size_t index) {
  const std::size_t end = std::min(text.find('\n', line_begin), text.size());
  const std::string_view line_text = text.substr(line_begin, end - line_begin);
  return DocumentError{std::move(message), TextPosition{line, char_column(line_text, index - line_begin + 1)}, {}};
}

// A TOML document is UTF-8 throughout.
DocResult<void> check_utf8(std::string_view text) {
  const auto at = skelder::utf8::first_invalid(text);
  if (!at) return {};
  const std::string_view before = text.substr(0, *at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_begin = newline == std::string_view::npos ? 0 : newline + 1;
  return std::unexpected(at_place("the text is not valid UTF-8", line, text, line_begin, *at));
}

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_value_char(char c) { return is_bare_key_char(c) || c == '.' || c == ':' || c == '+'; }

// The text the TOML parser is given: the settings text with long binary
// integers rewritten and long array lines broken (see Prescan), and where
// line ends were put in.
struct Prepared {
  std::string text;
  std::vector<std::size_t> inserted;  // offsets in `text` of the line ends put in, ascending

  // The offset in the settings text of an offset in `text`.
  std::size_t original(std::size_t offset) const {
    return offset - static_cast<std::size_t>(std::lower_bound(inserted.begin(), inserted.end(), offset) - inserted.begin());
  }
};

// A look over the text before the TOML parser sees it: refuses nesting that
// would run the parser (and every reader after it) too deep, and more values
// than a document may hold; rewrites long binary integers, which the parser
// cannot take, as hexadecimal of the same length; and keeps the lines short
// where several values stand on one, since the parser looks over the whole
// line for each value: an array's line is broken after its next comma once
// it is long, and any other line that holds several values (an inline
// table's) may be at most kSeveralValuesLine bytes long. Strings and
// comments are passed over; everything else is left to the parser.
class Prescan {
 public:
  // An array's line grows to about this many bytes before it is broken.
  static constexpr std::size_t kArrayLine = 512;
  static constexpr std::size_t kSeveralValuesLine = 4096;
  // The longest text the settings hold is 4096 characters, each written in
  // at most 10 bytes ("\U0010FFFF"): this many bytes are beyond any.
  static constexpr std::size_t kLongestToken = 64 * 1024;

  explicit Prescan(std::string_view text) : text_(text) {}

  DocResult<Prepared> run() {
    const std::size_t n = text_.size();
    while (i_ < n) {
      if (refused_) return std::unexpected(std::move(*refused_));
      const char c = text_[i_];
      if (c == '\n') {
        newline(i_);
        ++i_;
        if (stack_.empty()) {
          line_start_ = true;
          in_key_ = true;
          key_depth_ = 0;
          prev_ = '\n';
        }
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
        continue;
      }
      if (c == '#') {
        while (i_ < n && text_[i_] != '\n') ++i_;
        continue;
      }
      if (line_start_ && stack_.empty() && c == '[') {
        if (auto r = counted(i_); !r) return std::unexpected(std::move(r.error()));
        if (auto r = header(); !r) return std::unexpected(std::move(r.error()));
        line_start_ = false;
        in_key_ = false;
        prev_ = ']';
        continue;
      }
      line_start_ = false;
      if (c == '"' || c == '\'') {
        if (!in_key_) {
          if (auto r = counted(i_); !r) return std::unexpected(std::move(r.error()));
        }
        const std::size_t start = i_, line = line_, line_begin = line_begin_;
        skip_string();
        if (auto r = not_too_long(start, line, line_begin); !r) return std::unexpected(std::move(r.error()));
        if (auto r = token_seen(); !r) return std::unexpected(std::move(r.error()));
        prev_ = 'a';
        continue;
      }
      switch (c) {
        case '[':
        case '{':
          if (auto r = counted(i_); !r) return std::unexpected(std::move(r.error()));
          stack_.push_back({c, key_depth_});
          nested_keys_ += key_depth_;
          key_depth_ = 0;
          in_key_ = c == '{';
          prev_ = c;
          if (depth() > kMaxTomlDepth) return std::unexpected(too_deep());
          ++i_;
          continue;
        case ']':
        case '}':
          if (!stack_.empty()) {
            nested_keys_ -= stack_.back().second;
            stack_.pop_back();
          }
          key_depth_ = 0;
          prev_ = c;
          ++i_;
          continue;
        case '=':
          in_key_ = false;
          prev_ = '=';
          ++i_;
          continue;
        case ',':
          if (!stack_.empty() && stack_.back().first == '{') {
            in_key_ = true;
            key_depth_ = 0;
          }
          prev_ = ',';
          ++i_;
          if (!stack_.empty() && stack_.back().first == '[' && i_ - piece_begin_ > kArrayLine) break_line(i_);
          continue;
        case '.':
          if (in_key_) {
            ++key_depth_;
            if (depth() > kMaxTomlDepth) return std::unexpected(too_deep());
          }
          ++i_;
          continue;
        default:
          break;
      }
      const std::size_t start = i_;
      if (in_key_) {
        while (i_ < n && is_bare_key_char(text_[i_])) ++i_;
      } else {
        while (i_ < n && is_value_char(text_[i_])) ++i_;
      }
      if (i_ == start) {
        ++i_;  // a byte the parser will refuse
        continue;
      }
      if (auto r = not_too_long(start, line_, line_begin_); !r) return std::unexpected(std::move(r.error()));
      if (!in_key_) {
        if (auto r = counted(start); !r) return std::unexpected(std::move(r.error()));
      }
      if (auto r = token_seen(); !r) return std::unexpected(std::move(r.error()));
      const bool value_place = prev_ == '=' || ((prev_ == '[' || prev_ == ',') && !stack_.empty() && stack_.back().first == '[');
      if (!in_key_ && value_place) {
        if (auto r = binary(start, i_); !r) return std::unexpected(std::move(r.error()));
      }
      prev_ = 'a';
    }
    line_done(n);
    if (refused_) return std::unexpected(std::move(*refused_));
    if (!edited_) return Prepared{std::string(text_), {}};
    out_.append(text_.substr(copied_));
    return Prepared{std::move(out_), std::move(inserted_)};
  }

 private:
  int depth() const { return header_depth_ + nested_keys_ + static_cast<int>(stack_.size()) + key_depth_; }

  DocumentError too_deep() const { return too_deep_at(i_); }
  DocumentError too_deep_at(std::size_t index) const { return at_place("nesting too deep", line_, text_, line_begin_, index); }

  void newline(std::size_t at) {
    line_done(at);
    ++line_;
    line_begin_ = at + 1;
    piece_begin_ = at + 1;
  }

  // The parser's line ending at `end` (a line of the text, or a piece of
  // one before a line end put in): refused when it holds several values
  // and is long.
  void line_done(std::size_t end) {
    if (!refused_ && line_values_ > 1 && end - piece_begin_ > kSeveralValuesLine) {
      refused_ = at_place("a line that holds several values may be at most " + std::to_string(kSeveralValuesLine) +
                              " bytes long; write a long inline table as a table",
                          line_, text_, line_begin_, piece_begin_);
    }
    line_values_ = 0;
  }

  // Puts a line end in at `at` (just after an array's comma).
  void break_line(std::size_t at) {
    line_done(at);
    edit(at, 0, "\n");
    inserted_.push_back(out_.size() - 1);
    piece_begin_ = at;
  }

  // Puts `replacement` in the parser's text in place of the `length` bytes
  // at `at` of the settings text; edits come in the order of the text.
  void edit(std::size_t at, std::size_t length, std::string_view replacement) {
    if (!edited_) {
      out_.reserve(text_.size() + text_.size() / kArrayLine + 16);
      edited_ = true;
    }
    out_.append(text_.substr(copied_, at - copied_));
    out_.append(replacement);
    copied_ = at + length;
  }

  // One more value (a table, list or value) at `at`: at most a document's
  // worth, refused here before the parser holds them all.
  DocResult<void> counted(std::size_t at) {
    ++line_values_;
    if (++values_ <= kMaxDocumentValues) return {};
    return std::unexpected(at_place(too_many_values_message(), line_, text_, line_begin_, at));
  }

  // A string, key, value or table header from `start` (on `line`, which
  // begins at `line_begin`) to here that is no longer than any the settings
  // hold: the parser takes a long time over each byte of one.
  DocResult<void> not_too_long(std::size_t start, std::size_t line, std::size_t line_begin) const {
    if (i_ - start <= kLongestToken) return {};
    return std::unexpected(at_place(too_long_text_message(), line, text_, line_begin, start));
  }

  DocResult<void> token_seen() {
    if (in_key_ && key_depth_ == 0) key_depth_ = 1;
    if (depth() > kMaxTomlDepth) return std::unexpected(too_deep());
    return {};
  }

  // Skips a string of any of the four kinds; a single-line one ends at the
  // end of the line at the latest.
  void skip_string() {
    const std::size_t n = text_.size();
    const char q = text_[i_];
    const bool basic = q == '"';
    const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
    if (text_.substr(i_, 3) == triple) {
      i_ += 3;
      while (i_ < n) {
        if (basic && text_[i_] == '\\') {
          if (i_ + 1 < n && text_[i_ + 1] == '\n') newline(i_ + 1);
          i_ += 2;
          continue;
        }
        if (text_.substr(i_, 3) == triple) {
          i_ += 3;
          for (int extra = 0; extra < 2 && i_ < n && text_[i_] == q; ++extra) ++i_;
          return;
        }
        if (text_[i_] == '\n') newline(i_);
        ++i_;
      }
      i_ = n;
      return;
    }
    ++i_;
    while (i_ < n && text_[i_] != '\n') {
      if (basic && text_[i_] == '\\') {
        i_ += (i_ + 1 < n && text_[i_ + 1] != '\n') ? 2 : 1;
        continue;
      }
      if (text_[i_] == q) {
        ++i_;
        return;
      }
      ++i_;
    }
  }

  // A table header or array-of-tables header: its keys count towards the
  // depth of everything under it.
  DocResult<void> header() {
    const std::size_t n = text_.size();
    const std::size_t start = i_, line = line_, line_begin = line_begin_;
    const bool array = i_ + 1 < n && text_[i_ + 1] == '[';
    i_ += array ? 2 : 1;
    int segments = 1;
    while (i_ < n && text_[i_] != '\n' && text_[i_] != ']') {
      const char c = text_[i_];
      if (c == '"' || c == '\'') {
        skip_string();
        continue;
      }
      if (c == '.') ++segments;
      ++i_;
    }
    while (i_ < n && text_[i_] == ']') ++i_;
    if (auto r = not_too_long(start, line, line_begin); !r) return r;
    header_depth_ = segments + (array ? 1 : 0);
    if (header_depth_ > kMaxTomlDepth) return std::unexpected(too_deep_at(start));
    return {};
  }

  // A binary integer of 63 digits or more: refused when it does not fit in
  // 64 bits, otherwise rewritten as the same number in hexadecimal, padded
  // with zeros to the same length so that every place stays where it was.
  // The parser reads a binary integer as far as its grammar goes ("0b", a
  // digit, then digits each optionally after one "_") and counts it in a
  // signed 64-bit number before it looks at what follows, so that stretch
  // is what must fit. A long one that runs on into other characters is no
  // value at all and is refused here (rewritten, its rest could read as hex
  // digits).
  DocResult<void> binary(std::size_t start, std::size_t end) {
    const std::string_view whole = text_.substr(start, end - start);
    if (whole.size() < 3 || whole[0] != '0' || whole[1] != 'b') return {};
    const auto bit = [](char c) { return c == '0' || c == '1'; };
    std::size_t len = 2;
    std::string digits;
    while (len < whole.size()) {
      const bool after_underscore = whole[len] == '_' && len > 2 && len + 1 < whole.size() && bit(whole[len + 1]);
      if (!bit(whole[len]) && !after_underscore) break;
      if (after_underscore) ++len;
      digits.push_back(whole[len++]);
    }
    const std::string_view token = whole.substr(0, len);
    if (digits.size() < 63) return {};
    const auto first_one = digits.find('1');
    const std::string_view significant =
        first_one == std::string::npos ? std::string_view{} : std::string_view(digits).substr(first_one);
    if (significant.size() > 63) {
      return std::unexpected(at_place("integer `" + std::string(token) + "` does not fit in 64 bits", line_, text_,
                                      line_begin_, start));
    }
    if (token.size() < whole.size()) {
      return std::unexpected(at_place("invalid integer `" + std::string(whole) + "`", line_, text_, line_begin_, start));
    }
    std::uint64_t value = 0;
    for (const char c : significant) value = (value << 1) | static_cast<std::uint64_t>(c - '0');
    char hex[17];
    const auto r = std::to_chars(hex, hex + sizeof hex, value, 16);
    const std::string_view hex_digits(hex, static_cast<std::size_t>(r.ptr - hex));
    const std::string replacement = "0x" + std::string(token.size() - 2 - hex_digits.size(), '0') + std::string(hex_digits);
    edit(start, token.size(), replacement);
    return {};
  }

  std::string_view text_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_begin_ = 0;
  std::vector<std::pair<char, int>> stack_;  // open arrays and inline tables, with the key depth at each
  int nested_keys_ = 0;                      // key depths of the open containers
  int header_depth_ = 0;
  int key_depth_ = 0;
  bool line_start_ = true;
  bool in_key_ = true;
  char prev_ = '\n';
  std::size_t values_ = 0;
  std::size_t line_values_ = 0;   // values begun on the parser's current line
  std::size_t piece_begin_ = 0;   // where the parser's current line begins in the text
  std::optional<DocumentError> refused_;
  // The parser's text, made once the first edit comes: what the settings
  // text holds up to `copied_` with the edits.
  std::string out_;
  std::size_t copied_ = 0;
  bool edited_ = false;
  std::vector<std::size_t> inserted_;
};

// The reason of a TOML parser error, without the parser's function names and
// its drawing of the text.
std::string toml_reason(std::string_view what) {
  std::string_view first = what.substr(0, what.find('\n'));
  if (first.starts_with("[error] ")) first.remove_prefix(8);
  if (first.starts_with("toml::")) {
    const auto colon = first.find(':', 6);
    first = colon == std::string_view::npos ? std::string_view{} : first.substr(colon + 1);
  }
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  // A key or table defined twice: `value ("a.b") already exists.`
  for (const std::string_view kind : {"value (\"", "table (\"", "array of tables (\""}) {
    if (first.starts_with(kind)) {
      const auto rest = first.substr(kind.size());
      const auto close = rest.rfind("\") already exists");
      if (close != std::string_view::npos) return "duplicate key `" + std::string(rest.substr(0, close)) + "`";
    }
  }
  if (!first.empty()) return std::string(first);
  // No reason on the first line: the first note under the drawn text.
  std::size_t pos = 0;
  while ((pos = what.find('\n', pos)) != std::string_view::npos) {
    ++pos;
    const std::string_view line = what.substr(pos, what.find('\n', pos) - pos);
    for (const std::string_view mark : {"^--- ", "~ "}) {
      const auto at = line.find(mark);
      if (at != std::string_view::npos && line.find(" | ") != std::string_view::npos) {
        std::string_view note = line.substr(at + mark.size());
        if (!note.empty()) return std::string(note);
      }
    }
  }
  return "not valid TOML";
}

// Whether the integer `token` (as written in the text) fits in 64 bits.
bool integer_fits(std::string_view token) {
  std::string digits;
  for (const char c : token) {
    if (c != '_') digits.push_back(c);
  }
  std::string_view d = digits;
  int base = 10;
  bool negative = false;
  if (d.starts_with("0x") || d.starts_with("0o") || d.starts_with("0b")) {
    base = d[1] == 'x' ? 16 : d[1] == 'o' ? 8 : 2;
    d.remove_prefix(2);
  } else if (!d.empty() && (d.front() == '+' || d.front() == '-')) {
    negative = d.front() == '-';
    d.remove_prefix(1);
  }
  if (d.empty()) return true;  // not a number the parser made; nothing to say
  if (negative) {
    std::string with_sign = "-" + std::string(d);
    std::int64_t v = 0;
    const auto r = std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), v, base);
    return r.ec != std::errc::result_out_of_range;
  }
  std::int64_t v = 0;
  const auto r = std::from_chars(d.data(), d.data() + d.size(), v, base);
  return r.ec != std::errc::result_out_of_range;
}

// The parsed tree. The parser keeps no comments: the settings writer drops
// them anyway, and finding a value's comments looks over its whole line,
// for every value.
using TomlRead = toml::basic_value<toml::discard_comments, tsl::ordered_map, std::vector>;

// The places of the settings text, for offsets of the parser's text.
struct PlacesOf {
  const Prepared& prepared;
  TextPlaces places;
  TextPosition at(std::size_t offset) { return places.at(prepared.original(offset)); }
};

DocResult<BufferedValue> convert(const TomlRead& v, PlacesOf& places) {
  // The value's stretch of the text the parser read, where it gives one.
  const auto* region = dynamic_cast<const toml::detail::region*>(toml::detail::get_region(v));
  std::optional<TextPosition> place;
  if (region) {
    place = places.at(static_cast<std::size_t>(region->first() - region->begin()));
  } else {
    place = place_of(v.location());
  }
  auto source_text = [&]() -> std::string {
    if (region) {
      const std::string text = region->str();
      return text.substr(0, text.find('\n'));
    }
    const auto loc = v.location();
    const auto& line = loc.line_str();
    if (loc.column() == 0 || loc.column() - 1 >= line.size()) return {};
    return line.substr(loc.column() - 1, loc.region());
  };
  switch (v.type()) {
    case toml::value_t::boolean:
      return BufferedValue(v.as_boolean(), place);
    case toml::value_t::integer: {
      const std::string token = source_text();
      if (!integer_fits(token)) {
        return std::unexpected(DocumentError{"integer `" + token + "` does not fit in 64 bits", place, {}});
      }
      return BufferedValue(static_cast<std::int64_t>(v.as_integer()), place);
    }
    case toml::value_t::floating:
      return BufferedValue(static_cast<double>(v.as_floating()), place);
    case toml::value_t::string:
      return BufferedValue(v.as_string().str, place);
    case toml::value_t::offset_datetime:
    case toml::value_t::local_datetime:
    case toml::value_t::local_date:
    case toml::value_t::local_time: {
      std::string text = source_text();
      if (text.empty()) {
        std::ostringstream os;
        os << v;
        text = os.str();
      }
      return BufferedValue::datetime_text(std::move(text), place);
    }
    case toml::value_t::array: {
      BufferedValue::Sequence seq;
      seq.reserve(v.as_array().size());
      for (const auto& e : v.as_array()) {
        auto c = convert(e, places);
        if (!c) return c;
        seq.push_back(std::move(*c));
      }
      return BufferedValue(std::move(seq), place);
    }
    case toml::value_t::table: {
      BufferedValue::Table table;
      table.reserve(v.as_table().size());
      for (const auto& [key, e] : v.as_table()) {
        auto c = convert(e, places);
        if (!c) return c;
        table.push_back(BufferedEntry{key, std::move(*c), std::nullopt});
      }
      return BufferedValue(std::move(table), place);
    }
    default:
      return BufferedValue(Unit{}, place);
  }
}

}  // namespace

namespace {

// The place in the settings text of a parser's error at `loc` of its text.
std::optional<TextPosition> error_place(const Prepared& prepared, std::string_view text,
                                        const toml::source_location& loc) {
  if (prepared.inserted.empty() || loc.line() == 0) return place_of(loc);
  // The offset of the error's line in the parser's text, then of its column
  // (in bytes) on it.
  std::size_t at = 0;
  for (std::size_t line = 1; line < loc.line() && at < prepared.text.size(); ++line) {
    const auto nl = prepared.text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  at = std::min(prepared.text.size(), at + (loc.column() > 0 ? loc.column() - 1 : 0));
  return TextPlaces(text).at(prepared.original(at));
}

}  // namespace

std::string too_long_text_message() { return "no text of the settings is longer than 4096 characters"; }

std::string too_many_values_message() {
  return "a settings document holds at most " + std::to_string(kMaxDocumentValues) + " values";
}

DocResult<BufferedValue> parse_toml(std::string_view text) {
  if (auto utf8 = check_utf8(text); !utf8) return std::unexpected(std::move(utf8.error()));
  auto prepared = Prescan(text).run();
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  TomlRead root;
  try {
    std::istringstream in(prepared->text);
    root = toml::parse<toml::discard_comments, tsl::ordered_map, std::vector>(in, "settings");
  } catch (const toml::exception& e) {
    return std::unexpected(DocumentError{toml_reason(e.what()), error_place(*prepared, text, e.location()), {}});
  } catch (const std::exception& e) {
    std::string_view what = e.what();
    return std::unexpected(DocumentError{toml_reason(what), std::nullopt, {}});
  } catch (...) {
    return std::unexpected(DocumentError{"not valid TOML", std::nullopt, {}});
  }
  PlacesOf places{*prepared, TextPlaces(text)};
  auto v = convert(root, places);
  if (v) v->position = TextPosition{1, 1};
  return v;
}

// --- JSON ---------------------------------------------------------------------

namespace {

// The place the reader has reached.
std::optional<TextPosition> place(const sj::TextIn& in) { return in.position(); }

DocResult<BufferedValue> collect(sj::TextIn& in, std::vector<PathStep>& path, std::size_t& left) {
  auto fail = [&](sj::ReadError e) {
    return std::unexpected(DocumentError{std::move(e.message), e.position, path, e.syntax});
  };
  if (left == 0) return std::unexpected(DocumentError{too_many_values_message(), place(in), path});
  --left;
  const char c = in.peek();
  if (c == '{') {
    if (auto r = in.begin_object(); !r) return fail(std::move(r.error()));
    BufferedValue::Table table;
    bool first = true;
    while (true) {
      auto key = in.next_key(first);
      if (!key) return fail(std::move(key.error()));
      if (!*key) break;
      const auto key_place = place(in);
      path.push_back(PathStep::of_key(**key));
      auto value = collect(in, path, left);
      path.pop_back();
      if (!value) return value;
      table.push_back(BufferedEntry{std::move(**key), std::move(*value), key_place});
    }
    return BufferedValue(std::move(table), place(in));
  }
  if (c == '[') {
    if (auto r = in.begin_array(); !r) return fail(std::move(r.error()));
    BufferedValue::Sequence seq;
    bool first = true;
    for (std::size_t i = 0;; ++i) {
      auto more = in.next_element(first);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      path.push_back(PathStep::of_index(i));
      auto value = collect(in, path, left);
      path.pop_back();
      if (!value) return value;
      seq.push_back(std::move(*value));
    }
    return BufferedValue(std::move(seq), place(in));
  }
  auto v = in.read_value();
  if (!v) return fail(std::move(v.error()));
  BufferedValue out = from_json_value(*v);
  out.position = place(in);
  return out;
}

}  // namespace

DocResult<BufferedValue> collect_json(sj::TextIn& in, std::size_t most) {
  std::vector<PathStep> path;
  return collect(in, path, most);
}

DocResult<BufferedValue> parse_json(std::string_view text, std::size_t most) {
  sj::TextIn in(text);
  auto v = collect_json(in, most);
  if (!v) return v;
  if (auto f = in.finish(); !f) return std::unexpected(DocumentError{f.error().message, f.error().position, {}, true});
  return v;
}

// --- Client section ids -------------------------------------------------------

DocResult<ClientSectionIndices> ClientSectionIndices::read(const BufferedValue& root, Road road) {
  if (!root.is_table()) return std::unexpected(detail::at(detail::invalid_type(root, "struct ClientSectionIndices", road), road, root.position));
  ClientSectionIndices out;
  for (const auto& e : root.table()) {
    std::optional<std::vector<std::string>>* slot = nullptr;
    if (e.key == "gspro") slot = &out.gspro;
    if (e.key == "openconnect_client") slot = &out.openconnect_client;
    if (!slot) continue;
    if (*slot) return std::unexpected(detail::at(detail::message_only(sj::duplicate_field(e.key)), road, e.key_position));
    if (!e.value.is_table()) {
      return std::unexpected(detail::complete(detail::invalid_type(e.value, "a map", road), road, PathStep::of_key(e.key),
                                              e.value.position, e.key_position));
    }
    std::vector<std::string> ids;
    for (const auto& section : e.value.table()) ids.push_back(section.key);
    std::sort(ids.begin(), ids.end());
    *slot = std::move(ids);
  }
  return out;
}

DocResult<ClientSectionIndices> ClientSectionIndices::read(std::string_view toml_text) {
  auto doc = parse_toml(toml_text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read(*doc, Road::TomlDirect);
}

}  // namespace brivane::config
