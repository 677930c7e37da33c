#include "brivane/ui/shots/card_row.hpp"

#include <gtest/gtest.h>

namespace brivane::ui {
namespace {

const CardSource S = StatsSource{};
const CardSource I = ImpactSource{};
CardSource cam(std::string name) { return CameraSource{std::move(name)}; }

TEST(CardsRow, SourcesFillPinAndKeepTheirSlots) {
  EXPECT_EQ(CardRow::sources({"a", "b"}, true), (std::vector<CardSource>{S, cam("a"), cam("b"), I}));
  EXPECT_EQ(CardRow::sources({}, false), (std::vector<CardSource>{S}));

  CardRow row;
  row.update(CardRow::sources({"a", "b"}, true), 3);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, cam("a"), I}));
  EXPECT_TRUE(row.impact_placed);

  // Camera a goes, c comes: a's slot takes c.
  row.update(CardRow::sources({"b", "c"}, true), 3);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, cam("b"), I}));
  row.slots = {S, cam("a"), I};
  row.update(CardRow::sources({"c"}, true), 3);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, cam("c"), I}));

  // Fewer sources than slots: the row is never longer than the sources.
  row.update(CardRow::sources({}, true), 3);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, I}));
  row.update(CardRow::sources({}, false), 3);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S}));
  // No slots, or no sources, empty the row.
  row.update(CardRow::sources({"a"}, true), 0);
  EXPECT_TRUE(row.slots.empty());
  row.update(CardRow::sources({"a"}, true), 2);
  row.update({}, 2);
  EXPECT_TRUE(row.slots.empty());
}

TEST(CardsRow, ClicksStepToTheNextSourceNotShown) {
  const auto sources = CardRow::sources({"a", "b"}, true);
  CardRow row{{S, cam("a"), I}, true};
  row.click(sources, 0);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{cam("b"), cam("a"), I}));
  // Out of range or no sources: nothing.
  row.click(sources, 3);
  row.click({}, 0);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{cam("b"), cam("a"), I}));
  // Every source shown: nothing changes.
  CardRow full{{S, cam("a")}, false};
  full.click(CardRow::sources({"a"}, false), 1);
  EXPECT_EQ(full.slots, (std::vector<CardSource>{S, cam("a")}));
  // A slot whose source is gone steps on from the first source.
  CardRow gone{{cam("x"), S}, false};
  gone.click(CardRow::sources({"a", "b"}, false), 0);
  EXPECT_EQ(gone.slots, (std::vector<CardSource>{cam("a"), S}));
}

TEST(CardsRow, OncePlacedTheImpactPanelIsNotForcedBack) {
  const auto sources = CardRow::sources({"a", "b"}, true);
  CardRow row;
  row.update(sources, 2);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, I}));
  row.click(sources, 1);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, cam("a")}));
  row.update(sources, 2);
  EXPECT_EQ(row.slots, (std::vector<CardSource>{S, cam("a")}));
}

}  // namespace
}  // namespace brivane::ui
