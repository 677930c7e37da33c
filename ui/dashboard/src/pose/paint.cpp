/*
 * Paints a pose skeleton over a picture, and a picture turned by a given angle. The skeleton's
 * geometry and colours come from the layout model; this code only turns them into draw list calls.
 */
#include "brivane/dashboard/pose/paint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/pose/overlay.hpp"

namespace brivane::dashboard::pose {

namespace {

namespace model = ui::pose;

constexpr ImU32 kOutline = IM_COL32(0, 0, 0, model::kOutlineAlpha);

ImVec2 at(model::Point p) { return ImVec2(p.x, p.y); }

}  // namespace

void paint(ImDrawList* list, ImVec2 image, const ImRect& r, std::span<const std::array<float, 3>> keypoints,
           float min_score, bool left_handed) {
  const auto l = model::layout(image.x, image.y, model::Rect{{r.Min.x, r.Min.y}, {r.Max.x, r.Max.y}}, keypoints,
                               min_score, left_handed);
  // Without dots nothing is drawn, segments included.
  if (l.dots.empty()) return;
  // All outlines go down before any coloured line, so no outline cuts across a neighbouring
  // segment. Two extra points of width leave one on each side.
  for (const auto& s : l.segments) list->AddLine(at(s.from), at(s.to), kOutline, l.stroke + 2);
  for (const auto& s : l.segments) list->AddLine(at(s.from), at(s.to), gui::theme::rgb(s.colour), l.stroke);
  const float radius = 1.4f * l.stroke;
  for (const auto& d : l.dots) {
    list->AddCircleFilled(at(d.at), radius, gui::theme::rgb(d.colour));
    list->AddCircle(at(d.at), radius, kOutline, 0, 1);
  }
}

void paint_turned(ImDrawList* list, ImTextureID texture, const ImRect& r, std::uint16_t rotation,
                  const Corners& rounding) {
  // Whole turns drop out, so 450 is drawn as 90.
  const int turn = rotation % 360;
  if (turn == 0) {
    ImDrawFlags corners = 0;
    if (rounding.top_left > 0) corners |= ImDrawFlags_RoundCornersTopLeft;
    if (rounding.top_right > 0) corners |= ImDrawFlags_RoundCornersTopRight;
    if (rounding.bottom_right > 0) corners |= ImDrawFlags_RoundCornersBottomRight;
    if (rounding.bottom_left > 0) corners |= ImDrawFlags_RoundCornersBottomLeft;
    // AddImageRounded takes a single radius, so the largest one serves every corner whose flag is
    // set.
    const float radius =
        std::max({rounding.top_left, rounding.top_right, rounding.bottom_right, rounding.bottom_left});
    if (corners == 0) {
      list->AddImage(texture, r.Min, r.Max);
    } else {
      list->AddImageRounded(texture, r.Min, r.Max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, radius, corners);
    }
    return;
  }
  // The picture is laid out about the same centre (sides swapped for a
  // quarter turn) and its corners turned clockwise on screen.
  const ImVec2 c = r.GetCenter();
  ImVec2 half = r.GetSize() * 0.5f;
  // For a space 100 by 200 the halves become 100 and 50, which the quarter turn brings back to 50
  // and 100, filling the space.
  if (turn % 180 == 90) std::swap(half.x, half.y);
  float cs = 0, sn = 0;
  // Quarter turns use exact values, free of the rounding left by cos and sin. At 90 the offset
  // (dx, dy) becomes (-dy, dx), so the top left corner lands at the top right.
  switch (turn) {
    case 90: sn = 1; break;
    case 180: cs = -1; break;
    case 270: sn = -1; break;
    default: {
      const double a = turn * std::numbers::pi / 180;
      cs = static_cast<float>(std::cos(a));
      sn = static_cast<float>(std::sin(a));
    }
  }
  auto turned = [&](float dx, float dy) { return ImVec2(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs); };
  list->AddImageQuad(texture, turned(-half.x, -half.y), turned(half.x, -half.y), turned(half.x, half.y),
                     turned(-half.x, half.y), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1));
}

}  // namespace brivane::dashboard::pose
