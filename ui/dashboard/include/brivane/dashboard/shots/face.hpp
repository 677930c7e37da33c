#pragma once
// The club-face impact card: the focused shot's club face seen from the
// target, the other shots' marks, the focused mark and its readout.

#include <cstddef>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/shots/reading.hpp"
#include "brivane/ui/shots/face.hpp"

namespace brivane::dashboard::shots {

// The readout on one line in at most `max_width`: 12.5 points down to 10,
// then cut with "…".
Galley readout_galley(std::string_view text, float max_width, ImU32 colour);

// What a click on the panel did.
struct FaceClick {
  bool panel = false;                // the panel was clicked away from the marks
  std::optional<std::size_t> shot;  // the row index of the clicked mark
};

// Paints the panel in `r`; its marks are items "mark##<row>".
FaceClick paint_face_panel(const ImRect& r, const ui::FacePanel& panel);

}  // namespace brivane::dashboard::shots
