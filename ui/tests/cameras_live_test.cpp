/*
 * Tests the live camera view from the reply of a frame request to the texts and tiles on screen.
 * LiveView takes replies with a time passed in by the test, keeps the newest frame, and decodes it
 * only when its texture is asked for, here into a recording texture store. Tuning carries changed
 * body tracking values through wanted, sent and accepted until the saved settings hold them. The
 * fixture tests at the end drive the same parts through whole app steps, where settings must be
 * loaded before a change can be built on them.
 */
#include "brivane/ui/cameras/live.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"
#include "harlen/jpeg.hpp"

namespace brivane::ui::testing {
namespace {

using config::BodyTrackingSection;

// Records each create, update and release so that tests can count them. Ids follow the number of
// textures made, 101 and then 102, so a replacement can be told from the texture it replaces.
class FakeTextures : public TextureStore {
 public:
  std::vector<std::string> made;
  std::vector<std::pair<replay::Texture, std::uint32_t>> updates;  // (texture, width)
  std::vector<replay::Texture> released;

  std::optional<replay::Texture> create(std::string_view name, const frames::RgbFrame&) override {
    made.emplace_back(name);
    return 100 + made.size();
  }
  bool refuse_updates = false;
  // A refused update is still recorded; the false result is what tells the view that its texture
  // is gone.
  bool update(replay::Texture t, const frames::RgbFrame& rgb) override {
    updates.emplace_back(t, rgb.width);
    return !refuse_updates;
  }
  void release(replay::Texture t) override { released.push_back(t); }
  void release_clips(const std::set<replay::Texture>&) override {}
};

std::string jpeg(std::uint32_t w, std::uint32_t h) {
  // Starting the product with std::size_t keeps the multiplication out of 32 bits.
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 90);
  auto bytes = harlen::jpeg::encode_rgb(rgb.data(), w, h, 80);
  return std::string(bytes->begin(), bytes->end());
}

// Without `ms` the frame has no pose at all, which differs from a pose whose time is NaN. The
// default bytes are no real JPEG, which is enough for tests that don't ask for a texture.
net::LiveReply frame(std::uint64_t seq, std::optional<float> ms = std::nullopt, std::string state = "running",
                     std::string bytes = "jpeg") {
  net::LiveFrame f;
  f.jpeg = std::move(bytes);
  f.seq = seq;
  if (ms) {
    f.pose.emplace();
    f.pose->ms = *ms;
  }
  f.pose_state.state = std::move(state);
  return f;
}

TEST(LiveView, RepliesKeepTheNewestFrameOnceAndTimeTheArrivals) {
  LiveView v;
  v.in_flight = true;
  v.reply(frame(0, 40.0f), 1.0);  // a new view asks after 0: frame 0 is old news
  EXPECT_FALSE(v.in_flight);
  EXPECT_FALSE(v.pending);
  EXPECT_TRUE(v.arrivals.empty());

  v.reply(frame(7, 40.0f), 1.0);
  v.reply(frame(7, 90.0f, "failed"), 1.05);  // a repeat: only the state is taken
  EXPECT_EQ(v.last_seq, 7u);
  EXPECT_EQ(v.pose_state.state, "failed");
  EXPECT_FLOAT_EQ(*v.ms, 40.0f);
  EXPECT_EQ(v.arrivals.size(), 1u);
  EXPECT_FALSE(v.fps(1.05));  // one arrival: no rate

  v.reply(frame(8, 50.0f), 1.1);
  // The pose time is a running mean, 0.2 x 50 + 0.8 x 40 = 42. The 90 ms of the repeated frame 7
  // must not enter it.
  EXPECT_FLOAT_EQ(*v.ms, 0.2f * 50 + 0.8f * 40);
  // Two arrivals 0.1 s apart make one interval, so 10 frames per second.
  EXPECT_NEAR(*v.fps(1.1), 10.0, 1e-9);
  v.reply(frame(9), 1.2);  // no pose: no pose time
  EXPECT_FALSE(v.ms);
  v.reply(frame(10, std::nanf("")), 1.2);  // nor a pose whose time is unknown
  EXPECT_FALSE(v.ms);
  // After a frame without a time the mean starts anew: 30 as it is, not blended with the earlier
  // 42.
  v.reply(frame(11, 30.0f), 1.2);
  EXPECT_FLOAT_EQ(*v.ms, 30.0f);

  v.in_flight = true;
  v.reply(net::LiveFailed{"refused"}, 1.3);
  EXPECT_FALSE(v.in_flight);
  // A failure puts the next try one second later, 1.3 + 1. The sequence number stays, so frames
  // already seen are still known as old.
  EXPECT_DOUBLE_EQ(v.retry_at, 2.3);
  EXPECT_EQ(v.last_seq, 11u);
  // A reply without a frame also trims the arrivals: at 3.15 the window begins at 1.15, which
  // drops 1.0 and 1.1.
  v.reply(net::LiveNoFrame{net::PoseState{"loading", std::nullopt}}, 3.15);
  EXPECT_EQ(v.pose_state.state, "loading");
  // The window keeps 2 s: only 1.2 is left, and it is too old for a rate at 3.25.
  EXPECT_EQ(v.arrivals, (std::deque<double>{1.2, 1.2, 1.2}));
  EXPECT_FALSE(v.fps(3.25));
}

TEST(LiveView, FramesAreDecodedOnceIntoOneTextureOverwrittenInPlace) {
  auto store = std::make_shared<FakeTextures>();
  LiveView v;
  EXPECT_FALSE(v.texture(store, "camera.0"));
  records::LivePose p;
  v.reply(frame(1, 30.0f, "running", jpeg(64, 48)), 1.0);
  auto pic = v.texture(store, "camera.0");
  ASSERT_TRUE(pic);
  EXPECT_EQ(store->made, std::vector<std::string>{"live:camera.0"});
  EXPECT_EQ(pic->width, 64u);
  // The aspect is height over width: 48 / 64 = 0.75.
  EXPECT_FLOAT_EQ(*v.aspect(), 0.75f);
  EXPECT_TRUE(v.pose);
  v.texture(store, "camera.0");
  EXPECT_TRUE(store->updates.empty());  // decoded at most once

  v.reply(frame(2, std::nullopt, "running", jpeg(32, 32)), 1.1);
  v.texture(store, "camera.0");
  ASSERT_EQ(store->updates.size(), 1u);
  EXPECT_EQ(store->updates[0], std::pair(pic->id, 32u));
  EXPECT_FLOAT_EQ(*v.aspect(), 1.0f);
  EXPECT_FALSE(v.pose);  // the new frame came without one

  // This frame carries a pose, but its picture can't be decoded. The pose is dropped with it, so
  // the older picture isn't paired with a pose from another frame.
  v.reply(frame(3, 20.0f, "running", "not a jpeg"), 1.2);
  EXPECT_EQ(v.texture(store, "camera.0")->width, 32u);  // the last picture stays
  EXPECT_FALSE(v.pose);
  EXPECT_EQ(store->made.size(), 1u);

  store->refuse_updates = true;  // the texture is gone: a new one is made
  v.reply(frame(4, 20.0f, "running", jpeg(16, 16)), 1.3);
  auto again = v.texture(store, "camera.0");
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, pic->id);
  // The refused texture is given back once its replacement is made, so it doesn't leak.
  EXPECT_EQ(store->released, std::vector<replay::Texture>{pic->id});

  v.release();
  EXPECT_EQ(store->released, (std::vector<replay::Texture>{pic->id, again->id}));
  EXPECT_FALSE(v.aspect());
}

TEST(LiveSizes, ResolutionTextsAndColumnWidths) {
  struct Case {
    const char* text;
    std::optional<float> aspect;
  };
  for (const Case& c : {Case{"1280x720", 0.5625f}, Case{" 1280 x 720 ", 0.5625f}, Case{"640x480", 0.75f},
                        Case{"x720", std::nullopt}, Case{"1280x0", std::nullopt}, Case{"1280", std::nullopt},
                        Case{"axb", std::nullopt}, Case{"", std::nullopt}}) {
    // Exact comparison works here because 0.5625 and 0.75 have exact float values. A missing or
    // zero side gives no aspect, which also keeps zero out of the division.
    EXPECT_EQ(resolution_aspect(c.text), c.aspect) << c.text;
  }
  // Width decides: two gaps of 12 leave 576 for three columns, 192 each. In the next case height
  // decides, since 276 / 0.5625 is about 491 and less than 600.
  EXPECT_FLOAT_EQ(column_width(3, 600, 300, 0.5625f), 192);
  EXPECT_FLOAT_EQ(column_width(1, 600, 300, 0.5625f), (300 - 24) / 0.5625f);
  EXPECT_FLOAT_EQ(column_width(0, 600, 3000, 0.5625f), 600);  // no camera counts as one
  // The gap alone is wider than the room, so the result is held at 1 instead of going negative.
  EXPECT_FLOAT_EQ(column_width(2, 10, 10, 0.5625f), 1);
}

TEST(LiveTexts, PoseStatesReadoutAndPostureTiles) {
  using S = net::PoseState;
  EXPECT_EQ(pose_status_text(S{"missing", {}}), "Body tracking models not downloaded");
  EXPECT_EQ(pose_status_text(S{"loading", {}}), "Loading body tracking models");
  EXPECT_EQ(pose_status_text(S{"downloading", {}}), "Downloading body tracking models");
  EXPECT_EQ(pose_status_text(S{"failed", {}}), "Body tracking failed");
  EXPECT_EQ(pose_status_text(S{"failed", "no GPU"}), "Body tracking failed: no GPU");
  EXPECT_EQ(pose_status_text(S{"running", "x"}), std::nullopt);

  BodyTrackingSection d;
  EXPECT_EQ(readout(d, std::vector<CameraReading>{{"Left", 14.94, 38.4f}}),
            "RTMPose-m · min score 0.30 · smoothing 1.0 · detect every 10 · 14.9 fps · 38 ms");
  // With more than one camera the names appear. An unknown time or rate is left out, so Right
  // shows its name alone.
  EXPECT_EQ(readout(d, std::vector<CameraReading>{{"Left", 15.0, std::nanf("")}, {"Right", {}, {}}}),
            "RTMPose-m · min score 0.30 · smoothing 1.0 · detect every 10 · Left 15.0 fps · Right");
  BodyTrackingSection t;
  t.model = config::PoseModel::RtmposeS;
  t.smoothing = 0;
  t.show_skeleton = false;
  t.min_score = 0.455;
  t.detect_every = 3;
  EXPECT_EQ(readout(t, {}), "RTMPose-s · min score 0.46 · smoothing off · detect every 3 · skeleton off");

  using P = config::CameraPosition;
  records::LivePosture posture;
  posture.spine_angle = 12.6f;
  posture.lead_arm_angle = 171.2f;
  // Rounds to zero and must show as 0° without a minus sign.
  posture.trail_knee_flex = -0.3f;
  using Tiles = std::vector<std::pair<std::string, std::string>>;
  // The same spine_angle reads as side bend from the front and as forward bend from the target
  // line; the camera position picks the labels. An unmeasured angle keeps its tile with a dash.
  EXPECT_EQ(posture_tiles(P::GolferFront, posture),
            (Tiles{{"Side bend", "13°"}, {"Shoulder tilt", "—"}, {"Lead elbow", "171°"}}));
  EXPECT_EQ(posture_tiles(P::TargetLine, posture),
            (Tiles{{"Forward bend", "13°"}, {"Lead knee flex", "—"}, {"Trail knee flex", "0°"}, {"Trail elbow", "—"}}));
  EXPECT_EQ(posture_tiles(P::TargetLine, std::nullopt)[0], (std::pair<std::string, std::string>{"Forward bend", "—"}));
  EXPECT_TRUE(posture_tiles(P::Overhead, posture).empty());
  EXPECT_TRUE(posture_tiles(P::GolferBack, posture).empty());
}

// due both answers and records: when it returns values they count as in flight, and it returns
// nothing more until reply is called. settle drops the wanted values only once the saved ones
// match them.
TEST(LiveTuning, ChosenInFlightAcceptedAndSettled) {
  BodyTrackingSection saved;
  Tuning t;
  t.wanted = saved;
  EXPECT_FALSE(t.due(saved));  // the saved values already: nothing to send
  t.wanted->min_score = 0.5;
  auto sent = t.due(saved);
  ASSERT_TRUE(sent);
  EXPECT_DOUBLE_EQ(sent->min_score, 0.5);
  t.wanted->min_score = 0.6;  // changed while in flight: waits for the answer
  EXPECT_FALSE(t.due(saved));
  t.settle(saved);
  EXPECT_TRUE(t.wanted);
  t.reply(net::Done{});
  EXPECT_DOUBLE_EQ(t.acked->min_score, 0.5);
  t.settle(saved);  // the accepted values differ from the wanted: kept
  sent = t.due(saved);
  ASSERT_TRUE(sent);
  EXPECT_DOUBLE_EQ(sent->min_score, 0.6);
  t.reply(net::Done{});
  EXPECT_FALSE(t.due(saved));  // accepted already
  t.settle(saved);             // the saved settings do not carry it yet
  EXPECT_TRUE(t.wanted);
  BodyTrackingSection now = saved;
  now.min_score = 0.6;
  now.golfer_height = 180;  // not a tuned field
  t.settle(now);
  EXPECT_FALSE(t.wanted || t.acked);

  t.wanted = now;
  t.wanted->show_skeleton = false;
  ASSERT_TRUE(t.due(now));
  t.reply(std::unexpected(std::string("400 bad")));
  EXPECT_FALSE(t.wanted || t.sent || t.acked);  // refused: the saved values show again
}

TEST_F(AppFixture, TuningIsPostedAsTheBodyTrackingScopeOneAtATime) {
  config::BrivaneConfig doc;
  doc.camera["0"].name = "Left";
  http->answer("GET /api/settings", 200, json(doc));
  step(1.0);
  app->tuning.wanted = app->form.saved_body_tracking();
  app->tuning.wanted->smoothing = 2.5;
  step(1.1);
  // A further step with the same wanted values must not post again.
  step(1.2);
  ASSERT_EQ(http->count("POST /api/settings"), 1u);
  const auto& post = http->requests.back();
  EXPECT_EQ(post.url.substr(post.url.find('?')), "?scope=body_tracking");
  auto posted = config::BrivaneConfig::from_json(post.body, config::JsonReading::Untracked);
  ASSERT_TRUE(posted);
  EXPECT_DOUBLE_EQ(posted->body_tracking.smoothing, 2.5);
  EXPECT_EQ(posted->camera.at("0").name, "Left");  // the saved document carries it
}

TEST_F(AppFixture, EnteringTheCamerasPaneChoosesLiveOnlyWithoutAFocusedShot) {
  config::BrivaneConfig doc;
  // The subscript alone inserts a camera with default settings.
  doc.camera["0"];
  start_with_cameras(doc);
  app->pane = Pane::Cameras;
  step(1.2);
  EXPECT_TRUE(app->cameras_live);
  app->cameras_live = false;  // the user turned live off with no shot yet
  step(1.3);
  EXPECT_FALSE(app->cameras_live);  // staying in the pane keeps the choice

  // Live or clips is chosen on entering the pane, so the app has to step once on another page
  // before coming back.
  app->page = Page::Log;
  app->rows.push_back(ShotRow{});
  app->rows.back().shot_id = "s1";
  app->rows.back().launch.emplace();
  app->rows_changed();
  step(1.4);
  app->focus.selected.emplace();  // a shot chosen once (gone now)
  app->page = Page::Shots;
  step(1.5);
  EXPECT_FALSE(app->focus.selected);  // back from another page: the latest shot again
  EXPECT_FALSE(app->cameras_live);    // a shot is in focus: its clips
}

}  // namespace
}  // namespace brivane::ui::testing
