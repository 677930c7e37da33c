#include "brivane/dashboard/shots/pane_parts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;
namespace model = ui::shots;
using gui::fonts::Family;

namespace {
constexpr ImU32 kTileBackground = theme::rgb(0x1E293A);
}  // namespace

float centred_x(float width) { return std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2); }

// The pane's title row, the full width and 40 high.
void pane_title(std::string_view text) {
  const ImVec2 start = ImGui::GetCursorPos();
  theme::label({std::string(text), 22, theme::TEXT});
  ImGui::SetCursorPos(ImVec2(start.x, start.y + 40));
}

// One camera tile: the camera's place `w` wide and `w` x aspect high with a
// line of text in its middle. Stand-in for the Cameras tab's tiles (live
// picture, clip, status overlay), which are not drawn here yet.
void camera_tile(std::string_view camera, float w, float aspect, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(w, std::round(w * aspect)));
  ImGui::ItemSize(r.GetSize());
  const std::string label = "camera-tile##" + std::string(camera);
  if (!ImGui::ItemAdd(r, window->GetID(label.c_str()))) return;
  window->DrawList->AddRectFilled(r.Min, r.Max, kTileBackground, 6);
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 14, text);
  gui::fonts::draw_text(window->DrawList, Family::Proportional, 14, r.GetCenter() - ts * 0.5f, theme::TEXT_DIM, text);
  gui::report_item(label + ": " + std::string(text));
}

// One row of tiles, `w` each, 12 apart, centred.
void tile_row(const ui::BrivaneApp& app, const std::vector<std::string>& cameras, float w,
              const std::function<std::string(const std::string&)>& text_of) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + centred_x(model::row_width(cameras.size(), w)));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(model::kTileGap, ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    camera_tile(cameras[i], w, camera_aspect(app, cameras[i]), text_of(cameras[i]));
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

float largest_aspect(const ui::BrivaneApp& app, const std::vector<std::string>& cameras) {
  float m = model::kWideAspect;
  for (const auto& c : cameras) m = std::max(m, camera_aspect(app, c));
  return m;
}

float camera_aspect(const ui::BrivaneApp& app, std::string_view camera) { return app.camera_aspect(camera); }

}  // namespace brivane::dashboard::shots
