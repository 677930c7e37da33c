// The shots tab's header rows, cameras pane, empty states and last-shot card.
#include <gtest/gtest.h>

#include "brivane/dashboard/shots/cameras_pane.hpp"
#include "brivane/dashboard/shots/pane_parts.hpp"
#include "brivane/dashboard/shots/header.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace theme = gui::theme;

// The id is built from the number alone, so shots of different devices need different numbers to
// stay distinct: number 2 gives "s2" for either device. A clip, if asked for, belongs to camera.0.
ui::ShotRow shot(std::string device, std::uint32_t number, bool clip = false) {
  ui::ShotRow r;
  r.key = std::move(device);
  r.shot_id = "s" + std::to_string(number);
  r.shot_number = number;
  r.launch = records::Launch{};
  if (clip) {
    records::ShotVideo v;
    v.camera = "camera.0";
    r.video.push_back(v);
  }
  return r;
}

// Draws single parts of the shots tab instead of the whole frame. Tests change the application's
// state directly and then draw the part again to see the effect.
struct ShotsTab : testing::DashFixture {
  ShotsTab() { d.set_bare(false); }
  // Saves one camera under the key "0", which the rest of the application addresses as "camera.0",
  // and brings its pane forward. Both the saved camera and the support flag are set, as the camera
  // controls are expected only after this call.
  void with_camera() {
    config::BrivaneConfig doc;
    doc.camera.emplace("0", config::CameraSection{});
    doc.body_tracking.mode = config::BodyTrackingMode::Historical;
    load(doc);
    app->cameras_supported = true;
    app->pane = ui::Pane::Cameras;
  }
  void header() {
    draw([this] { shots::render_main_header(*app); });
  }
  // A member rather than a local, because a click draws the header again after shot_header has
  // returned and its result must still have somewhere to go.
  gui::small::ShotHeaderClicks clicks;
  void shot_header(std::size_t row) {
    // The row is captured by value for the same reason: the drawing outlives this call.
    draw([this, row] {
      const auto i = app->focus.index(app->rows, app->filter());
      // The shot counts as the latest only if the focus is on the newest row and no shot is held.
      // Holding the newest shot itself therefore also clears the flag, and the row being drawn
      // plays no part in it.
      clicks = shots::render_shot_header(*app, row, i == ui::latest_index(app->rows, app->filter()) &&
                                                        !app->focus.selected);
    });
  }
};

TEST_F(ShotsTab, TheCardsTableSwitchAndTheLegendOfTheTable) {
  app->rows = {shot("mevo.0", 1), shot("mevo.0", 2)};
  // The caches are derived from the rows, so they are rebuilt after the rows are replaced and
  // before anything is drawn.
  ui::refresh_shot_caches(*app);
  header();
  EXPECT_TRUE(has("Cards") && has("Table"));
  EXPECT_FALSE(has(shots::kSimulatedLegend));
  app->focus.select(app->rows, app->filter(), 0);
  // Cleared by hand so that the flag found set below can only come from switching to the table.
  app->focus.scroll_pending = false;
  d.click("Table");
  header();
  EXPECT_FALSE(app->cards_view);
  EXPECT_TRUE(app->focus.scroll_pending);  // the table scrolls to the held shot
  ASSERT_TRUE(has(shots::kSimulatedLegend));
  d.hover(shots::kSimulatedLegend);
  d.frame();
  EXPECT_TRUE(tooltip_shows(shots::kLegendTip));
  d.click("Cards");
  header();
  EXPECT_TRUE(app->cards_view);
  EXPECT_FALSE(has(shots::kSimulatedLegend));
}

TEST_F(ShotsTab, TheCamerasCaseHasLiveAndTheReference) {
  // Choosing the pane is not enough for the camera controls; a camera must also be saved.
  app->pane = ui::Pane::Cameras;
  app->cameras_supported = true;
  header();  // no saved camera: the shots controls
  EXPECT_TRUE(has("Cards"));
  EXPECT_FALSE(has("Live") || has("Tour"));

  with_camera();
  header();
  ASSERT_TRUE(has("Live") && has("Tour") && has("Amateur"));
  EXPECT_FALSE(has("Cards"));
  d.click("Live");
  header();
  EXPECT_TRUE(app->cameras_live);
  EXPECT_TRUE(app->live_has_cameras);
  EXPECT_TRUE(d.drew_colour(theme::rgb(0xF35B63), item("Live").rect));  // its dot
  EXPECT_TRUE(d.drew_colour(theme::ACCENT_HOVER, item("Live").rect));  // on and hovered: light green
  d.click("Amateur");
  header();
  EXPECT_EQ(app->reference, ui::Reference::Amateur);
  // The choice is also written to the preferences, not just kept in memory.
  EXPECT_EQ(app->prefs_file.load(ui::prefs::kBodyReference), "amateur");
}

TEST_F(ShotsTab, TheShotHeaderNamesTheShotItsDeviceAndTheLatest) {
  app->rows = {shot("mevo.0", 1), shot("mevo.0", 2, true)};
  ui::refresh_shot_caches(*app);
  // Rows count from 0, so row 1 is shot #2, the one with a clip.
  shot_header(1);
  EXPECT_TRUE(has("Shot #2"));
  EXPECT_TRUE(has("LATEST"));
  EXPECT_TRUE(has("Replay"));
  EXPECT_FALSE(has("mevo.0"));  // one device: no name

  app->cards["r10.0"].row.name = "Garage R10";
  // A second device makes the header name the device, which it leaves out while all shots come
  // from one.
  app->rows.push_back(shot("r10.0", 3));
  app->rows_changed();
  ui::refresh_shot_caches(*app);
  // Holds the middle of three shots, so the focus is no longer on the newest and the way back is
  // offered.
  app->focus.select(app->rows, app->filter(), 1);
  shot_header(1);
  // No card gives mevo.0 a name, so its key stands in, while r10.0 shows the name from its card.
  EXPECT_TRUE(has("mevo.0"));
  EXPECT_FALSE(has("LATEST"));
  shot_header(2);
  EXPECT_TRUE(has("Garage R10"));
  EXPECT_FALSE(has("Replay"));  // no clips
  ASSERT_TRUE(has("Back to latest"));
  d.click("Back to latest");
  EXPECT_TRUE(clicks.back_to_latest);
}

TEST_F(ShotsTab, EmptyStatesAndCameraTilesOfTheFocusedShot) {
  with_camera();
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  ASSERT_TRUE(has("Waiting for the first shot"));
  EXPECT_TRUE(has(ui::shots::kCamerasMessage));
  // 36 % down the available height.
  EXPECT_GT(item("Waiting for the first shot").rect.Min.y, 0.36f * 700);

  app->rows = {shot("mevo.0", 1)};
  ui::refresh_shot_caches(*app);
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  EXPECT_TRUE(has("Shot #1") && has("LATEST"));
  EXPECT_TRUE(has("CONNECTING"));  // no card row yet: the state over the picture
  EXPECT_FALSE(has("camera.0: Waiting for the clip"));
  // Once the camera is connected, the newest shot's missing clip is described as still to come.
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Front");
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  EXPECT_TRUE(has("camera.0: Waiting for the clip"));
  // With a newer shot present, the held older one no longer waits: its clip is reported as absent.
  app->rows.push_back(shot("mevo.0", 2));
  app->rows_changed();
  app->focus.select(app->rows, app->filter(), 0);
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  EXPECT_TRUE(has("camera.0: No clip of this shot"));
  // The pane resets the focus itself, unlike the bare shot header, which only reports the click to
  // its caller.
  d.click("Back to latest");
  EXPECT_FALSE(app->focus.selected);
  EXPECT_TRUE(app->focus.scroll_pending);
}

// Without clips the tiles take the height below the header row, less the
// camera's 24-point heading; the replay's share of the height is not theirs.
TEST_F(ShotsTab, TilesOfAShotWithoutClipsFillTheHeightBelowTheHeader) {
  with_camera();
  // Makes the height the limit: a 16:9 picture across 1280 points would be 720 high, more than the
  // display has. The tile's width must follow from its height, which leaves room at both sides and
  // is why centring is checked.
  d.set_display_size({1280, 400});
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Front");
  app->rows = {shot("mevo.0", 1)};
  ui::refresh_shot_caches(*app);
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  ASSERT_TRUE(has("camera.0: Waiting for the clip"));
  const ImRect tile = item("camera.0: Waiting for the clip").rect;  // the picture's rectangle
  const ImGuiWindow* page = ImGui::FindWindowByName("page");
  ASSERT_NE(page, nullptr);
  EXPECT_NEAR(tile.Max.y, page->ContentRegionRect.Max.y, 1);
  EXPECT_NEAR(tile.GetHeight() / tile.GetWidth(), 0.5625f, 1e-3);
  EXPECT_NEAR(tile.GetCenter().x, page->ContentRegionRect.GetCenter().x, 1);
}

TEST_F(ShotsTab, LiveModeShowsTheCamerasAndTheShownLastShotCard) {
  with_camera();
  app->cameras_live = true;
  app->live_views["camera.0"].token = 5;
  auto card = ui::LastShot::make(shot("mevo.0", 12), 3);
  // The card's camera has only a name and no measured values, so the tiles below show a dash.
  card.cameras.push_back(ui::LastShot::Camera{.name = "camera.0"});
  app->last_cards.shown = card;
  app->rows = {shot("mevo.0", 12)};
  app->rows[0].shot_id = card.shot_id;
  draw([this] { shots::render_cameras_pane(*app, 1.0); });
  EXPECT_TRUE(has("Live"));
  EXPECT_TRUE(has("placeholder##camera.0"));
  ASSERT_TRUE(has("Last shot \u00B7 #12"));
  EXPECT_TRUE(has("Tempo: \u2014"));
  EXPECT_TRUE(has("Side bend: \u2014"));
  // Drawing the pane is what requests the live picture.
  EXPECT_EQ(http->count("GET", "/api/cameras/camera.0/live"), 1u);
  draw([this] { shots::render_cameras_pane(*app, 1.1); });
  EXPECT_EQ(http->count("GET", "/api/cameras/camera.0/live"), 1u);  // still in flight
  // The card sits below the tiles, the width of their row.
  EXPECT_GT(item("Last shot \u00B7 #12").rect.Min.y, item("placeholder##camera.0").rect.Max.y);
}

TEST_F(ShotsTab, CameraAspectComesFromTheResolutionAndTheRotation) {
  config::BrivaneConfig doc;
  config::CameraSection turned;
  // A quarter turn swaps the picture's sides. The aspect is height over width, so 1280x720 gives
  // 1280 / 720, about 1.78, while the unturned 640x480 gives 480 / 640 = 0.75.
  turned.rotation_deg = 90;
  doc.camera.emplace("0", config::CameraSection{});
  doc.camera.emplace("1", turned);
  load(doc);
  EXPECT_FLOAT_EQ(shots::camera_aspect(*app, "camera.0"), 0.5625f);  // no reading: 16:9
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Face", {{"resolution", "640x480"}});
  app->cards["camera.1"] = testing::card(records::ActorStatus::Connected, "Side", {{"resolution", "1280x720"}});
  EXPECT_FLOAT_EQ(shots::camera_aspect(*app, "camera.0"), 0.75f);
  EXPECT_FLOAT_EQ(shots::camera_aspect(*app, "camera.1"), 1280.0f / 720.0f);
  // A resolution that cannot be read falls back to 16:9, just as a missing one does.
  app->cards["camera.0"].row.telemetry["resolution"] = "junk";
  EXPECT_FLOAT_EQ(shots::camera_aspect(*app, "camera.0"), 0.5625f);
}

TEST(WordedTiles, TheWordShrinksFirstThenTheValue) {
  // Every character as wide as 0.6 of the size, as tall as the size.
  const shots::Measure measure = [](std::string_view text, float size) {
    return ImVec2(0.6f * size * static_cast<float>(text.size()), size);
  };
  // At size 8 the value takes 0.6 x 8 x 5 = 24 points and at size 9 the word takes 0.6 x 9 x 6 =
  // 32.4. With the gap of 4 that is 60.4, still more than the 44 available, so these sizes are
  // where shrinking stops.
  auto fit = shots::fit_word(measure, "145\u00B0", "Closed", 18, 60 - 16);
  EXPECT_FLOAT_EQ(fit.value_size, 8);
  EXPECT_FLOAT_EQ(fit.word_size, 9);
  // 21.6 for the value, 4 for the gap and 14.4 for the word make 40 of 100 points, so nothing
  // shrinks.
  fit = shots::fit_word(measure, "12", "Up", 18, 100);
  EXPECT_FLOAT_EQ(fit.value_size, 18);
  EXPECT_FLOAT_EQ(fit.word_size, 12);
  // Both on one baseline: the word's top is below the value's by the size difference.
  EXPECT_FLOAT_EQ(fit.word_offset.x, 0.6f * 18 * 2 + 4);
  // With the baseline at 0.8 of the size, the value's lies at 14.4 and the word's at 9.6, so the
  // word moves down by 4.8.
  EXPECT_FLOAT_EQ(fit.word_offset.y, 18 - 12 - 0.2f * 6);
  // Without a word the value keeps its size, even in a width of 1.
  fit = shots::fit_word(measure, "12", std::nullopt, 18, 1);
  EXPECT_FLOAT_EQ(fit.value_size, 18);
}

TEST(WordedTiles, ThreeTilesIn300PointsAre96Wide) {
  gui::ItemDriver d({800, 600});
  std::vector<ui::cameras::FrameValue> tiles(3);
  tiles[0].label = "Tempo";
  tiles[0].text = "3.0 : 1";
  tiles[1].label = "Backswing";
  tiles[1].text = "750 ms";
  tiles[2].label = "Hip sway";
  tiles[2].text = "4% torso";
  tiles[2].word = "Away";
  // Two gaps of 6 leave 288 of the 300 points, 96 for each tile.
  d.frame([&] { shots::worded_tiles(tiles, 300); });
  const auto* a = d.find("Tempo: 3.0 : 1");
  const auto* b = d.find("Backswing: 750 ms");
  // The word is part of the item's label only where a tile has one.
  const auto* c = d.find("Hip sway: 4% torso Away");
  ASSERT_TRUE(a && b && c);
  EXPECT_FLOAT_EQ(a->rect.GetWidth(), 96);
  EXPECT_FLOAT_EQ(a->rect.GetHeight(), 44);
  EXPECT_FLOAT_EQ(b->rect.Min.x - a->rect.Max.x, 6);
  EXPECT_FLOAT_EQ(c->rect.Max.x - a->rect.Min.x, 300);
  EXPECT_TRUE(d.drew_colour(theme::rgb(0x151D2A), a->rect));
}

}  // namespace
}  // namespace brivane::dashboard
