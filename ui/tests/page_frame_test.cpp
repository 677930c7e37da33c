#include "brivane/ui/page_frame.hpp"

#include <gtest/gtest.h>

#include <array>

#include "brivane/ui/app.hpp"

namespace brivane::ui::page_frame {
namespace {

CardEntry card(std::string name, std::optional<std::string> error = std::nullopt) {
  CardEntry e;
  e.row = records::ActorStatusResponse::make(std::move(name), records::ActorStatus::Connected);
  if (error) e.row.telemetry["error"] = *error;
  return e;
}

TEST(PageFrameBanners, CardTextsTakeTheReconnectErrorFirstAndOrphansFollow) {
  Cards cards;
  cards.emplace("mevo.0", card("Mevo", "no radar"));
  cards.emplace("r10.0", card("R10", "adapter off"));
  cards.emplace("square.0", card("Square", "none"));  // "none" is no error
  cards.emplace("xi.0", card("Xi", "lost"));
  const std::map<std::string, std::string> reconnects{
      {"mevo.0", "refused"},          // replaces the row's error
      {"xi.0", ""},                   // an empty stored text hides the row's error
      {"camera.4", "no such card"},   // no row: shown under its key
  };
  records::ConfigLoadError config{"/etc/brivane.toml", "expected a table"};
  const Banners b = banners(config, cards, reconnects, std::string("ball speed out of range"));
  EXPECT_EQ(b.config, config);
  EXPECT_EQ(b.errors, (std::vector<std::string>{"Mevo: refused", "R10: adapter off", "camera.4: no such card",
                                                "Auto-Chip: ball speed out of range"}));

  // Without rows every reconnect error shows under its key; nothing else.
  const Banners only = banners(std::nullopt, {}, {{"mevo.0", "refused"}}, std::nullopt);
  EXPECT_FALSE(only.config);
  EXPECT_EQ(only.errors, std::vector<std::string>{"mevo.0: refused"});
  EXPECT_TRUE(banners(std::nullopt, {}, {}, std::nullopt).errors.empty());
}

TEST(PageFrameShots, ViewModeNeedsEveryCameraConditionElseFollowsTheCardsFlag) {
  EXPECT_EQ(view_mode(true, true, true, true, true), BodyView::Cameras);
  EXPECT_EQ(view_mode(true, true, true, true, false), BodyView::Cameras);
  EXPECT_EQ(view_mode(false, true, true, true, true), BodyView::Cards);
  EXPECT_EQ(view_mode(true, false, true, true, true), BodyView::Cards);
  EXPECT_EQ(view_mode(true, true, false, true, false), BodyView::Table);
  EXPECT_EQ(view_mode(true, true, true, false, false), BodyView::Table);
}

TEST(PageFrameShots, ListPanelSizes) {
  // Wide: the chart column's width is taken off before the 18 %.
  EXPECT_EQ(list_panel(false, 1600, 700, 1600), (ListPanel{false, 200, 320, std::clamp(0.18f * (1600 - 384), 212.0f, 248.0f)}));
  EXPECT_EQ(list_panel(false, 1172, 700, 1200).size, 212);  // 0.18 * (1172 - 288) = 159 -> 212
  EXPECT_EQ(list_panel(false, 1400, 700, 1199).size, 248);  // no column below 1200
  // Phone: a top panel of 46 % (rounded) within [120, h - 120].
  EXPECT_EQ(list_panel(true, 390, 700, 390), (ListPanel{true, 120, 580, 322}));
  EXPECT_EQ(list_panel(true, 390, 150, 390), (ListPanel{true, 120, 120, 120}));
  // A small phone: the panel takes the least that shows a whole card, while
  // the page below keeps its 120.
  EXPECT_EQ(list_panel(true, 360, 536, 360, 290), (ListPanel{true, 290, 416, 290}));
  EXPECT_EQ(list_panel(true, 360, 536, 360, 500), (ListPanel{true, 416, 416, 416}));
  EXPECT_EQ(list_panel(true, 390, 700, 390, 290), (ListPanel{true, 290, 580, 322}));
  EXPECT_EQ(round_half_away(2.5f), 3);
  EXPECT_EQ(round_half_away(-2.5f), -3);
}

TEST(PageFrameShots, ChartPanelsAtAndAroundTheWideScreenThreshold) {
  struct Case {
    BodyView mode;
    float w, h, avail;
    ChartPanels want;
  };
  const std::array cases{
      // 1200 wide: the column (R(288) = 288) and, for cards, the strip of R(0.3 H).
      Case{BodyView::Cards, 1200, 800, 900, {288.0f, 0, 240}},
      Case{BodyView::Table, 1200, 800, 900, {288.0f, std::nullopt, 0}},
      Case{BodyView::Cards, 2000, 2000, 900, {420.0f, 0, 320}},
      Case{BodyView::Cards, 1200, 400, 900, {288.0f, 0, 180}},
      // 1199: no column; the narrow strips with their minimums.
      Case{BodyView::Cards, 1199, 800, 900, {std::nullopt, 1, 216}},
      Case{BodyView::Table, 1199, 800, 900, {std::nullopt, 2, 280}},
      Case{BodyView::Cards, 1199, 400, 900, {std::nullopt, 1, 210}},
      Case{BodyView::Table, 1199, 400, 300, {std::nullopt, 2, 296}},  // 200 + 96 below 312
      Case{BodyView::Cards, 1199, 400, 600, {std::nullopt, 1, 240}},  // d = 293 < 312: 144 + 96
      Case{BodyView::Cards, 900, 400, 914, {std::nullopt, 1, 210}},   // d = 342: 144 + 66 < R(0.27 H)
      Case{BodyView::Table, 1600, 900, 900, {384.0f, std::nullopt, 0}},
      Case{BodyView::Table, 1000, 600, 400, {std::nullopt, 2, 266}},
      Case{BodyView::Cards, 2400, 2000, 900, {420.0f, 0, 320}},
      // The cameras pane draws neither, at any width.
      Case{BodyView::Cameras, 1200, 800, 900, {}},
      Case{BodyView::Cameras, 1199, 800, 900, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chart_panels(c.mode, false, c.w, c.h, c.avail), c.want) << static_cast<int>(c.mode) << " " << c.w;
  }
  EXPECT_EQ(chart_panels(BodyView::Cards, true, 1600, 800, 900), ChartPanels{});
  EXPECT_EQ(strip_dispersion_width(1014), 380);  // min(500, max(380, 312))
  EXPECT_EQ(strip_dispersion_width(600), 293);   // min(293, 312)
  EXPECT_EQ(strip_dispersion_width(914), 342);   // min(450, max(342, 312))
}

TEST(PageFrameShots, TheClearConfirmationClosesWithTheLastShot) {
  EXPECT_TRUE(clear_asked_stays(true, 3));
  EXPECT_FALSE(clear_asked_stays(true, 0));
  EXPECT_FALSE(clear_asked_stays(false, 3));
}

TEST(PageFrameReplay, TileSizesFollowTheTallestTurnedPicture) {
  // A turned camera counts width over height.
  EXPECT_FLOAT_EQ(*picture_ratio(1280, 720, 90), 1280.0f / 720.0f);
  EXPECT_FLOAT_EQ(*picture_ratio(1280, 720, 270), 1280.0f / 720.0f);
  EXPECT_FLOAT_EQ(*picture_ratio(1280, 720, 180), 720.0f / 1280.0f);
  EXPECT_FLOAT_EQ(*picture_ratio(1280, 720, -90), 1280.0f / 720.0f);
  EXPECT_FALSE(picture_ratio(0, 720, 0));

  // Two side by side, one turned: the height bound wins on a 1600 x 900 screen.
  const std::array ratios{720.0f / 1280.0f, 1280.0f / 720.0f};
  const ReplaySize two = replay_size(2, ratios, 1600, 900, false);
  EXPECT_EQ(two.count, 2u);
  EXPECT_FLOAT_EQ(two.tile, 0.6f * 900 / (1280.0f / 720.0f));
  EXPECT_FLOAT_EQ(two.width, 2 * two.tile + 12);

  // No camera, no known size: one tile at 9/16; the width bound wins.
  const ReplaySize none = replay_size(0, {}, 1000, 2000, false);
  EXPECT_EQ(none.count, 1u);
  EXPECT_FLOAT_EQ(none.ratio, 0.5625f);
  EXPECT_FLOAT_EQ(none.tile, 900);
  // Phone: the screen less 56.
  EXPECT_FLOAT_EQ(replay_size(1, {}, 390, 800, true).tile, 334);

  // A phone turned sideways (1055 x 487.5 points): the player's other rows
  // and the picture fit the screen's height, its margins kept; a taller
  // screen keeps 0.6 of its height, and a picture never goes below its least.
  const float by_fit = (487.5f - 16 - 300) / 0.5625f;
  EXPECT_FLOAT_EQ(replay_size(1, {}, 1055, 487.5f, false, 300).tile, by_fit);
  EXPECT_FLOAT_EQ(replay_size(1, {}, 1600, 900, false, 300).tile, 0.6f * 900 / 0.5625f);
  EXPECT_FLOAT_EQ(replay_size(1, {}, 1055, 300, false, 400).tile, kReplayLeastPicture / 0.5625f);
}

TEST(PageFrameReplay, TheOverlayDrawsTheSkeletonOnlyWhileTrackingIsOn) {
  config::BodyTrackingSection values;
  EXPECT_EQ(overlay(values), (Overlay{0.3f, false, false}));
  values.mode = config::BodyTrackingMode::Live;
  values.min_score = 0.5;
  EXPECT_EQ(overlay(values), (Overlay{0.5f, true, true}));
  values.show_skeleton = false;
  EXPECT_EQ(overlay(values), (Overlay{0.5f, false, true}));
}

TEST(PageFrameSettings, TheSettingsAreAskedAgainEveryTwoSecondsWhileNeeded) {
  EXPECT_TRUE(settings_fetch_due(false, false, std::nullopt, 0));
  EXPECT_FALSE(settings_fetch_due(false, false, 10.0, 11.99));
  EXPECT_TRUE(settings_fetch_due(false, false, 10.0, 12.0));
  EXPECT_TRUE(settings_fetch_due(true, true, 10.0, 12.5));
  EXPECT_FALSE(settings_fetch_due(true, true, 10.0, 11.0));
  EXPECT_FALSE(settings_fetch_due(true, false, std::nullopt, 100));
}

TEST(PageFrameSettings, TheCameraListIsAskedForAnEditedOrSelectedCamera) {
  CameraListAsk ask;
  ask.has_entries = true;
  ask.cameras = {{"0", false}, {"1", false}};
  EXPECT_FALSE(camera_list_due(ask));  // no camera edited or selected
  ask.selected_card = "camera.1";
  EXPECT_TRUE(camera_list_due(ask));   // nothing has arrived yet
  ask.answered = true;
  EXPECT_FALSE(camera_list_due(ask));  // arrived and not stale
  ask.stale = true;
  EXPECT_TRUE(camera_list_due(ask));
  ask.requested = true;
  EXPECT_FALSE(camera_list_due(ask));  // one is outstanding
  ask.requested = false;
  ask.selected_card = "camera.10";
  EXPECT_FALSE(camera_list_due(ask));
  ask.cameras[0].edited = true;
  EXPECT_TRUE(camera_list_due(ask));
  ask.has_entries = false;
  EXPECT_FALSE(camera_list_due(ask));
}

TEST(PageFrameSettings, ThePhoneLayoutReturnsToTheNavigationForARemovedSelection) {
  // A selected card that was removed, nothing unsaved: back to the navigation.
  EXPECT_EQ(phone_settings(true, true, false, false, false), (PhoneSettings{false, false}));
  // Locked by unsaved edits: the page stays open (and shows while its item exists).
  EXPECT_EQ(phone_settings(true, true, false, true, true), (PhoneSettings{true, true}));
  EXPECT_EQ(phone_settings(true, true, true, false, true), (PhoneSettings{true, true}));
  // Open without an item to show: the navigation.
  EXPECT_EQ(phone_settings(true, false, false, false, false), (PhoneSettings{true, false}));
  EXPECT_EQ(phone_settings(false, true, true, false, true), (PhoneSettings{false, false}));
}

}  // namespace
}  // namespace brivane::ui::page_frame
