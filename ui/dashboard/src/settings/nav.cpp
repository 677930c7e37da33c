// The settings navigation: its heading, the group headings with their add
// buttons and menus, one row per entry with its status dot, and the
// selection that a click or an add makes.

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/menus.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/helpers.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
using fonts::Family;

// Draws the list of settings entries and keeps track of the chosen one. render_settings_nav walks
// the sections, draws a heading and an entry_row per item, and only notes what was clicked; once
// the list is closed it adds the device or golfer and calls select. select stores a section number
// and an entry key in app.settings_nav, from which settings_section, settings_selection and
// selected_item work out the choice again on the next frame. While the form is locked, rows and
// add buttons take no clicks, and this text is the rows' tip.
constexpr std::string_view kLockedTip = "Save or discard the Settings edits first.";

// Software leaves the switch and shares the final return, so a value outside the enumerators also
// gets a caption.
std::string_view heading_text(ui::CardGroup group) {
  switch (group) {
    case ui::CardGroup::General: return "General";
    case ui::CardGroup::LaunchMonitors: return "Launch monitors";
    case ui::CardGroup::Cameras: return "Cameras";
    case ui::CardGroup::Software: break;
  }
  return "Software";
}

// General has no case of its own: render_settings_nav gives that section a heading without an add
// button.
std::string_view add_tooltip(ui::CardGroup group) {
  switch (group) {
    case ui::CardGroup::LaunchMonitors: return "Add a launch monitor";
    case ui::CardGroup::Cameras: return "Add a camera";
    default: break;
  }
  return "Add software";
}

// Ends with SameLine, so the caller has to place one more item to finish the row.
void heading_label(std::string_view text) {
  theme::label(theme::caps(text, 13, theme::TEXT_DIM));
  ImGui::SameLine();
}

constexpr float kAddIconSize = 20;

// A heading with an add button: the caption on the middle of the button's
// square (a touch-sized one is taller than the caption), the button's
// place after it on the same top.
void heading_beside_add(std::string_view text, bool enabled) {
  const float top = ImGui::GetCursorPosY();
  const theme::RichText caption = theme::caps(text, 13, theme::TEXT_DIM);
  const float caption_h = gui::fonts::text_size(gui::fonts::Family::Proportional, 13, "Ag").y;
  // With an icon side of 44 and a caption height of 16 the caption starts 14 below the top. A
  // caption taller than the icon would give a negative offset, which std::max turns into 0. The
  // height is measured on "Ag", so it does not depend on the letters of the heading.
  ImGui::SetCursorPosY(top + std::max(0.0f, (theme::icon_side(kAddIconSize, enabled) - caption_h) / 2));
  theme::label(caption);
  ImGui::SameLine();
  // Undoes the caption's offset, so the button starts at the top of the row.
  ImGui::SetCursorPosY(top);
}

// The add button of a heading; true when clicked.
bool add_button(std::string_view id, std::string_view tooltip, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const theme::Response r =
      theme::icon(gui::Icon::Add, kAddIconSize, theme::ACCENT, enabled, "add##" + std::string(id));
  ImGui::EndDisabled();
  if (enabled) gui::tip(tooltip);
  return r.clicked && enabled;
}

// The shot list's entry background, without its flash.
void entry_frame(ImDrawList* list, const ImRect& r, bool selected, bool hovered) {
  // Selection wins over hovering: a selected row keeps 0.8 under the pointer.
  const float c = selected ? 0.8f : hovered ? 0.55f : 0.2f;
  list->AddRectFilled(r.Min, r.Max, theme::mix(theme::PANEL, theme::SURFACE, c), 8);
  if (selected) {
    // The half-point inset keeps the one-point outline inside the rectangle instead of straddling
    // its edge.
    list->AddRect(r.Min + ImVec2(0.5f, 0.5f), r.Max - ImVec2(0.5f, 0.5f), theme::ACCENT, 8, 0, 1);
    list->AddRectFilled(r.Min, ImVec2(r.Min.x + 4, r.Max.y), theme::ACCENT, 8, ImDrawFlags_RoundCornersLeft);
  } else {
    const ImU32 outline = hovered ? theme::mix(theme::BORDER, theme::TEXT_DIM, 0.35f) : theme::BORDER;
    list->AddRect(r.Min + ImVec2(0.5f, 0.5f), r.Max - ImVec2(0.5f, 0.5f), outline, 8, 0, 1);
  }
}

// Shortens one line to `width` with an ellipsis.
std::string ellipsize(std::string_view text, float size, float width) {
  return gui::fonts::ellipsize(Family::Proportional, size, text, width);
}

// One entry row; true when clicked.
bool entry_row(const std::string& label, const std::string& key, bool selected, bool locked,
               std::optional<ImU32> dot, bool alpha_tag) {
  // The row height is 44 in the narrow layout and 34 otherwise, and grows further when
  // min_control_height asks for more.
  const float height = std::max(narrow() ? 44.0f : 34.0f, gui::min_control_height());
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginDisabled(locked);
  // ImGui hashes the whole string, so the key keeps entries with equal labels apart. The label is
  // part of the id too, so renaming an entry changes its id.
  const theme::Placed p = theme::place(label + "##settings_item" + key, ImVec2(width, height), !locked);
  const theme::Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The row takes clicks over its full width, while its frame is drawn 6 points in from either
    // side.
    const ImRect active(ImVec2(r.min.x + 6, r.min.y), ImVec2(r.max.x - 6, r.max.y));
    entry_frame(list, active, selected, r.hovered && !locked);
    const float mid = active.GetCenter().y;
    if (dot) list->AddCircleFilled(ImVec2(active.Min.x + 14, mid), 3.5f, *dot);
    // The dot's room is kept even when there is no dot, so all labels start at the same x.
    const float left = active.Min.x + 26;
    // In a row 200 wide the frame runs from 6 to 194 and the text starts at 32, which leaves 152
    // for the label. A very narrow row would make this negative, hence the floor of 0.
    const std::string shown = ellipsize(label, 14, std::max(0.0f, active.Max.x - 10 - left));
    const ImVec2 ts = fonts::text_size(Family::Proportional, 14, shown);
    // The selected entry keeps the full text colour while locked; the others turn faint.
    const ImU32 colour = selected || !locked ? theme::TEXT : theme::TEXT_FAINT;
    fonts::draw_text(list, Family::Proportional, 14, ImVec2(left, mid - ts.y / 2), colour, shown);
    if (alpha_tag) {
      const ImVec2 tag = fonts::text_size(Family::Proportional, 11, "alpha");
      const float x = left + ts.x + 8;
      const ImRect box(ImVec2(x, mid - tag.y / 2 - 2), ImVec2(x + tag.x + 10, mid + tag.y / 2 + 2));
      // The tag is drawn whole or not at all, so the label has priority. In the same row of 200
      // its box must end at 185 or before: a label 100 wide puts the box at 140, and a box 38 wide
      // then ends at 178 and is drawn.
      if (box.Max.x + 5 <= active.Max.x - 4) {
        list->AddRectFilled(box.Min, box.Max, theme::SURFACE_HOVER, 4);
        fonts::draw_text(list, Family::Proportional, 11, ImVec2(x + 5, mid - tag.y / 2), theme::rgb(0x9EC4FF), "alpha");
      }
    }
  }
  theme::finish(r, label, !locked, selected);
  if (locked) gui::tip(kLockedTip);
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 4));
  return r.clicked && !locked;
}

// Position i holds the name in forms[i], as typed so far and not yet saved.
std::vector<std::string> golfer_names(const ui::BrivaneApp& app) {
  std::vector<std::string> out;
  for (const auto& form : app.form.golfers.forms) out.push_back(form.record.name);
  return out;
}

// A new golfer, selected.
void add_golfer_form(ui::settings::GolfersForm& golfers) { golfers.add(); }

}  // namespace

// With nothing stored, or a number outside 0 to 4 such as 7 or -1, the result is LaunchMonitors,
// so the cast is made only for numbers in that range. A section numbered above 4 would need the
// bound raised.
ui::SettingsSection settings_section(const ui::BrivaneApp& app) {
  const int s = app.settings_nav.selected.value_or(static_cast<int>(ui::SettingsSection::LaunchMonitors));
  return s >= 0 && s <= 4 ? static_cast<ui::SettingsSection>(s) : ui::SettingsSection::LaunchMonitors;
}

// The entry is kept as the key string that select wrote and is parsed anew on each call.
std::optional<ui::SettingsItem> settings_selection(const ui::BrivaneApp& app) {
  if (!app.settings_nav.entry) return std::nullopt;
  return ui::SettingsItem::from_key(*app.settings_nav.entry);
}

// Section and entry are written together, because selected_item reads them as a pair; setting only
// one would combine the new value with the previous choice's other half.
void select(ui::BrivaneApp& app, ui::SettingsSection section, const ui::SettingsItem& item) {
  app.settings_nav.selected = static_cast<int>(section);
  app.settings_nav.entry = item.key();
  app.settings_nav.changed = true;
  app.settings_page_open = true;
}

// The result is not stored, so it can change without a click when the sections, the golfers'
// edited flag or their number change.
std::optional<ui::SettingsItem> selected_item(const ui::BrivaneApp& app, const ui::SettingsSections& sections) {
  return ui::selected_item(sections, settings_section(app), settings_selection(app), app.form.golfers.edited,
                           app.form.golfers.forms.size());
}

void group_heading(ui::CardGroup group) {
  ImGui::Dummy(ImVec2(0, 4));
  heading_label(heading_text(group));
  // Takes the place of the add icon, with the side of kAddIconSize, so a heading without a button
  // still has a row at least 20 tall.
  ImGui::Dummy(ImVec2(20, 20));
  ImGui::Dummy(ImVec2(0, 2));
}

// `chosen` is left as it was when nothing is clicked. It keeps a preset's address after the list
// from ui::offered is gone, so the presets themselves must live until render_settings_nav has used
// the result.
void add_device_menu(int group, bool trackball_supported, const ui::AddPreset*& chosen) {
  touch_menu(narrow());
  for (const ui::AddPreset* preset : ui::offered(group, trackball_supported)) {
    // 44 tall in the phone layout.
    theme::Button b = theme::plain_button(preset->label);
    if (narrow()) b.min_size.y = 44;
    if (theme::show(b).clicked) chosen = preset;
  }
}

const ui::AddPreset* add_heading(ui::CardGroup group, bool enabled, bool trackball_supported) {
  const ui::AddPreset* chosen = nullptr;
  // The group number gives each heading a popup of its own; OpenPopup and BeginPopup must be given
  // this same id.
  const std::string id = "add_heading" + std::to_string(static_cast<int>(group));
  ImGui::Dummy(ImVec2(0, 4));
  heading_beside_add(heading_text(group), enabled);
  const bool add = add_button(id, add_tooltip(group), enabled);
  if (enabled) gui::report_menu_opener();
  if (add) ImGui::OpenPopup(id.c_str());
  // Applies to the next window begun, so it has to stay directly before BeginPopup.
  if (narrow()) ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(menu_max_width(), FLT_MAX));
  if (ImGui::BeginPopup(id.c_str())) {
    add_device_menu(static_cast<int>(group), trackball_supported, chosen);
    // A plain button does not close the popup it is in, so a choice closes it here. The preset is
    // therefore returned in the frame of the click, and null in the others.
    if (chosen != nullptr) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::Dummy(ImVec2(0, 2));
  return chosen;
}

// Needs no menu, as there is one kind of golfer to add: the click itself is the result.
bool add_golfer_heading(bool enabled) {
  ImGui::Dummy(ImVec2(0, 4));
  heading_beside_add("Golfers", enabled);
  const bool clicked = add_button("add_golfer_heading", "Add a golfer", enabled);
  ImGui::Dummy(ImVec2(0, 2));
  return clicked;
}

void render_settings_nav(ui::BrivaneApp& app, const ui::SettingsSections& sections,
                         const std::vector<ui::RemoteCard>& remotes) {
  const bool locked = app.form.locked();
  // Adding also waits for the form to be loaded, while the rows depend on the lock alone.
  const bool add_enabled = app.form.loaded() && !locked;
  // Read before the rows are drawn, so a click in this frame moves the highlight in the next one.
  const std::optional<ui::SettingsItem> selected = selected_item(app, sections);
  const std::vector<std::string> golfers = golfer_names(app);

  // The heading row: 30 points, the caption 6 points down.
  const float top = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(top + 6);
  theme::label(theme::caps("Settings", 11, theme::TEXT_DIM));
  ImGui::SetCursorPosY(top + 30);

  std::optional<std::pair<ui::SettingsSection, ui::SettingsItem>> clicked;
  const ui::AddPreset* preset = nullptr;
  bool add_golfer = false;
  if (ImGui::BeginChild("##settings_nav_list", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground)) {
    for (const ui::NavSection& section : sections) {
      ImGui::Dummy(ImVec2(0, 6));
      const ui::AddPreset* chosen = nullptr;
      switch (section.section) {
        case ui::SettingsSection::General: group_heading(ui::CardGroup::General); break;
        case ui::SettingsSection::LaunchMonitors:
          chosen = add_heading(ui::CardGroup::LaunchMonitors, add_enabled, app.trackball_supported);
          break;
        case ui::SettingsSection::Software:
          chosen = add_heading(ui::CardGroup::Software, add_enabled, app.trackball_supported);
          break;
        case ui::SettingsSection::Cameras:
          // Without camera support the section keeps its heading and entries but offers no way to
          // add one.
          if (app.cameras_supported) {
            chosen = add_heading(ui::CardGroup::Cameras, add_enabled, app.trackball_supported);
          } else {
            group_heading(ui::CardGroup::Cameras);
          }
          break;
        // The call stands before the ||, so the heading is drawn even if the flag were already
        // set.
        case ui::SettingsSection::Golfers: add_golfer = add_golfer_heading(add_enabled) || add_golfer; break;
      }
      // Keeps the first preset chosen, since `chosen` starts as null again for every section.
      if (preset == nullptr) preset = chosen;
      for (const ui::SettingsItem& item : section.items) {
        const std::string label = ui::item_label(item, app.cards, remotes, app.form.entries, golfers);
        std::optional<ImU32> dot;
        if (item.kind == ui::SettingsItem::Kind::Card) {
          const ui::CardEntry* row = nullptr;
          bool off = false;
          // A remote card is looked up first and hides a local one with the same key; the
          // turned-off state is asked for local cards only. `row` stays null when neither has a
          // status, and dot_colour is called with that null.
          const auto remote = std::ranges::find_if(remotes, [&](const ui::RemoteCard& r) { return r.key() == item.card; });
          if (remote != remotes.end()) {
            row = &remote->status;
          } else {
            if (auto it = app.cards.find(item.card); it != app.cards.end()) row = &it->second;
            off = app.form.turned_off(item.card);
          }
          dot = theme::rgb(ui::dot_colour(row, off, app.now_ms));
        }
        const bool is_selected = selected && *selected == item;
        if (entry_row(label, item.key(), is_selected, locked, dot, item.kind == ui::SettingsItem::Kind::BodyTracking)) {
          clicked.emplace(section.section, item);
        }
      }
      ImGui::Dummy(ImVec2(0, 6));
    }
  }
  // ImGui requires this call even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();

  // Changes wait until here because the loop reads the form and the selection that they alter. An
  // add comes after a row click, so the new entry is the one left selected.
  if (clicked) select(app, clicked->first, clicked->second);
  if (preset != nullptr) {
    // Without a key from add_preset the selection stays where it was.
    if (auto key = app.form.add_preset(preset->kind, preset->name, preset->address)) {
      select(app, ui::of_actor(*key), ui::SettingsItem::card_item(*key));
    }
  } else if (add_golfer) {
    add_golfer_form(app.form.golfers);
    // The size is read after the add, so the index is that of the last form: with two golfers
    // before, the new one is item 2.
    select(app, ui::SettingsSection::Golfers, ui::SettingsItem::golfer_item(app.form.golfers.forms.size() - 1));
  }
}

}  // namespace brivane::dashboard::settings
