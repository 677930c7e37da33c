// The swing segmenter on synthetic motion: one report per millisecond unless
// a case says otherwise, with the default settings (400 cpi, 15 in/s full
// power: start speed 402 counts/s, stop 198, swing 798; a full stroke of 600
// counts, full cock 402, shortest backswing 78, shortest push 102).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "rolvast/segmenter.hpp"

namespace {

using namespace rolvast;
using config::DetectorConfig;

constexpr std::uint64_t kMs = 1000;

struct SegmenterRig {
  explicit SegmenterRig(DetectorConfig d = {}, double full_power = 15) : seg(d, full_power) {}

  Segmenter seg;
  std::uint64_t t = 1'000'000;  // past the first 20 ms, so progress reports are not held back
  std::vector<Output> outs;

  void drain(std::optional<Output> first) {
    if (first) outs.push_back(std::move(*first));
    while (auto o = seg.next_output()) outs.push_back(std::move(*o));
  }
  // `n` reports of (dx, dy), `step` apart.
  void move(int dx, int dy, int n = 1, std::uint64_t step = kMs) {
    for (int i = 0; i < n; ++i) {
      t += step;
      drain(seg.push(Sample{t, dx, dy}, t));
    }
  }
  // Clock ticks without motion.
  void wait(std::uint64_t us, std::uint64_t step = kMs) {
    for (std::uint64_t waited = 0; waited < us; waited += step) {
      t += step;
      drain(seg.poll(t));
    }
  }
  // A 300-count straight backswing, stopped and reported: the state is coiled.
  void coil() {
    move(0, 3, 100);
    wait(100 * kMs);
  }

  template <class T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const auto& o : outs) {
      if (const T* v = std::get_if<T>(&o)) found.push_back(*v);
    }
    return found;
  }
  std::vector<CancelReason> cancels() const {
    std::vector<CancelReason> r;
    for (const auto& c : all<segment::Canceled>()) r.push_back(c.reason);
    return r;
  }
  std::optional<segment::Swing> swing() const {
    const auto s = all<segment::Swing>();
    if (s.size() != 1) return std::nullopt;
    return s.front();
  }
};

// Whether a single report after a resting one starts a backswing.
bool starts_backswing(int dx, int dy, DetectorConfig d = {}, double full_power = 15) {
  SegmenterRig rig(d, full_power);
  rig.move(0, 0);
  rig.move(dx, dy);
  return !rig.seg.is_idle();
}

TEST(SegmenterPull, StartSpeedConeAndDirection) {
  // 8000 counts/s of full power and a 250 ms window: the start speed of 500
  // counts/s is exactly 125 counts in one window.
  DetectorConfig exact;
  exact.cpi = 400;
  exact.thresholds.speed_window_ms = 250;
  exact.thresholds.v_start = 0.0625;
  EXPECT_FALSE(starts_backswing(0, 125, exact, 20)) << "exactly the start speed";
  EXPECT_TRUE(starts_backswing(0, 126, exact, 20));

  // The default cone is 75 degrees from straight back.
  EXPECT_FALSE(starts_backswing(100, 17, {}, 15)) << "80 degrees";
  EXPECT_TRUE(starts_backswing(100, 36, {}, 15)) << "70 degrees";
  EXPECT_TRUE(starts_backswing(-100, 36, {}, 15)) << "70 degrees the other way";

  // No pull without positive y, however fast.
  EXPECT_FALSE(starts_backswing(500, 0));
  EXPECT_FALSE(starts_backswing(0, -500));
  EXPECT_FALSE(starts_backswing(0, 0));
}

TEST(SegmenterPull, SpeedCountsOnlyContinuedMotion) {
  // The first report after a silence longer than the gap moves the ball but
  // adds to no speed.
  SegmenterRig rig;
  rig.move(0, 100);
  rig.move(0, 100, 1, 60 * kMs);
  EXPECT_TRUE(rig.seg.is_idle());
  rig.move(0, 5);  // 5 counts in 24 ms: 208 counts/s, below the start speed
  EXPECT_TRUE(rig.seg.is_idle());
  rig.move(0, 10);  // 15 counts: 625 counts/s
  EXPECT_FALSE(rig.seg.is_idle());
  rig.wait(100 * kMs);
  const auto reports = rig.all<segment::Backswing>();
  ASSERT_FALSE(reports.empty());
  EXPECT_DOUBLE_EQ(reports.back().length_in, 115.0 / 400) << "the report after the gap is in the backswing";
  EXPECT_TRUE(rig.cancels().empty());
}

TEST(SegmenterPull, TimestampsThatDoNotIncreaseRestartTheWindow) {
  SegmenterRig rig;
  rig.move(0, 0);
  for (int i = 0; i < 20; ++i) rig.move(0, 50, 1, 0);
  EXPECT_TRUE(rig.seg.is_idle());
  rig.move(0, 50);
  EXPECT_FALSE(rig.seg.is_idle());
}

TEST(SegmenterBackswing, StopsShortOrCoils) {
  {
    SegmenterRig rig;  // 60 counts: 0.1 of a full stroke
    rig.move(0, 3, 20);
    rig.wait(100 * kMs);
    EXPECT_EQ(rig.cancels(), std::vector{CancelReason::Short});
    EXPECT_TRUE(rig.seg.is_idle());
  }
  {
    SegmenterRig rig;  // 300 counts: 0.5 of a full stroke
    rig.coil();
    const auto reports = rig.all<segment::Backswing>();
    ASSERT_GE(reports.size(), 3u) << "progress every 20 ms, then the stop";
    EXPECT_LT(reports.front().length_in, reports.back().length_in);
    EXPECT_DOUBLE_EQ(reports.back().length_in, 300.0 / 400);
    EXPECT_DOUBLE_EQ(reports.back().angle_deg, 0);
    EXPECT_TRUE(rig.cancels().empty());
    const std::size_t before = rig.outs.size();
    rig.wait(1000 * kMs);
    EXPECT_EQ(rig.outs.size(), before) << "waits coiled";
    EXPECT_FALSE(rig.seg.is_idle());
  }
  {
    SegmenterRig rig;  // a long backswing is capped at full cock; pulled to the golfer's left
    rig.move(-1, 6, 100);
    rig.wait(100 * kMs);
    const auto last = rig.all<segment::Backswing>().back();
    EXPECT_DOUBLE_EQ(last.length_in, 402.0 / 400);
    EXPECT_NEAR(last.angle_deg, 9.4623, 1e-3);
  }
}

TEST(SegmenterBackswing, TimeoutsWhileMovingAndAtTheTop) {
  {
    DetectorConfig d;
    d.thresholds.back_max_s = 0.2;
    SegmenterRig rig(d);
    rig.move(0, 1, 195);
    EXPECT_TRUE(rig.cancels().empty());
    rig.move(0, 1, 10);
    EXPECT_EQ(rig.cancels(), std::vector{CancelReason::Timeout});
  }
  {
    SegmenterRig rig;
    rig.coil();
    rig.wait(6000 * kMs, 100 * kMs);
    rig.move(1, 0);  // a touch at the top restarts the wait
    rig.wait(9000 * kMs, 100 * kMs);
    EXPECT_TRUE(rig.cancels().empty());
    rig.wait(1100 * kMs, 100 * kMs);
    EXPECT_EQ(rig.cancels(), std::vector{CancelReason::CoilTimeout});
    EXPECT_TRUE(rig.seg.is_idle());
  }
}

TEST(SegmenterPush, DribbleAtTheTopThenARealPush) {
  SegmenterRig rig;
  rig.move(0, 3, 100);
  // Straight into a slow creep: 1 count every 2 ms is 500 counts/s, above the
  // stop speed and below the swing speed.
  rig.move(0, -1, 30, 2 * kMs);
  const std::size_t before = rig.outs.size();
  rig.wait(100 * kMs);
  ASSERT_EQ(rig.outs.size(), before + 2);
  EXPECT_EQ(std::get<segment::Canceled>(rig.outs[before]).reason, CancelReason::Dribble);
  EXPECT_DOUBLE_EQ(std::get<segment::Backswing>(rig.outs[before + 1]).length_in, 300.0 / 400);
  EXPECT_FALSE(rig.seg.is_idle());

  rig.move(0, -10, 20);
  rig.wait(100 * kMs);
  const auto swing = rig.swing();
  ASSERT_TRUE(swing);
  const Measurement& m = swing->measurement;
  EXPECT_DOUBLE_EQ(m.back_in, 300.0 / 400);
  EXPECT_DOUBLE_EQ(m.cock, 300.0 / 402);
  EXPECT_DOUBLE_EQ(m.fwd_angle_deg, 0);
  // The first report after the rest follows a gap and adds to no speed.
  EXPECT_NEAR(m.speed_ips, 190 / 0.024 / 400, 1e-9);
  EXPECT_GT(m.top_ms, 100);
  EXPECT_EQ(rig.cancels(), std::vector{CancelReason::Dribble});
}

TEST(SegmenterCoil, PullResumesOrStartsAgain) {
  {
    // A short creep forward before the stop was reported: the pull resumes
    // and the whole movement is one backswing.
    SegmenterRig rig;
    rig.move(0, 3, 100);
    rig.move(0, -1, 5, 2 * kMs);
    rig.move(0, 3, 20);
    rig.wait(100 * kMs);
    EXPECT_TRUE(rig.cancels().empty());
    EXPECT_DOUBLE_EQ(rig.all<segment::Backswing>().back().length_in, 355.0 / 400);
  }
  {
    // A new pull after the reported stop replaces the coiled backswing.
    SegmenterRig rig;
    rig.coil();
    const std::uint64_t start = rig.t + kMs;
    rig.move(0, 3, 40);
    rig.wait(100 * kMs);
    EXPECT_TRUE(rig.cancels().empty());
    EXPECT_DOUBLE_EQ(rig.all<segment::Backswing>().back().length_in, 120.0 / 400);
    rig.move(0, -110, 10);
    rig.wait(100 * kMs);
    const auto swing = rig.swing();
    ASSERT_TRUE(swing);
    EXPECT_EQ(swing->samples.front().t_us, start);
    EXPECT_DOUBLE_EQ(swing->measurement.back_in, 120.0 / 400);
  }
}

TEST(SegmenterPush, StraightReversalEndsAtHalfPeak) {
  SegmenterRig rig;
  rig.move(0, 3, 100);
  const std::uint64_t start = 1'000'000 + kMs;
  const std::size_t before = rig.outs.size();
  rig.move(0, -110, 10);
  const std::uint64_t last_push = rig.t;
  rig.wait(100 * kMs);
  // Nothing but the swing: no stop report, no coiled phase.
  ASSERT_EQ(rig.outs.size(), before + 1);
  const auto& swing = std::get<segment::Swing>(rig.outs[before]);
  const Measurement& m = swing.measurement;
  // The window holds 5 of the 10 reports (half the peak) 19 ms after the
  // last one, and 4 a millisecond later.
  EXPECT_DOUBLE_EQ(m.swing_ms, static_cast<double>(last_push + 20 * kMs - start) / 1000);
  EXPECT_DOUBLE_EQ(m.top_ms, 1) << "the top is the first report of the push";
  EXPECT_DOUBLE_EQ(m.along_in, 1100.0 / 400);
  EXPECT_NEAR(m.speed_ips, 1100 / 0.024 / 400, 1e-9);
  EXPECT_EQ(m.saturated, 0u);
  EXPECT_EQ(swing.samples.size(), 110u);
  EXPECT_EQ(swing.samples.front(), (Sample{start, 0, 3}));
  EXPECT_EQ(swing.samples.back(), (Sample{last_push, 0, -110}));
}

TEST(SegmenterPush, LongPushEndsAtTheForwardWindow) {
  SegmenterRig rig;
  rig.move(0, 3, 100);
  const std::uint64_t start = 1'000'000 + kMs;
  const std::uint64_t top = rig.t + kMs;
  rig.move(0, -110, 400);
  const auto swing = rig.swing();
  ASSERT_TRUE(swing);
  EXPECT_DOUBLE_EQ(swing->measurement.swing_ms, static_cast<double>(top + 300 * kMs - start) / 1000);
}

TEST(SegmenterPush, NewPullFinishesTheSwingAndStartsTheNext) {
  SegmenterRig rig;
  rig.move(0, 3, 100);
  rig.move(0, -110, 3);
  rig.move(0, 1000);
  const auto swing = rig.swing();
  ASSERT_TRUE(swing);
  EXPECT_EQ(swing->samples.back().dy, 1000);
  EXPECT_TRUE(std::holds_alternative<segment::Swing>(rig.outs.back())) << "in the same step";
  EXPECT_FALSE(rig.seg.is_idle());
  rig.wait(100 * kMs);
  // The new backswing stops and is reported.
  EXPECT_TRUE(std::holds_alternative<segment::Backswing>(rig.outs.back()));
  EXPECT_TRUE(rig.cancels().empty());
}

TEST(SegmenterPush, SaturatedReports) {
  struct Case {
    const char* name;
    std::vector<Sample> push;  // dx, dy of each report (times are filled in)
    std::uint32_t saturated;
    double fwd_angle_deg;
  };
  const std::vector<Case> cases{
      {"a run of two fixes the direction",
       {{0, 30, -110}, {0, 0, -127}, {0, 0, -127}, {0, 0, -50}, {0, 0, -127}, {0, 0, -50}},
       3,
       15.255118703057777},
      {"a single saturated report",
       {{0, 30, -110}, {0, 0, -127}, {0, 0, -50}},
       0,
       5.9674345666300699},
      {"no saturation",
       {{0, -110, -110}},
       0,
       -45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SegmenterRig rig;
    rig.move(0, 3, 100);
    for (const auto& s : c.push) rig.move(s.dx, s.dy);
    rig.wait(200 * kMs);
    const auto swing = rig.swing();
    ASSERT_TRUE(swing);
    EXPECT_EQ(swing->measurement.saturated, c.saturated);
    EXPECT_NEAR(swing->measurement.fwd_angle_deg, c.fwd_angle_deg, 1e-9);
  }
}

TEST(SegmenterCooldown, NewPullAtOnceAndIdleAfterSettling) {
  {
    SegmenterRig rig;
    rig.move(0, 3, 100);
    rig.move(0, -110, 10);
    rig.wait(30 * kMs);
    ASSERT_TRUE(rig.swing());
    EXPECT_FALSE(rig.seg.is_idle()) << "cooling down";
    rig.wait(260 * kMs);
    EXPECT_TRUE(rig.seg.is_idle()) << "quiet for the settle time";
  }
  {
    SegmenterRig rig;
    rig.move(0, 3, 100);
    rig.move(0, -110, 10);
    rig.wait(30 * kMs);
    rig.move(0, 3, 100);  // during the cooldown
    rig.move(0, -110, 10);
    rig.wait(30 * kMs);
    EXPECT_EQ(rig.all<segment::Swing>().size(), 2u);
    EXPECT_TRUE(rig.cancels().empty());
  }
  {
    DetectorConfig d;
    d.thresholds.cooldown_max_s = 0.5;
    SegmenterRig rig(d);
    rig.move(0, 3, 100);
    rig.move(0, -110, 10);
    rig.wait(20 * kMs);
    ASSERT_TRUE(rig.swing());
    rig.move(10, 0, 470);  // the ball keeps rolling sideways
    EXPECT_FALSE(rig.seg.is_idle());
    rig.move(10, 0, 30);  // 500 ms after the swing ended
    EXPECT_TRUE(rig.seg.is_idle()) << "the longest cooldown is over";
  }
}

TEST(SegmenterReset, CancelsOnlyASwingInProgress) {
  SegmenterRig rig;
  rig.seg.reset(CancelReason::Disconnected);
  EXPECT_FALSE(rig.seg.next_output());
  rig.move(0, 3, 50);
  rig.outs.clear();
  rig.seg.reset(CancelReason::Disconnected);
  rig.drain(std::nullopt);
  EXPECT_EQ(rig.cancels(), std::vector{CancelReason::Disconnected});
  EXPECT_TRUE(rig.seg.is_idle());
  // The motion before the reset is forgotten: one report does not make a pull.
  rig.move(0, 10);
  EXPECT_TRUE(rig.seg.is_idle());
}

TEST(SegmenterSettings, FullPowerSpeedRescalesThresholdsAndKeepsState) {
  // 300 counts/s: below the start speed at 15 in/s, above it at 5 in/s.
  EXPECT_FALSE(starts_backswing(0, 8, {}, 15));
  EXPECT_TRUE(starts_backswing(0, 8, {}, 5));

  SegmenterRig rig;
  rig.move(0, 3, 50);
  rig.seg.set_full_power_speed(30);
  DetectorConfig d;
  d.thresholds.dwell_min_ms = 10;
  rig.seg.set_detector_config(d);
  EXPECT_FALSE(rig.seg.is_idle());
  rig.move(0, 3, 50);
  rig.wait(100 * kMs);
  // 300 counts at 30 in/s: full cock is 804 counts, shortest backswing 156.
  EXPECT_DOUBLE_EQ(rig.all<segment::Backswing>().back().length_in, 300.0 / 400);
  EXPECT_TRUE(rig.cancels().empty());
}

}  // namespace
