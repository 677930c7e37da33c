#pragma once
// The shots tab's list panel: its header with the shot count, the export
// and clear buttons, the grouping control, the device filter, the column of
// shot cards with their section headers, and the "New set" / "New session"
// row.

#include <cstddef>
#include <optional>

#include <imgui.h>

#include "brivane/ui/app.hpp"

namespace brivane::dashboard::shots {

// Draws the panel into the current window's available region and applies
// what the golfer did in it: a grouping pick, a device filter pick, a click
// on a shot (which takes the focus), the clear button (which opens the
// confirmation), "New set" and "New session". `now` is the input time in
// seconds; `portrait` the zoom's portrait flag; `table_shown` tells that the
// table view consumes the focus's scroll request instead of the list.
// Gives the least height of the panel that shows a set's heading and a card
// whole: the list's rows above and below it, and that room.
float render_shot_list(ui::BrivaneApp& app, bool portrait, bool table_shown, double now);

// What the column of cards needs of one frame.
struct ShotListPane {
  const ui::ShotFilter* filter = nullptr;
  std::optional<std::size_t> focused;
  std::optional<std::size_t> latest;
  bool scroll = false;  // bring the focused card into view
  float margin = 6;
  bool show_devices = false;
  bool imperial = true;
  bool portrait = false;
  float flash = 0;  // the latest card's flash strength
};
// The column itself; gives the row index of a card clicked this frame.
std::optional<std::size_t> shot_list(ui::BrivaneApp& app, const ShotListPane& pane);

}  // namespace brivane::dashboard::shots
