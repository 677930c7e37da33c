#include "brivane/ui/shots/cards_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brivane::ui {
namespace {

CardsInputs area(float w, float h, bool bars = true, std::size_t side = 0) {
  CardsInputs in;
  in.width = w;
  in.height = h;
  in.bars = bars;
  in.side_cards = side;
  return in;
}

TEST(CardsLayout, FiveHundredWideBalancesTheHeadlineAndSplitsTheDetails) {
  const CardsLayout l = cards_layout(area(500, 900));
  ASSERT_EQ(l.headline.size(), 5u);
  const float wh = (500 - 24) / 3.0f;
  EXPECT_FLOAT_EQ(l.headline[0].width(), wh);
  EXPECT_FLOAT_EQ(l.headline[2].x0, 2 * (wh + 12));
  // 3 + 2: the fourth card starts the second row.
  EXPECT_FLOAT_EQ(l.headline[3].x0, 0);
  EXPECT_GT(l.headline[3].y0, l.headline[0].y1);
  ASSERT_EQ(l.groups.size(), 3u);
  // "Ball" above "Flight" in the first column, "Club" in the second.
  EXPECT_FLOAT_EQ(l.groups[0].title.x0, 0);
  EXPECT_FLOAT_EQ(l.groups[1].title.x0, 0);
  EXPECT_GT(l.groups[1].title.y0, l.groups[0].cards.back().y1);
  EXPECT_FLOAT_EQ(l.groups[2].title.x0, 2 * 112 + 12 + 28);
  EXPECT_FLOAT_EQ(l.groups[2].cards[0].width(), 112);
  EXPECT_FLOAT_EQ(l.groups[2].cards[1].x0, 264 + 124);
  EXPECT_FLOAT_EQ(l.groups[2].cards[2].x0, 264);
  // Bars between the headline cards and the details, full width without side cards.
  ASSERT_TRUE(l.bars_present);
  EXPECT_FLOAT_EQ(l.bars.rows[0].x1, 500);
  EXPECT_LT(l.headline[4].y1, l.bars.top.y0);
  EXPECT_LT(l.bars.rows[2].y1, l.groups[0].title.y0);
  EXPECT_EQ(l.bars.legend, l.bars.label);
  EXPECT_FALSE(l.overflow);
  EXPECT_FLOAT_EQ(l.content_bottom, std::max(l.groups[1].cards.back().y1, l.groups[2].cards.back().y1));
}

TEST(CardsLayout, TheHeaderRowHoldsItsTouchSizedChipsAtEveryScale) {
  // A phone upright, a phone sideways, a tablet, a desktop: the header is
  // as tall as its chips, the cards start below it, and where the content
  // fits without them it fits with them too.
  for (const auto& [w, h] : {std::pair(366.0f, 900.0f), std::pair(820.0f, 300.0f), std::pair(740.0f, 560.0f),
                             std::pair(1200.0f, 700.0f)}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    CardsInputs in = area(w, h);
    in.header = 40;
    const CardsLayout l = cards_layout(in);
    EXPECT_GE(l.header.height(), 40);
    EXPECT_GE(l.headline[0].y0, l.header.y1);
    if (!l.overflow) {
      EXPECT_LE(l.content_bottom, h);
    }
    if (!cards_layout(area(w, h)).overflow && l.scale > 0) {
      EXPECT_FALSE(l.overflow);
    }
  }
}

TEST(CardsLayout, ShortAreasShrinkToTheMinimumAndOverflow) {
  const CardsLayout l = cards_layout(area(900, 120));
  EXPECT_FLOAT_EQ(l.scale, 0);
  EXPECT_FLOAT_EQ(l.headline[0].height(), 68);
  EXPECT_FLOAT_EQ(l.groups[0].cards[0].height(), 52);
  EXPECT_FLOAT_EQ(l.slack, 0);
  EXPECT_FLOAT_EQ(l.header.height(), 28);
  EXPECT_TRUE(l.overflow);
  EXPECT_GT(l.content_bottom, 120);

  // In between, the largest scale that fits is taken and the content just fits.
  const CardsLayout mid = cards_layout(area(900, 560));
  EXPECT_GT(mid.scale, 0);
  EXPECT_LT(mid.scale, 1);
  EXPECT_FALSE(mid.overflow);
  EXPECT_LE(mid.content_bottom, 560.5f);
  EXPECT_GT(mid.content_bottom, 540);
}

TEST(CardsLayout, TallAreasGrowCardsUpToTheirCaps) {
  const CardsLayout l = cards_layout(area(1400, 3000, false));
  EXPECT_FLOAT_EQ(l.scale, 1);
  const float wh = (1400 - 48) / 5.0f;
  EXPECT_FLOAT_EQ(l.headline[0].height(), 0.75f * wh);
  EXPECT_FLOAT_EQ(l.groups[0].cards[0].height(), 136);
  EXPECT_FALSE(l.bars_present);
  // A little of the spare height sits above the content: 35 % of it, at
  // most 8 points.
  EXPECT_FLOAT_EQ(l.slack, 8);
  for (const float h : {560.0f, 620.0f, 700.0f}) {
    const CardsLayout shorter = cards_layout(area(900, h));
    const float total = shorter.content_bottom - shorter.slack;
    EXPECT_FLOAT_EQ(shorter.slack, std::floor(std::min(std::max(h - total, 0.0f) * 0.35f, 8.0f))) << h;
  }
}

TEST(CardsLayout, SideCardsDropAsTheAreaNarrows) {
  struct Case {
    float width;
    std::size_t cards;
  };
  for (const Case c : {Case{1000, 3}, Case{800, 2}, Case{600, 1}}) {
    const CardsLayout l = cards_layout(area(c.width, 2000, true, 3));
    ASSERT_EQ(l.side.size(), c.cards) << c.width;
    EXPECT_FLOAT_EQ(l.side.back().x1, c.width);
    EXPECT_FLOAT_EQ(l.side[0].width(), l.headline[0].width());
    EXPECT_FLOAT_EQ(l.bars.rows[1].x1, l.side[0].x0 - 16);
    EXPECT_FLOAT_EQ(l.side[0].y0, l.headline[4].y1 + 12);
    EXPECT_FLOAT_EQ(l.side[0].y1, l.bars.rows[2].y1 + 28 - 3);
  }
  // Narrower still: one card as wide as the bars block below its top band.
  CardsLayout l = cards_layout(area(530, 2000, true, 3));
  ASSERT_EQ(l.side.size(), 1u);
  EXPECT_FLOAT_EQ(l.side[0].width(), 170 - 28);
  EXPECT_FLOAT_EQ(l.bars.rows[0].x1, 530 - 142 - 16);
  // ... unless the bars would keep less than 364.
  l = cards_layout(area(500, 2000, true, 3));
  ASSERT_EQ(l.side.size(), 1u);
  EXPECT_FLOAT_EQ(l.side[0].width(), 500 - 364);
}

TEST(CardsLayout, ALegendBelowTheTitleGrowsTheBarsBlock) {
  CardsInputs in = area(900, 2000);
  const CardsLayout beside = cards_layout(in);
  in.legend_below = true;
  const CardsLayout below = cards_layout(in);
  EXPECT_FLOAT_EQ((below.bars.rows[2].y1 - below.bars.top.y0) - (beside.bars.rows[2].y1 - beside.bars.top.y0), 20);
  EXPECT_FLOAT_EQ(below.bars.legend.y0, below.bars.label.y1 - 8);
  EXPECT_FLOAT_EQ(below.bars.rows[0].y0, below.bars.legend.y1);
}

}  // namespace
}  // namespace brivane::ui
