#pragma once
// Touch tips: the touch form of tooltips. Once the dashboard has seen a
// touch, a long touch on an enabled control, or a press on a disabled one,
// opens that control's tooltip as a small popup anchored to it; the next
// press anywhere closes it. At most one is open.
//
// ImGui has no touch events of its own: the window passes a touch on as
// pointer input and calls `note_touch_input` for it.
//
// The functions taking no widget act on ImGui's last item.

#include <string_view>

#include <imgui.h>

#include "brivane/gui/theme.hpp"

namespace brivane::gui {

// How long a touch must hold still on a control to count as a long touch.
inline constexpr float kLongTouchSeconds = 0.5f;

// The pointer input that the next frame will see comes from a touch.
void note_touch_input();

// Per-frame bookkeeping, before any widget: a touch in this frame's input
// marks touches as seen; any pointer press closes the open tip.
void touch_tips_frame();

// Whether any touch has been seen, and the open tip's item (0: none).
bool touch_seen();
ImGuiID open_touch_tip();

// False while no touch has been seen; else makes the last item the open tip
// when `tapped`, and says whether the open tip is the last item.
bool touch_tip_open(bool tapped);

// The last item was held by a touch for kLongTouchSeconds in this frame.
bool long_touched();

// The touch form of the last item's tooltip.
void touch_tip(std::string_view text);

// The ordinary tooltip of the last item (also when it is disabled), then
// its touch tip.
void tip(std::string_view text);
// The same for a styled text.
void tip(const theme::RichText& text);

}  // namespace brivane::gui
