#pragma once
// The shots tab's header rows: the main area's row (the Cards / Table
// switch with the italic legend, or the cameras pane's Live toggle and
// reference choice) and the row above one focused shot.

#include <cstddef>

#include "brivane/gui/small_widgets.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

inline constexpr const char* kSimulatedLegend = "italic = simulated";
inline constexpr const char* kLegendTip =
    "Values simulated from the measured launch, or spin estimated by brivane, not measured by the device. "
    "Offline is + right of the target line.";

// Fills the main area's header row at the layout cursor.
void render_main_header(ui::BrivaneApp& app);

// "Shot #n", the device name while several devices shot, the LATEST badge
// or the "Back to latest" chip, and "Replay" for a shot with clips, for row
// `row` of the shot rows (inside them). The caller acts on the clicks.
gui::small::ShotHeaderClicks render_shot_header(ui::BrivaneApp& app, std::size_t row, bool following);
// The height of that row in `width`: taller once its chips take a line of
// their own on a narrow pane.
float shot_header_height(const ui::BrivaneApp& app, std::size_t row, bool following, float width);

}  // namespace brivane::dashboard::shots
