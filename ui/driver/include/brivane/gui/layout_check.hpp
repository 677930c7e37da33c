#pragma once
// The layout check over an item driver's last frame: what does not fit.
//
// - A text cut by its clip rectangle (the draw list's, or the fine clip of
//   a widget's label) on either side, unless that edge is the edge of a
//   window scrolled along that axis (text scrolled out of view is fine), or
//   the text is an editor's contents (an input field scrolls its value).
// - A text or a named control that begins inside the room its window's
//   layout gives (the work rectangle, narrowed by a card to its inner
//   edge) and runs past that room's right end.
// - A text the drawing shortened with an ellipsis: it was wider than the
//   room it was given (left out by `LayoutRules::shortened_ok`, for the
//   texts that may be longer than any room: names at their limit, paths).
// - A window other than a tooltip or a child (a menu, popup, drop-down
//   list or dialog) that leaves the display.
// - A dialog (a modal window) that sizes itself to its contents and still
//   scrolls: the display was too short for it, and what lies below its view
//   as it opens (a player's buttons, a dialog's answers) is out of reach
//   until scrolled, which nobody expects of a dialog. A dialog given a size
//   of its own (a long text's) may scroll.
// - A control (a pressable item) cut by its clip rectangle, on either
//   side, unless that edge is the edge of a window scrolled along that axis
//   whose view can hold the control whole (a control scrolled partly out of
//   view is fine): a row, panel or screen too small for it, also a row that
//   scrolls but is less tall than its control.
// - On a touch screen (`LayoutRules::touch_target`), a control in view
//   that is less tall than a touch target.
// - A tooltip window that leaves the display.
// - A tooltip that lies across the middle of a control on the row of the
//   hovered control (a named item of similar height whose rectangle shares
//   most of the hovered one's height band), hiding what the pointer may go
//   to next.
//
//   d.frame();
//   EXPECT_EQ(layout_faults(d), std::vector<std::string>{});

#include <string>
#include <vector>

#include "brivane/gui/item_driver.hpp"

namespace brivane::gui {

struct LayoutRules {
  // Texts shortened with an ellipsis are fine (only a cut one is not).
  bool shortened_ok = false;
  // The least height of a control, in points (a touch target's at the
  // zoom in effect); 0: no least height.
  float touch_target = 0;
};

// One line per fault, naming the text or window, its box and its room.
std::vector<std::string> layout_faults(const ItemDriver& driver, LayoutRules rules = {});

}  // namespace brivane::gui
