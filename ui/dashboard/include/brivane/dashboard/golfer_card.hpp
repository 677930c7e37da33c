#pragma once
// The golfer pictures and the golfer button's card: the shown golfer, the
// known golfers whose turn can be given and the past golfers whose shots
// can be viewed.

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "brivane/gui/theme.hpp"

namespace brivane::ui {
struct GolferList;
struct GolferRows;
struct Picks;
}  // namespace brivane::ui

namespace brivane::dashboard {

namespace theme = gui::theme;

// The "golfer" picture with the initial as its label, or "golfer-none"
// without one: white (hover variant, label #0D121B) when highlighted, else
// in `colour`.
void avatar(ImVec2 centre, float size, const std::optional<std::string>& initial, bool highlighted, ImU32 colour);

// A clickable row across the available width with an avatar and the name.
// The name is shortened with an ellipsis where it would run into the last
// `reserved` points of the row (kept for what the caller draws there).
theme::Response golfer_row(std::string_view name, const std::optional<std::string>& initial, bool selected,
                           float reserved = 0);

// The card; a known golfer's row picks `golfer`, a past golfer's `view`,
// the settings button `open_golfer_settings`.
void golfer_card(const std::optional<std::string>& shown_name, const ui::GolferList& list, const ui::GolferRows& rows,
                 ui::Picks& picks);

}  // namespace brivane::dashboard
