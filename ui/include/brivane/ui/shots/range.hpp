#pragma once
// The range bars under the metric cards: for total distance, carry and
// lateral offset, the spread of the shown shots (one band, or one stripe per
// device), their average, median and standard deviation, the focused shot's
// value and the scales the bars are drawn on; the texts of the statistics
// card; the bars' title; and the small helpers around them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/metrics.hpp"
#include "brivane/ui/cards.hpp"
#include "brivane/ui/groups.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/rows.hpp"

namespace brivane::ui {

using records::Stats;

enum class BarKind : std::uint8_t { Total, Carry, Lateral };
inline constexpr std::array<BarKind, 3> kBarKinds{BarKind::Total, BarKind::Carry, BarKind::Lateral};

// "Total", "Carry", "Lateral".
std::string_view bar_name(BarKind kind);
// The row's value of the kind in yards (imperial) or metres: the modelled
// flight's, else the device flight's.
std::optional<double> bar_value(BarKind kind, const ShotRow& row, bool imperial);
// Lateral: "0.0" or the absolute value with one decimal and "R" or "L";
// the others with `decimals` decimals.
std::string format_bar(BarKind kind, double value, int decimals);

struct BarValues {
  std::vector<double> values;  // the values found
  std::size_t considered = 0;  // the rows looked at, with or without a value
  bool operator==(const BarValues&) const = default;
};

// The kind's values of the shown rows, of one device when one is given.
// Rows without launch, flight and club data are not considered.
BarValues bar_values(BarKind kind, std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                     std::optional<std::string_view> device, bool imperial);

struct DeviceBand {
  std::optional<Stats> stats;
  Rgb colour = 0;
  bool operator==(const DeviceBand&) const = default;
};

struct Bar {
  std::optional<double> focused;
  std::optional<std::pair<double, double>> scale;  // (low, high)
  std::optional<Stats> stats;
  BarValues values;
  std::vector<DeviceBand> bands;  // one per device when several are shown
  std::string unit;               // "yd" or "m"
  BarKind kind = BarKind::Total;
  bool operator==(const Bar&) const = default;
};

// The three bars in kind order. `devices` are the shown device ids, given
// only when no single device is chosen; bands appear for two or more.
std::array<Bar, 3> bars_for(std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                            std::optional<std::size_t> focused, const std::vector<std::string>* devices,
                            bool imperial);

// The texts of one statistics card row.
struct StatsRow {
  std::string average;
  std::string median;
  std::string deviation;
  std::optional<std::string> note;  // "found/considered" when some rows lack the value

  static StatsRow of(const Bar& bar);
  bool operator==(const StatsRow&) const = default;
};

struct BarsTitle {
  std::string text;
  Rgb colour = 0;
  bool operator==(const BarsTitle&) const = default;
};

// The title over the bars: the shown set's set or club title; none without
// grouping or without a shown set.
std::optional<BarsTitle> bars_title(ShotGrouping grouping, const SetInfo* set, std::uint32_t session,
                                    std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                                    bool single_device);

// "1 shot", else "{} shots".
std::string shot_count(std::uint64_t n);

// A device's shown name: its card's name, else its actor name, else
// "Auto-Chip" for auto-chip shots, else the id.
std::string device_display_name(const std::string& id, const Cards& cards, const NameMap& actor_names);

// "All" and one label per device; none for fewer than two devices.
std::optional<std::vector<std::string>> device_options_with(const std::vector<std::string>& ids, const Cards& cards,
                                                            const NameMap& actor_names);

// The set behind a row: its own set when listed, else the set shown for the
// club in play.
const SetInfo* bar_group(const ShotGroups& groups, const ShotRow& row, std::optional<Club> club);

}  // namespace brivane::ui
