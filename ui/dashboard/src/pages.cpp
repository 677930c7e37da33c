#include "brivane/dashboard/pages.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"

namespace brivane::dashboard {

namespace theme = gui::theme;

void main_page(ui::BrivaneApp& app) {
  // The pages' own screens come later; each shows its name and its count.
  switch (app.page) {
    case ui::Page::Shots: {
      const bool cameras = app.pane == ui::Pane::Cameras && app.cameras_supported && app.cameras_enabled();
      theme::label(theme::RichText{cameras ? "Cameras" : "Shots", 22, theme::TEXT});
      const std::size_t n = app.rows.size();
      theme::label(theme::RichText{std::to_string(n) + (n == 1 ? " shot" : " shots") + " this session", 13,
                                   theme::TEXT_DIM});
      break;
    }
    case ui::Page::Settings:
      theme::label(theme::RichText{"Settings", 22, theme::TEXT});
      break;
    case ui::Page::Log: {
      theme::label(theme::RichText{"Log", 22, theme::TEXT});
      const std::size_t n = app.log.size();
      theme::label(theme::RichText{std::to_string(n) + (n == 1 ? " entry" : " entries"), 13, theme::TEXT_DIM});
      break;
    }
  }
}

void disconnected_page() {
  const theme::RichText text{"DISCONNECTED", 32, theme::TEXT_FAINT};
  const ImVec2 size = theme::measure(text);
  const ImVec2 area = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (area.x - size.x) / 2), at.y + std::max(0.0f, (area.y - size.y) / 2)));
  theme::label(text);
}

}  // namespace brivane::dashboard
