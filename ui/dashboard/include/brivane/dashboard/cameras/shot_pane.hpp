#pragma once
// The shot camera pane: the shot's clips in the replay player, then the
// tempo and body values, each camera's metrics table and the notes beside
// or below the tables; and the pane's small text rows.

#include <string_view>

namespace brivane::config {
struct CameraSection;
}
namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::cameras {

// The whole pane for the cameras pane's replay view, the videos no taller
// than `height_budget`, the tiles, tables and notes under the player or
// beside it; nothing without a view. Gives the height of the player's rows
// other than its pictures (its camera headings, timeline and buttons).
float render_shot_cameras(ui::BrivaneApp& app, float height_budget);

// A wrapping 14-point muted label `width` wide.
void muted_line(std::string_view text, float width);
// "No swing found in this clip" centred in a row `width` wide and 22 high.
void no_swing_line(float width);

// The cameras pane header's "Live" pill, on while the pane shows the live
// cameras; true when clicked.
bool live_pill(bool on);

// A camera of the shot without a usable clip: its heading and an empty
// picture `width` x `aspect`, with the camera's state while it is not
// connected, else "Waiting for the clip" or "No clip of this shot".
void placeholder_column(const ui::BrivaneApp& app, std::string_view card_key, const config::CameraSection& section,
                        float width, float aspect, bool waiting);

}  // namespace brivane::dashboard::cameras
