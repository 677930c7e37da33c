#pragma once
// The metric cards of the focused shot: five headline readings and the
// "Ball", "Flight" and "Club" groups, each value taken from the shot row,
// rounded, signed, worded and marked measured, simulated or missing; and the
// look (padding, font sizes, rounding) a card takes from its own size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/rows.hpp"

namespace brivane::ui {

enum class MetricSource : std::uint8_t { Measured = 0, Simulated = 1, Missing = 2 };

struct Metric {
  std::string value;  // the formatted number, or "–" when missing
  std::string_view label;
  std::string_view unit;    // may be empty
  std::string_view sample;  // the widest text the value is expected to take
  std::optional<std::string_view> detail;  // the word that carries the sign
  MetricSource source = MetricSource::Missing;

  // `decimals` decimals, a "+" before positive values when `signed_`.
  static Metric make(std::string_view label, std::string_view unit, std::optional<double> value, int decimals,
                     bool signed_);
  bool operator==(const Metric&) const = default;
};

struct MetricGroup {
  std::string_view title;
  std::vector<Metric> metrics;
};

struct CardMetrics {
  std::vector<Metric> headline;     // five
  std::vector<MetricGroup> groups;  // "Ball", "Flight", "Club"
};

// The cards of a row already in the display units. `left_handed` swaps the
// handedness words (a missing handedness reads as right-handed).
CardMetrics card_metrics(const ShotRow& row, bool imperial, bool left_handed);

// The look the cards of one kind share.
struct CardLook {
  float pad = 0;
  float label = 0;  // label font size
  float value = 0;  // value font size
  std::uint8_t rounding = 0;

  static CardLook headline(float w, float h);
  static CardLook detail(float w, float h);
  bool operator==(const CardLook&) const = default;
};

}  // namespace brivane::ui
