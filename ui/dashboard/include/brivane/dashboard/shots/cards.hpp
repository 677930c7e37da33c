#pragma once
// The cards view of the Shots tab body: the range bars with their header,
// legend and statistics card, the clickable side cards, settling where the
// legend goes, and the painter of the whole card area (header row, headline
// cards, bars, side cards, detail groups and, in portrait, two chart slots).

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/shots/face.hpp"
#include "brivane/dashboard/shots/reading.hpp"
#include "brivane/gui/small_widgets.hpp"
#include "brivane/ui/shots/card_row.hpp"
#include "brivane/ui/shots/cards_layout.hpp"
#include "brivane/ui/shots/metrics.hpp"
#include "brivane/ui/shots/range.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::shots {

struct LegendEntry {
  std::string name;
  ImU32 colour = 0;
};

// Paints (or with `paint` false only measures) the legend leftwards from
// `right` on centre line `y`; returns its left edge.
float bars_legend(ImDrawList* list, float right, float y, std::span<const LegendEntry> devices, bool paint = true);
// True when the title and the legend cannot share one line of `width`.
bool legend_place(float width, const std::optional<std::string>& title, std::span<const LegendEntry> devices);

// The bars' header, legend and three bars; `layout` in screen coordinates.
void range_bars(const ui::BarsLayout& layout, const std::optional<ui::BarsTitle>& title,
                const std::array<ui::Bar, 3>& bars, std::span<const LegendEntry> devices, std::string_view placeholder);

// The statistics card in `r`, its rows beside the three bar rows when there is room.
void stats_card(ImDrawList* list, const ImRect& r, const std::array<ui::Bar, 3>& bars,
                const std::array<ImRect, 3>& bar_rows, float title_size);

// A side card as a click target ("row_card" + its index); true when clicked.
bool row_card_clicked(const ImRect& r, std::size_t index);

// The layout with the legend beside the title when it fits, else below.
ui::CardsLayout settle_legend(const std::optional<ui::BarsTitle>& title, std::span<const LegendEntry> devices,
                              ui::CardsInputs in);

// Everything the card area paints in one frame.
struct CardsView {
  ui::CardsLayout layout;
  ui::CardMetrics metrics;
  float headline_label = 12;  // the statistics card's title size
  std::array<ui::Bar, 3> bars;
  std::optional<ui::BarsTitle> title;
  std::string placeholder;
  std::vector<LegendEntry> legend;
  std::vector<ui::CardSource> side;  // the card row's slots
  const ui::FacePanel* face = nullptr;
  float highlight = 0;       // the focus's flash strength
  bool always_scroll = false;  // the layout overflowed: the scroll bar stays
  bool portrait = false;
  // Draws the shot header row in its child area.
  std::function<gui::small::ShotHeaderClicks(const ImRect&)> header;
  // Fills chart slot 0 or 1 below the cards in portrait.
  std::function<void(const ImRect&, int)> chart_slot;
};

struct CardsClicks {
  gui::small::ShotHeaderClicks header;
  std::optional<std::size_t> side_card;  // a side card to step to its next source
  std::optional<std::size_t> shot;       // a shot picked on the impact card
};

// Shows the scroll area of the cards and paints them into it.
CardsClicks render_shot_cards(ui::BrivaneApp& app, const CardsView& view);

}  // namespace brivane::dashboard::shots
