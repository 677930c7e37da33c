/*
 * Provides the two top-level pages: the main one, handed on to the page frame, and a faint centred
 * notice for the disconnected state.
 */
#include "brivane/dashboard/pages.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"

namespace brivane::dashboard {

namespace theme = gui::theme;

void main_page(ui::BrivaneApp& app) { frame::page_frame(app); }

void disconnected_page() {
  const theme::RichText text{"DISCONNECTED", 32, theme::TEXT_FAINT};
  const ImVec2 size = theme::measure(text);
  const ImVec2 area = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorPos();
  // Text wider or higher than the area gets an offset of 0 and starts at the corner.
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (area.x - size.x) / 2), at.y + std::max(0.0f, (area.y - size.y) / 2)));
  theme::label(text);
}

}  // namespace brivane::dashboard
