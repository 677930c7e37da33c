#pragma once
// Small menus, headers and labels that other screens draw as the contents
// of their popups, dialogs and tooltips. Each reads and writes only what it
// is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/ui/lists.hpp"

namespace brivane::dashboard {

// The shots export menu: "JSONL" and "CSV", each opening its export link.
void export_menu(bool narrow, bool metric);

// The add-a-device menu of a group (1 launch monitors, 2 cameras, 3
// software); a click stores the preset in `chosen`. The narrow flag comes
// from the context's copy (`set_narrow`).
void add_device_menu(int group, bool trackball_supported, const ui::AddPreset*& chosen);

// The unit of a distance field: in, ft, yd, m, cm.
void distance_unit_choice(std::string& unit, bool& changed);

// The removal dialog's header; the dialog's button row follows it.
void removal_header(std::string_view name);
// The replay window's title (its close control follows in the caller's area).
void replay_header(std::uint32_t shot_number);

// A settings field's error line under its value column.
void field_error_line(std::string_view error, float row_width);

// The frame loop's notice, wrapped at `wrap_width`.
void notice_label(std::string_view text, float wrap_width);

// The shot-type menu's explanation, wrapped at `wrap_width`.
void top_bar_hint(float wrap_width);
// Shows that explanation in a box of its own beside the shot-type menu.
void shot_type_hint(const ImRect& icon, const ImRect& menu, bool narrow);

// The window's narrow flag kept in the context for the pieces above.
void set_narrow(bool narrow);
bool narrow_flag();
// Set while a settings form draws its rows.
void set_form_rows(bool inside);
bool form_rows_flag();

}  // namespace brivane::dashboard
