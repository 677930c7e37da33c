#include "brivane/dashboard/update.hpp"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/dialogs.hpp"
#include "brivane/dashboard/frame/page_frame.hpp"
#include "brivane/dashboard/pages.hpp"
#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/dashboard/topbar.hpp"
#include "brivane/dashboard/wizard_page.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/scale.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard {

namespace {

using ui::frame::PageKind;

// The page's panels stay behind every floating window. They never take the
// focus when they appear: ImGui 1.86 cannot place a window that appears
// while a modal dialog is open and wants the focus.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing;

// A repaint delay in whole milliseconds, never before `seconds` are over.
std::chrono::milliseconds after(double seconds) {
  if (!(seconds > 0)) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000 - 1e-6)));
}

// The page's panel from `top` to the display's bottom: #0D121B with an inner
// margin, no border, no rounding.
template <class F>
void central_panel(float top, float margin, F&& contents) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::kPageFill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(display.x, std::max(0.0f, display.y - top)));
  const bool shown = ImGui::Begin("##page", nullptr, kPanelFlags);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  if (shown) std::forward<F>(contents)();
  ImGui::End();
}

// The notice at the bottom centre of the area below `top`, 24 above its
// bottom, at most 360 wide and 48 narrower than the area, faded out over
// its last 0.3 s.
void toast(ui::BrivaneApp& app, gui::Platform& platform, float top) {
  const auto shown = ui::frame::toast_state(app, ImGui::GetTime());
  if (!shown) return;
  platform.repaint_after(after(shown->repaint_after_s));
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = std::min(360.0f, display.x - 48);
  if (!(width > 0)) return;
  const ImVec2 padding(14, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, shown->opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::PANEL);
  ImGui::PushStyleColor(ImGuiCol_Border, theme::BORDER);
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y - 24), ImGuiCond_Always, ImVec2(0.5f, 1));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(width, std::max(0.0f, display.y - top - 24)));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##toast", nullptr, kFlags)) theme::wrapped_label(shown->text, 14, theme::TEXT, width - 2 * padding.x);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
}

void layout(ui::BrivaneApp& app, gui::Platform& platform) {
  switch (ui::frame::page_kind(app)) {
    case PageKind::Wizard:
      central_panel(0, 0, [&] { wizard_page(app); });
      return;
    case PageKind::Empty:
      central_panel(0, 0, [] {});
      return;
    case PageKind::Main: {
      ui::Picks picks;
      const float top = top_panels(app, picks);
      ui::frame::apply_picks(app, picks);
      central_panel(top, 14, [&] { main_page(app); });
      // Last, so that it floats above the page.
      toast(app, platform, top);
      return;
    }
    case PageKind::Disconnected:
      central_panel(0, 0, [] { disconnected_page(); });
      return;
  }
}

}  // namespace

std::unique_ptr<ui::BrivaneApp> start(std::shared_ptr<ui::net::HubApi> hub, ui::prefs::PrefsFile prefs,
                                      ui::SocketConnector connect) {
  theme::install(ImGui::GetCurrentContext());
  gui::scale::install();
  return ui::BrivaneApp::create(std::move(hub), std::move(prefs), std::move(connect));
}

void update(ui::BrivaneApp& app, gui::Platform& platform) {
  gui::UiScale scale{app.zoom_step};
  app.narrow = scale.apply();
  app.zoom_step = scale.step;
  settings::set_narrow(app.narrow);
  gui::touch_tips_frame();

  const auto out = ui::frame::begin(app, {ImGui::GetTime(), platform.minimised(), ImGui::GetIO().DisplaySize.x});
  for (const double s : out.repaint_after_s) platform.repaint_after(after(s));

  removal_dialog(app);
  api_docs_window(app);
  layout(app, platform);
  // Over the page, unless the replay player showed it over itself.
  const ImGuiWindow* player = ImGui::FindWindowByName(frame::kReplayPlayer);
  if (player == nullptr || !player->Active) model_dialog(app);
}

}  // namespace brivane::dashboard
