#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "golf_rig.hpp"
#include "harlen/golf/butterworth.hpp"
#include "harlen/golf/smoothing.hpp"

using namespace harlen::golf;

namespace {

PoseFrame frame_at(std::uint64_t ms, std::vector<Keypoint> k) {
  PoseFrame f;
  f.t_ns = ms * 1'000'000;
  f.keypoints = std::move(k);
  return f;
}

PoseTrack track_at(std::initializer_list<std::uint64_t> ms) {
  PoseTrack t;
  t.width = 1280;
  for (auto m : ms) t.frames.push_back(frame_at(m, golf_rig::standing(640, 480)));
  return t;
}

}  // namespace

TEST(GolfFilter, DesignErrorsComeFirst) {
  const std::vector<double> none;
  for (auto [order, cutoff, fs] : {std::tuple{0u, 5.0, 100.0}, {9u, 5.0, 100.0}, {2u, 0.0, 100.0}, {2u, 50.0, 100.0},
                                   {2u, 5.0, std::numeric_limits<double>::infinity()}}) {
    auto r = filtfilt(none, order, cutoff, fs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), harlen::Error::Kind::InvalidArgument);
  }
  EXPECT_EQ(filtfilt({1.0}, 9, 40, 100).error().message(),
            "invalid argument: Butterworth order 9 at 40 Hz needs order 1-8 and 0 < cutoff < 50 Hz");
  EXPECT_EQ(*filtfilt({3.5}, 2, 10, 100), std::vector<double>{3.5});
}

TEST(GolfFilter, MatchesAReferenceDesign) {
  // Values of a reference zero-phase second-order-sections filter with the
  // same padding, for sin(0.7 i) + 0.01 i^2 at 8 Hz of 100 Hz.
  std::vector<double> x;
  for (int i = 0; i < 30; ++i) x.push_back(std::sin(i * 0.7) + 0.01 * i * i);
  const std::array<std::array<double, 4>, 3> expected{{
      {0.003918841435, 0.204536710041, 2.035016248490, 9.395257553307},
      {-0.016271623279, 0.194884085005, 2.081425387080, 9.431068006335},
      {0.002765112688, 0.213024111596, 2.178098696096, 9.381026216590},
  }};
  for (std::uint32_t order = 1; order <= 3; ++order) {
    auto y = filtfilt(x, order, 8, 100);
    ASSERT_TRUE(y);
    const std::array<int, 4> at{0, 5, 15, 29};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR((*y)[at[j]], expected[order - 1][j], 1e-9) << order;
  }
  // A constant passes unchanged; noise at the Nyquist rate is gone.
  for (std::uint32_t order : {1u, 2u, 8u}) {
    auto fc = *filtfilt(std::vector<double>(50, 7.0), order, 8, 100);
    for (double v : fc) EXPECT_NEAR(v, 7.0, 1e-9);
    std::vector<double> noise;
    for (int i = 0; i < 200; ++i) noise.push_back(i % 2 ? 1.0 : -1.0);
    EXPECT_LT(std::abs((*filtfilt(noise, order, 8, 100))[100]), 0.05) << order;
  }
  EXPECT_EQ(filtfilt({1.0, 2.0}, 2, 8, 100)->size(), 2u);
}

TEST(GolfSmoothing, TimesAndSampleRate) {
  PoseTrack back = track_at({0, 10, 5});
  auto r = smooth(back, Handed::right, {}, false, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid argument: pose track frame times go backwards");

  // Frames 0, 10, 20, 40, 50 ms: fs 100 Hz, so a cutoff of 60 Hz is used as
  // 40 Hz, which a 9th order design reports.
  Smoothing s;
  s.order = 9;
  s.cutoff_hz = 60;
  auto e = smooth(track_at({0, 10, 20, 40, 50}), Handed::right, s, false, 0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "invalid argument: Butterworth order 9 at 40 Hz needs order 1-8 and 0 < cutoff < 50 Hz");
  // Equal times count for nothing: 0, 0, 10, 20 gives 100 Hz as well.
  s.cutoff_hz = std::numeric_limits<double>::infinity();
  EXPECT_EQ(smooth(track_at({0, 0, 10, 20}), Handed::right, s, false, 0).error().message(),
            "invalid argument: Butterworth order 9 at 40 Hz needs order 1-8 and 0 < cutoff < 50 Hz");
  // No present keypoint anywhere: nothing to filter, so no error.
  PoseTrack empty = track_at({0, 10, 20});
  for (auto& f : empty.frames) f.keypoints.clear();
  auto ok = smooth(empty, Handed::right, s, false, 0);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->bodies[1].points[0]);
  // Filtering off: order is never looked at.
  s.cutoff_hz = 0;
  EXPECT_TRUE(smooth(track_at({0, 10, 20}), Handed::right, s, false, 0));
  // One frame: no interval, no filtering.
  s.cutoff_hz = 8;
  EXPECT_TRUE(smooth(track_at({0}), Handed::right, s, false, 0));
}

TEST(GolfSmoothing, GapsAreBridgedOnlyWhenShort) {
  auto make = [](std::uint64_t second_ms) {
    PoseTrack t;
    std::vector<std::uint64_t> times{100, 140, 180, second_ms};
    for (auto m : times) t.frames.push_back(frame_at(m, golf_rig::standing(640, 480)));
    t.frames[0].keypoints[kp::left_wrist] = {100, 100, 0.8f};
    t.frames[3].keypoints[kp::left_wrist] = {160, 220, 0.6f};
    t.frames[1].keypoints[kp::left_wrist].score = 0.0f;
    t.frames[2].keypoints[kp::left_wrist].score = 0.0f;
    return t;
  };
  Smoothing off;
  off.cutoff_hz = 0;
  auto f = smooth(make(220), Handed::right, off, false, 0);
  ASSERT_TRUE(f);
  const Body& b1 = f->bodies[1];
  ASSERT_TRUE(b1.points[kp::left_wrist]);
  EXPECT_NEAR(b1.points[kp::left_wrist]->x, 120, 1e-9);
  EXPECT_NEAR(b1.points[kp::left_wrist]->y, 140, 1e-9);
  EXPECT_NEAR(f->bodies[2].points[kp::left_wrist]->x, 140, 1e-9);
  EXPECT_FLOAT_EQ(b1.scores[kp::left_wrist], 0.3f);
  // A 160 ms gap stays open.
  auto g = smooth(make(260), Handed::right, off, false, 0);
  EXPECT_FALSE(g->bodies[1].points[kp::left_wrist]);
  EXPECT_EQ(g->bodies[1].scores[kp::left_wrist], 0.0f);
  // Filtered, the two sides are separate runs of one sample: unchanged.
  auto h = smooth(make(260), Handed::right, Smoothing{}, false, 0);
  EXPECT_NEAR(h->bodies[0].points[kp::left_wrist]->x, 100, 1e-9);
  EXPECT_NEAR(h->bodies[3].points[kp::left_wrist]->x, 160, 1e-9);
}

TEST(GolfSmoothing, SplitAtImpactKeepsTheStepSharp) {
  // The wrist jumps after 300 ms; frames up to and including 300 ms stay one
  // run, so with the split the filter never smears the jump.
  PoseTrack t;
  for (std::uint64_t m = 0; m <= 600; m += 10) {
    auto k = golf_rig::standing(640, 480);
    k[kp::left_wrist].x = m <= 300 ? 100.0f : 300.0f;
    t.frames.push_back(frame_at(m, k));
  }
  auto split = smooth(t, Handed::right, {}, true, 300'000'000);
  auto whole = smooth(t, Handed::right, {}, false, 0);
  ASSERT_TRUE(split && whole);
  EXPECT_NEAR(split->bodies[30].points[kp::left_wrist]->x, 100, 1e-6);
  EXPECT_NEAR(split->bodies[31].points[kp::left_wrist]->x, 300, 1e-6);
  EXPECT_GT(whole->bodies[30].points[kp::left_wrist]->x, 110);
}

TEST(GolfSmoothing, SmoothedTrackCopy) {
  PoseTrack t = track_at({0, 10, 20});
  t.model = "rtmpose-s";
  t.rotation = harlen::pose::image::Rotation::Deg90;
  t.frames[1].keypoints.clear();                       // nobody: kept empty unless bridged
  t.frames[0].bbox = harlen::pose::geometry::BBox{1, 2, 3, 4};
  t.frames[0].keypoints[kp::nose].score = 0.1f;        // below the minimum: input x, y with score 0
  t.frames[0].keypoints[kp::nose].x = 77;
  Smoothing s;
  s.cutoff_hz = 0;
  s.max_gap_ns = 1;  // no bridging
  auto out = smooth_track(t, s, false, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->model, "rtmpose-s");
  EXPECT_EQ(out->rotation, harlen::pose::image::Rotation::Deg90);
  ASSERT_EQ(out->frames.size(), 3u);
  EXPECT_TRUE(out->frames[1].keypoints.empty());
  EXPECT_FALSE(out->frames[1].score);
  EXPECT_EQ(out->frames[1].t_ns, 10'000'000u);
  EXPECT_EQ(out->frames[0].bbox, t.frames[0].bbox);
  EXPECT_EQ(out->frames[0].keypoints[kp::nose], (Keypoint{77, 250, 0}));
  EXPECT_FLOAT_EQ(*out->frames[0].score, 0.9f * 25 / 26);
}
