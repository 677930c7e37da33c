#include "brivane/dashboard/golfer_card.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "brivane/gui/icons.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/golfers.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;

struct GolferCard : testing::DashFixture {
  void show(std::optional<std::string> name, ui::GolferRows rows) {
    d.set_bare(false);
    draw([this, name, rows] {
      ImGui::BeginChild("card", ImVec2(300, 0));
      golfer_card(name, list, rows, picks);
      ImGui::EndChild();
    });
  }
  bool textures_hold(std::string_view key) const {
    const auto keys = gui::icons::cached_keys();
    return std::ranges::find(keys, key) != keys.end();
  }
  ui::GolferList list;
};

TEST_F(GolferCard, RowsShowSelectionGameAndTheGolferUp) {
  list.known = {{"brivane.a", "Ann", false}, {"pureplay.7", "Lee", true}, {"hub.b", "Bo", true}};
  show("Lee", ui::GolferRows{"pureplay.7", "brivane.a"});
  const auto& ann = item("Ann");
  const auto& lee = item("Lee");
  EXPECT_TRUE(lee.selected);
  EXPECT_FALSE(ann.selected);
  // The selected row's fill and its green bar.
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x29374C), lee.rect));
  EXPECT_TRUE(d.drew_colour(theme::ACCENT, lee.rect));
  EXPECT_FALSE(d.drew_colour(theme::ACCENT, ann.rect));
  // A game golfer's game at the right of its row; none for a configured one.
  EXPECT_TRUE(d.drew_colour(theme::TEXT_FAINT, lee.rect));
  EXPECT_TRUE(d.drew_colour(theme::TEXT_FAINT, item("Bo").rect));
  EXPECT_FALSE(d.drew_colour(theme::TEXT_FAINT, ann.rect));
  // The amber dot of the golfer up, 20 from the row's right end.
  ASSERT_TRUE(has("golfer-up##brivane.a"));
  EXPECT_FLOAT_EQ(item("golfer-up##brivane.a").centre().x, ann.rect.Max.x - 20);
  EXPECT_TRUE(d.drew_colour(theme::WARN, ann.rect));
  EXPECT_FALSE(d.drew_colour(theme::WARN, lee.rect));
  EXPECT_FLOAT_EQ(ann.rect.GetHeight(), 36);
  // No past golfers, no "No golfers".
  EXPECT_FALSE(has("No golfers"));
}

TEST_F(GolferCard, WithoutGolfersOrAnInitialTheCardSaysSo) {
  list.past = {{"No golfer", std::nullopt}};
  show("   ", ui::GolferRows{});
  EXPECT_TRUE(has("No golfers"));
  EXPECT_TRUE(item("No golfer").selected);
  // A blank name has no initial: the header draws the picture without a golfer.
  EXPECT_TRUE(textures_hold("golfer-none-normal@1x"));
  EXPECT_FALSE(textures_hold("golfer-normal@1x"));
  d.click("No golfer");
  ASSERT_TRUE(picks.view);
  EXPECT_EQ(*picks.view, std::nullopt);
  EXPECT_FALSE(picks.golfer);
}

}  // namespace
}  // namespace brivane::dashboard
