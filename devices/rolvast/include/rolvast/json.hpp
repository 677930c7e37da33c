#pragma once
// The small JSON reader and writer of trackball recordings. Objects keep
// their members in order, duplicates included; numbers are doubles.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rolvast::json {

struct Member;

struct Value {
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  using Variant = std::variant<std::nullptr_t, bool, double, std::string, Array, Object>;

  Variant v;

  // The value of the first member with exactly that key; none for an object
  // without it and for every other kind of value.
  const Value* get(std::string_view key) const;

  const double* number() const { return std::get_if<double>(&v); }
  const std::string* text() const { return std::get_if<std::string>(&v); }
  const bool* boolean() const { return std::get_if<bool>(&v); }
  const Object* object() const { return std::get_if<Object>(&v); }

  bool operator==(const Value&) const;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

// Reads one value from a text; errors are English texts with byte offsets.
class Parser {
 public:
  // Values nested deeper than this are refused.
  static constexpr std::size_t kMaxDepth = 32;

  explicit Parser(std::string_view text) : text_(text) {}

  // The value at the current position, at the given nesting depth.
  std::expected<Value, std::string> value(std::size_t depth);
  // A string; the current position is at its opening quote.
  std::expected<std::string, std::string> string();
  // The word at the current position, standing for `v`.
  std::expected<Value, std::string> literal(std::string_view word, Value v);

  void skip_white();
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  std::expected<Value, std::string> number();
  std::expected<Value, std::string> array(std::size_t depth);
  std::expected<Value, std::string> object(std::size_t depth);

  std::string_view text_;
  std::size_t pos_ = 0;
};

// One value and nothing after it but white space.
std::expected<Value, std::string> parse(std::string_view text);

// The text as a JSON string literal, quotes included: `"` `\` and TAB, LF,
// CR escaped, other control characters as \u00xx, the rest as it is.
std::string quote(std::string_view text);

// A whole number below 10^15 in magnitude as an integer; any other as the
// shortest decimal that reads back, never with an exponent. A value that is
// not finite has no JSON form and is written as null.
std::string number_text(double value);

// The value as JSON without white space, members in stored order.
std::string compact(const Value& value);

}  // namespace rolvast::json
