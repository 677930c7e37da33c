// The Shots page on a phone, scrolled by touch: below the headline tiles
// lie the range bars, the Ball, Flight and Club cards and both charts.
#include <gtest/gtest.h>

#include <string_view>

#include <imgui_internal.h>

#include "brivane/dashboard/update.hpp"
#include "brivane/gui/theme.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

// The whole frame as the window lays it out, on a 390 x 844 phone screen
// of three pixels per point, with a session of traced shots.
struct PhoneShots : testing::DashFixture {
  PhoneShots() {
    gui::theme::install(d.context());
    d.set_display_size({390, 844});
    d.set_density(3);
    testing::open_set(*app, 3);
    for (int i = 0; i < 3; ++i) testing::add_traced_shot(*app, 150 + 10 * i, 2 * i);
    app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Connected, "Mevo"));
    app->page = ui::Page::Shots;
    d.set_ui([this] { update(*app, d.platform()); });
    d.frames(3);
  }
  // The shot cards' region.
  ImGuiWindow* cards() {
    for (ImGuiWindow* w : d.context()->Windows) {
      const std::string_view name = w->Name;
      if (w->WasActive && name.substr(name.rfind('/') + 1).starts_with("shot_cards_")) return w;
    }
    return nullptr;
  }
  // The Ball group's first card shows inside the cards' region.
  bool ball_cards_shown() {
    const gui::RecordedItem* card = d.find("card##Direction");
    return card != nullptr && cards() != nullptr && cards()->InnerClipRect.Contains(card->rect);
  }
};

TEST_F(PhoneShots, ASwipeOverTheHeadlineTilesBringsUpTheCardsBelow) {
  ASSERT_TRUE(app->narrow);
  ASSERT_NE(cards(), nullptr);
  ASSERT_NE(d.find("card##Backspin"), nullptr);
  EXPECT_FALSE(ball_cards_shown());
  const ImVec2 tile = d.find("card##Backspin")->centre();
  d.swipe(tile, tile - ImVec2(0, 400), 10);
  d.frame();
  EXPECT_NEAR(cards()->Scroll.y, 400, 0.5f);
  EXPECT_TRUE(ball_cards_shown());
}

}  // namespace
}  // namespace brivane::dashboard
