#pragma once
// Camera pictures turned by quarter turns, and the golfer's skeleton over
// them.

#include <array>
#include <cstdint>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

namespace brivane::dashboard::pose {

// Corner radii of a picture, in points.
struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
};

// Paints the skeleton of one pose (26 keypoints [x, y, score] in pixels of
// an image `image` pixels large, already turned like the picture) over the
// picture filling `r`; nothing for any other count or an empty image or
// rectangle.
void paint(ImDrawList* list, ImVec2 image, const ImRect& r, std::span<const std::array<float, 3>> keypoints,
           float min_score, bool left_handed);

// Paints the texture so that, turned clockwise by `rotation` degrees, it
// fills `r`. Only an unturned picture is rounded: ImGui rounds with one
// radius, so the largest of `rounding` is used on the corners it names.
void paint_turned(ImDrawList* list, ImTextureID texture, const ImRect& r, std::uint16_t rotation,
                  const Corners& rounding = {});

}  // namespace brivane::dashboard::pose
