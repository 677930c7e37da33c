/*
 * Computes the boxes of the cards view for a given area: a header, a grid of headline cards,
 * optional bars with side cards, and groups of detail cards. Widths are settled first, since card
 * heights are limited by them. Then the heights are chosen: spare room makes the cards grow, and a
 * lack of it shrinks all sizes through one scale between 0 and 1. Last, the boxes are placed from
 * top to bottom, each part starting from the bottom edge of the one before.
 */
#include "brivane/ui/shots/cards_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace brivane::ui {
namespace {

constexpr float kCardGap = 12;
constexpr float kDetailColumnGap = 28;  // between the detail groups' columns
constexpr float kTopSlack = 8;          // the most spare height above the content

// The sizes that move with the scale s.
struct Sizes {
  float headline_cap, detail_cap, rg, gg, g0, g1, bar_row, bar_gap, f0, f1;
  // Scale 1 gives the full sizes and 0 the smallest: the headline cap runs from 68 to 134.4 and
  // the detail cap from 52 to 84.
  static Sizes at(float s) {
    return Sizes{68 + 66.40001f * s, 52 + 32 * s, 8 + 4 * s, 14 + 14 * s, 24 + 4 * s,
                 20 + 8 * s,         26 + 4 * s, 4 + 4 * s, 28 + 6 * s, 6 + 8 * s};
  }
};

std::size_t ceil_div(std::size_t a, std::size_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

// Titles, card rows, gaps between rows of one group, and gaps between groups. Groups of 3 and 2
// cards in two card columns have 3 rows and 1 inner gap, so at full scale with d = 84 the height
// is 56 + 252 + 12 + 28 = 348.
float column_height(const DetailColumn::Extent& e, float d, const Sizes& z) {
  return z.g1 * e.groups + d * e.rows + z.rg * e.rows_minus_groups + z.gg * e.groups_minus_one;
}

struct Arrangement {
  std::vector<DetailColumn> columns;
  float wd = 0;
};

// Tries three arrangements from wide to narrow and takes the first whose cards are at least 96
// wide. The last one is accepted regardless, so in a very narrow area its cards can be narrower.
Arrangement arrange(float W, std::span<const std::size_t> sizes) {
  const std::size_t l = sizes.size();
  Arrangement a;
  if (l == 0) return a;
  // One column per group, at most two card rows each.
  std::size_t C = 0;
  for (std::size_t g = 0; g < l; ++g) {
    const std::size_t cols = std::max<std::size_t>(ceil_div(sizes[g], 2), 1);
    a.columns.push_back(DetailColumn{g, g + 1, cols});
    C += cols;
  }
  // C card columns in l groups leave C - l card gaps, plus l - 1 wider gaps between groups. Groups
  // of 4 and 2 in a width of 400 need 3 card columns, each (400 - 12 - 28) / 3 = 120 wide.
  a.wd = (W - kCardGap * (static_cast<float>(C) - l) - kDetailColumnGap * (l > 1 ? l - 1 : 0)) /
         static_cast<float>(std::max<std::size_t>(C, 1));
  if (a.wd >= 96) return a;
  // Two columns of two card columns, split where the taller column is least tall.
  if (l >= 2) {
    std::pair<std::size_t, std::size_t> best{SIZE_MAX, SIZE_MAX};
    std::size_t split = 1;
    for (std::size_t i = 1; i < l; ++i) {
      const auto e1 = DetailColumn{0, i, 2}.extent(sizes);
      const auto e2 = DetailColumn{i, l, 2}.extent(sizes);
      // Pairs compare rows first and groups second. For groups of 4, 2 and 2, splitting after the
      // first costs (2, 2) and after the second (3, 2), so the first split wins. Equal costs keep
      // the earlier split.
      const auto cost = std::max(std::pair(e1.rows, e1.groups), std::pair(e2.rows, e2.groups));
      if (cost < best) {
        best = cost;
        split = i;
      }
    }
    const float wd = (W - kCardGap * 2 - kDetailColumnGap) / 4;
    if (wd >= 96) return Arrangement{{DetailColumn{0, split, 2}, DetailColumn{split, l, 2}}, wd};
  }
  // One column holding every group.
  const std::size_t largest = *std::ranges::max_element(sizes);
  // A card of 96 and its gap take 108, and the added 12 makes up for the last card having no gap.
  // A width of 320 fits 3 cards.
  const std::size_t fit = static_cast<std::size_t>(std::max(std::floor((W + 12) / 108), 1.0f));
  const std::size_t cards = std::max<std::size_t>(std::min(largest, fit), 1);
  return Arrangement{{DetailColumn{0, l, cards}}, (W - kCardGap * (cards - 1.0f)) / cards};
}

// Must match the boxes placed for the bars in cards_layout. At full scale this gives 170, or 190
// with the legend below, the constants used there for block0.
float bars_block(const Sizes& z, bool bars, bool below) {
  if (!bars) return 0;
  return 3 * z.bar_row + z.g0 + z.g1 + (below ? z.g1 - z.bar_gap : 0) + 3 * z.bar_gap;
}

}  // namespace

DetailColumn::Extent DetailColumn::extent(std::span<const std::size_t> sizes) const {
  Extent e;
  for (std::size_t g = first; g < end && g < sizes.size(); ++g) {
    e.rows += ceil_div(sizes[g], cols);
    ++e.groups;
  }
  // An empty group counts as a group but adds no rows, so these unsigned differences need a guard
  // against wrapping below zero.
  e.rows_minus_groups = e.rows > e.groups ? e.rows - e.groups : 0;
  e.groups_minus_one = e.groups > 0 ? e.groups - 1 : 0;
  return e;
}

void BarsLayout::translate(float dx, float dy) {
  top = top.moved(dx, dy);
  label = label.moved(dx, dy);
  legend = legend.moved(dx, dy);
  for (Box& r : rows) r = r.moved(dx, dy);
}

CardsLayout cards_layout(const CardsInputs& in) {
  const float W = in.width;
  const float H = in.height;
  const std::span<const std::size_t> sizes(in.groups);

  // Headline grid, rows balanced.
  const std::size_t n = std::max<std::size_t>(in.headline, 1);
  const std::size_t c = static_cast<std::size_t>(std::max(std::floor((W + 12) / 132), 1.0f));
  // The first division finds the rows needed with as many columns as fit, the second the fewest
  // columns that still give that many rows. Five cards with room for four get 2 rows of 3 and 2
  // instead of 4 and 1.
  const std::size_t m = ceil_div(n, std::min(n, c));
  const std::size_t k = ceil_div(n, m);
  const float wh = (W - kCardGap * (k - 1.0f)) / k;
  const float mf = static_cast<float>(m);

  const Arrangement arr = arrange(W, sizes);
  const float wd = arr.wd;
  std::vector<DetailColumn::Extent> extents;
  for (const auto& col : arr.columns) extents.push_back(col.extent(sizes));
  auto tallest = [&](float d, const Sizes& z) {
    float t = 0;
    for (const auto& e : extents) t = std::max(t, column_height(e, d, z));
    return t;
  };

  // Natural heights at full scale.
  const Sizes full = Sizes::at(1);
  const float hh0 = std::max(std::min(0.75f * wh, 134.40001f), 68.0f);
  const float hd0 = std::max(std::min({0.75f * wd, 84.0f, 0.8f * hh0}), 52.0f);
  const float block0 = !in.bars ? 0.0f : in.legend_below ? 190.0f : 170.0f;
  const float T0 = tallest(hd0, full);

  float s = 1;
  float headline_cap = 0, detail_cap = 0;
  // The shot header row: as tall as the scale makes it, or as its chips
  // (touch targets once a touch has been seen).
  const auto header_of = [&](const Sizes& z) { return std::max(z.f0, in.header); };
  const float heads0 = header_of(full) + full.f1;
  if (H >= hh0 * mf + 12 * (mf - 1) + heads0 + block0 + 28 + T0) {
    // Grow into the spare height: the column with the most rows sets the pace.
    std::size_t best = 0;
    auto fixed_part = [](const DetailColumn::Extent& e) {
      return 28.0f * e.groups + 12.0f * e.rows_minus_groups + 28.0f * e.groups_minus_one;
    };
    for (std::size_t i = 1; i < extents.size(); ++i) {
      const auto& a = extents[i];
      const auto& b = extents[best];
      if (a.rows > b.rows || (a.rows == b.rows && fixed_part(a) >= fixed_part(b))) best = i;
    }
    const float R = extents.empty() ? 0.0f : static_cast<float>(extents[best].rows);
    const float L = extents.empty() ? 0.0f : fixed_part(extents[best]);
    // Solves for the height at which 1.6 u for each headline row and u for each detail row use up
    // what the fixed parts leave. With 600 left, one headline row and 4 detail rows, u is 600 /
    // 5.6, about 107. The lower bound of 84 meets the full-scale caps, as 1.6 * 84 is 134.4.
    const float u = std::clamp((H - (block0 + 12 * (mf - 1) + heads0 + 28 + L)) / (1.6f * mf + R), 84.0f, 136.0f);
    headline_cap = 1.6f * u;
    detail_cap = u;
  } else {
    // Has to add up the same parts as total further down; otherwise the scale found here would not
    // fit the boxes placed later.
    auto total_at = [&](float sc) {
      const Sizes z = Sizes::at(sc);
      const float h = std::max(std::min(z.headline_cap, 0.75f * wh), 68.0f);
      const float d = std::max(std::min({0.75f * wd, z.detail_cap, 0.8f * h}), 52.0f);
      return tallest(d, z) + z.gg + z.rg * (mf - 1) + h * mf + header_of(z) + z.f1 +
             bars_block(z, in.bars, in.legend_below);
    };
    // Halves the interval 24 times, and lo moves just to scales that fit. If none does, s stays 0
    // and the overflow flag reports content taller than the area.
    float lo = 0, hi = 1;
    for (int i = 0; i < 24; ++i) {
      const float mid = std::clamp((lo + hi) / 2, 0.0f, 1.0f);
      if (total_at(mid) <= H) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    s = lo;
    headline_cap = Sizes::at(s).headline_cap;
    detail_cap = Sizes::at(s).detail_cap;
  }
  const Sizes z = Sizes::at(s);
  const float hh = std::max(std::min(headline_cap, 0.75f * wh), 68.0f);
  const float hd = std::max(std::min({detail_cap, 0.75f * wd, 0.8f * hh}), 52.0f);
  const float block = bars_block(z, in.bars, in.legend_below);
  const float header = header_of(z);
  const float total = tallest(hd, z) + z.gg + z.rg * (mf - 1) + hh * mf + header + z.f1 + block;

  CardsLayout out;
  out.scale = s;
  // A content shorter than the area sits a little below its top: 0.35 of
  // the spare height, at most kTopSlack (on a tall screen, a tablet's,
  // that share left a gap of some 90 points under the view's switch).
  out.slack = std::floor(std::min(std::max(H - total, 0.0f) * 0.35f, kTopSlack));
  out.header = Box{0, out.slack, W, out.slack + header};
  const float top = out.slack + header + z.f1;
  // Runs over the real count, not n, so with no headline cards no box is made although the height
  // of one row stays reserved.
  for (std::size_t i = 0; i < in.headline; ++i) {
    const float x = (wh + kCardGap) * static_cast<float>(i % k);
    const float y = top + (hh + z.rg) * static_cast<float>(i / k);
    out.headline.push_back(Box{x, y, x + wh, y + hh});
  }
  const float headline_bottom = top + (hh + z.rg) * (mf - 1) + hh;
  float above_details = headline_bottom;

  if (in.bars) {
    out.bars_present = true;
    const float O = headline_bottom + z.bar_gap;
    BarsLayout& b = out.bars;
    // The right edges are 0 for now; they are set once the side cards have claimed their width.
    b.top = Box{0, O, 0, O + z.g0};
    b.label = Box{0, O + z.g0, 0, O + z.g0 + z.g1};
    b.legend = in.legend_below ? Box{0, O + z.g0 + z.g1 - z.bar_gap, 0, O + z.g0 + 2 * z.g1 - z.bar_gap} : b.label;
    float y = std::max(b.label.y1, b.legend.y1);
    for (Box& r : b.rows) {
      r = Box{0, y, 0, y + z.bar_row};
      y += z.bar_row + z.bar_gap;
    }
    const float bars_bottom = b.rows[2].y1;

    // Side cards: as many as leave the bars a usable scale.
    const float side_top = headline_bottom + 12;
    const float side_bottom = bars_bottom + z.gg - 3;
    float bars_right = W;
    if (in.side_cards > 0) {
      std::size_t P = std::min<std::size_t>(in.side_cards, 3);
      // Left edge of p side cards set against the right border. At W = 1000 and wh = 190.4, three
      // of them start at 404.8, exactly two headline columns in; the 0.01 in the test keeps
      // rounding from rejecting such a fit.
      auto left_of = [&](std::size_t p) { return W - p * wh - kCardGap * (p - 1.0f); };
      while (P > 0 && !(left_of(P) >= 2 * (12 + wh) - 0.01f && left_of(P) - 194 >= 170)) --P;
      if (P > 0) {
        const float x = left_of(P);
        for (std::size_t j = 0; j < P; ++j) {
          const float x0 = x + j * (wh + kCardGap);
          out.side.push_back(Box{x0, side_top, x0 + wh, side_bottom});
        }
      } else {
        // With no room for full cards, a single panel takes what the bars can spare. At W = 500
        // and a block of 170 with z.g0 of 28, w starts as 142, leaves less than 364 and is cut to
        // 136. A panel below 1 becomes a box of zero width, which is still added, so side.front()
        // below has an element and the bars keep the full width.
        float w = block - z.g0;
        if (W - w - 16 < 364) w = W - 364;
        if (w < 1) w = 0;
        out.side.push_back(Box{W - w, side_top, W, side_bottom});
      }
      if (out.side.front().width() > 0) bars_right = out.side.front().x0 - 16;
    }
    for (Box* r : {&b.top, &b.label, &b.legend, &b.rows[0], &b.rows[1], &b.rows[2]}) r->x1 = bars_right;
    above_details = bars_bottom;
  }

  // Detail groups, columns left to right.
  out.groups.resize(sizes.size());
  float x = 0;
  float bottom = above_details;
  bool any_card = false;
  for (const auto& col : arr.columns) {
    const float width = col.cols * wd + kCardGap * (col.cols - 1.0f);
    float y = above_details + z.gg;
    for (std::size_t g = col.first; g < col.end; ++g) {
      DetailPlacement& p = out.groups[g];
      p.title = Box{x, y, x + width, y + z.g1};
      const std::size_t rows = ceil_div(sizes[g], col.cols);
      for (std::size_t i = 0; i < sizes[g]; ++i) {
        const float cx = x + (i % col.cols) * (wd + kCardGap);
        const float cy = p.title.y1 + (i / col.cols) * (hd + z.rg);
        p.cards.push_back(Box{cx, cy, cx + wd, cy + hd});
        // The first card replaces the starting value, and later ones can just extend it, as
        // columns differ in height.
        bottom = any_card ? std::max(bottom, cy + hd) : cy + hd;
        any_card = true;
      }
      // A group without cards moves y on by its title and the group gap alone.
      y = p.title.y1 + rows * hd + (rows > 0 ? rows - 1.0f : 0.0f) * z.rg + z.gg;
    }
    x += width + kDetailColumnGap;
  }
  out.content_bottom = bottom;
  // Half a unit of tolerance keeps rounding in the summed heights from counting as overflow.
  out.overflow = total > H + 0.5f;
  return out;
}

}  // namespace brivane::ui
