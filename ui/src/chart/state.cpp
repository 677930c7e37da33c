/*
 * Works out chart panel sizes by plain arithmetic: chart_slots picks one of four layouts from the
 * width, and bottom_height then raises the height of the two narrow ones where needed.
 */
#include "brivane/ui/chart/state.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::ui::chart {

ChartSlots chart_slots(bool show_flight, float width, float height) {
  ChartSlots s;
  if (width >= 1200) {
    s.side = std::clamp(std::round(0.24f * width), 260.0f, 420.0f);
    if (show_flight) {
      s.height = std::clamp(std::round(0.30f * height), 180.0f, 320.0f);
      s.layout = 0;
    } else {
      s.layout = 3;
    }
  } else if (show_flight) {
    s.height = std::clamp(std::round(0.27f * height), 210.0f, 320.0f);
    s.layout = 1;
  } else {
    s.height = std::clamp(std::round(0.35f * height), 266.0f, 400.0f);
    s.layout = 2;
  }
  return s;
}

// The minimum matters only when w is under 312: layout 1 then needs 144 + 96 = 240, while from 312
// up it needs 210, which chart_slots already guarantees.
float bottom_height(const ChartSlots& slots, float w) {
  if (slots.layout != 1 && slots.layout != 2) return slots.height;
  const float minimum = (slots.layout == 1 ? 144.0f : 200.0f) + (w < 312 ? 96.0f : 66.0f);
  return std::max(slots.height, minimum);
}

// With f = 700 the 312 floor beats 266; with f = 600 the half-width cap wins and gives 300.
float dispersion_width(float region_width) {
  const float f = region_width - kChartGap;
  return std::round(std::min(0.5f * f, std::max(0.38f * f, 312.0f)));
}

}  // namespace brivane::ui::chart
