#pragma once
// How one metric card is painted: laid-out texts, the composed reading
// (value, unit, sign word) of a metric, the card look fitted to the card
// width, the highlight glow and sheen, the card itself and the group title
// lines. The shot list composes its entries' readings and glow with these.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/ui/shots/cards_layout.hpp"
#include "brivane/ui/shots/metrics.hpp"

namespace brivane::dashboard::shots {

// A text laid out on one line at a size, letter spacing and colour.
struct Galley {
  std::string text;
  float size = 12;
  float spacing = 0;
  ImU32 colour = 0;
  gui::fonts::Family family = gui::fonts::Family::Proportional;
  ImVec2 extent{0, 0};

  static Galley make(std::string_view text, float size, ImU32 colour, float spacing = 0);
  float width() const { return extent.x; }
  float height() const { return extent.y; }
  void paint(ImDrawList* list, ImVec2 at) const;
  void paint(ImDrawList* list, ImVec2 at, ImU32 colour) const;
};

// The text upper-cased, letter spacing 0.6.
Galley caps_galley(std::string_view text, float size, ImU32 colour);

ImVec2 to_im(const ui::Box& b);  // the top-left corner
ImRect to_rect(const ui::Box& b);

// One metric's value laid out at one value size.
struct Reading {
  Galley value;
  std::optional<Galley> unit;
  ImVec2 unit_at{0, 0};  // offsets from the value's top-left
  std::optional<Galley> detail;
  ImVec2 detail_at{0, 0};
  ImU32 colour = 0;

  // `highlight` tints a simulated value toward the simulated blue (cards).
  static Reading make(const ui::Metric& metric, std::string_view text, std::optional<std::string_view> detail,
                      float detail_size, float value_size, bool highlight);
  // The value and unit; with the detail word when `with_detail`.
  float width(bool with_detail = true) const;
  void paint(ImDrawList* list, ImVec2 at) const;
};

// The look with its value size lowered until every metric fits `width`.
ui::CardLook fit(ui::CardLook look, std::span<const ui::Metric> metrics, float width);

// The highlight glow around a card (nothing at level 0) and its sheen.
void glow(ImDrawList* list, const ImRect& r, float rounding, float level);
void sheen(ImDrawList* list, const ImRect& r, float rounding);

// Paints one metric card. Its label is an item ("card##" + label), so are
// its value text (the value + "##value-" + label) and a "SIM" pill.
void card(const ImRect& r, const ui::Metric& metric, const ui::CardLook& look, float level);

Galley group_title(std::string_view text, ImU32 colour);
// The accent bar, the title and the rule to the area's right edge.
void group_label(ImDrawList* list, const ImRect& area, std::string_view text, ImU32 colour);
float group_label_width(std::string_view text);

// A hover-only item over `r`, reported under `label`; true while hovered.
// A clickable one reports its click in `clicked`, on the release unless
// `flags` say otherwise.
bool area_item(std::string_view label, const ImRect& r, bool clickable = false, bool* clicked = nullptr,
               ImGuiButtonFlags flags = 0);

}  // namespace brivane::dashboard::shots
