#pragma once
// The geometry of the golfer's skeleton over a camera picture: the 26
// keypoints of the Halpe-26 body layout placed in the picture's rectangle,
// the 27 bones between them and the joint dots, coloured by body side so
// that the lead side and the trail side stand apart.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "brivane/ui/geometry.hpp"

namespace brivane::ui::pose {

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kLeadColour = 0x40C8D2;
inline constexpr std::uint32_t kTrailColour = 0xFF923C;
inline constexpr std::uint32_t kCentreColour = 0xE6EDF5;
inline constexpr std::uint8_t kOutlineAlpha = 140;  // black

inline constexpr std::size_t kKeypoints = 26;

// (from, to) keypoint indices in drawing order.
inline constexpr std::array<std::array<std::uint8_t, 2>, 27> kBones{{
    {15, 13}, {13, 11}, {11, 19}, {16, 14}, {14, 12}, {12, 19}, {17, 18}, {18, 19}, {18, 5},
    {5, 7},   {7, 9},   {18, 6},  {6, 8},   {8, 10},  {1, 2},   {0, 1},   {0, 2},   {1, 3},
    {2, 4},   {3, 5},   {4, 6},   {15, 20}, {15, 22}, {15, 24}, {16, 21}, {16, 23}, {16, 25},
}};

enum class Side : std::uint8_t { Left, Right, Centre };
Side side_of(std::size_t k);

using ui::Point;
using ui::Rect;

struct Segment {
  Point from;
  Point to;
  std::uint32_t colour = kCentreColour;
  bool operator==(const Segment&) const = default;
};
struct Dot {
  Point at;
  std::uint32_t colour = kCentreColour;
  bool operator==(const Dot&) const = default;
};

// What one call paints: first every segment as an outline `stroke` + 2
// wide, then every segment `stroke` wide in its colour, then every dot of
// radius 1.4 x `stroke` with a 1-point outline.
struct Layout {
  std::vector<Segment> segments;
  std::vector<Dot> dots;
  float stroke = 0;
};

// The keypoints ([x, y, score] in pixels of a frame `width` x `height`,
// already turned) fitted and centred in `r`. Empty for a frame or
// rectangle without area, or for any count of keypoints but 26; a keypoint
// counts when it is finite and scores at least `min_score`.
Layout layout(float width, float height, const Rect& r, std::span<const std::array<float, 3>> keypoints,
              float min_score, bool left_handed);

}  // namespace brivane::ui::pose
