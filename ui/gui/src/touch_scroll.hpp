#pragma once
// Drag-to-scroll of touches (see brivane/gui/touch.hpp).

namespace brivane::gui::detail {

// A touch is in the input of the next frame: from then on every frame of
// the current context begins with the drag-to-scroll step.
void note_touch_scroll();

}  // namespace brivane::gui::detail
