#pragma once
// A settings document held whole, as the TOML file or a JSON text gave it,
// before any reader knows what type a value is meant to have.
//
// Tables keep their entries in document order and keep a repeated key as a
// second entry (only JSON can repeat one); integers stay integers (signed
// from TOML, unsigned when not negative from JSON), floats stay floats. Each
// value may carry its place in the text: from TOML the place where the value
// starts, from JSON the place the JSON reader has reached once the value is
// read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "skelder/json.hpp"

namespace brivane::config {

using skelder::json::TextPosition;

struct BufferedEntry;

// What JSON null reads as.
struct Unit {
  bool operator==(const Unit&) const = default;
};

class BufferedValue {
 public:
  using Sequence = std::vector<BufferedValue>;
  using Table = std::vector<BufferedEntry>;
  using Data = std::variant<Unit, bool, std::int64_t, std::uint64_t, double, std::string, Sequence, Table>;

  // (Defined below, once BufferedEntry is complete.)
  BufferedValue();
  BufferedValue(Data d, std::optional<TextPosition> pos = std::nullopt);

  // A TOML date or time: held as its text, marked so that messages can say so.
  static BufferedValue datetime_text(std::string text, std::optional<TextPosition> pos = std::nullopt);

  bool is_unit() const;
  bool is_bool() const;
  bool is_integer() const;
  bool is_float() const;
  bool is_string() const;
  bool is_sequence() const;
  bool is_table() const;

  const std::string& string() const;
  const Sequence& sequence() const;
  Sequence& sequence();
  const Table& table() const;
  Table& table();

  // The first entry of a table with this key, or null.
  const BufferedValue* find(std::string_view key) const;

  // Compares the values only, not their places in the text.
  friend bool operator==(const BufferedValue& a, const BufferedValue& b);

  Data data;
  std::optional<TextPosition> position;
  bool datetime = false;
};

struct BufferedEntry {
  std::string key;
  BufferedValue value;
  // Where the key stands (JSON: just after it); TOML gives no place of keys.
  std::optional<TextPosition> key_position;

  friend bool operator==(const BufferedEntry& a, const BufferedEntry& b) {
    return a.key == b.key && a.value == b.value;
  }
};

inline BufferedValue::BufferedValue() = default;
inline BufferedValue::BufferedValue(Data d, std::optional<TextPosition> pos) : data(std::move(d)), position(pos) {}

inline BufferedValue BufferedValue::datetime_text(std::string text, std::optional<TextPosition> pos) {
  BufferedValue v(std::move(text), pos);
  v.datetime = true;
  return v;
}

inline bool BufferedValue::is_unit() const { return std::holds_alternative<Unit>(data); }
inline bool BufferedValue::is_bool() const { return std::holds_alternative<bool>(data); }
inline bool BufferedValue::is_integer() const {
  return std::holds_alternative<std::int64_t>(data) || std::holds_alternative<std::uint64_t>(data);
}
inline bool BufferedValue::is_float() const { return std::holds_alternative<double>(data); }
inline bool BufferedValue::is_string() const { return std::holds_alternative<std::string>(data); }
inline bool BufferedValue::is_sequence() const { return std::holds_alternative<Sequence>(data); }
inline bool BufferedValue::is_table() const { return std::holds_alternative<Table>(data); }
inline const std::string& BufferedValue::string() const { return std::get<std::string>(data); }
inline const BufferedValue::Sequence& BufferedValue::sequence() const { return std::get<Sequence>(data); }
inline BufferedValue::Sequence& BufferedValue::sequence() { return std::get<Sequence>(data); }
inline const BufferedValue::Table& BufferedValue::table() const { return std::get<Table>(data); }
inline BufferedValue::Table& BufferedValue::table() { return std::get<Table>(data); }

// The generic JSON value of a buffered value: a table becomes an object (of a
// repeated key the later entry stays), a TOML date or time its text.
skelder::json::Value to_json_value(const BufferedValue& v);

// A buffered value of a generic JSON value (objects in key order, no places).
BufferedValue from_json_value(const skelder::json::Value& v);

// How a reader's message names a value it found: boolean `true`, integer
// `1`, floating point `1.5`, string "x", sequence, map; the unit value as
// `unit_word` ("null" for JSON, "unit value" for TOML).
std::string describe(const BufferedValue& v, std::string_view unit_word = "null");

// The keys of one section that are not its own, each with its value, in
// document order; borrowed from the document, which outlives the list. An
// entry is emptied when a reader claims it.
class LeftoverKeys {
 public:
  struct Slot {
    std::string_view key;
    const BufferedValue* value = nullptr;  // null once claimed
    bool empty() const { return value == nullptr; }
  };

  void add(std::string_view key, const BufferedValue& value) { slots_.push_back(Slot{key, &value}); }
  std::span<Slot> slots() { return slots_; }
  std::span<const Slot> slots() const { return slots_; }
  // Takes the value out of the slot.
  const BufferedValue* claim(Slot& slot) {
    const BufferedValue* v = slot.value;
    slot.value = nullptr;
    return v;
  }
  // The entries not yet claimed, in order.
  std::size_t remaining() const;

 private:
  std::vector<Slot> slots_;
};

}  // namespace brivane::config
