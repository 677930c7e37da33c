/*
 * Builds the camera columns of the shot replay and divides the space between pictures, tables and
 * notes. player_columns gathers report, grades and current time for each camera, and swings_of
 * turns these into the swings that tiles and tempo are computed from. The layout functions are
 * plain arithmetic: beside_layout starts from a finished column layout and either finds room at
 * its side, narrows it or leaves it alone. The last functions word the camera angle warning and
 * pick the clips to track again.
 */
#include "brivane/ui/cameras/shot_pane.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/config/camera.hpp"
#include "brivane/config/root.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/settings/form.hpp"

namespace brivane::ui::cameras {

// Report and grades are filled in just while the analysis is on. The time needs both playback and
// a clip track; without it the column's swing is skipped by the tiles.
std::vector<PlayerColumn> player_columns(const ReplayView& view, float width) {
  std::vector<PlayerColumn> out;
  for (const auto& c : view.cameras) {
    PlayerColumn column{c.video.camera, width, nullptr, nullptr, std::nullopt, false};
    if (view.analysis) {
      column.report = c.swing.report;
      column.grades = c.swing.grades;
      column.retracking = c.retracking;
    }
    if (view.playback && c.clip.track) column.at_ns = c.clip.track->shown_t_ns(view.playback->at_ns);
    out.push_back(std::move(column));
  }
  return out;
}

const records::ReferenceGrades* column_grades(const PlayerColumn& column, records::ReferenceKind reference) {
  return column.grades ? column.grades->reference(reference) : nullptr;
}

// The swings point into reports and grades owned by the columns, so the columns must outlive the
// result.
std::vector<Swing> swings_of(const std::vector<PlayerColumn>& columns, records::ReferenceKind reference) {
  std::vector<Swing> out;
  for (const auto& c : columns) {
    if (!c.report || !found_swing(*c.report)) continue;
    out.push_back(Swing{c.report.get(), c.at_ns, column_grades(c, reference)});
  }
  return out;
}

// A phone gives the full width to one column. Elsewhere columns share the width, limited by the
// height, and the space left over is split evenly as margin.
ColumnLayout column_layout(float available, std::size_t n, float height_budget, float aspect, bool phone) {
  if (phone) {
    const float w = std::max(available, 1.0f);
    return ColumnLayout{w, 0, w};
  }
  const float count = static_cast<float>(std::max<std::size_t>(n, 1));
  const float by_width = (available - kColumnGap * (count - 1)) / count;
  // Flat pictures count as 0.5625: a budget of 450 allows a width of 600 at aspect 0.75, but 800
  // at aspect 0.5.
  const float by_height = height_budget / std::max(aspect, 0.5625f);
  ColumnLayout out;
  out.width = std::max(1.0f, std::min(by_width, by_height));
  out.span = count * out.width + kColumnGap * (count - 1);
  out.margin = std::max(0.0f, (available - out.span) / 2);
  return out;
}

// Tries to fit a side area next to the player. If the space left over is enough, the columns keep
// their width; otherwise they are narrowed until the side area has its least width. The margin
// drops to 0 in both cases.
ColumnLayout beside_layout(const ColumnLayout& player, float available, std::size_t n, bool phone, float least) {
  if (phone) return player;
  const float span = std::max(player.span, least);
  const float room = available - span - kColumnGap;
  if (room >= kSideLeast) return ColumnLayout{player.width, 0, span, room};
  const float count = static_cast<float>(std::max<std::size_t>(n, 1));
  const float narrowed = available - kColumnGap - kSideLeast;
  const float width = std::min(player.width, (narrowed - kColumnGap * (count - 1)) / count);
  // Narrowing is given up when the span falls below the least allowed or the columns lose too much
  // of their width; the player layout is then returned unchanged.
  if (narrowed < least || width < kSideKeep * player.width) return player;
  return ColumnLayout{width, 0, narrowed, kSideLeast};
}

// Aims at 62 percent of the room but leaves space for the chrome: a room of 1000 gives 620 with a
// chrome of 300, and 500 with a chrome of 500. The least picture height wins over both.
float picture_budget(float room, float chrome) {
  const float share = std::max(0.62f * room, 120.0f);
  return std::max(std::min(share, room - chrome), page_frame::kReplayLeastPicture);
}

NotesPlace notes_beside(float available, float margin, std::size_t n, float width, bool phone) {
  const float count = phone ? 1.0f : static_cast<float>(std::max<std::size_t>(n, 1));
  const float narrowed = std::min((available - margin - kNotesWidth - kColumnGap * count) / count, width);
  // At 560 shown_positions switches between four and six positions, so making room for notes must
  // not push a column across that width.
  const bool same_side = (narrowed >= 560) == (width >= 560);
  // Columns may shrink to 440. Those already narrower may not shrink at all.
  if (same_side && narrowed >= std::min(440.0f, width)) return NotesPlace{true, narrowed};
  return NotesPlace{false, width};
}

float beside_width(float room_to_edge, float room_to_tables_end) {
  return std::min(room_to_edge, std::max(kNotesWidth, room_to_tables_end));
}

std::optional<std::string> yaw_warning(config::CameraPosition position, std::optional<double> yaw_deg) {
  if (position != config::CameraPosition::GolferFront) return std::nullopt;
  const double a = std::abs(config::camera_angle_in_effect_deg(yaw_deg));
  // Compared before rounding, so 4.8 degrees gives no warning although it would be written as 5.
  if (a < 5) return std::nullopt;
  return "Camera " + fixed(a, 0) + "\u00B0 off square: one-camera turn and sway are approximate";
}

std::optional<std::string> yaw_warning(const BrivaneApp& app, std::string_view camera) {
  const config::BrivaneConfig* saved = app.saved();
  if (saved == nullptr || !camera.starts_with("camera.")) return std::nullopt;
  // Skips the seven characters of "camera.", so "camera.front" is looked up as "front".
  const auto it = saved->camera.find(std::string(camera.substr(7)));
  if (it == saved->camera.end()) return std::nullopt;
  return yaw_warning(it->second.position, it->second.yaw_deg);
}

// Picks cameras whose clip has a pose but was recorded under another rotation than the one now
// saved. Shot and camera pairs already asked for are left out, and each camera is listed once.
std::vector<std::string> retrack_due(const ShotRow& row, const BrivaneApp& app,
                                     const std::set<std::pair<std::string, std::string>>& asked) {
  std::vector<std::string> out;
  for (const auto& clip : row.video) {
    if (!clip.pose) continue;
    const auto rotation = app.form.saved_rotation(clip.camera);
    if (!rotation || *rotation == clip.rotation) continue;
    if (asked.contains({row.shot_id, clip.camera}) || std::ranges::find(out, clip.camera) != out.end()) continue;
    out.push_back(clip.camera);
  }
  return out;
}

}  // namespace brivane::ui::cameras
