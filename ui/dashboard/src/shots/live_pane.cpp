/*
 * Draws the live cameras side by side, centred, with the last-shot cards under them and, in live
 * tracking mode, a readout line at the bottom. Frame requests and the last-shot state are updated
 * before anything is laid out. The heights needed below the row are worked out first, because they
 * limit how wide the camera columns may be.
 */
#include "brivane/dashboard/shots/live_pane.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/cameras/live.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/dashboard/shots/pane_parts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard::shots {

namespace model = ui::shots;
namespace theme = gui::theme;

namespace {

struct LiveCamera {
  std::string id;
  const config::CameraSection* section = nullptr;
};

// Pairs saved camera ids with their config sections, dropping ids that have none. The key is the
// part after the first dot, so "camera.left" looks up "left"; an id without a dot is used whole,
// since npos + 1 wraps to 0. The section pointers point into the saved config, so the result must
// not outlive it.
std::vector<LiveCamera> live_cameras(const ui::BrivaneApp& app) {
  std::vector<LiveCamera> out;
  const config::BrivaneConfig* saved = app.saved();
  if (saved == nullptr) return out;
  for (const auto& id : app.form.saved_cameras()) {
    auto it = saved->camera.find(id.substr(id.find('.') + 1));
    if (it != saved->camera.end()) out.push_back({id, &it->second});
  }
  return out;
}

// One camera with tiles is enough, since the row's height is reserved for the whole pane.
bool has_posture_row(const ui::BrivaneApp& app, const std::vector<LiveCamera>& cameras) {
  return std::ranges::any_of(cameras, [&](const LiveCamera& c) {
    auto v = app.live_views.find(c.id);
    return v != app.live_views.end() && v->second.pose &&
           !ui::posture_tiles(c.section->position, v->second.pose->posture).empty();
  });
}

}  // namespace

void render_live_pane(ui::BrivaneApp& app, double) {
  // The live views' replies are timed on the app's clock; so are their requests.
  const double now_s = static_cast<double>(app.now_ms) / 1000.0;
  model::request_live_frames(app, now_s);
  model::update_last_shot_cards(app);
  const auto cameras = live_cameras(app);
  if (cameras.empty()) return;
  pane_title("Live");
  const bool live_mode = ui::live_mode(app) == config::BodyTrackingMode::Live;
  const bool posture_row = live_mode && has_posture_row(app, cameras);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float s = ImGui::GetStyle().ItemSpacing.y;
  const float reserved = model::live_reserved(live_mode, posture_row, app.last_cards.shown.has_value(), s);
  std::vector<std::string> ids;
  for (const auto& c : cameras) ids.push_back(c.id);
  // The floor of 1 keeps the height positive when the reserved parts need more than the pane has.
  const float w = ui::column_width(cameras.size(), avail.x, std::max(avail.y - reserved, 1.0f), largest_aspect(app, ids));
  const float row = model::row_width(cameras.size(), w);

  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_x(row));
  // SameLine takes its gap from the horizontal spacing, so the columns stand kColumnGap apart.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui::kColumnGap, s));
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    cameras::live_column(app, cameras[i].id, *cameras[i].section, w, live_mode);
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();

  if (app.last_cards.shown) {
    // The group has already left s below itself, so this fills the gap up to 10; the spacing after
    // the dummy then adds s again.
    ImGui::Dummy(ImVec2(0, 10 - s));
    render_last_shot(app, row);
  }
  if (!live_mode) return;

  // Live tracking: the readout line under everything else.
  std::vector<ui::CameraReading> readings;
  for (const auto& c : cameras) {
    // A camera with no live view yet still gets its name in the readout, with both figures empty.
    ui::CameraReading r{c.section->name, std::nullopt, std::nullopt};
    if (auto v = app.live_views.find(c.id); v != app.live_views.end()) {
      r.fps = v->second.fps(now_s);
      r.ms = v->second.ms;
    }
    readings.push_back(std::move(r));
  }
  ImGui::Dummy(ImVec2(0, 6 - s));
  // Centred while it fits one line, else wrapped at the pane's width.
  const theme::RichText line{ui::readout(ui::frame::tracking_in_effect(app), readings), 13, theme::TEXT_DIM};
  // One point more than the measured width leaves slack, so a line that fits does not wrap.
  const float width = std::min(theme::measure(line).x + 1, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_x(width));
  theme::wrapped_label(line.text, line.size, line.colour, width);
}

}  // namespace brivane::dashboard::shots
