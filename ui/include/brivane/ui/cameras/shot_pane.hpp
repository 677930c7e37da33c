#pragma once
// The shot camera pane's decisions apart from the drawing: each replay
// camera's column (its frame time, report and grades), the cameras whose
// report found a swing, the column and notes layout, the yaw warning of a
// face-on camera and the clips to track again after a camera was turned.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brivane/config/camera_values.hpp"
#include "brivane/grades.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/cameras/notes.hpp"

namespace brivane::ui {
struct BrivaneApp;
struct ShotRow;
class ReplayView;
}  // namespace brivane::ui

namespace brivane::ui::cameras {

inline constexpr float kNotesWidth = 280;

// One camera of the replay player as the pane below it uses it.
struct PlayerColumn {
  std::string camera;
  float width = 0;
  // Only while the view's analysis is on.
  std::shared_ptr<const records::SwingReportFile> report;
  std::shared_ptr<const records::BodyGrades> grades;
  // The `t_ns` of the frame at the playback position, while the position
  // lies within the camera's frames.
  std::optional<std::uint64_t> at_ns;
  // Only while the view's analysis is on: the clip is being tracked again
  // (its old analysis, made at another rotation, is gone; the new one has
  // not come).
  bool retracking = false;
};
// What such a column shows in place of its swing table.
inline constexpr std::string_view kRetrackingText = "Tracking this clip again for the camera's new rotation\u2026";
std::vector<PlayerColumn> player_columns(const ReplayView& view, float width);

// The column's grades against the chosen reference; null without grades.
const records::ReferenceGrades* column_grades(const PlayerColumn& column, records::ReferenceKind reference);
// The columns whose report found a swing, with their grades.
std::vector<Swing> swings_of(const std::vector<PlayerColumn>& columns, records::ReferenceKind reference);

// The player's columns across the available width: each `width` wide,
// starting `margin` in, the whole `span` wide; `side`, the width of the
// column beside them that holds the tiles, tables and notes (0: those go
// under the player).
struct ColumnLayout {
  float width = 1;
  float margin = 0;
  float span = 1;
  float side = 0;
};
// One column as wide as the pane in the phone layout; else `n` columns no
// wider than the height budget allows for the aspect, centred.
ColumnLayout column_layout(float available, std::size_t n, float height_budget, float aspect, bool phone);

// The player with its tables beside it, where the pane is wide for the
// player's height (a phone turned sideways, a laptop): the player at the
// pane's left, at least `least` wide (its buttons' row; its pictures at its
// left), and the rest of the width for the side column when that is at
// least kSideLeast; where it is less, the pictures narrowed to leave the
// column kSideLeast, as long as they keep kSideKeep of their width. Else
// (and in the phone layout) `player` as it is.
inline constexpr float kSideLeast = 360;
inline constexpr float kSideKeep = 0.85f;
ColumnLayout beside_layout(const ColumnLayout& player, float available, std::size_t n, bool phone, float least);

// The height of the pane's pictures in `room`, the height below the shot's
// header: 0.62 of it (at least 120), and less on a short screen, where the
// pictures leave room for the player's other rows (`chrome`: its camera
// headings, timeline and buttons, as the last frame laid them out) so that
// its buttons stay on the screen, down to pictures of the replay player's
// least height.
float picture_budget(float room, float chrome);

// Whether the notes go beside the tables, and the tables' width then.
struct NotesPlace {
  bool beside = false;
  float table_width = 0;
};
// The tables may narrow to leave a 280-wide notes box at their right, as
// long as they keep their positions (the same side of 560) and stay at
// least min(440, width) wide.
NotesPlace notes_beside(float available, float margin, std::size_t n, float width, bool phone);
// The width of the notes beside the tables: the room to the pane's right
// edge, at most, and at least 280 or the room to the unnarrowed tables' end.
float beside_width(float room_to_edge, float room_to_tables_end);

// "Camera 7° off square: ..." for a face-on camera turned 5° or more (a yaw
// outside ±30 counts as square); none for other positions.
std::optional<std::string> yaw_warning(config::CameraPosition position, std::optional<double> yaw_deg);
// The same for a camera of the saved settings by its card key; none for a
// camera not in them.
std::optional<std::string> yaw_warning(const BrivaneApp& app, std::string_view camera);

// The tracked clips of the row whose camera's saved rotation now differs
// from the rotation recorded with the clip and whose (shot, camera) pair is
// not in `asked`, in clip order.
std::vector<std::string> retrack_due(const ShotRow& row, const BrivaneApp& app,
                                     const std::set<std::pair<std::string, std::string>>& asked);

}  // namespace brivane::ui::cameras
