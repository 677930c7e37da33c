/*
 * Lays out a page of device choices: a title, groups of tick boxes, a start button, and an error
 * line and a skip link when they apply. The ticks live in app.wizard_picks and are read and
 * changed through the ui::wizard_ helpers, so the page keeps no choices of its own. Starting turns
 * the selection into entries for ui::frame::apply_wizard, while skipping only sets two fields of
 * the app. The page's height is measured at the end of a frame and kept in the window's storage,
 * where the next frame reads it to place the content.
 */
#include "brivane/dashboard/wizard_page.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/settings/widgets.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/wizard.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;

constexpr float kColumn = 260;
// Room kept under the page's last line.
constexpr float kBottomMargin = 16;

// Moves the cursor so that an item `width` wide is centred in the window.
void centre(float width) {
  // With 800 available, an item 260 wide moves the cursor 270 to the right. An item wider than the
  // space would give a negative gap; the clamp makes it 0, so the item starts at the left edge.
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
}

void centred_label(const theme::RichText& text) {
  centre(theme::measure(text).x);
  theme::label(text);
}

}  // namespace

void wizard_checkbox(ui::BrivaneApp& app, const ui::AddPreset& option) {
  const ui::WizardGroups groups = ui::wizard_groups(app.trackball_supported);
  bool ticked = ui::wizard_ticked(app.wizard_picks, option);
  // An option without a title shows its key. By ImGui's convention the part after ## counts for
  // the ID but is not shown, so two options with the same title stay apart.
  const std::string label =
      std::string(option.title().empty() ? option.key() : option.title()) + "##" + std::string(option.key());
  bool changed = false;
  {
    gui::fonts::Scoped font(gui::fonts::Family::Proportional, 15);
    changed = theme::checkbox(label, ticked);
  }
  // Must directly follow the checkbox: the hover test and the item rectangle refer to the last
  // item submitted.
  if (const auto hint = option.tooltip(); hint && ImGui::IsItemHovered()) {
    theme::text_tooltip(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), *hint);
  }
  if (changed) ui::wizard_tick(app.wizard_picks, groups, option, ticked);
}

void wizard_page(ui::BrivaneApp& app) {
  // A fifth of the height above the page, less where the page would not fit
  // under it (its height as the last frame laid it out), so that its last
  // line stays above the window's bottom edge.
  const float avail_h = ImGui::GetContentRegionAvail().y;
  const ImGuiID height_id = ImGui::GetID("##wizard_height");
  const float content_h = ImGui::GetStateStorage()->GetFloat(height_id, 0.0f);
  // With 600 available and 540 of content, 600 - 540 - 16 leaves 44, which wins over the fifth,
  // 120. Before any height is stored the content counts as 0.
  const float top = std::min(avail_h * 0.2f, std::max(0.0f, avail_h - content_h - kBottomMargin));
  ImGui::Dummy(ImVec2(0, std::round(top * 32) / 32));
  // Taken below the spacer, so the stored height does not include the top margin. Otherwise each
  // frame's margin would change the next one's.
  const float content_top = ImGui::GetCursorPosY();
  centred_label(theme::RichText{"BRIVANE", 30, theme::ACCENT, 3});
  ImGui::Dummy(ImVec2(0, 8));
  centred_label(theme::RichText{"What do you have?", 17, theme::TEXT_DIM});
  ImGui::Dummy(ImVec2(0, 24));

  const ui::WizardGroups groups = ui::wizard_groups(app.trackball_supported);
  centre(kColumn);
  // The group holds the left edge that centre() chose; without it the items after the first would
  // start at the window's edge again.
  ImGui::BeginGroup();
  ImGui::PushItemWidth(kColumn);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) ImGui::Dummy(ImVec2(kColumn, 12));
    theme::label(theme::RichText{std::string(groups[g].title), 12, theme::TEXT_FAINT});
    for (const ui::AddPreset* option : groups[g].options) {
      ImGui::Dummy(ImVec2(0, 4));
      wizard_checkbox(app, *option);
    }
  }
  ImGui::Dummy(ImVec2(kColumn, 0));
  ImGui::PopItemWidth();
  ImGui::EndGroup();

  ImGui::Dummy(ImVec2(0, 24));
  // Worked out after the checkboxes, so a tick made in this frame already counts for the button.
  const ui::WizardControls controls = ui::wizard_controls(app.wizard_picks, app.wizard_saving);
  theme::Button start = theme::primary_button("Get Started", 16);
  start.min_size = ImVec2(160, 40);
  start.enabled = controls.start_enabled;
  centre(160);
  if (theme::show(start).clicked && controls.start_enabled) {
    std::vector<ui::frame::WizardEntry> entries;
    for (const ui::AddPreset* option : ui::wizard_selection(groups, app.wizard_picks)) {
      entries.push_back({std::string(option->kind), std::string(option->name), std::string(option->address)});
    }
    ui::frame::apply_wizard(app, entries);
  }
  if (app.wizard_error) {
    ImGui::Dummy(ImVec2(0, 8));
    // The settings form's save-error line, centred while it fits one line.
    const std::string error = ui::failure_text(*app.wizard_error, {}, app.form);
    // Built only to measure the width; save_error_line gets the bare error. The prefix, font and
    // size here have to match what it draws, or the line sits off centre.
    const std::string line = "Save failed: " + error;
    centre(gui::fonts::text_size(gui::fonts::Family::Proportional, 11, line).x);
    settings::save_error_line(error);
  }
  if (controls.skip_shown) {
    ImGui::Dummy(ImVec2(0, 8));
    const std::string skip = "Skip — configure manually";
    const theme::RichText text{skip, 12, theme::ACCENT};
    const ImVec2 size = theme::measure(text);
    centre(size.x);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // On a touch screen the link is a touch target, its text on its middle.
    const ImVec2 target(size.x, std::max(size.y, gui::touch_height()));
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + target);
    const ImVec2 text_at(bb.Min.x, bb.Min.y + (target.y - size.y) / 2);
    const ImGuiID id = window->GetID(skip.c_str());
    // ItemSize moves the layout cursor on, so the rectangle and text position are taken before it.
    // When ItemAdd reports the link as clipped, its space is still kept but it is neither drawn
    // nor clickable.
    ImGui::ItemSize(target);
    if (ImGui::ItemAdd(bb, id)) {
      bool hovered = false, held = false;
      const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
      gui::fonts::draw_text(window->DrawList, gui::fonts::Family::Proportional, 12, text_at,
                            hovered ? theme::ACCENT_HOVER : theme::ACCENT, skip);
      if (hovered)
        window->DrawList->AddLine(ImVec2(text_at.x, text_at.y + size.y), text_at + size, theme::ACCENT_HOVER, 1);
      theme::hand_cursor_if(hovered);
      gui::report_item(skip, (hovered ? gui::kItemHovered : 0) | (clicked ? gui::kItemClicked : 0) | gui::kItemControl);
      // Skipping does not go through apply_wizard, and the ticks stay as they are in
      // app.wizard_picks.
      if (clicked) {
        app.has_cards = true;
        app.page = ui::Page::Settings;
      }
    }
  }
  // After the last item the cursor stands one item spacing below it, so that spacing is taken off.
  // A line that appears or goes, such as the error, moves the top margin one frame later.
  ImGui::GetStateStorage()->SetFloat(height_id, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y - content_top);
}

}  // namespace brivane::dashboard
