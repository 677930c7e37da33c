#pragma once
// What the shot charts keep between frames: the two scenes, each cached
// under everything it depends on, and the dispersion chart's two view
// flags; and how much room the charts get beside the shots tab's body.

#include <cstdint>
#include <optional>

#include "brivane/ui/chart/dispersion.hpp"
#include "brivane/ui/chart/flight.hpp"
#include "brivane/ui/shots/filter.hpp"

namespace brivane::ui {

struct ChartState {
  Cached<ChartKey, chart::flight::Scene> flight;
  Cached<DispersionKey, chart::dispersion::Scene> dispersion;
  // The dispersion chart's view: landing points (else rest points), 95 %
  // ovals (else 2σ). Not saved.
  bool carry = false;
  bool p95 = false;
  // The keys of the scenes drawn last (what hovering and the tests read).
  std::optional<ChartKey> flight_shown;
  std::optional<DispersionKey> dispersion_shown;
  // Scenes built so far (both charts): a scene is built once per key.
  std::uint64_t scenes_built = 0;
};

namespace chart {

// Where the chart panels go for a screen size.
struct ChartSlots {
  std::optional<float> side;  // a right-hand panel of this width, with the dispersion chart
  float height = 0;           // the bottom panel's height (layouts 0 to 2)
  // 0 wide: side panel with the dispersion chart, bottom panel with the
  // flight chart; 1 narrow: one bottom panel, flight left, dispersion right;
  // 2 narrow: a bottom panel with the dispersion chart alone; 3 wide: the
  // side panel alone.
  std::uint8_t layout = 0;
  bool operator==(const ChartSlots&) const = default;
};

// `show_flight`: the body is not the table. `width` and `height`: the
// screen in points.
ChartSlots chart_slots(bool show_flight, float width, float height);

// The bottom panel's height raised to its minimum for the dispersion
// chart's width `w` in it (layouts 1 and 2).
float bottom_height(const ChartSlots& slots, float w);

// Layout 1's split of the bottom panel: the dispersion chart's width on the
// right; the flight chart takes the panel's width − 14 − that.
float dispersion_width(float region_width);

// The gap between the two charts of layout 1.
inline constexpr float kChartGap = 14;

}  // namespace chart
}  // namespace brivane::ui
