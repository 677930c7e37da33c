#pragma once
// What a shot's cameras show together: the tempo and body values as worded
// tiles, and the coaching notes box.

#include <span>

#include "brivane/ui/cameras/notes.hpp"

namespace brivane::dashboard::cameras {

// The values as one strip of worded tiles `width` wide.
void frame_row(std::span<const ui::cameras::FrameValue> values, float width);
void value_tiles(std::span<const ui::cameras::FrameValue> values, float width);

// The notes box `width` wide: each group's heading and its notes behind
// bullets, or the all-within text for an empty list.
void notes_box(const ui::cameras::SwingNotes& notes, bool amateur, float width);

}  // namespace brivane::dashboard::cameras
