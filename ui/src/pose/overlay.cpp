/*
 * Places a detected body pose over a picture drawn inside a rectangle, giving coloured bones and
 * dots ready to draw. The picture is fitted and centred first, then each keypoint is mapped with
 * the same scale and origin.
 */
#include "brivane/ui/pose/overlay.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::ui::pose {

Side side_of(std::size_t k) {
  // Odd numbers are left up to 16, but from 20 to 25 the parity flips: 20 is left and 21 right.
  // Every other index is centre.
  if (k >= 1 && k <= 16) return k % 2 == 1 ? Side::Left : Side::Right;
  if (k >= 20 && k <= 25) return k % 2 == 0 ? Side::Left : Side::Right;
  return Side::Centre;
}

Layout layout(float width, float height, const Rect& r, std::span<const std::array<float, 3>> keypoints,
              float min_score, bool left_handed) {
  Layout out;
  const float rw = r.max.x - r.min.x, rh = r.max.y - r.min.y;
  // The negated tests also reject NaN, and a wrong number of keypoints gives an empty layout.
  if (!(width > 0) || !(height > 0) || !(rw > 0) || !(rh > 0) || keypoints.size() != kKeypoints) return out;
  const float by_width = rw / width;
  const float scale = std::isnan(by_width) ? rh / height : std::min(by_width, rh / height);
  // The smaller scale keeps the whole picture visible: 1920 by 1080 in a square of 960 is scaled
  // by 0.5 and starts 210 below the top.
  const Point origin{(r.min.x + r.max.x) / 2 - width * scale / 2, (r.min.y + r.max.y) / 2 - height * scale / 2};
  out.stroke = std::clamp(width * scale / 320, 1.5f, 4.0f);

  const Side lead = left_handed ? Side::Right : Side::Left;
  auto colour = [&](Side s) {
    if (s == Side::Centre) return kCentreColour;
    return s == lead ? kLeadColour : kTrailColour;
  };
  std::array<bool, kKeypoints> usable{};
  std::array<Point, kKeypoints> at{};
  for (std::size_t k = 0; k < kKeypoints; ++k) {
    const auto& [x, y, score] = keypoints[k];
    usable[k] = std::isfinite(x) && std::isfinite(y) && std::isfinite(score) && score >= min_score;
    at[k] = Point{origin.x + x * scale, origin.y + y * scale};
  }
  for (const auto& [a, b] : kBones) {
    if (!usable[a] || !usable[b]) continue;
    const Side sa = side_of(a), sb = side_of(b);
    // A bone that joins two sides belongs to neither and takes the centre colour.
    out.segments.push_back(Segment{at[a], at[b], sa == sb ? colour(sa) : kCentreColour});
  }
  for (std::size_t k = 0; k < kKeypoints; ++k) {
    if (usable[k]) out.dots.push_back(Dot{at[k], colour(side_of(k))});
  }
  return out;
}

}  // namespace brivane::ui::pose
