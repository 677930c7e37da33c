/*
 * Small layout helpers for panes: centring, a title row of fixed height, and the tallest picture
 * ratio among some cameras.
 */
#include "brivane/dashboard/shots/pane_parts.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;

// Zero when the content is wider than the region, so it starts at the left edge.
float centred_x(float width) { return std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2); }

// The pane's title row, the full width and 40 high.
void pane_title(std::string_view text) {
  const ImVec2 start = ImGui::GetCursorPos();
  theme::label({std::string(text), 22, theme::TEXT});
  ImGui::SetCursorPos(ImVec2(start.x, start.y + 40));
}

float largest_aspect(const ui::BrivaneApp& app, const std::vector<std::string>& cameras) {
  // Starting from the default makes it the lower bound and the answer for an empty list.
  float m = ui::kDefaultAspect;
  for (const auto& c : cameras) m = std::max(m, camera_aspect(app, c));
  return m;
}

float camera_aspect(const ui::BrivaneApp& app, std::string_view camera) { return app.camera_aspect(camera); }

}  // namespace brivane::dashboard::shots
