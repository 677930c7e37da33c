/*
 * Draws a wrapping grid of club pills, a download icon for a clip and a row for choosing a camera.
 * The grid and the camera row keep no state of their own: a chosen club or a wish to look for
 * cameras goes back through a reference parameter for the caller to act on. The download icon acts
 * at once and opens the clip's URL.
 */
#include "brivane/dashboard/theme_rows.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/menus.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard {

// `picked` is written only on a click, so one variable can be passed to several grids in turn and
// still hold the choice made in an earlier one.
void club_grid(std::span<const Club> clubs, std::optional<Club> current, std::optional<Club>& picked,
               float wrap_width) {
  const float min_h = std::max(38.0f, menu_min_interact());
  const float start_x = ImGui::GetCursorScreenPos().x;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  bool first = true;
  for (Club club : clubs) {
    const std::string code = skelder::types::to_string(club);
    if (!first) {
      // The width is worked out before drawing to see whether the pill still fits. A code 30 wide
      // gives 58; after a pill ending 200 from the start and a gap of 6 it would end at 264, so it
      // stays on the line if wrap_width is at least 264.
      const float w = std::max(52.0f, gui::fonts::text_size(gui::fonts::Family::Proportional, 14, code).x + 28);
      const float x_after = ImGui::GetItemRectMax().x + gap + w;
      if (x_after - start_x <= wrap_width) ImGui::SameLine();
    }
    first = false;
    if (theme::pill_with(current == club, code, theme::WHITE_12, 52, min_h, 14).clicked) picked = club;
  }
}

void clip_download_button(std::string_view shot_id, std::string_view camera_key) {
  const theme::Response r = theme::icon(gui::Icon::Download, 20, theme::ACCENT, true);
  gui::tip("Download");
  if (r.clicked) gui::platform().open_url(ui::net::clip_url(shot_id, camera_key, "avi"));
}

std::string camera_closed_text(const CameraRowEntry& entry, const ui::CameraList& cameras) {
  if (cameras.list) {
    for (const auto& c : cameras.list->cameras)
      if (c.id == entry.key) return c.name;
  }
  // Reached when no listed camera has the entry's key, or when there is no list yet.
  if (entry.name) return *entry.name + " (not connected)";
  if (!entry.key.empty()) return entry.key + " (not connected)";
  return "Pick a camera";
}

void camera_row(std::string_view section_id, const CameraRowEntry& entry, const ui::CameraList& cameras, float width,
                bool& refresh, const std::function<theme::Response(std::string_view)>& field_label,
                const std::function<void()>& open_list) {
  field_label("Camera:");
  gui::tip(
      "The USB camera to record from. It is found again after a replug into the same port. The test pattern is a "
      "generated picture, for trying replay without a camera.");
  ImGui::SameLine();
  const std::string id = "##camera_" + std::string(section_id);
  const std::string closed = camera_closed_text(entry, cameras);
  if (theme::begin_drop_down(id, closed, width)) {
    open_list();
    ImGui::EndCombo();
  }
  gui::report_item(closed);
  ImGui::SameLine();
  // The spinner takes the icon's place, and `refresh` keeps the caller's value. Otherwise it is
  // overwritten every frame, with false too.
  if (cameras.fetching) {
    theme::spinner("camera-list-spinner");
    return;
  }
  const theme::Response r = theme::icon(gui::Icon::Refresh, 20, theme::ACCENT, true, "camera-list-refresh");
  gui::tip("Look for cameras again");
  refresh = r.clicked;
}

}  // namespace brivane::dashboard
