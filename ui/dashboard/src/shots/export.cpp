/*
 * Draws the value cells, the export popup, the clear-history icon and the modal that confirms the
 * clearing. The widgets are rebuilt on each frame and hand back what was clicked. Clearing runs in
 * two stages joined by app.confirm_clear: that flag is raised when clear_history_button reports a
 * click, and clear_confirmation shows the modal until a choice lowers it again. Export needs no
 * such flag, since ImGui keeps the popup's open state under its ID.
 */
#include "brivane/dashboard/shots/export.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/dialogs.hpp"
#include "brivane/dashboard/menus.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/shots/export.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
constexpr const char* kClearDialog = "##clear_history";

float icon_size(bool portrait) {
  return portrait ? 44.0f : theme::text_style(theme::TextStyle::Body).size_pt;
}


}  // namespace

// Missing prints the placeholder and ignores value, so the number passed with it doesn't matter. A
// simulated number gets the same formatting as a measured one and differs by the last RichText
// flag and a tooltip.
void cell(double value, ui::ValueState state, int decimals, bool signed_) {
  const float size = theme::text_style(theme::TextStyle::Body).size_pt;
  switch (state) {
    case ui::ValueState::Missing:
      theme::label(theme::RichText{std::string(ui::kMissing), size, theme::TEXT});
      return;
    case ui::ValueState::Measured:
      theme::label(theme::RichText{ui::fmt_num(value, decimals, signed_), size, theme::TEXT});
      return;
    case ui::ValueState::Simulated:
      theme::label(theme::RichText{ui::fmt_num(value, decimals, signed_), size, theme::TEXT, 0, true});
      gui::tip(ui::kSimulatedTip);
      return;
  }
}

// Counts the mouse press as well as the completed click, so a button can react before the mouse is
// released.
bool clicked_or_pressed(const theme::Response& r) {
  return r.clicked || (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left));
}

theme::Response clear_history_button(bool enabled, bool portrait) {
  ImGui::BeginDisabled(!enabled);
  theme::Response r =
      theme::icon(gui::Icon::Trash, icon_size(portrait), theme::DANGER, enabled, "Clear history##clear_history");
  ImGui::EndDisabled();
  // The raw mouse test in clicked_or_pressed knows nothing of BeginDisabled, so enabled has to be
  // applied once more here.
  r.clicked = enabled && clicked_or_pressed(r);
  gui::tip(enabled ? "Clear history" : "Clear history: no shots yet");
  return r;
}

void export_menu(bool metric, bool portrait) {
  const theme::Response r =
      theme::icon(gui::Icon::Export, icon_size(portrait), theme::ACCENT, true, "Export session##export");
  gui::report_menu_opener();
  gui::tip("Export session");
  constexpr const char* kPopup = "##export_menu";
  if (r.clicked) ImGui::OpenPopup(kPopup);
  // Puts the popup's top left corner under the icon's bottom left one. This must precede
  // BeginPopup, which uses up the pending position even while the popup is closed.
  ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y), ImGuiCond_Appearing);
  if (portrait) ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::max(menu_max_width(), 0.0f), FLT_MAX));
  const MenuFrame frame;
  if (ImGui::BeginPopup(kPopup)) {
    for (const ui::ExportEntry& e : ui::export_entries()) {
      theme::Button b = theme::plain_button(e.label);
      if (portrait) b.min_size.y = 44;
      const theme::Response pressed = theme::show(b);
      gui::tip(e.hover);
      if (pressed.clicked) {
        gui::platform().open_url(ui::net::export_url(e.format, metric));
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
}

ClearChoice clear_confirm_dialog(bool open, std::string_view title, bool portrait) {
  if (!open) {
    close_if_open(kClearDialog);
    return ClearChoice::None;
  }
  // The flag drives the modal: while open stays true, a popup that ImGui has closed is opened
  // again on the next call. The caller therefore has to lower the flag once a choice is returned.
  if (!ImGui::IsPopupOpen(kClearDialog)) ImGui::OpenPopup(kClearDialog);
  const ImGuiIO& io = ImGui::GetIO();
  // Leaves 33 on either side of a narrow display: 390 across gives min(440, 324) = 324.
  const float width = portrait ? std::min(440.0f, io.DisplaySize.x - 66) : 440.0f;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  if (!ImGui::BeginPopupModal(kClearDialog, nullptr, kFlags)) return ClearChoice::None;
  ClearChoice choice = ClearChoice::None;
  const float inner = width - 2 * ImGui::GetStyle().WindowPadding.x;
  theme::label(theme::RichText{std::string(title), 17, theme::TEXT});
  ImGui::Dummy(ImVec2(0, 6));
  theme::wrapped_label("This can't be undone. Export first if you want to keep them.", 15, theme::TEXT_DIM, inner);
  ImGui::Dummy(ImVec2(0, 18));
  const gui::small::Pair clicks = gui::small::clear_history_buttons(portrait);
  // The buttons take precedence over Escape and over a click outside. WasActive is still false on
  // the modal's first frame, so the press that opened it can't also count as a click outside and
  // cancel it.
  if (clicks.first) {
    choice = ClearChoice::Delete;
  } else if (clicks.second) {
    choice = ClearChoice::Cancel;
  } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
             (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::GetCurrentWindow()->WasActive &&
              !ImGui::GetCurrentWindow()->Rect().Contains(io.MousePos))) {
    choice = ClearChoice::Cancel;
  }
  if (choice != ClearChoice::None) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return choice;
}

ClearChoice clear_confirmation(ui::BrivaneApp& app, bool portrait) {
  bool& open = app.confirm_clear;
  // With no rows left there is nothing to confirm, so a modal that was already up closes too.
  if (app.rows.empty()) open = false;
  const std::string title = ui::clear_confirm_title(app.rows.size(), app.clear_covers_golfers());
  const ClearChoice choice = clear_confirm_dialog(open, title, portrait);
  if (choice == ClearChoice::Delete) ui::send_group_command(app, 2);
  if (choice != ClearChoice::None) open = false;
  return choice;
}

}  // namespace brivane::dashboard::shots
