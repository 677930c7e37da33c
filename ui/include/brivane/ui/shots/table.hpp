#pragma once
// The shots tab's table: its columns, and the cells of one shot's row with
// the state (measured, simulated, missing) of every value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::ui {

struct Column {
  std::string_view name;
  std::string_view unit;  // may be empty
  float pad = 0;          // leading space of the column's cells
  bool operator==(const Column&) const = default;
};

// "Device" (when shown), "#", "Club", then the values; imperial chooses
// yards, feet and mph.
std::vector<Column> table_columns(bool show_device, bool imperial);
// Where the "Replay" column goes: right after "Club".
std::size_t replay_column_at(bool show_device);
inline constexpr Column kReplayColumn{"Replay", "", 0};

namespace cells {
struct Plain {
  std::string text;
  bool operator==(const Plain&) const = default;
};
struct Text {
  std::string text;
  std::optional<std::string> tooltip;
  bool operator==(const Text&) const = default;
};
struct Number {
  std::uint32_t value = 0;
  bool highlight = false;
  bool operator==(const Number&) const = default;
};
struct Value {
  double value = 0;
  ValueState state = ValueState::Missing;
  bool signed_ = false;
  bool operator==(const Value&) const = default;
};
struct Whole {
  double value = 0;
  ValueState state = ValueState::Missing;
  bool operator==(const Whole&) const = default;
};
struct Replay {
  bool has_clip = false;
  bool operator==(const Replay&) const = default;
};
}  // namespace cells

using TableCell = std::variant<cells::Plain, cells::Text, cells::Number, cells::Value, cells::Whole, cells::Replay>;

// The cells of a row in display units, without the replay cell: the device
// cell only when `device` is given (an empty label shows "-"). The club's
// tooltip names the set when `set_known`.
std::vector<TableCell> table_cells(const ShotRow& row, const std::optional<std::string>& device, bool set_known,
                                   std::uint32_t set_number, bool highlight);

}  // namespace brivane::ui
