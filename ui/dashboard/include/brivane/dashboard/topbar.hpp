#pragma once
// The top bar drawn in ImGui: the tab row, the brand title and the button
// row with its menus. The bar never changes the hub: what the user picks
// goes into `Picks`, which the frame loop applies in the same frame.

#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/theme.hpp"

namespace brivane::ui {
struct BrivaneApp;
struct Picks;
}  // namespace brivane::ui

namespace brivane::dashboard {

namespace theme = gui::theme;

// The interaction of a top-bar control over `rect`, disabled unless
// `enabled`, with an identity derived from "header" and `id`. A press
// counts as the click, also while one of the bar's menus is open (the press
// then goes to the bar, not to the menu's closing).
theme::Response hit(const ImRect& rect, std::string_view id, bool enabled);

// The control's background: #1E293A when selected, #212C3E when enabled
// and hovered, else nothing (corner radius 8).
void background(ImDrawList* list, const ImRect& rect, const theme::Response& response, bool selected);

// Draws the tab row inside `rect` (full width: the narrow window's second
// row) and applies a tab click; returns the right end of the last tab.
float render_nav(ui::BrivaneApp& app, const ImRect& rect, bool full_width);

// Draws the button row at the bar's right end, its tooltips and menus, and
// fills `picks`; returns the row's left edge.
float render_right(ui::BrivaneApp& app, const ImRect& bar, float free_start, ui::Picks& picks);

// The brand title, centred in the bar (narrow: between the bar's left edge
// and the button row), left out when it does not fit. True when drawn.
bool draw_brand_title(const ImRect& bar, float tabs_end, float buttons_start, bool narrow);

// The bar's panels at the top of the display: the 52-high bar (#151D2A)
// and, in a narrow window, the tab row's own row below it. Fills `picks`
// and returns the height the panels take.
inline constexpr float kBarHeight = 52;
inline constexpr float kNarrowRowHeight = 52;
float top_panels(ui::BrivaneApp& app, ui::Picks& picks);

}  // namespace brivane::dashboard
