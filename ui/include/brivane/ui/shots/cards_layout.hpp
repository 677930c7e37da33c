#pragma once
// Where everything of the cards view goes: the shot header row, the
// headline cards, the range-bars block with its side cards, and the detail
// groups. Card heights and spacings scale together so that the content fits
// the area's height when it can; all rectangles are relative to the area's
// top-left corner.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace brivane::ui {

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  Box moved(float dx, float dy) const { return Box{x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  bool operator==(const Box&) const = default;
};

// A column of detail groups stacked vertically, `cols` card columns wide.
struct DetailColumn {
  std::size_t first = 0;
  std::size_t end = 0;  // exclusive
  std::size_t cols = 1;

  struct Extent {
    std::size_t rows = 0;
    std::size_t groups = 0;
    std::size_t rows_minus_groups = 0;
    std::size_t groups_minus_one = 0;
  };
  Extent extent(std::span<const std::size_t> sizes) const;
  bool operator==(const DetailColumn&) const = default;
};

struct BarsLayout {
  Box top;     // the block's top band, left empty
  Box label;   // the header's label area
  Box legend;  // the legend row: the label area itself when the legend sits beside the title
  std::array<Box, 3> rows;

  void translate(float dx, float dy);
  bool operator==(const BarsLayout&) const = default;
};

struct DetailPlacement {
  Box title;
  std::vector<Box> cards;
  bool operator==(const DetailPlacement&) const = default;
};

struct CardsLayout {
  std::vector<Box> headline;
  std::vector<Box> side;
  std::vector<DetailPlacement> groups;
  Box header;
  float slack = 0;
  bool bars_present = false;
  BarsLayout bars;
  float content_bottom = 0;
  bool overflow = false;
  // The scale the sizes were taken at, 0 to 1.
  float scale = 1;
};

struct CardsInputs {
  float width = 0;
  float height = 0;
  std::size_t headline = 5;
  std::vector<std::size_t> groups{2, 4, 6};
  bool bars = false;
  std::size_t side_cards = 0;
  bool legend_below = false;
  // The least height of the shot header row: that of its chips.
  float header = 0;
};

CardsLayout cards_layout(const CardsInputs& in);

}  // namespace brivane::ui
