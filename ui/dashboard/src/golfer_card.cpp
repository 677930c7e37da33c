/*
 * Draws the golfer card: a header with avatar, name and settings button, then one row for each
 * known and each past golfer. Presses change no golfer here; they are written to the caller's
 * ui::Picks. golfer_row paints a row and returns its rectangle, and golfer_card then paints the
 * game name and the turn's dot into the width it had reserved at the right end. Items are placed
 * with ImGui's internal calls, and those that are not clipped are reported by name through
 * gui::report_item.
 */
#include "brivane/dashboard/golfer_card.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "brivane/dashboard/menus.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/golfers.hpp"
#include "skelder/utf8.hpp"

namespace brivane::dashboard {
namespace {

using gui::fonts::Family;

constexpr ImU32 kRowSelected = theme::rgb(0x29374C);
constexpr ImU32 kRowHovered = theme::rgb(0x151D2A);

// Registers an area that is already painted, without ItemSize, so the layout cursor stays where it
// is. There is no ButtonBehavior, so it takes no press. A clipped area is not reported.
void hover_only(const ImRect& rect, std::string_view label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  if (!ImGui::ItemAdd(rect, id)) return;
  gui::report_item(label, ImGui::ItemHoverable(rect, id) ? gui::kItemHovered : 0);
}

}  // namespace

// Without an initial the "golfer-none" image is drawn and no letter. With one, the letter goes on
// top, placed by the response of the painted image; when highlighted, the image turns white and
// the letter takes the background colour to stay readable.
void avatar(ImVec2 centre, float size, const std::optional<std::string>& initial, bool highlighted, ImU32 colour) {
  const auto image = gui::icons::image(initial ? "golfer" : "golfer-none");
  if (!image) return;
  const theme::Response painted =
      gui::icons::paint(centre, *image, size, highlighted, highlighted ? theme::WHITE : colour);
  if (initial) gui::icons::paint_label(painted, *image, *initial, highlighted ? theme::BACKGROUND : colour);
}

theme::Response golfer_row(std::string_view name, const std::optional<std::string>& initial, bool selected,
                           float reserved) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response r;
  if (window->SkipItems) return r;
  const float height = std::max(menu_min_interact(), 36.0f);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(ImGui::GetContentRegionAvail().x, height));
  ImGui::ItemSize(bb.GetSize());
  r.id = window->GetID(name.data(), name.data() + name.size());
  // Filled in before the clipping test, so a caller that paints over the row has its rectangle
  // even when ItemAdd turns it down.
  r.min = bb.Min;
  r.max = bb.Max;
  if (!ImGui::ItemAdd(bb, r.id)) return r;
  r.clicked = ImGui::ButtonBehavior(bb, r.id, &r.hovered, &r.held);
  ImDrawList* list = window->DrawList;
  // Selection wins over hover where both hold.
  if (selected || r.hovered) list->AddRectFilled(bb.Min, bb.Max, selected ? kRowSelected : kRowHovered, 6);
  if (selected)
    list->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y + 6), ImVec2(bb.Min.x + 3, bb.Max.y - 6), theme::ACCENT, 2);
  const float cy = bb.GetCenter().y;
  avatar(ImVec2(bb.Min.x + 24, cy), 24, initial, false, theme::TEXT_DIM);
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 14, name);
  // The name starts 44 points in and ends 8 points before the reserved part: a 240-point row with
  // 20 reserved leaves 168. A narrow row gives 0, not a negative width.
  const float room = std::max(bb.Max.x - 8 - reserved - (bb.Min.x + 44), 0.0f);
  gui::fonts::draw_fitted(list, Family::Proportional, 14, ImVec2(bb.Min.x + 44, cy - ts.y / 2), theme::TEXT, name,
                          room);
  theme::hand_cursor_if(r.hovered);
  gui::report_item(name, (r.hovered ? gui::kItemHovered : 0) | (r.clicked ? gui::kItemClicked : 0) |
                             (selected ? gui::kItemSelected : 0) | gui::kItemControl);
  return r;
}

// Picks are written only on a press and nothing here resets them, so an earlier value stays until
// the caller clears it.
void golfer_card(const std::optional<std::string>& shown_name, const ui::GolferList& list, const ui::GolferRows& rows,
                 ui::Picks& picks) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImDrawList* draw = window->DrawList;
  const float width = ImGui::GetContentRegionAvail().x;

  // Header: avatar, name and the settings button.
  const std::string name = shown_name.value_or("No golfer");
  ImFont* font = gui::fonts::font(Family::Proportional, 16);
  // The settings button's square: 20 points, a touch target's on a touch
  // screen, at the header's top right; the name wraps before it.
  const float gear_side = std::max(20.0f, gui::touch_height());
  // The name starts at 56. With a width of 300 and a 20-point button it wraps at 300 - 56 - 26 =
  // 218; a 44-point button makes that 194. The minimum of 1 matters because ImGui takes a wrap
  // width of 0 as no wrapping.
  const float wrap = std::max(width - 56 - std::max(26.0f, gear_side + 6), 1.0f);
  const ImVec2 name_size = font != nullptr
                               ? font->CalcTextSizeA(16, FLT_MAX, wrap, name.c_str(), name.c_str() + name.size())
                               : ImVec2(0, 16);
  const ImVec2 origin = window->DC.CursorPos;
  // Tall enough for a name of several lines, the 44-point avatar and the button, whichever needs
  // most.
  const ImRect header(origin, origin + ImVec2(width, std::max({name_size.y, 44.0f, gear_side})));
  ImGui::ItemSize(header.GetSize());
  const float cy = header.GetCenter().y;
  avatar(ImVec2(header.Min.x + 22, cy), 44, shown_name ? ui::initial_of(*shown_name) : std::nullopt, false,
         theme::TEXT_DIM);
  const ImVec2 name_pos(header.Min.x + 56, cy - name_size.y / 2);
  if (font != nullptr) draw->AddText(font, 16, name_pos, theme::TEXT, name.c_str(), name.c_str() + name.size(), wrap);
  hover_only(ImRect(name_pos, name_pos + name_size), "golfer-name");
  hover_only(ImRect(header.Min.x, cy - 22, header.Min.x + 44, cy + 22), "golfer-avatar");

  // Lies inside the header, whose ItemSize has already taken the space, so the button adds none of
  // its own.
  const ImRect gear(header.Max.x - gear_side, header.Min.y, header.Max.x, header.Min.y + gear_side);
  const ImGuiID gear_id = window->GetID("golfer-settings");
  if (ImGui::ItemAdd(gear, gear_id)) {
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(gear, gear_id, &hovered, &held);
    if (const auto image = gui::icons::image("nav-settings"))
      gui::icons::paint(gear.GetCenter(), *image, 20, hovered, hovered ? theme::WHITE : theme::TEXT_DIM);
    theme::hand_cursor_if(hovered);
    gui::report_item("golfer-settings",
                     (hovered ? gui::kItemHovered : 0) | (clicked ? gui::kItemClicked : 0) | gui::kItemControl);
    gui::tip("Golfers in Settings");
    if (clicked) picks.open_golfer_settings = true;
  }

  // The section title under a separator.
  ImGui::Dummy(ImVec2(0, 8));
  const ImVec2 line = window->DC.CursorPos;
  draw->AddLine(ImVec2(line.x, line.y + 0.5f), ImVec2(line.x + width, line.y + 0.5f), theme::BORDER, 1);
  // One point for the line itself and 6 below it; the line is painted on the draw list and moves
  // no cursor.
  ImGui::Dummy(ImVec2(0, 1 + 6));
  theme::label(theme::RichText{skelder::utf8::to_upper("Golfers"), 11, theme::TEXT_DIM});

  for (std::size_t i = 0; i < list.known.size(); ++i) {
    const ui::KnownGolfer& g = list.known[i];
    // A row's id comes from the golfer's name, so the index keeps two golfers of the same name
    // apart.
    ImGui::PushID(static_cast<int>(i));
    // The game's name and the turn's dot at the row's right end.
    const std::optional<std::string> game = g.game ? ui::game_name(g.id) : std::nullopt;
    const float game_w = game ? gui::fonts::text_size(Family::Proportional, 11, *game).x + 8 : 0;
    const bool up = rows.up && *rows.up == g.id;
    // Matches the painting below. A game name 30 points wide reserves 38, or 50 with the dot,
    // whose centre then lies 50 from the right edge; a dot alone lies 20 from it. In both cases
    // the name ends 4 points before the dot.
    const float reserved = game ? game_w + (up ? 12.0f : 0.0f) : (up ? 20.0f : 0.0f);
    const theme::Response r = golfer_row(g.name, ui::initial_of(g.name), rows.selected == g.id, reserved);
    const float rcy = r.centre().y;
    float dot_x = r.max.x - 20;
    if (g.game) {
      if (game) {
        const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 11, *game);
        const float x = r.max.x - 8 - ts.x;
        gui::fonts::draw_text(draw, Family::Proportional, 11, ImVec2(x, rcy - ts.y / 2), theme::TEXT_FAINT, *game);
        dot_x = x - 12;
      }
    }
    if (up) {
      draw->AddCircleFilled(ImVec2(dot_x, rcy), 4, theme::WARN, 16);
      hover_only(ImRect(dot_x - 4, rcy - 4, dot_x + 4, rcy + 4), "golfer-up##" + g.id);
    }
    if (r.clicked) picks.golfer = g.id;
    ImGui::PopID();
  }
  // Looks at the known golfers only; past golfers may still follow.
  if (list.known.empty()) theme::label(theme::RichText{"No golfers", 14, theme::TEXT_FAINT});

  for (std::size_t i = 0; i < list.past.size(); ++i) {
    const ui::PastGolfer& p = list.past[i];
    // Continues the numbering of the known rows: after 3 known golfers the first past one gets 3,
    // so the two lists share no id.
    ImGui::PushID(static_cast<int>(list.known.size() + i));
    // With nothing selected, the row without an id counts as the selected one.
    const bool selected = rows.selected ? p.id == rows.selected : !p.id.has_value();
    const auto initial = p.id ? ui::initial_of(p.name) : std::nullopt;
    if (golfer_row(p.name, initial, selected).clicked) picks.view = p.id;
    ImGui::PopID();
  }
}

}  // namespace brivane::dashboard
