/*
 * Drives a ReplayView through its frames by hand, with no hub and no window. Each `prepare` is one
 * drawn frame at a chosen clock time: it moves playback, gathers the requests the view sends and
 * returns the timeline that the user's actions work on. Tests answer those requests through
 * `reply`, and a later `prepare` shows the effect. The order of calls matters: an index comes
 * before playback, frame bytes before pictures, and a clock reading before any movement.
 */
#include "brivane/ui/replay/view.hpp"

#include <gtest/gtest.h>

#include "replay_support.hpp"

namespace brivane::ui {
namespace {

using replay::Fetch;
using testing::sidecar;
using testing::sidecar_reply;
namespace fetch = replay::fetch;
namespace action = replay::action;

constexpr std::uint64_t kS = 1'000'000'000;

ShotRow shot(std::vector<std::string> cameras) {
  ShotRow row;
  row.shot_id = "s1";
  row.shot_number = 12;
  for (auto& c : cameras) {
    records::ShotVideo v;
    v.camera = std::move(c);
    row.video.push_back(std::move(v));
  }
  return row;
}

// The callbacks in `ctx` point back at the fixture: requests land in `sent`, pictures in
// `textures`. A test may replace `view`, but with generation 5 and shot "s1", which the send hook
// expects.
struct ReplayViewTest : ::testing::Test {
  std::vector<Fetch> sent;
  testing::Textures textures;
  replay::Context ctx;
  ReplayView view;

  ReplayViewTest() {
    ctx.send = [this](std::uint64_t generation, std::string_view shot, std::span<const Fetch> f) {
      EXPECT_EQ(generation, 5u);
      EXPECT_EQ(shot, "s1");
      sent.insert(sent.end(), f.begin(), f.end());
    };
    ctx.texture = textures.maker();
    // The last argument is the lead in seconds: playback starts 2 s before the impact.
    view = ReplayView::make(5, shot({"camera.0", "camera.1"}), {}, false, 2);
  }
  // Clears the results of the frame before, so `sent` and `repaint_in` tell what this call alone
  // did. A test that needs a request later copies it before the next `prepare`.
  replay::Timeline prepare(double now, bool fetch = true, bool analysis = false) {
    sent.clear();
    ctx.now_s = now;
    ctx.repaint_in.reset();
    return view.prepare(ctx, fetch, analysis);
  }
  // 100 frames 50 ms apart from `start_s`, impact 3 s in.
  void index(const std::string& camera, std::uint64_t start_s) {
    // A clip from 10 s has its impact at 13 s and its last frame at 14.95 s. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(view.reply(sidecar_reply(5, camera, sidecar(100, start_s * kS, 3 * kS))));
  }
};

TEST_F(ReplayViewTest, MadeFromTheShotWithNamesFromTheStatusRows) {
  Cards status;
  status["camera.0"].row.name = "Side";
  status["camera.1"].row.name = "";
  ShotRow row = shot({"camera.0", "camera.1"});
  row.handedness = Handedness::Left;
  row.video[1].rotation = 90;
  auto v = ReplayView::make(9, row, status, true, 2);
  ASSERT_EQ(v.cameras.size(), 2u);
  EXPECT_EQ(v.cameras[0].name, "Side");
  EXPECT_EQ(v.cameras[1].name, "camera.1");
  EXPECT_EQ(v.cameras[1].rotation, 90);
  EXPECT_EQ(v.textures.capacity(), 8u);
  EXPECT_TRUE(v.left_handed);
  EXPECT_EQ(v.shot_number, 12u);
  EXPECT_EQ(ReplayView::make(9, row, status, false, 2).textures.capacity(), 32u);

  // Saved rotations win over the clip entries'; cameras no longer saved
  // fall back to theirs.
  v.set_rotations([](std::string_view id) -> std::optional<std::uint16_t> {
    if (id == "camera.0") return 270;
    return std::nullopt;
  });
  EXPECT_EQ(v.cameras[0].rotation, 270);
  EXPECT_EQ(v.cameras[1].rotation, 90);
}

TEST_F(ReplayViewTest, WithoutIndexesOnlyTheIndexesAreAskedAndNothingPlays) {
  auto tl = prepare(1.0);
  EXPECT_EQ(sent, (std::vector<Fetch>{fetch::Sidecar{"camera.0"}, fetch::Sidecar{"camera.1"}}));
  EXPECT_FALSE(tl.span);
  EXPECT_TRUE(tl.markers.empty());
  // With no index there is no span to play in, so the press is dropped instead of creating a
  // playback.
  view.act(action::Toggle{}, tl);
  EXPECT_FALSE(view.playback);
  prepare(1.1);
  EXPECT_TRUE(sent.empty());  // each index once
  EXPECT_FALSE(ctx.repaint_in);
  EXPECT_EQ(view.aspect(), 0.5625f);
}

TEST_F(ReplayViewTest, TheFirstIndexStartsPlaybackAndLaterOnesOnlyWidenTheSpan) {
  prepare(1.0);
  index("camera.0", 10);
  ASSERT_TRUE(view.playback);
  const auto& p = *view.playback;
  EXPECT_EQ(p.at_ns, 11 * kS);  // 2 s before the impact at 13 s
  EXPECT_EQ(p.start_ns, 11 * kS);
  EXPECT_TRUE(p.playing && p.looping);
  // Speeds are indexes, not factors: 0 is full speed, 1 half and 2 a quarter.
  EXPECT_EQ(p.speed, 0u);
  index("camera.1", 9);
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  auto tl = prepare(1.1);
  // camera.1 starts first at 9 s, and camera.0 ends last at 10 + 99 x 0.05 = 14.95 s.
  EXPECT_EQ(tl.span, std::pair(9 * kS, 10 * kS + 99 * kS / 20));
  EXPECT_EQ(tl.impact, 13 * kS);  // the first camera's
  ASSERT_EQ(tl.tracks.size(), 2u);

  // Another generation or an unknown camera changes nothing.
  EXPECT_FALSE(view.reply(sidecar_reply(6, "camera.0", sidecar(10, 0, 0))));
  EXPECT_FALSE(view.reply(sidecar_reply(5, "camera.9", sidecar(10, 0, 0))));
  EXPECT_EQ(view.cameras[0].clip.track->start_ns, 10 * kS);

  // A lead longer than the time before impact starts at the span's start.
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 10);
  index("camera.0", 10);
  // 13 - 10 = 3 s lies before the clip, so it is raised to 10 s.
  EXPECT_EQ(view.playback->at_ns, 10 * kS);
}

TEST_F(ReplayViewTest, PlaybackWaitsForTheFirstFramesThenMovesWithTheClock) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.5);
  index("camera.0", 10);
  prepare(1.0);
  EXPECT_TRUE(std::holds_alternative<replay::Waiting>(view.start_wait));
  // 11 s is frame 20. With 100 ms before it and 400 ms after, the window holds frames 18 to 28,
  // and 300 ms ahead is frame 26.
  ASSERT_EQ(sent.size(), 1u);  // the window of the frame shown; 300 ms ahead lies in it
  const auto w = std::get<fetch::Frames>(sent[0]);
  prepare(2.0);
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  // While it waits, the view asks to be drawn again at once, or the time limit on the wait could
  // pass unnoticed.
  EXPECT_EQ(ctx.repaint_in, 0.0);
  // The bytes need not be a picture: the wait ends once the window is held, decodable or not. `to`
  // is one past the last byte.
  view.reply(testing::frames_reply(5, "camera.0", w.first, w.last, std::string(w.to - w.from, 'x')));
  prepare(2.1);  // loaded: the wait ends, still no move
  EXPECT_TRUE(view.started());
  // This frame only takes a clock reading; counting the time waited would skip the opening frames.
  // The next one moves by 2.35 - 2.1 = 0.25 s.
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  prepare(2.35);
  EXPECT_EQ(view.playback->at_ns, 11 * kS + 250'000'000);

  // Frames that never come hold playback 1.5 s at most.
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.0);
  index("camera.0", 10);
  // The wait counts from here, the first frame drawn with an index, not from the request at 0.0,
  // so it runs until 2.5.
  prepare(1.0);
  prepare(2.49);
  EXPECT_FALSE(view.started());
  prepare(2.5);
  EXPECT_TRUE(view.started());
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  prepare(2.6);
  EXPECT_EQ(view.playback->at_ns, 11 * kS + 100'000'000);
}

TEST_F(ReplayViewTest, TheUsersActions) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.0);
  index("camera.0", 10);
  auto tl = prepare(1.0);  // waiting for frames
  view.act(action::Toggle{}, tl);
  // Playback counts as playing while it waits, so Toggle pauses it, and the wait ends with the
  // press.
  EXPECT_FALSE(view.playback->playing);  // the first press pauses
  EXPECT_TRUE(view.started());
  view.act(action::Toggle{}, tl);
  EXPECT_TRUE(view.playback->playing);

  view.act(action::Step{true}, tl);
  EXPECT_FALSE(view.playback->playing);
  EXPECT_EQ(view.playback->at_ns, 11 * kS + 50'000'000);
  view.act(action::Step{false}, tl);
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  view.act(action::Speed{2}, tl);
  EXPECT_EQ(view.playback->speed, 2u);

  // Not looping: playback stops at the end; Toggle there starts over.
  const std::uint64_t end = tl.span->second;
  view.act(action::Loop{false}, tl);
  view.act(action::Seek{end + kS}, tl);
  EXPECT_EQ(view.playback->at_ns, end);
  view.act(action::Seek{end - 10'000'000}, tl);
  view.act(action::Toggle{}, tl);
  prepare(1.1);
  prepare(1.3);  // 0.2 s at a quarter speed: 50 ms, past the end
  EXPECT_EQ(view.playback->at_ns, end);
  EXPECT_FALSE(view.playback->playing);
  view.act(action::Toggle{}, tl);
  // Starting over means the start point at 11 s, not the span's start at 10 s.
  EXPECT_EQ(view.playback->at_ns, 11 * kS);
  EXPECT_TRUE(view.playback->playing);
  view.act(std::nullopt, tl);
  EXPECT_TRUE(view.playback->playing);
}

TEST_F(ReplayViewTest, AViewThatDoesNotFetchStandsStillAndResumesAFrameLater) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.0);
  index("camera.0", 10);
  auto tl = prepare(1.0);
  // The view is already playing, and Toggle alone would pause it. Seek pauses, so the Toggle that
  // follows sets it going.
  view.act(action::Seek{11 * kS}, tl);
  view.act(action::Toggle{}, tl);
  prepare(1.1);
  ASSERT_TRUE(view.playback->playing);
  const auto at = view.playback->at_ns;
  prepare(2.0, false);
  prepare(3.0, false);
  EXPECT_TRUE(sent.empty());
  // Dropping the last clock reading keeps the time spent standing still out of playback; kept at
  // 1.1, it would make the frame at 4.0 jump 2.9 s.
  EXPECT_FALSE(view.last_time);
  EXPECT_FALSE(ctx.repaint_in);
  EXPECT_EQ(view.playback->at_ns, at);
  prepare(4.0);  // records the clock only
  EXPECT_EQ(view.playback->at_ns, at);
  prepare(4.5);
  EXPECT_EQ(view.playback->at_ns, at + 500'000'000);
}

TEST_F(ReplayViewTest, AnalysisRequestsFollowTheHubsResults) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  // Only a view with this set asks for swing reports, and so for grades.
  view.swing_wanted = true;
  prepare(0.0, true, true);
  EXPECT_EQ(sent, (std::vector<Fetch>{fetch::Sidecar{"camera.0"}, fetch::Analyze{"camera.0"}}));
  prepare(0.1, true, true);
  EXPECT_TRUE(sent.empty());
  view.reply(net::ClipAnalyzed{"camera.0", 5, false});  // not done: the hub says so later
  prepare(0.2, true, true);
  EXPECT_TRUE(sent.empty());
  // These stand for the hub's events; until they or a done analysis arrive, the results are not
  // fetched.
  view.pose_ready("camera.0");
  view.swing_ready("camera.0");
  prepare(0.3, true, true);
  EXPECT_EQ(sent, (std::vector<Fetch>{fetch::Pose{"camera.0"}, fetch::Swing{"camera.0"}}));
  prepare(0.4, true, true);
  EXPECT_TRUE(sent.empty());  // grades wait for the report
  view.reply(net::ClipSwing{"camera.0", 5, records::SwingReportFile{}});
  prepare(0.5, true, true);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Grades{"camera.0"}});
  // Grades belong to a key, so a new one has them asked for again even though the first request is
  // unanswered. Setting the same key once more changes nothing.
  view.set_grades_key("amateur");
  prepare(0.6, true, true);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Grades{"camera.0"}});
  view.set_grades_key("amateur");
  prepare(0.7, true, true);
  EXPECT_TRUE(sent.empty());
  // A failed fetch is not repeated.
  view.reply(net::ClipGrades{"camera.0", 5, std::unexpected("500")});
  prepare(0.8, true, true);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(view.cameras[0].swing.grades);

  // Tracked again: everything goes and the view waits for the hub's events.
  view.forget_analysis("camera.0");
  EXPECT_FALSE(view.cameras[0].swing.report);
  prepare(0.9, true, true);
  EXPECT_TRUE(sent.empty());
  // Forgetting alone sends nothing, even with analysis on; ask_again is what permits the next
  // Analyze.
  view.ask_again();
  prepare(1.0, true, true);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Analyze{"camera.0"}});
  // A done analysis marks the clip ready at once.
  view.reply(net::ClipAnalyzed{"camera.0", 5, true});
  prepare(1.1, true, true);
  EXPECT_EQ(sent, (std::vector<Fetch>{fetch::Pose{"camera.0"}, fetch::Swing{"camera.0"}}));
  // The replay window wants no swing reports; analysis off asks nothing.
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  // The new view has `swing_wanted` at its default, so the ready swing is not fetched below. The
  // ready pose also makes an Analyze needless.
  view.swing_ready("camera.0");
  view.pose_ready("camera.0");
  prepare(0.0, true, false);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Sidecar{"camera.0"}});
  prepare(0.1, true, true);
  EXPECT_EQ(sent, std::vector<Fetch>{fetch::Pose{"camera.0"}});
}

TEST_F(ReplayViewTest, MarkersAverageTheSwingEventsOfTheCamerasThatFoundASwing) {
  index("camera.0", 10);
  index("camera.1", 11);
  records::SwingReportFile a, b;
  // Event times are nanoseconds from their own clip's start: 10 s + 100 and 11 s + 301 average to
  // 10.5 s + 200.5, rounded up to 201. Top is found by one camera, so its time stands alone.
  a.events.address = records::SwingEvent{100};
  a.events.top = records::SwingEvent{1000};
  a.events.impact = records::SwingEvent{2000};
  a.events.impact_source = records::SwingImpactSource::Refined;
  b.events.address = records::SwingEvent{301};
  view.reply(net::ClipSwing{"camera.0", 5, a});
  view.reply(net::ClipSwing{"camera.1", 5, b});
  auto tl = prepare(1.0, true, true);
  using M = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(tl.markers, (M{{"Address", 10 * kS + kS / 2 + 201}, {"Top", 10 * kS + 1000}}));
  // Reports already held yield markers only while analysis is on, whether or not the view fetches.
  EXPECT_TRUE(prepare(1.1, true, false).markers.empty());
  b.events.impact_source = records::SwingImpactSource::Given;  // no swing found
  view.reply(net::ClipSwing{"camera.1", 5, b});
  EXPECT_EQ(prepare(1.2, false, true).markers, (M{{"Address", 10 * kS + 100}, {"Top", 10 * kS + 1000}}));
}

TEST_F(ReplayViewTest, FramesAreDecodedFromCachedBytesAndErrorsShown) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.0);
  auto s = sidecar(100, 10 * kS, 3 * kS, 50'000'000, 4000, 32, 16);
  view.reply(sidecar_reply(5, "camera.0", s));
  // 0.5625 is also the least height per width, so 0.5 is raised to it; turned by 90 degrees the
  // picture gives 32/16 = 2.
  EXPECT_EQ(view.aspect(), 0.5625f);  // 16/32 is flatter
  view.cameras[0].rotation = 90;
  EXPECT_EQ(view.aspect(), 2.0f);
  EXPECT_FALSE(view.frame_texture(ctx, 0));  // no bytes yet
  prepare(1.0);
  const auto w = std::get<fetch::Frames>(sent.at(0));
  view.reply(testing::frames_reply(5, "camera.0", w.first, w.last,
                                   testing::window_bytes(s, w.first, w.last, testing::jpeg(32, 16, 90))));
  auto t = view.frame_texture(ctx, 0);
  ASSERT_TRUE(t);
  ASSERT_EQ(textures.made.size(), 1u);
  // Camera 0, frame 20: 1 s into the clip at 50 ms a frame.
  EXPECT_EQ(textures.made[0].name, "replay:0:20");
  EXPECT_EQ(view.frame_texture(ctx, 0), t);
  EXPECT_EQ(textures.made.size(), 1u);  // decoded once
  EXPECT_FALSE(view.frame_texture(ctx, 1));

  // A frame whose window failed twice keeps the last picture and shows why.
  view.act(action::Seek{14 * kS}, prepare(1.1));
  EXPECT_FALSE(view.camera_error(0));
  prepare(1.2);
  const auto late = std::get<fetch::Frames>(sent.at(0));
  view.reply(testing::frames_reply(5, "camera.0", late.first, late.last, std::unexpected("timed out")));
  prepare(1.3);
  view.reply(testing::frames_reply(5, "camera.0", late.first, late.last, std::unexpected("502 Bad Gateway")));
  EXPECT_EQ(view.camera_error(0), "502 Bad Gateway");
  EXPECT_EQ(view.frame_texture(ctx, 0), t);

  // An index error is shown ahead of the window's error.
  view.reply(sidecar_reply(5, "camera.0", std::unexpected("404 Not Found")));
  EXPECT_EQ(view.camera_error(0), "404 Not Found");
}

// Frames are decoded no larger than the picture is shown; a smaller size
// keeps the pictures, a larger one decodes them again at that size.
TEST_F(ReplayViewTest, FramesAreDecodedAtTheSizeShown) {
  view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
  prepare(0.0);
  auto s = sidecar(100, 10 * kS, 3 * kS, 50'000'000, 4000, 64, 32);
  view.reply(sidecar_reply(5, "camera.0", s));
  prepare(1.0);
  const auto w = std::get<fetch::Frames>(sent.at(0));
  view.reply(testing::frames_reply(5, "camera.0", w.first, w.last,
                                   testing::window_bytes(s, w.first, w.last, testing::jpeg(64, 32, 90))));
  struct Case {
    std::optional<frames::Size> shown;
    std::size_t made;                        // pictures made so far
    std::uint32_t width = 0, height = 0;     // the last one's size
  };
  // The rows run in order on one view, so `made` adds up and each row depends on those before it:
  // 30 x 15 makes nothing new only because 40 x 20 is already held.
  const Case cases[] = {
      {frames::Size{16, 8}, 1, 16, 8},    // a quarter
      {frames::Size{16, 8}, 1, 16, 8},    // the same: cached
      {frames::Size{10, 5}, 1, 16, 8},    // smaller: the quarter stays
      {frames::Size{40, 20}, 2, 40, 20},  // larger: five eighths
      {frames::Size{30, 15}, 2, 40, 20},
      {std::nullopt, 3, 64, 32},          // no size: the full picture
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(view.frame_texture(ctx, 0, c.shown));
    ASSERT_EQ(textures.made.size(), c.made) << (c.shown ? c.shown->width : 0);
    EXPECT_EQ(textures.made.back().name, "replay:0:20");
    EXPECT_EQ(textures.made.back().width, c.width);
    EXPECT_EQ(textures.made.back().height, c.height);
  }
}

// The pictures kept are bounded by their bytes as well as by their count:
// 32 pictures of 1280 x 720 would be 118 MB.
TEST_F(ReplayViewTest, KeptPicturesAreBoundedByTheirBytes) {
  // At 4 bytes a pixel a 1280 x 720 picture takes 3,686,400 bytes, and the budget divided by that,
  // rounded down, is the number kept. 32 pictures of 64 x 32 take 262,144 bytes, so there the
  // count of 32 is the limit.
  const struct {
    std::uint32_t width, height;
    std::size_t kept;
  } cases[] = {{1280, 720, kReplayTextureBudget / (1280 * 720 * 4)}, {64, 32, 32}};
  for (const auto& c : cases) {
    view = ReplayView::make(5, shot({"camera.0"}), {}, false, 2);
    prepare(0.0);
    auto s = sidecar(100, 10 * kS, 3 * kS, 50'000'000, 60'000, c.width, c.height);
    view.reply(sidecar_reply(5, "camera.0", s));
    prepare(1.0);
    const auto w = std::get<fetch::Frames>(sent.at(0));
    view.reply(testing::frames_reply(5, "camera.0", w.first, w.last,
                                     testing::window_bytes(s, w.first, w.last, testing::jpeg(c.width, c.height, 90))));
    // The capacity has to be read after a picture is made; a new view starts at 32 whatever the
    // clip's size.
    ASSERT_TRUE(view.frame_texture(ctx, 0)) << c.width;
    EXPECT_EQ(view.textures.capacity(), c.kept) << c.width;
  }
}

TEST(ReplayTitle, NamesTheShot) { EXPECT_EQ(replay_title(12), "Replay \u00b7 Shot #12"); }

}  // namespace
}  // namespace brivane::ui
