/*
 * Lays out the shots page as a shot list and a body with a draggable edge between them, side by
 * side normally and stacked when the app is narrow. Caches and pane state are refreshed first,
 * then the list, the splitter and the body are drawn in that order, each placed from where the
 * previous one ended. The confirmation dialog and the replay player come last, from the page's own
 * window. List sizes live in that window's ImGui storage, so the splitter changes them in place
 * and the list picks up the new size on the next frame.
 */
#include "brivane/dashboard/shots/page.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/dashboard/shots/body.hpp"
#include "brivane/dashboard/shots/cameras_pane.hpp"
#include "brivane/dashboard/shots/export.hpp"
#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/list.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/chart/state.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;

// A dragged edge between two panels; `size` is the panel's size along the
// drag, kept within [lo, hi].
void splitter(const char* id, bool vertical, float& size, float lo, float hi, float length) {
  // The grab area is 6 points thick and the visible line runs through its middle, 3 points in.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = vertical ? ImVec2(6, length) : ImVec2(length, 6);
  ImGui::InvisibleButton(id, extent);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  // The mouse movement of this frame is added to the size, so a width of 318 moved by 5 with a
  // limit of 320 ends at 320.
  if (active) size = std::clamp(size + (vertical ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y), lo, hi);
  if (hovered || active) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 line = hovered || active ? theme::TEXT_FAINT : theme::BORDER;
  if (vertical) {
    list->AddLine(ImVec2(at.x + 3, at.y), ImVec2(at.x + 3, at.y + length), line);
  } else {
    list->AddLine(ImVec2(at.x, at.y + 3), ImVec2(at.x + length, at.y + 3), line);
  }
}

// A size kept in the window's storage across frames, `fallback` until the
// golfer drags it.
float& stored_size(const char* key, float fallback) {
  // The returned reference points into the storage itself, and adding another key there can move
  // it, so don't look up a new key while holding one.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float* v = storage->GetFloatRef(ImGui::GetID(key), -1.0f);
  // Negative means not set yet. The fallback is written once, so later changes to it, such as
  // after a window resize, have no effect on a stored size.
  if (*v < 0) *v = fallback;
  return *v;
}

constexpr ImGuiWindowFlags kChildFlags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse;

// The view of the body code in the region left below the header row and
// beside the chart panels.
void body_view(ui::BrivaneApp& app, ui::BodyView view) {
  switch (view) {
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

// The tab body: the header row, an 8-point gap, then (outside the portrait
// layout and the cameras pane) the chart panels, and the view in the rest.
void render_shots_body(ui::BrivaneApp& app) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (ImGui::BeginChild("##shots_header", ImVec2(width, 38), false, kChildFlags)) shots::render_main_header(app);
  // EndChild has to follow BeginChild even when that returns false, hence its place outside the
  // if.
  ImGui::EndChild();
  const ImVec2 below(start.x, start.y + 38 + 8);
  // Placing the cursor by hand replaces the style's item spacing, which keeps the gap at exactly
  // 8.
  ImGui::SetCursorScreenPos(below);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect area(below, ImVec2(below.x + avail.x, below.y + std::max(0.0f, avail.y)));
  const ui::BodyView view = app.body_view();
  ImRect rest = area;
  if (!app.narrow && view != ui::BodyView::Cameras) {
    // The charts take their share of the area and hand back what is left for the view.
    rest = charts::chart_panels(app, area, view != ui::BodyView::Table);
  }
  ImGui::SetCursorScreenPos(rest.Min);
  if (ImGui::BeginChild("##shots_view", rest.GetSize(), false, ImGuiWindowFlags_NoBackground)) body_view(app, view);
  ImGui::EndChild();
}

// The replay player's tile width for `n` cameras of picture ratio `aspect`
// on a screen of `screen` points.
float replay_tile_width(std::size_t n, float aspect, ImVec2 screen, bool phone) {
  // The ratio is height over width, and pictures flatter than 9:16 count as 0.5625. The tile is
  // the smaller of two limits: 60% of the screen height, and an equal share of the width less the
  // 12-point gaps. Two cameras at 0.5625 on 1600 by 900 give 540 / 0.5625 = 960 by height and
  // (1440 - 12) / 2 = 714 by width, so 714.
  const float count = static_cast<float>(std::max<std::size_t>(n, 1));
  const float a = std::max(0.5625f, std::isfinite(aspect) ? aspect : 0.0f);
  const float room = phone ? screen.x - 56 : 0.9f * screen.x;
  const float by_height = 0.6f * screen.y / a;
  const float by_width = (room - 12 * (count - 1)) / count;
  return std::isnan(by_width) ? by_height : std::min(by_height, by_width);
}

// The replay player as a modal dialog while one is open.
void replay_window(ui::BrivaneApp& app) {
  constexpr const char* kId = "##replay_player";
  if (!app.replay) return;
  ui::ReplayView& view = *app.replay;
  // Wanted tuning values take precedence over the saved settings, so the overlay follows them
  // before they are saved.
  const config::BodyTrackingSection tracking =
      app.tuning.wanted ? app.tuning.wanted->in_effect() : app.form.saved_body_tracking();
  const bool analysis = tracking.mode != config::BodyTrackingMode::Off;
  const replay::Overlay overlay{static_cast<float>(tracking.min_score), tracking.show_skeleton && analysis,
                                view.left_handed};
  view.set_rotations([&app](std::string_view id) { return ui::shots::saved_rotation(app, id); });
  ui::replay::Context ctx = replay::frame_context(app);
  const ui::replay::Timeline timeline = view.prepare(ctx, true, analysis);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // At least 1, because n - 1 below is unsigned and would wrap for an empty list.
  const std::size_t n = std::max<std::size_t>(view.cameras.size(), 1);
  const float tile = replay_tile_width(view.cameras.size(), view.aspect(), screen, app.narrow);
  const float width = static_cast<float>(n) * tile + 12 * static_cast<float>(n - 1);

  // The popup is reopened whenever ImGui doesn't have it open, so app.replay alone decides whether
  // the player shows.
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
    action = replay::window_body(view, ctx, width, tile, 12, overlay, timeline, app.narrow);
    const ImGuiIO& io = ImGui::GetIO();
    // A modal popup does not close on an outside click by itself, so that is tested here along
    // with Escape.
    dismissed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
                (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::GetCurrentWindow()->Rect().Contains(io.MousePos));
    const bool closing = dismissed || (action && std::holds_alternative<ui::replay::action::Close>(*action));
    if (closing) ImGui::CloseCurrentPopup();
    // Unlike EndChild, EndPopup may be called only when the matching begin returned true.
    ImGui::EndPopup();
  }
  // The pushes happened before the popup began, so these pops run whether or not it was drawn; the
  // counts must match the pushes.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  replay::finish(ctx);
  if (dismissed || (action && std::holds_alternative<ui::replay::action::Close>(*action))) {
    // An action made in the same frame as the dismissal is still applied. It has to happen before
    // the reset, which destroys the object that view refers to.
    if (dismissed) view.act(action, timeline);
    app.replay.reset();
    return;
  }
  view.act(action, timeline);
}

void list_panel(ui::BrivaneApp& app) {
  shots::render_shot_list(app, app.narrow, app.body_view() == ui::BodyView::Table, ImGui::GetTime());
}

}  // namespace

void shots_page(ui::BrivaneApp& app) {
  ui::refresh_shot_caches(app);
  ui::sync_cameras_pane(app);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  if (!app.narrow) {
    const float screen = ImGui::GetIO().DisplaySize.x;
    float& w = stored_size("##shots_list_width", default_list_width(avail.x, screen));
    // Uses the same limits as the splitter, so the default and a dragged width obey one range.
    w = std::clamp(w, 200.0f, 320.0f);
    if (ImGui::BeginChild("##shots_list", ImVec2(w, avail.y), false, kChildFlags)) list_panel(app);
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    splitter("##shots_list_edge", true, w, 200, 320, avail.y);
    ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Measured from the real cursor position, so the list and splitter are already taken off: 1200
    // available with a 220 list leaves 1200 - 220 - 6 = 974.
    const ImVec2 size(std::max(0.0f, origin.x + avail.x - at.x), avail.y);
    if (ImGui::BeginChild("##shots_body", size, false, kChildFlags)) render_shots_body(app);
    ImGui::EndChild();
  } else {
    float& h = stored_size("##shots_list_height", default_list_height(avail.y));
    // Keeps 120 points for what lies below the list. Under 240 points in total the upper limit
    // becomes 120, equal to the lower one, because std::clamp requires lo <= hi.
    const float hi = std::max(avail.y - 120.0f, 120.0f);
    h = std::clamp(h, 120.0f, hi);
    if (ImGui::BeginChild("##shots_list", ImVec2(avail.x, h), false, kChildFlags)) list_panel(app);
    ImGui::EndChild();
    splitter("##shots_list_edge", false, h, 120, hi, avail.x);
    const ImVec2 size(avail.x, std::max(0.0f, origin.y + avail.y - ImGui::GetCursorScreenPos().y));
    if (ImGui::BeginChild("##shots_body", size, false, kChildFlags)) render_shots_body(app);
    ImGui::EndChild();
  }
  shots::clear_confirmation(app, app.narrow);
  replay_window(app);
}

// Takes 18% of the width left after a side allowance, which is 0 on screens under 1200. With 1600
// available on a 1600 screen the allowance is 384, giving (1600 - 384) * 0.18 = 218.88.
float default_list_width(float available, float screen) {
  const float side = screen >= 1200 ? std::clamp(std::round(0.24f * screen), 260.0f, 420.0f) : 0.0f;
  return std::clamp((available - side) * 0.18f, 212.0f, 248.0f);
}

// 800 available gives 368; 200 gives 92, which is raised to 120.
float default_list_height(float available) {
  return std::clamp(std::round(0.46f * available), 120.0f, std::max(available - 120.0f, 120.0f));
}

}  // namespace brivane::dashboard
