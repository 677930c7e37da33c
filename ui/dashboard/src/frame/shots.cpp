// The Shots page of the page frame: the shot list's panel, the header row,
// the chart column and strip around the Shots body, the clear-history
// confirmation and the replay player.

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include <imgui_internal.h>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/dashboard/dialogs.hpp"
#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/dashboard/shots/body.hpp"
#include "brivane/dashboard/shots/cameras_pane.hpp"
#include "brivane/dashboard/shots/export.hpp"
#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/list.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard::frame {
namespace {

namespace theme = gui::theme;
namespace pf = ui::page_frame;

constexpr ImGuiWindowFlags kChildFlags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse;
constexpr float kHeaderHeight = 38;
constexpr float kHeaderGap = 8;
// Above and below the header row's controls, together.
constexpr float kHeaderControlMargin = 14;
constexpr float kChartMargin = 8;

// A dragged edge between two panels; `size` is the panel's size along the
// drag, kept within [lo, hi]. `line`: the edge shows its separator line
// always, else only while it is pointed at or dragged.
void splitter(const char* id, bool vertical, float& size, float lo, float hi, float length, bool line) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = vertical ? ImVec2(6, length) : ImVec2(length, 6);
  ImGui::InvisibleButton(id, ImVec2(std::max(extent.x, 1.0f), std::max(extent.y, 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  if (active) size = std::clamp(size + (vertical ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y), lo, hi);
  if (hovered || active) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  if (!line && !hovered && !active) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 colour = hovered || active ? theme::TEXT_FAINT : theme::BORDER;
  if (vertical) {
    list->AddLine(ImVec2(at.x + 3, at.y), ImVec2(at.x + 3, at.y + length), colour);
  } else {
    list->AddLine(ImVec2(at.x, at.y + 3), ImVec2(at.x + length, at.y + 3), colour);
  }
}

// A size kept in the window's storage across frames, `fallback` until the
// golfer drags it.
float& stored_size(const char* key, float fallback) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float* v = storage->GetFloatRef(ImGui::GetID(key), -1.0f);
  if (*v < 0) *v = fallback;
  return *v;
}

ui::BodyView mode_of(const ui::BrivaneApp& app) {
  return pf::view_mode(app.page == ui::Page::Shots, app.cameras_supported, app.cameras_enabled(),
                       app.pane == ui::Pane::Cameras, app.cards_view);
}

// One chart in a child region of `r`.
void chart_child(ui::BrivaneApp& app, const char* id, const ImRect& r, std::uint8_t slot) {
  if (r.GetWidth() <= 0 || r.GetHeight() <= 0) return;
  ImGui::SetCursorScreenPos(r.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild(id, r.GetSize(), false, kChildFlags)) charts::render_chart(app, ImGui::GetContentRegionAvail(), slot);
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

// The chart column at the right of `area` and the chart strip at its
// bottom, as the screen size and the view mode give them; the rectangle
// left for the body.
ImRect chart_panels(ui::BrivaneApp& app, const ImRect& area, ui::BodyView mode) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The strip's minimum follows its charts' own width, inside its margins.
  const pf::ChartPanels panels =
      pf::chart_panels(mode, app.narrow, screen.x, screen.y, area.GetWidth() - 2 * kChartMargin);
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImRect rest = area;
  if (panels.column) {
    const float left = std::max(rest.Min.x, rest.Max.x - *panels.column);
    list->AddLine(ImVec2(left, rest.Min.y), ImVec2(left, rest.Max.y), theme::BORDER, 1);
    const ImRect panel(left, rest.Min.y, rest.Max.x, rest.Max.y);
    chart_child(app, "##chart_column",
                ImRect(panel.Min + ImVec2(kChartMargin, kChartMargin), panel.Max - ImVec2(kChartMargin, kChartMargin)),
                charts::kDispersionSlot);
    rest.Max.x = left;
  }
  // A short screen (a phone turned sideways) keeps its height for the
  // body: no strip that would leave the body less than a third of the
  // region.
  if (panels.strip_form && rest.GetHeight() - panels.strip_height >= rest.GetHeight() / 3) {
    const float height = std::min(panels.strip_height, rest.GetHeight());
    const ImRect panel(rest.Min.x, rest.Max.y - height, rest.Max.x, rest.Max.y);
    list->AddLine(panel.Min, ImVec2(panel.Max.x, panel.Min.y), theme::BORDER, 1);
    const ImRect body(panel.Min + ImVec2(kChartMargin, kChartMargin), panel.Max - ImVec2(kChartMargin, kChartMargin));
    switch (*panels.strip_form) {
      case 0:
        chart_child(app, "##chart_strip", body, charts::kFlightSlot);
        break;
      case 1: {
        const float right = pf::strip_dispersion_width(body.GetWidth());
        const float left_w = body.GetWidth() - 14 - right;
        chart_child(app, "##chart_strip_left", ImRect(body.Min, ImVec2(body.Min.x + left_w, body.Max.y)),
                    charts::kFlightSlot);
        chart_child(app, "##chart_strip_right", ImRect(ImVec2(body.Max.x - right, body.Min.y), body.Max),
                    charts::kDispersionSlot);
        break;
      }
      default:
        chart_child(app, "##chart_strip", body, charts::kDispersionSlot);
        break;
    }
    rest.Max.y = panel.Min.y;
  }
  return rest;
}

void body_view(ui::BrivaneApp& app, ui::BodyView mode) {
  switch (mode) {
    case ui::BodyView::Cameras:
      shots::render_cameras_pane(app, ImGui::GetTime());
      return;
    case ui::BodyView::Table:
      shots::shots_table_view(app);
      return;
    case ui::BodyView::Cards:
      shots::shots_cards_view(app);
      return;
  }
}

// The region beside the list: the header row, an 8-point gap, the chart
// panels (none in the phone layout or the cameras pane) and the body.
void shots_region(ui::BrivaneApp& app) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The row grows with its controls once they are touch-sized.
  const float header_h = std::max(kHeaderHeight, gui::min_control_height() + kHeaderControlMargin);
  if (ImGui::BeginChild("##shots_header", ImVec2(width, header_h), false, kChildFlags)) {
    shots::render_main_header(app);
  }
  ImGui::EndChild();
  ui::sync_cameras_pane(app);
  const ImVec2 below(start.x, start.y + header_h + kHeaderGap);
  ImGui::SetCursorScreenPos(below);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect area(below, ImVec2(below.x + avail.x, below.y + std::max(0.0f, avail.y)));
  // The header row may have switched the view.
  const ui::BodyView mode = mode_of(app);
  const ImRect rest = chart_panels(app, area, mode);
  ImGui::SetCursorScreenPos(rest.Min);
  if (ImGui::BeginChild("##shots_view", rest.GetSize(), false, ImGuiWindowFlags_NoBackground)) body_view(app, mode);
  ImGui::EndChild();
}

// The panel; the least height that shows a whole card.
float list_panel(ui::BrivaneApp& app) {
  return shots::render_shot_list(app, app.narrow, mode_of(app) == ui::BodyView::Table, ImGui::GetTime());
}

}  // namespace

void shots_page(ui::BrivaneApp& app) {
  ui::refresh_shot_caches(app);
  ui::sync_cameras_pane(app);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // What the top panel needs for a whole card, as the last frame laid it out.
  const ImGuiID least_key = ImGui::GetID("##shots_list_least");
  float least = ImGui::GetStateStorage()->GetFloat(least_key, 0);
  const pf::ListPanel lp = pf::list_panel(app.narrow, avail.x, avail.y, ImGui::GetIO().DisplaySize.x, least);
  if (!lp.top) {
    float& w = stored_size("##shots_list_width", lp.size);
    w = std::clamp(w, lp.lo, lp.hi);
    if (ImGui::BeginChild("##shots_list", ImVec2(w, avail.y), false, kChildFlags)) list_panel(app);
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    splitter("##shots_list_edge", true, w, lp.lo, lp.hi, avail.y, false);
    ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(0.0f, origin.x + avail.x - at.x), avail.y);
    if (ImGui::BeginChild("##shots_body", size, false, kChildFlags)) shots_region(app);
    ImGui::EndChild();
  } else {
    float& h = stored_size("##shots_list_height", lp.size);
    h = std::clamp(h, lp.lo, lp.hi);
    if (ImGui::BeginChild("##shots_list", ImVec2(avail.x, h), false, kChildFlags)) least = list_panel(app);
    ImGui::EndChild();
    splitter("##shots_list_edge", false, h, lp.lo, lp.hi, avail.x, true);
    // After the splitter: a key new to the storage may move `h`.
    ImGui::GetStateStorage()->SetFloat(least_key, least);
    const ImVec2 size(avail.x, std::max(0.0f, origin.y + avail.y - ImGui::GetCursorScreenPos().y));
    if (ImGui::BeginChild("##shots_body", size, false, kChildFlags)) shots_region(app);
    ImGui::EndChild();
  }
  app.confirm_clear = pf::clear_asked_stays(app.confirm_clear, app.rows.size());
  {
    // The modal dialogs' frame: a 1-point #283447 stroke on #151D2A, radius
    // 10, no shadow, 20 points inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::PANEL);
    ImGui::PushStyleColor(ImGuiCol_Border, theme::BORDER);
    shots::clear_confirmation(app, app.narrow);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
  }
  replay_window(app);
}

void replay_window(ui::BrivaneApp& app) {
  constexpr const char* kId = kReplayPlayer;
  if (!app.replay) return;
  ui::ReplayView& view = *app.replay;
  const pf::Overlay options = pf::overlay(ui::frame::tracking_in_effect(app));
  const replay::Overlay overlay{options.min_score, options.skeleton, view.left_handed};
  view.set_rotations([&app](std::string_view id) { return ui::shots::saved_rotation(app, id); });
  ui::replay::Context ctx = replay::frame_context(app);
  const ui::replay::Timeline timeline = view.prepare(ctx, true, options.analysis);

  std::vector<float> ratios;
  for (const auto& camera : view.cameras) {
    if (!camera.clip.track) continue;
    if (auto r = pf::picture_ratio(camera.clip.track->width, camera.clip.track->height, camera.rotation)) {
      ratios.push_back(*r);
    }
  }
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The height of the player's rows other than its pictures, as the last
  // frame laid them out (0 before the first): on a short screen the
  // pictures shrink so that the buttons stay on the screen.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID chrome_key = ImGui::GetID("##replay_chrome");
  const pf::ReplaySize size = pf::replay_size(view.cameras.size(), ratios, screen.x, screen.y, app.narrow,
                                              storage->GetFloat(chrome_key, 0));

  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::PANEL);
  ImGui::PushStyleColor(ImGuiCol_Border, theme::BORDER);
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_AlwaysAutoResize;
  std::optional<ui::replay::PlayerAction> action;
  bool dismissed = false;
  if (ImGui::BeginPopupModal(kId, nullptr, kFlags)) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    action = replay::window_body(view, ctx, size.width, size.tile, size.gap, overlay, timeline, app.narrow);
    const float contents = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    storage->SetFloat(chrome_key, std::max(contents - size.tile * size.ratio, 0.0f) + 2 * window->WindowPadding.y);
    const ImGuiIO& io = ImGui::GetIO();
    // The press that opened the player (the table's replay icon opens it
    // at the press) is no press outside it.
    const bool opening = ImGui::IsWindowAppearing();
    // A dialog open over the player takes the keys and presses.
    const bool on_top = GImGui->OpenPopupStack.Size <= GImGui->BeginPopupStack.Size;
    dismissed = on_top && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                           (!opening && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                            !ImGui::GetCurrentWindow()->Rect().Contains(io.MousePos)));
    // The model prompt the open player asks for goes over it, as a modal
    // of the player's own: one opened beside it would close the player.
    model_dialog(app);
    const bool closing = dismissed || (action && std::holds_alternative<ui::replay::action::Close>(*action));
    if (closing) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  replay::finish(ctx);
  view.act(action, timeline);
  if (dismissed || (action && std::holds_alternative<ui::replay::action::Close>(*action))) app.replay.reset();
}

}  // namespace brivane::dashboard::frame
