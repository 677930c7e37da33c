#include "brivane/dashboard/shots/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "brivane/gui/theme.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/chart/state.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;
using skelder::units::Distance;

// A session of one open set with traced flights, drawn as the whole page.
struct ShotsPage : testing::DashFixture {
  ShotsPage() {
    d.set_bare(false);
    testing::open_set(*app, 4);
    for (int i = 0; i < 4; ++i) add_shot(140 + 10 * i, -6 + 4 * i);
  }

  void add_shot(double carry_m, double lateral_m) {
    ui::ShotRow& r = testing::add_traced_shot(*app, carry_m, lateral_m);
    r.launch->launch_speed = skelder::units::Velocity::MilesPerHour(120 + carry_m / 10);
    r.derived->carry_offline = Distance::Meters(lateral_m);
  }

  // One frame of the page as the frame loop runs it: the caches, the focus,
  // then the page in a window of the driver's size.
  void show() {
    draw([this] {
      ui::refresh_shot_caches(*app);
      app->focus.observe(app->rows, app->filter(), d.time());
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      shots_page(*app);
      ImGui::End();
    });
  }
  // Row `i` gets a complete clip of "camera.0".
  void give_clip(std::size_t i) {
    records::ShotVideo clip;
    clip.camera = "camera.0";
    clip.complete = true;
    app->rows[i].video.push_back(clip);
    app->rows_changed();
  }
  std::optional<std::size_t> charted_focus() const {
    if (!app->charts.flight_shown) return std::nullopt;
    return app->charts.flight_shown->members.focus;
  }
};

TEST_F(ShotsPage, PickingAShotInTheListMovesTheCardsAndTheCharts) {
  show();
  show();
  // The latest shot is focused everywhere: its list card, its header, both charts.
  EXPECT_TRUE(item("#4").selected);
  EXPECT_TRUE(has("Shot #4"));
  EXPECT_EQ(charted_focus(), 3u);
  ASSERT_TRUE(app->charts.dispersion_shown);
  EXPECT_EQ(app->charts.dispersion_shown->members.focus, 3u);
  EXPECT_TRUE(has("flight chart"));
  EXPECT_TRUE(has("dispersion chart"));

  ASSERT_TRUE(d.click("#2"));
  show();
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), 1u);
  EXPECT_TRUE(item("#2").selected);
  EXPECT_TRUE(has("Shot #2"));
  EXPECT_TRUE(has("Back to latest"));
  EXPECT_EQ(charted_focus(), 1u);
  // The focused shot is amber in the dispersion chart.
  EXPECT_TRUE(d.drew_colour(theme::WARN, item("dispersion chart").rect));

  ASSERT_TRUE(d.click("Back to latest"));
  show();
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), 3u);
  EXPECT_EQ(charted_focus(), 3u);
}

TEST_F(ShotsPage, TheTableViewShowsEveryShownShotBesideTheDispersionChart) {
  app->cards_view = false;
  show();
  show();
  // A wide screen: the table leaves the flight chart out and keeps the side panel.
  EXPECT_FALSE(has("flight chart"));
  EXPECT_TRUE(has("dispersion chart"));
  EXPECT_GT(item("dispersion chart").rect.Min.x, 1280 - 420);
  EXPECT_FALSE(has("Shot #4"));
  // One focused row per click, the list follows.
  app->focus.select(app->rows, app->filter(), 0);
  show();
  EXPECT_TRUE(item("#1").selected);
}

// The table's replay icon opens that shot's replay, with a click and with a
// tap alike: the press that opens the player does not also close it.
TEST_F(ShotsPage, TheTablesReplayIconOpensThatShotsReplay) {
  give_clip(1);
  app->cards_view = false;
  show();  // the page is drawn in every frame the driver runs from here
  for (const bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "tap" : "click");
    // A touch screen is known before the tap on the icon (the browser build
    // tells it at start): the rows have their touch height by then.
    if (touch) d.tap(ImVec2(1279, 799));
    d.frames(2);
    ASSERT_TRUE(has("Replay"));
    const ImVec2 icon = item("Replay").centre();
    if (touch) {
      d.tap(icon);
    } else {
      d.click("Replay");
    }
    d.frames(2);
    ASSERT_TRUE(app->replay);
    EXPECT_EQ(app->replay->shot_id, app->rows[1].shot_id);
    EXPECT_TRUE(has("Replay · Shot #2"));
    d.press_key(gui::keys::kEscape);
    d.frames(2);
    ASSERT_FALSE(app->replay);
  }
}

// A tap acts on the row that was under the finger when the touch began: a
// shot that lands while the finger is down moves the rows under it (the
// table keeps its newest row in view), and the lift opens the replay of the
// row first touched on its icon, or picks the row first touched.
TEST_F(ShotsPage, ATapActsOnTheRowUnderTheFingerWhenTheTouchBegan) {
  for (int i = 0; i < 30; ++i) add_shot(150, 2);
  for (std::size_t i = 0; i < app->rows.size(); ++i) give_clip(i);
  app->cards_view = false;
  show();
  d.tap(ImVec2(1279, 799));  // a touch screen
  d.frames(3);
  // The table's text of that shot number, and its centre.
  const auto number_at = [this](std::uint32_t number) -> std::optional<ImVec2> {
    for (const auto& t : d.texts())
      if (t.text == std::to_string(number) && t.window.find("shot_table") != std::string::npos &&
          t.clip.Contains(t.box))
        return t.box.GetCenter();
    return std::nullopt;
  };
  for (const bool on_icon : {true, false}) {
    SCOPED_TRACE(on_icon ? "on the replay icon" : "on the row");
    app->focus.follow();
    d.frames(4);
    const std::size_t target = app->rows.size() - 3;
    const std::uint32_t number = app->rows[target].shot_number;
    const std::optional<ImVec2> seen = number_at(number);
    ASSERT_TRUE(seen);
    ImVec2 at = *seen;
    if (on_icon) {
      const gui::RecordedItem* icon = nullptr;
      for (const auto& i : d.items())
        if (i.label.starts_with("Replay##replay") &&
            (icon == nullptr || std::abs(i.centre().y - at.y) < std::abs(icon->centre().y - at.y)))
          icon = &i;
      ASSERT_NE(icon, nullptr);
      at = icon->centre();
    }
    d.touch_down(at);
    d.frame();
    add_shot(150, 2);
    give_clip(app->rows.size() - 1);
    d.frames(2);
    if (!on_icon) {
      // The rows moved up under the finger.
      const std::optional<ImVec2> now = number_at(number);
      ASSERT_TRUE(now);
      EXPECT_LT(now->y, seen->y - 20);
    }
    d.touch_up();
    d.frames(2);
    if (on_icon) {
      ASSERT_TRUE(app->replay);
      EXPECT_EQ(app->replay->shot_id, app->rows[target].shot_id);
      d.press_key(gui::keys::kEscape);
      d.frames(2);
      ASSERT_FALSE(app->replay);
    } else {
      EXPECT_FALSE(app->replay);
      EXPECT_EQ(app->focus.index(app->rows, app->filter()), target);
    }
  }
}

// With touch input the table's rows are touch targets: at least 40 of the
// window's pixels from one row to the next.
TEST_F(ShotsPage, TableRowsAreTouchTargetsOnceATouchIsSeen) {
  give_clip(1);
  give_clip(2);
  app->cards_view = false;
  const auto pitch = [this] {
    std::vector<float> tops;
    for (const auto& i : d.items())
      if (i.label.starts_with("Replay##")) tops.push_back(i.rect.Min.y);
    return tops.size() == 2 ? tops[1] - tops[0] : 0.0f;
  };
  show();
  d.frames(2);
  EXPECT_GT(pitch(), 0);
  EXPECT_LT(pitch(), gui::kTouchTargetPx);
  d.tap(ImVec2(1279, 799));
  d.frames(2);
  EXPECT_GE(pitch(), gui::kTouchTargetPx / d.platform().zoom_factor);
}

TEST_F(ShotsPage, AnEmptyHistoryShowsTheEmptyStatesAndNoDialog) {
  app->rows.clear();
  app->rows_changed();
  app->confirm_clear = true;
  show();
  show();
  EXPECT_FALSE(app->confirm_clear);
  EXPECT_FALSE(app->charts.flight_shown);
}

// The cards view's clip cards take their cameras from the hub's own cards
// in card order: the status rows' cameras before any settings arrive, none
// once the saved settings turn clips on the cards off.
TEST_F(ShotsPage, ClipCardsFollowTheCameraCardsEvenBeforeTheSettings) {
  records::ShotVideo clip;
  clip.camera = "camera.0";
  app->rows[3].video.push_back(clip);
  app->rows_changed();
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Swing cam");
  show();
  EXPECT_TRUE(app->card_clips.contains("camera.0"));

  config::BrivaneConfig doc;
  doc.camera.emplace("0", config::CameraSection{});
  doc.replay.shot_cards = false;
  load(doc);
  show();
  EXPECT_TRUE(app->card_clips.empty());
}

TEST_F(ShotsPage, AReplayOpensAsADialogAndEscapeClosesIt) {
  give_clip(3);
  show();
  ui::shots::open_replay(*app, 3);
  ASSERT_TRUE(app->replay);
  show();
  show();
  EXPECT_TRUE(has("Replay · Shot #4"));
  EXPECT_TRUE(has("Close"));
  d.press_key(gui::keys::kEscape);
  show();
  EXPECT_FALSE(app->replay);
  show();
  EXPECT_FALSE(has("Close"));
}

}  // namespace
}  // namespace brivane::dashboard
