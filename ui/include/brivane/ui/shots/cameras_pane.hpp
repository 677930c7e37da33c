#pragma once
// What the shots tab's cameras pane and header rows decide, apart from the
// drawing: the tile sizes, the last-shot cards and their requests, the
// focused shot's replay and the re-tracking of clips analysed with an old
// rotation, the empty states' wording, and the header rows' switches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/ui/app.hpp"

namespace brivane::ui::shots {

// The row's width for `n` camera tiles of width `w` (`column_width`).
float row_width(std::size_t n, float w);
// The live mode's height kept below the tiles: the readout line and the
// posture row with live tracking, the last-shot card when one is shown.
float live_reserved(bool live_tracking, bool posture_row, bool shown_card, float spacing);

// The settings form's grading key: what a golfer's body grades depend on
// (the configured golfer's own id, height and handedness, else the id),
// empty before the settings are loaded.
std::string grades_key(const BrivaneApp& app, const std::optional<std::string>& golfer);
// The settings form's saved rotation of a camera entry ("camera.<id>");
// none for another id or before the settings are loaded.
std::optional<std::uint16_t> saved_rotation(const BrivaneApp& app, std::string_view entry);

// Asks each live view without a request in flight, once its retry time has
// come, for the frame after its newest: every frame does, for the views it
// keeps (frame::begin), and so does the live pane as it draws.
void request_live_frames(BrivaneApp& app, double now_s);
// Live mode: the last-shot cards for the latest shot and their requests.
void update_last_shot_cards(BrivaneApp& app);

// Focused-shot mode: the pane's replay view of row `i` (made anew for
// another shot or other cameras, else brought up to date with the clips'
// analysis), and the clips analysed at a rotation the camera no longer has
// sent back for tracking, once per shot and camera.
void keep_shot_replay(BrivaneApp& app, std::size_t i);
void retrack_clips(BrivaneApp& app, std::size_t i);
// Opens the replay player on row `i`; nothing for a row without clips.
void open_replay(BrivaneApp& app, std::size_t i);

// The body views' messages while no shot is focused.
inline constexpr std::string_view kCardsMessage = "The latest shot's numbers appear here as soon as it lands.";
inline constexpr std::string_view kTableMessage = "Each shot appears here as a row as soon as it lands.";
inline constexpr std::string_view kCamerasMessage = "The latest shot's clips appear here as soon as it lands.";

struct EmptyText {
  std::string title;
  std::optional<std::string> body;
  bool operator==(const EmptyText&) const = default;
};
std::string no_shots_yet(std::string_view name);
// "Waiting for the first shot" over the view's message while the view
// follows the golfer up, else "<viewed golfer> has no shots yet.".
EmptyText empty_state_text(const BrivaneApp& app, std::string_view message);

// The main header row's switches. "Table" asks the table to scroll to a
// held shot; "Live" remembers whether any camera was saved; a reference
// choice is saved in the preferences.
void pick_cards_view(BrivaneApp& app, bool cards);
void toggle_live(BrivaneApp& app);
void pick_reference(BrivaneApp& app, Reference reference);

}  // namespace brivane::ui::shots
