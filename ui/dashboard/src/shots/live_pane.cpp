#include "brivane/dashboard/shots/live_pane.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/dashboard/shots/pane_parts.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"

namespace brivane::dashboard::shots {

namespace model = ui::shots;

void render_live_pane(ui::BrivaneApp& app, double now_s) {
  model::request_live_frames(app, now_s);
  model::update_last_shot_cards(app);
  const auto cameras = app.form.saved_cameras();
  if (cameras.empty()) return;
  pane_title("Live");
  const bool live_tracking = model::tracking_mode(app) == config::BodyTrackingMode::Live;
  // The posture tiles come with the Cameras tab's live views; none yet.
  const bool posture_row = false;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float s = ImGui::GetStyle().ItemSpacing.y;
  const float reserved = model::live_reserved(live_tracking, posture_row, app.last_cards.shown.has_value(), s);
  const float w = model::tile_width(cameras.size(), avail.x, avail.y, reserved, largest_aspect(app, cameras));
  tile_row(app, cameras, w, [](const std::string& camera) { return camera; });
  if (app.last_cards.shown) {
    ImGui::Dummy(ImVec2(0, 10 - s));
    render_last_shot(app, model::row_width(cameras.size(), w));
  }
}

}  // namespace brivane::dashboard::shots
