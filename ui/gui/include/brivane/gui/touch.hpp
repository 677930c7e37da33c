#pragma once
// Touch input on top of ImGui, which has no touch events of its own: the
// window passes a touch on as pointer input and calls `note_touch_input`
// for it.
//
// Touch tips: the touch form of tooltips. Once the dashboard has seen a
// touch, a long touch on an enabled control, or a press on a disabled one,
// opens that control's tooltip as a small popup anchored to it; the next
// press anywhere closes it. At most one is open.
//
// Drag-to-scroll: a touch press that moves past ImGui's drag threshold
// scrolls the region under it with the finger (along each axis the region
// the mouse wheel would scroll there), and the widget it started on loses
// the press, so the lift clicks nothing. A press held still for
// kLongTouchSeconds stays a press (its touch tip opens); a press on a
// slider, a drag field or a scroll bar keeps its own drag; where nothing
// under it can scroll, the widget keeps the press. A text field drawn
// through `touch_text_field` takes a touch's press at the lift, so that a
// swipe that starts on it scrolls too. A touch moves a window by its title
// bar only. Mouse presses never scroll. Every frame of a context runs it
// once a touch was noted there; no frame code calls it.
//
// The functions taking no widget act on ImGui's last item.

#include <functional>
#include <string_view>

#include <imgui.h>

#include "brivane/gui/text_entry.hpp"
#include "brivane/gui/theme.hpp"

namespace brivane::gui {

// How long a touch must hold still on a control to count as a long touch.
inline constexpr float kLongTouchSeconds = 0.5f;

// The pointer input that the next frame will see comes from a touch: a
// press, a move or a lift.
void note_touch_input();

// The screen is a touch screen (the browser says its main pointer is
// coarse): from the next frame on, as after a touch, without one.
void note_touch_screen();

// Per-frame bookkeeping, before any widget: a touch in this frame's input
// marks touches as seen; any pointer press closes the open tip; once a
// touch has been seen, ImGui's frames (text fields, drop-downs) get the
// padding that makes them min_control_height() tall; and the text field
// being edited is kept in sight (`text_entry_frame`).
void touch_tips_frame();

// A one-line text field of ImGui's, which `field` draws with this label
// (after the caller's SetNextItemWidth), that a touch focuses on a tap: a
// touch's press on it is held until the finger lifts, and given to it then
// as a press where the finger lifted, unless the finger moved on to scroll;
// a swipe that starts on it scrolls the region under it and leaves it
// unfocused (also when it was being edited). A mouse press reaches it as
// it comes. While it is edited it is the text entry (text_entry.hpp) of
// its frame, taking `kind` of text. Gives `field`'s answer.
bool touch_text_field(const char* label, const std::function<bool()>& field, TextKind kind = TextKind::Words);

// Whether any touch has been seen, and the open tip's item (0: none).
bool touch_seen();
ImGuiID open_touch_tip();

// False while no touch has been seen; else makes the last item the open tip
// when `tapped`, and says whether the open tip is the last item.
bool touch_tip_open(bool tapped);

// The last item was held by a touch for kLongTouchSeconds in this frame.
bool long_touched();

// A touch target's least height in the window's logical pixels (the
// browser's CSS pixels).
inline constexpr float kTouchTargetPx = 40;
// The least height of a control, a menu row, a list row or a table row, in
// points: theme::kMinInteractHeight, and once a touch has been seen at
// least kTouchTargetPx at the zoom in effect.
float min_control_height();
// min_control_height() once a touch has been seen, else 0: for controls
// whose own height is allowed below theme::kMinInteractHeight.
float touch_height();

// The touch form of the last item's tooltip.
void touch_tip(std::string_view text);

// The ordinary tooltip of the last item (also when it is disabled), then
// its touch tip.
void tip(std::string_view text);
// The same for a styled text.
void tip(const theme::RichText& text);

}  // namespace brivane::gui
