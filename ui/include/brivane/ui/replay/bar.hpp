#pragma once
// The replay timeline's geometry: where a time lies on the bar, which time
// a point of the bar seeks to, the swing-event marks merged where they
// would crowd, and the camera heading's wording.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/clips.hpp"

namespace brivane::ui::replay {

using Span = std::pair<std::uint64_t, std::uint64_t>;

// Marks closer than this (points) to the previous group join it.
inline constexpr float kMarkerMergePt = 6;

// The x of time t (kept within the span) on a track from `left`, `width` wide.
float time_x(std::uint64_t t, Span span, float left, float width);
// The time a point at x seeks to: its share of the track (0 to 1) of the span.
std::uint64_t seek_time(float x, Span span, float left, float width);

struct MarkerGroup {
  float x = 0;
  std::uint64_t t_ns = 0;  // the first mark's
  std::vector<std::string> names;
  bool operator==(const MarkerGroup&) const = default;
};
std::vector<MarkerGroup> marker_groups(const std::vector<std::pair<std::string, std::uint64_t>>& markers, Span span,
                                       float left, float width);

std::string_view position_label(config::CameraPosition position);
// The heading shows the position after the name unless the name, trimmed,
// is the position's label in any ASCII case.
bool heading_shows_position(std::string_view name, config::CameraPosition position);

}  // namespace brivane::ui::replay
