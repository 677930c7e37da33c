#include "brivane/dashboard/theme_rows.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/menus.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard {

void club_grid(std::span<const Club> clubs, std::optional<Club> current, std::optional<Club>& picked,
               float wrap_width) {
  const float min_h = std::max(38.0f, menu_min_interact());
  const float start_x = ImGui::GetCursorScreenPos().x;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  bool first = true;
  for (Club club : clubs) {
    const std::string code = skelder::types::to_string(club);
    if (!first) {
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

}  // namespace brivane::dashboard
