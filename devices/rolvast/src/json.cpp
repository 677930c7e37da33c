/*
 * Parses JSON text into a Value tree and writes such trees back as compact text. The parser is
 * recursive descent over one shared position: value looks at the next character and hands over to
 * the method for that kind, and array and object call value again one level deeper. Each method
 * leaves the position just after what it consumed, and failures travel up as plain strings.
 * Writing goes through quote and number_text, which callers can also use alone to build lines by
 * hand.
 */
#include "rolvast/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "skelder/utf8.hpp"

namespace rolvast::json {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Deliberately loose: it only finds where a number's run of characters ends. A run such as "1-2"
// is collected whole and then refused by number().
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The value 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string at_byte(std::string_view what, std::size_t offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

// Appends to one string through the whole recursion instead of joining partial results. Object
// members are written in stored order, duplicates included.
void write_compact(std::string& out, const Value& value) {
  struct Writer {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(double d) const { out += number_text(d); }
    void operator()(const std::string& s) const { out += quote(s); }
    void operator()(const Value::Array& a) const {
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i > 0) out += ',';
        write_compact(out, a[i]);
      }
      out += ']';
    }
    void operator()(const Value::Object& o) const {
      out += '{';
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i > 0) out += ',';
        out += quote(o[i].key);
        out += ':';
        write_compact(out, o[i].value);
      }
      out += '}';
    }
  };
  std::visit(Writer{out}, value.v);
}

}  // namespace

bool Value::operator==(const Value& other) const { return v == other.v; }

// A linear search in which the first of several equal keys wins. Gives null for a missing key or a
// value that is not an object; the pointer refers into this value and lives no longer than it.
const Value* Value::get(std::string_view key) const {
  const Object* o = object();
  if (!o) return nullptr;
  for (const Member& m : *o) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

void Parser::skip_white() {
  while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
}

std::expected<Value, std::string> Parser::value(std::size_t depth) {
  // Checked on entry, before recursing further, so deeply nested input ends in an error instead of
  // exhausting the stack. A depth equal to kMaxDepth is still accepted.
  if (depth > kMaxDepth) return std::unexpected(std::string("nesting too deep"));
  skip_white();
  if (at_end()) return std::unexpected(std::string("unexpected end of input"));
  const char c = text_[pos_];
  if (c == '"') {
    auto s = string();
    if (!s) return std::unexpected(std::move(s.error()));
    return Value{std::move(*s)};
  }
  // A leading '+' or '.' is not a number start, although number() would collect those characters
  // later in a run.
  if (c == '-' || (c >= '0' && c <= '9')) return number();
  if (c == '[') return array(depth);
  if (c == '{') return object(depth);
  if (c == 't') return literal("true", Value{true});
  if (c == 'f') return literal("false", Value{false});
  if (c == 'n') return literal("null", Value{nullptr});
  return std::unexpected(at_byte("unexpected character", pos_));
}

// Matches just the word's length and leaves what follows to the caller: in [truex] the word
// passes, then array() stops at the x.
std::expected<Value, std::string> Parser::literal(std::string_view word, Value v) {
  if (text_.substr(pos_, word.size()) != word) return std::unexpected(at_byte("unexpected token", pos_));
  pos_ += word.size();
  return v;
}

std::expected<Value, std::string> Parser::number() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_number_char(text_[pos_])) ++pos_;
  const std::string_view run = text_.substr(start, pos_ - start);
  double d = 0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), d);
  // The whole run must be used up. from_chars moves its end past the number even when the result
  // is out of range, so that case passes this test and is handled below.
  if (end != run.data() + run.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return std::unexpected("bad number \"" + std::string(run) + "\"");
  }
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the infinity or zero strtod gives.
    const std::string copy(run);
    // strtod needs a terminating null, which a view into the text does not have; hence the copy.
    d = std::strtod(copy.c_str(), nullptr);
  }
  return Value{d};
}

// Expects the position on the opening quote, which value() and object() have checked. Plain
// stretches are copied in one piece, and the loop stops only at a quote or a backslash.
std::expected<std::string, std::string> Parser::string() {
  ++pos_;  // the opening quote
  std::string out;
  for (;;) {
    const std::size_t stop = text_.find_first_of("\"\\", pos_);
    if (stop == std::string_view::npos) return std::unexpected(std::string("unterminated string"));
    out.append(text_.substr(pos_, stop - pos_));
    pos_ = stop + 1;
    if (text_[stop] == '"') return out;
    if (at_end()) return std::unexpected(std::string("unterminated escape"));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        // The position never exceeds the length here, so the subtraction cannot wrap.
        if (text_.size() - pos_ < 4) return std::unexpected(std::string("bad \\u escape"));
        for (int i = 0; i < 4; ++i) {
          const int h = hex_digit(text_[pos_ + static_cast<std::size_t>(i)]);
          if (h < 0) return std::unexpected(std::string("bad \\u escape"));
          // Shifts in one hexadecimal digit at a time: 00e9 gives 14 * 16 + 9 = 233.
          cp = cp * 16 + static_cast<std::uint32_t>(h);
        }
        pos_ += 4;
        // UTF-8 cannot encode surrogate code points, so the replacement character goes in instead.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate half
        skelder::utf8::append(out, cp);
        break;
      }
      default: return std::unexpected(at_byte("bad escape", pos_));
    }
  }
}

std::expected<Value, std::string> Parser::array(std::size_t depth) {
  ++pos_;
  Value::Array items;
  skip_white();
  // The empty array is handled before the loop, because inside it a value must follow. That also
  // makes [1,] fail: after the comma, value() meets the bracket.
  if (!at_end() && text_[pos_] == ']') {
    ++pos_;
    return Value{std::move(items)};
  }
  for (;;) {
    auto item = value(depth + 1);
    if (!item) return item;
    items.push_back(std::move(*item));
    skip_white();
    if (!at_end() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (!at_end() && text_[pos_] == ']') {
      ++pos_;
      return Value{std::move(items)};
    }
    return std::unexpected(at_byte("expected ',' or ']'", pos_));
  }
}

// Follows the same pattern as array(), with a quoted key and a colon before each value. Members
// keep their order in the text, and repeated keys are all stored.
std::expected<Value, std::string> Parser::object(std::size_t depth) {
  ++pos_;
  Value::Object members;
  skip_white();
  if (!at_end() && text_[pos_] == '}') {
    ++pos_;
    return Value{std::move(members)};
  }
  for (;;) {
    // Needed for the rounds after a comma; the first round has already skipped its white space.
    skip_white();
    if (at_end() || text_[pos_] != '"') return std::unexpected(at_byte("expected '\"'", pos_));
    auto key = string();
    if (!key) return std::unexpected(std::move(key.error()));
    skip_white();
    if (at_end() || text_[pos_] != ':') return std::unexpected(at_byte("expected ':'", pos_));
    ++pos_;
    auto v = value(depth + 1);
    if (!v) return v;
    members.push_back(Member{std::move(*key), std::move(*v)});
    skip_white();
    if (!at_end() && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (!at_end() && text_[pos_] == '}') {
      ++pos_;
      return Value{std::move(members)};
    }
    return std::unexpected(at_byte("expected ',' or '}'", pos_));
  }
}

// Accepts exactly one value with optional white space around it. Anything left over is an error,
// so "1 2" fails at byte 2.
std::expected<Value, std::string> parse(std::string_view text) {
  Parser p(text);
  auto v = p.value(0);
  if (!v) return v;
  p.skip_white();
  if (!p.at_end()) return std::unexpected(at_byte("trailing characters", p.position()));
  return v;
}

std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control character
    // test below; the cast keeps UTF-8 text unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// JSON has no infinity or NaN, so those become null. Whole numbers below 1e15 are written as
// integers, 800.0 as "800"; the limit also keeps the cast to long long in range.
std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  // Fixed notation can be long: the largest double has 309 digits and the smallest need a little
  // over 320 characters, so 400 is enough.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "null";
  return std::string(buf, end);
}

std::string compact(const Value& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

}  // namespace rolvast::json
