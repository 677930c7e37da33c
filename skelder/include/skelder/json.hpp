#pragma once
// The JSON layer under every record of the hub: generic values, a compact
// writer, a pull reader over text that knows line, column and field path, and
// the reader's error messages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skelder::json {

// A generic JSON value. Objects keep one entry per key, in ascending byte
// order of the keys; integers stay 64-bit signed or unsigned integers.
using Value = nlohmann::json;

// Containers may nest this deep, counting every array and object that is
// open at the deepest point; one level more is refused.
inline constexpr int kMaxDepth = 127;

struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const TextPosition&) const = default;
};

// A reader error: its message, and where the input was text, the place at
// which reading stopped; with path tracking also the path of the field.
struct ReadError {
  ReadError() = default;
  explicit ReadError(std::string m, std::optional<TextPosition> pos = std::nullopt,
                     std::optional<std::string> field_path = std::nullopt, bool is_syntax = false)
      : message(std::move(m)), position(pos), path(std::move(field_path)), syntax(is_syntax) {}

  std::string message;
  std::optional<TextPosition> position;
  std::optional<std::string> path;  // set only when it names something
  bool syntax = false;              // the text itself is not well-formed JSON

  // "path: message at line L column C", each part only when known.
  std::string to_string() const;
};

template <class T>
using Result = std::expected<T, ReadError>;

// --- Messages -------------------------------------------------------------

// How a message describes a value it found: null, boolean `true`,
// integer `1`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& v);

ReadError invalid_type_found(std::string_view found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t count, std::string_view expected);
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> variants);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
ReadError custom_error(std::string message);

inline ReadError invalid_type(const Value& found, std::string_view expected) {
  return invalid_type_found(describe(found), expected);
}

// --- Parsing text into a value ----------------------------------------------

// One whole JSON value; blanks around it are allowed, anything else after it
// is an error, and so is nesting beyond kMaxDepth.
Result<Value> parse(std::string_view text);

// --- Writing ----------------------------------------------------------------

// Compact JSON into one growing text buffer. Keys and values are written in
// the order they are given; commas and colons are placed by the writer.
class Writer {
 public:
  Writer() { out_.reserve(128); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void integer(std::int64_t v);
  void uinteger(std::uint64_t v);
  void number(double v);  // not finite: null
  void string(std::string_view s);
  void value(const Value& v);  // a generic value, objects in key order

  // Inserts already written JSON as one value.
  void raw(std::string_view json);

  const std::string& str() const& { return out_; }
  std::string str() && { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal (quotes and escapes). Bytes that are
// not valid UTF-8 are replaced by U+FFFD, so the output is always valid.
void append_string_literal(std::string& out, std::string_view s);

// --- Reading straight from text -------------------------------------------

// A pull reader over JSON text. It keeps the byte offset for line and
// column, the nesting depth, and with path tracking the path of the value
// being read.
class TextIn {
 public:
  explicit TextIn(std::string_view text, bool track_path = false)
      : text_(text), track_path_(track_path) {}

  // The next non-blank byte without consuming it; '\0' at the end.
  char peek() {
    // Compact text has no blanks between its tokens.
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return text_[pos_];
    return peek_past_blanks();
  }
  bool at_end();

  // Structure. begin_* consume the opening bracket (and count depth);
  // next_key gives the next member's key with its colon consumed, or nothing
  // when the object closes (the closing brace consumed); next_element says
  // whether another element follows (the closing bracket consumed when not).
  Result<void> begin_object();
  Result<std::optional<std::string>> next_key(bool& first);
  // As next_key, but the key is a view into the text, or into the reader's
  // own buffer when it holds escapes; valid until the next key or string
  // view is read.
  Result<std::optional<std::string_view>> next_key_view(bool& first);
  Result<void> begin_array();
  Result<bool> next_element(bool& first);

  // Scalars and whole values.
  Result<std::string> read_string();
  // A string as a view, valid like next_key_view's keys.
  Result<std::string_view> read_string_view();
  Result<void> read_null();  // consumes the literal null
  Result<Value> read_value();
  Result<void> skip_value();

  // After the top-level value: only blanks may follow.
  Result<void> finish();

  // Path of the value being read.
  void push_key(std::string_view k);
  void push_index(std::size_t i);
  void pop();
  bool tracking() const { return track_path_; }

  // An error at the current place (position and path).
  ReadError error(std::string message, bool syntax = false) const;
  // Adds the current place to an error that has none yet.
  ReadError locate(ReadError e) const;

  std::size_t offset() const { return pos_; }
  // The current place (line from 1, column in bytes from 0).
  TextPosition position() const { return position_of(pos_); }

  // A place in the text to come back to when a read there did not fit, so
  // that the value can be read again another way.
  struct Mark {
    std::size_t pos;
    int depth;
    std::size_t path;
  };
  Mark mark() const { return Mark{pos_, depth_, path_.size()}; }
  void reset(const Mark& m) {
    pos_ = m.pos;
    depth_ = m.depth;
    if (path_.size() > m.path) path_.erase(path_.begin() + static_cast<std::ptrdiff_t>(m.path), path_.end());
  }

 private:
  char peek_past_blanks();
  Result<void> expect_literal(std::string_view lit);
  Result<Value> read_number();
  Result<Value> read_value_at();
  Result<void> skip_value_at();
  Result<void> enter();
  void skip_ws();
  ReadError syntax_error(std::string message) const;
  TextPosition position_of(std::size_t index) const;
  std::string path_text() const;

  struct Seg {
    bool is_index;
    std::size_t index;
    std::string key;
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool track_path_;
  std::vector<Seg> path_;
  std::string scratch_;  // a decoded key or string that the text does not hold as it is
  // The lines counted so far: the text before `counted_` holds `line_ - 1`
  // line ends, the last of them just before `line_start_`. Places are asked
  // for going forward, so the text is counted once.
  mutable std::size_t counted_ = 0;
  mutable std::size_t line_ = 1;
  mutable std::size_t line_start_ = 0;
};

}  // namespace skelder::json
