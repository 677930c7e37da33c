/*
 * Draws small pieces of the dashboard's screens: menus, headings, wrapped notices, field errors
 * and the shot type hint. Two flags kept per ImGui context, narrow window and form rows, steer
 * some of them. The setters must run before the pieces that read the flags in the same frame,
 * since nothing here resets them. Clicks go out through the caller's references, except in the
 * export menu, which opens the chosen file's URL itself.
 */
#include "brivane/dashboard/borrowed.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "brivane/dashboard/menus.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/topbar.hpp"

namespace brivane::dashboard {
namespace {

using gui::fonts::Family;

// Both start false, so a context whose setters have not run yet counts as a wide window outside
// form rows.
struct ContextFlags {
  bool narrow = false;
  bool form_rows = false;
};
// Per ImGui context; only the GUI thread draws.
ContextFlags& flags() {
  // `operator[]` adds a default entry the first time a context is seen. Map nodes don't move, so
  // the reference handed out stays valid when another context is added.
  static std::map<ImGuiContext*, ContextFlags> by_context;
  return by_context[ImGui::GetCurrentContext()];
}

void wrapped(std::string_view text, float size, ImU32 colour, float wrap_width) {
  gui::fonts::Scoped font(Family::Proportional, size);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // ImGui takes the wrap position as an x inside the window, not as a width, hence the cursor's x
  // is added: at x 20 with a width of 300 the text wraps at 320.
  ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap_width);
  // Passing both ends lets the view lack a terminating null, and percent signs are drawn as they
  // are.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  gui::report_item(text);
}

// A plain button that is 44 tall in a narrow window.
bool menu_button(std::string_view label) {
  theme::Button b = theme::plain_button(label);
  if (narrow_flag()) b.min_size.y = 44;
  return theme::show(b).clicked;
}

}  // namespace

void set_narrow(bool narrow) { flags().narrow = narrow; }
bool narrow_flag() { return flags().narrow; }
void set_form_rows(bool inside) { flags().form_rows = inside; }
bool form_rows_flag() { return flags().form_rows; }

void export_menu(bool narrow, bool metric) {
  touch_menu(narrow);
  for (const ui::ExportEntry& e : ui::export_entries()) {
    theme::Button b = theme::plain_button(e.label);
    if (narrow) b.min_size.y = 44;
    const theme::Response r = theme::show(b);
    // Asks about the item submitted last, so it has to come before anything else is drawn for this
    // entry.
    if (ImGui::IsItemHovered()) {
      theme::text_tooltip(ImRect(r.min, r.max), e.hover);
    }
    if (r.clicked) gui::platform().open_url(ui::net::export_url(e.format, metric));
  }
}

void add_device_menu(int group, bool trackball_supported, const ui::AddPreset*& chosen) {
  touch_menu(narrow_flag());
  for (const ui::AddPreset* preset : ui::offered(group, trackball_supported)) {
    // `chosen` is written on a click alone and otherwise keeps the caller's value. It receives the
    // preset's own address, not a copy.
    if (menu_button(preset->label)) chosen = preset;
  }
}

void distance_unit_choice(std::string& unit, bool& changed) {
  for (const ui::UnitChoice& choice : ui::distance_units()) {
    const std::string label(choice.label);
    // A click on the unit already selected also returns true, so `pick_unit` runs for it as well.
    if (ImGui::Selectable(label.c_str(), unit == choice.word)) ui::pick_unit(unit, changed, choice);
  }
}

void removal_header(std::string_view name) {
  theme::label(theme::RichText{ui::removal_title(name), 17, theme::TEXT});
  ImGui::Dummy(ImVec2(0, 18));
}

void replay_header(std::uint32_t shot_number) {
  theme::label(theme::RichText{ui::replay_title(shot_number), 17, theme::TEXT});
}

void field_error_line(std::string_view error, float row_width) {
  // The indent depends on both flags, so they must describe the form being drawn at the moment of
  // this call.
  const float indent =
      ui::field_error_indent(narrow_flag(), form_rows_flag(), row_width, ImGui::GetStyle().ItemSpacing.x);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
  theme::label(theme::RichText{std::string(error), 11, theme::DANGER});
}

void notice_label(std::string_view text, float wrap_width) { wrapped(text, 14, theme::TEXT, wrap_width); }

void top_bar_hint(float wrap_width) {
  wrapped(ui::topbar::kShotTypeHint, theme::text_style(theme::TextStyle::Body).size_pt, theme::TEXT, wrap_width);
}

void shot_type_hint(const ImRect& icon, const ImRect& menu, bool narrow) {
  const float body = theme::text_style(theme::TextStyle::Body).size_pt;
  const float one_line = gui::fonts::text_size(Family::Proportional, body, ui::topbar::kShotTypeHint).x;
  const float wrap = ui::topbar::hint_wrap_width(one_line);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The box width is worked out before the window exists, because the position depends on it: a
  // wrap of 300 with a padding of 8 gives 300 + 16 + 2 = 318.
  const float box_width = wrap + 2 * style.WindowPadding.x + 2;
  const float screen_right = ImGui::GetIO().DisplaySize.x;
  const auto at = ui::topbar::hint_position(narrow, ui::topbar::Box{icon.Min.x, icon.Min.y, icon.Max.x, icon.Max.y},
                                            ui::topbar::Box{menu.Min.x, menu.Min.y, menu.Max.x, menu.Max.y}, box_width,
                                            0, screen_right);
  // Set every frame, so the hint follows the icon and the menu when the window is resized.
  ImGui::SetNextWindowPos(ImVec2(at[0], at[1]), ImGuiCond_Always);
  // Without inputs the hint never takes the hover from what lies under it. `End` must follow
  // whatever `Begin` returns.
  ImGui::Begin("##shot_type_hint", nullptr,
               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoTitleBar |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  top_bar_hint(wrap);
  ImGui::End();
}

}  // namespace brivane::dashboard
