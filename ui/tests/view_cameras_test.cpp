// The cameras pane and header rows' decisions: tile sizes, the last-shot
// cards and their requests, re-tracking, the empty states and the switches.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::ui::testing {
namespace {

namespace sh = shots;

// Every row has the device key "mevo.0" and a launch record that is present but empty. The golfer
// is left unset, so a test that views a golfer must fill it in itself.
ShotRow shot(std::string id, std::vector<records::ShotVideo> clips = {}) {
  ShotRow r;
  r.key = "mevo.0";
  r.shot_id = std::move(id);
  r.launch = records::Launch{};
  r.video = std::move(clips);
  return r;
}
// The pose flag follows the swing flag, so a clip is either analysed in full or not at all. The
// rotation is the one the clip was analysed at, which retracking compares with the settings.
records::ShotVideo clip(std::string camera, bool swing, std::uint16_t rotation = 0) {
  records::ShotVideo v;
  v.camera = std::move(camera);
  v.swing = swing;
  v.pose = swing;
  v.rotation = rotation;
  return v;
}

struct CamerasPane : AppFixture {
  // Each call loads a whole new document and so replaces the settings of the call before. It holds
  // one camera section, "0", which belongs to clips named "camera.0"; a clip of any other camera
  // has no settings.
  void settings(config::BodyTrackingMode mode, std::uint16_t rotation = 0) {
    config::BrivaneConfig doc;
    doc.body_tracking.mode = mode;
    config::CameraSection cam;
    cam.rotation_deg = rotation;
    doc.camera.emplace("0", cam);
    doc.golfers.push_back(config::GolferRecord{{"brivane.a"}, "Ann", {}, {}, {}, 170.0});
    app->form.load_from(doc);
  }
  // Counts the requests equal to the full text, query string included. The tests turn to
  // http->count where they leave the query out.
  std::size_t sent(const std::string& what) const {
    const auto all = http->sent();
    return static_cast<std::size_t>(std::ranges::count(all, what));
  }
};

// The column width is the smaller of two limits: the row's width shared between the cameras, less
// a 12 gap between neighbours, and the width at which the tallest tile still fits the height.
TEST(CameraTiles, TheWidthIsSetByTheRowOrByTheHeight) {
  // Three cameras, the 4:3 one sets m = 0.75.
  EXPECT_FLOAT_EQ(column_width(3, 1200, 2000, 0.75f), (1200 - 24) / 3.0f);
  // The height wins here: (300 - 24) / 0.75 = 368, against (1200 - 24) / 3 = 392 from the row.
  EXPECT_FLOAT_EQ(column_width(3, 1200, 300, 0.75f), (300 - 24) / 0.75f);
  // Never flatter than 16:9, never below 1, and the room kept below counts.
  EXPECT_FLOAT_EQ(column_width(1, 1000, 300, 0.3f), (300 - 24) / 0.5625f);
  // Both limits are negative here, the row giving (10 - 12) / 2 = -1, so the floor of 1 applies.
  EXPECT_FLOAT_EQ(column_width(2, 10, 10 - 100, 1), 1);
  // The reserved room is 34 + 68 + 154 = 256, which leaves 500 - 256 - 24 = 220. The row alone
  // would allow (2000 - 12) / 2 = 994.
  EXPECT_FLOAT_EQ(column_width(2, 2000, 500 - sh::live_reserved(true, true, true, 8), 1),
                  500 - (26 + 8) - (16 + 52) - (8 + 146) - 24);
  EXPECT_FLOAT_EQ(sh::live_reserved(false, true, false, 8), 0);  // historical: no readouts
  // Three columns of 100 and the two gaps of 12 between them.
  EXPECT_FLOAT_EQ(sh::row_width(3, 100), 324);
}

// Walks one card through its life: pending with the report asked for, then the grades, then shown.
// Each call to update_last_shot_cards moves it one stage at most, so the replies are put in by
// hand between calls.
TEST_F(CamerasPane, CardsFollowTheLatestShotAndArePromotedWhenReady) {
  settings(config::BodyTrackingMode::Historical);
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  app->rows = {shot("s1", {clip("camera.0", true)})};
  app->rows[0].golfer = "brivane.a";
  sh::update_last_shot_cards(*app);
  ASSERT_TRUE(app->last_cards.pending);
  EXPECT_FALSE(app->last_cards.shown);
  // Replies are matched to a card by this number, so it is kept for the two replies below.
  const auto gen = app->last_cards.pending->generation;
  EXPECT_EQ(sent("GET /api/shots/s1/video/camera.0.swing.json"), 1u);
  // A second pass while the report is still awaited must not send the request again.
  sh::update_last_shot_cards(*app);
  EXPECT_EQ(sent("GET /api/shots/s1/video/camera.0.swing.json"), 1u);

  records::SwingReportFile report;
  // The tempo makes the report usable; without one the card would never become ready.
  report.tempo = records::SwingTempo{};
  ASSERT_TRUE(app->last_cards.find_mut(gen)->reply(net::ClipSwing{"camera.0", gen, report}));
  sh::update_last_shot_cards(*app);
  // Grades are asked for only once the report is in.
  EXPECT_EQ(sent("GET /api/shots/s1/grades/camera.0"), 1u);
  app->last_cards.find_mut(gen)->reply(net::ClipGrades{"camera.0", gen, records::BodyGrades{}});
  sh::update_last_shot_cards(*app);
  ASSERT_TRUE(app->last_cards.shown);
  EXPECT_EQ(app->last_cards.shown->shot_id, "s1");
  EXPECT_FALSE(app->last_cards.pending);

  // A newer shot without swing reports stays pending; the old card stays shown.
  app->rows.push_back(shot("s2", {clip("camera.0", false)}));
  app->rows.back().golfer = "brivane.a";
  // Two passes show that the new card is not promoted on a later one either.
  for (int i = 0; i < 2; ++i) sh::update_last_shot_cards(*app);
  ASSERT_TRUE(app->last_cards.pending);
  EXPECT_EQ(app->last_cards.pending->shot_id, "s2");
  EXPECT_NE(app->last_cards.pending->generation, gen);
  EXPECT_EQ(app->last_cards.shown->shot_id, "s1");

  // Body tracking off: both go.
  settings(config::BodyTrackingMode::Off);
  sh::update_last_shot_cards(*app);
  EXPECT_FALSE(app->last_cards.shown || app->last_cards.pending);
}

// The values every view works to: the live tuning's while it holds one,
// else the saved settings' in effect, the defaults (off) before any are
// loaded.
TEST_F(CamerasPane, TheTrackingValuesInEffect) {
  using config::BodyTrackingMode;
  // No document has been loaded yet, so the section equals a default-built one.
  EXPECT_EQ(frame::tracking_in_effect(*app), config::BodyTrackingSection{});
  EXPECT_EQ(live_mode(*app), BodyTrackingMode::Off);
  config::BodyTrackingSection tuned;
  tuned.mode = BodyTrackingMode::Live;
  tuned.min_score = 0.6;
  app->tuning.wanted = tuned;
  EXPECT_EQ(frame::tracking_in_effect(*app), tuned);
  settings(BodyTrackingMode::Historical);
  // The saved mode is Historical by now, yet the tuning still held decides.
  EXPECT_EQ(live_mode(*app), BodyTrackingMode::Live);
  app->tuning.wanted.reset();
  EXPECT_EQ(live_mode(*app), BodyTrackingMode::Historical);
  // A saved value out of range counts as its default.
  config::BrivaneConfig doc = *app->form.saved();
  // A min_score of 4 is stored in the form as it is; only the value in effect falls back to 0.3.
  doc.body_tracking.min_score = 4;
  app->form.load_from(doc);
  EXPECT_EQ(frame::tracking_in_effect(*app).min_score, 0.3);
}

// The reply takes the whole path here: the HTTP answer is parsed in a frame step and lands in the
// card of the same generation. The card stays pending because its grades have not come.
TEST_F(CamerasPane, TheFrameLoopHandsSwingRepliesToTheCardThatAsked) {
  settings(config::BodyTrackingMode::Historical);
  app->rows = {shot("s1", {clip("camera.0", true)})};
  sh::update_last_shot_cards(*app);
  ASSERT_TRUE(app->last_cards.pending);
  http->answer("GET /api/shots/s1/video/camera.0.swing.json", 200,
               R"({"version":3,"events":{},"tempo":{"backswing_ns":900000000,"downswing_ns":300000000,"ratio":3}})");
  step(1.0);
  ASSERT_TRUE(app->last_cards.pending);
  ASSERT_EQ(app->last_cards.pending->cameras.size(), 1u);
  ASSERT_TRUE(app->last_cards.pending->cameras[0].report);
  EXPECT_DOUBLE_EQ(app->last_cards.pending->cameras[0].report->tempo->ratio, 3);
}

// The settings ask for 90 degrees while both clips were analysed at 0, so both are out of date,
// but only camera.0 has a section to compare with.
TEST_F(CamerasPane, AClipAnalysedAtAnOldRotationIsRetrackedOnce) {
  settings(config::BodyTrackingMode::Historical, 90);
  app->rows = {shot("s1", {clip("camera.0", true, 0), clip("camera.9", true, 0)}), shot("s2")};
  // The replay view is built from row 0 before the retracking, so that the cleared swing flag can
  // be checked in the row and in the view.
  sh::keep_shot_replay(*app, 0);
  ASSERT_TRUE(app->shot_replay);
  EXPECT_TRUE(app->shot_replay->cameras[0].video.swing);
  const auto version = app->shots_version;
  sh::retrack_clips(*app, 0);
  EXPECT_EQ(sent("POST /api/shots/s1/video/camera.0/analyze?force=1"), 1u);
  EXPECT_EQ(http->count("POST /api/shots/s1/video/camera.9/analyze"), 0u);  // not in the settings
  // The row's flags changed, so the version goes up once to make caches built on the old rows
  // stale.
  EXPECT_EQ(app->shots_version, version + 1);
  EXPECT_FALSE(app->rows[0].video[0].swing);
  EXPECT_FALSE(app->shot_replay->cameras[0].video.swing);
  // Analysed again at the old rotation: never asked a second time.
  app->rows[0].video[0] = clip("camera.0", true, 0);
  sh::retrack_clips(*app, 0);
  EXPECT_EQ(http->count("POST /api/shots/s1/video/camera.0/analyze"), 1u);
  // The analysis flags of the row come back into the same view.
  const auto* before = &app->shot_replay->cameras;
  // The row says analysed again while the view still holds the cleared flag; this call brings the
  // two together.
  sh::keep_shot_replay(*app, 0);
  EXPECT_EQ(&app->shot_replay->cameras, before);
  EXPECT_TRUE(app->shot_replay->cameras[0].video.swing);
  sh::keep_shot_replay(*app, 1);  // no clips: the view goes
  EXPECT_FALSE(app->shot_replay);
}

// While the viewed golfer is the one up, the text waits for a first shot and passes the caller's
// message on as its second line. For another golfer it gives the name and drops the message.
TEST_F(CamerasPane, EmptyStatesNameTheViewedGolfer) {
  config::BrivaneConfig doc;
  doc.golfers.push_back(config::GolferRecord{{"brivane.a"}, "Ann", {}, {}, {}, {}});
  doc.golfers.push_back(config::GolferRecord{{"brivane.b"}, "Bo", {}, {}, {}, {}});
  app->form.load_from(doc);
  app->turn_golfer = "brivane.a";
  refresh_shot_caches(*app);
  EXPECT_EQ(sh::empty_state_text(*app, sh::kTableMessage),
            (sh::EmptyText{"Waiting for the first shot", std::string(sh::kTableMessage)}));
  app->follow_turns = false;
  set_view(*app, std::string("brivane.b"));
  EXPECT_EQ(sh::empty_state_text(*app, sh::kCardsMessage), (sh::EmptyText{"Bo has no shots yet.", std::nullopt}));
}

// A scroll is due only when the table opens on a shot that is not the latest one, since a table
// that follows is already in place.
TEST_F(CamerasPane, HeaderSwitches) {
  // "Table" while following: no scroll; while holding an older shot: a scroll.
  sh::pick_cards_view(*app, false);
  EXPECT_FALSE(app->focus.scroll_pending);
  sh::pick_cards_view(*app, true);
  app->rows = {shot("s1"), shot("s2")};
  refresh_shot_caches(*app);
  sh::pick_cards_view(*app, false);
  EXPECT_FALSE(app->focus.scroll_pending);
  EXPECT_FALSE(app->cards_view);
  sh::pick_cards_view(*app, true);
  // Row 0 is the older of the two shots, so selecting it stops the following.
  app->focus.select(app->rows, app->filter(), 0);
  // Cleared by hand, so that a true value below can come only from pick_cards_view.
  app->focus.scroll_pending = false;
  sh::pick_cards_view(*app, false);
  EXPECT_TRUE(app->focus.scroll_pending);

  sh::toggle_live(*app);
  EXPECT_TRUE(app->cameras_live);
  EXPECT_FALSE(app->live_has_cameras);
  sh::toggle_live(*app);
  EXPECT_FALSE(app->cameras_live);

  // The process id in the name keeps test runs at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("brivane-view-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // From here on the picks are written to the temporary directory. The checks below are EXPECTs,
  // which do not leave the test, so the directory is removed even when one fails.
  app->prefs_file = prefs::PrefsFile(dir / "ui.json");
  sh::pick_reference(*app, Reference::Amateur);
  EXPECT_EQ(app->reference, Reference::Amateur);
  EXPECT_EQ(app->prefs_file.load(prefs::kBodyReference), "amateur");
  sh::pick_reference(*app, Reference::Tour);
  EXPECT_EQ(app->prefs_file.load(prefs::kBodyReference), "tour");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brivane::ui::testing
