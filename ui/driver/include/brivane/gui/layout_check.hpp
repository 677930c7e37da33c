#pragma once
// The layout check over an item driver's last frame: what does not fit.
//
// - A text cut by its clip rectangle (the draw list's, or the fine clip of
//   a widget's label) on either side, unless that edge is the edge of a
//   window scrolled along that axis (text scrolled out of view is fine), or
//   the text is an editor's contents (an input field scrolls its value).
// - A text the drawing shortened with an ellipsis: it was wider than the
//   room it was given.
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

// One line per fault, naming the text or window, its box and its room.
std::vector<std::string> layout_faults(const ItemDriver& driver);

}  // namespace brivane::gui
