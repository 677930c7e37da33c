/*
 * Checks how swing moments are found in a generated pose track whose timing is known from its
 * shape. The track goes through smooth to become Frames, detect turns those and an ImpactHint into
 * SwingEvents, and Tempo::from_events derives the tempo from the events. The hint steers the
 * result: an empty one leaves the impact to be estimated, a time is refined or kept, and an event
 * is taken over.
 */
#include <gtest/gtest.h>

#include "golf_rig.hpp"
#include "harlen/golf/events.hpp"

using namespace harlen::golf;

namespace {

Frames frames_of(const PoseTrack& t) {
  auto f = smooth(t, Handed::right, Smoothing{}, false, 0);
  EXPECT_TRUE(f);
  return *f;
}

double secs(const SwingEvent& e) { return static_cast<double>(e.t_ns) * 1e-9; }

}  // namespace

TEST(GolfEvents, TimingFactor) {
  EXPECT_NEAR(timing_factor(0.1), 0.6667, 1e-4);
  EXPECT_NEAR(timing_factor(0.85), 0.5, 1e-9);
  EXPECT_EQ(timing_factor(1.2), 0.0);
  EXPECT_EQ(timing_factor(0.3), 1.0);
  EXPECT_EQ(timing_factor(0.05), 0.0);
}

TEST(GolfEvents, TempoFromEvents) {
  SwingEvents e;
  e.takeaway = SwingEvent{1'000'000'000, 10, 1};
  e.top = SwingEvent{1'900'000'000, 20, 0.8f};
  e.impact = SwingEvent{2'200'000'000, 30, 1};
  auto t = Tempo::from_events(e);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->backswing_ns, 900'000'000u);
  EXPECT_EQ(t->downswing_ns, 300'000'000u);
  EXPECT_DOUBLE_EQ(t->ratio, 3.0);
  // An event with zero confidence counts as not found, even though its time is set.
  e.top->confidence = 0;
  EXPECT_FALSE(Tempo::from_events(e));
  e.top->confidence = 1;
  // Impact at the same instant as the top leaves a downswing of zero, and no ratio can be formed
  // from that.
  e.impact->t_ns = e.top->t_ns;
  EXPECT_FALSE(Tempo::from_events(e));
  e.impact.reset();
  EXPECT_FALSE(Tempo::from_events(e));
}

TEST(GolfEvents, FindsEveryMomentOfASwingForEitherHand) {
  const golf_rig::SwingShape shape;
  for (bool left : {false, true}) {
    SCOPED_TRACE(left ? "left" : "right");
    auto t = golf_rig::swing_track(left, shape);
    auto f = smooth(t, left ? Handed::left : Handed::right, Smoothing{}, false, 0);
    ASSERT_TRUE(f);
    const SwingEvents ev = detect(*f, ImpactHint{});
    EXPECT_EQ(ev.impact_source, ImpactSource::estimated);
    ASSERT_TRUE(ev.impact && ev.top && ev.address && ev.takeaway && ev.finish);
    const double bottom = golf_rig::bottom_s(shape);
    // The impact is expected 25 ms after the bottom of the swing, give or take 30 ms.
    EXPECT_NEAR(secs(*ev.impact), bottom + 0.025, 0.03);
    EXPECT_NEAR(secs(*ev.top), shape.address_s + shape.back_s, 0.1);
    EXPECT_LT(secs(*ev.address), shape.address_s + 0.05);
    EXPECT_EQ(ev.takeaway->frame, ev.address->frame + 1);
    EXPECT_GT(secs(*ev.finish), bottom);
    ASSERT_TRUE(ev.arm_parallel_back && ev.arm_parallel_down);
    EXPECT_GT(ev.arm_parallel_back->frame, ev.takeaway->frame);
    EXPECT_LT(ev.arm_parallel_back->frame, ev.top->frame);
    EXPECT_GT(ev.arm_parallel_down->frame, ev.top->frame);
    // The arm may still be reaching parallel in the impact frame itself, so this bound allows
    // equality where the three before it are strict.
    EXPECT_LE(ev.arm_parallel_down->frame, ev.impact->frame);
    for (const auto& e : {ev.address, ev.takeaway, ev.top, ev.impact, ev.finish}) {
      EXPECT_GE(e->confidence, 0.0f);
      EXPECT_LE(e->confidence, 1.0f);
    }
    EXPECT_GT(ev.top->confidence, 0.0f);
    auto tempo = Tempo::from_events(ev);
    ASSERT_TRUE(tempo);
    EXPECT_NEAR(tempo->ratio, shape.back_s / shape.down_s, 1.0);
  }
}

TEST(GolfEvents, TriggerTimeIsRefinedOrKept) {
  const golf_rig::SwingShape shape;
  const Frames f = frames_of(golf_rig::swing_track(false, shape));
  const auto bottom_ns = static_cast<std::uint64_t>(golf_rig::bottom_s(shape) * 1e9);
  // The trigger lies 100 ms after the bottom. The refined impact must land between 5 ms before and
  // 55 ms after it, so detect has to move the time by at least 45 ms.
  ImpactHint near{ImpactHint::Time{bottom_ns + 100'000'000}};
  const SwingEvents ev = detect(f, near);
  EXPECT_EQ(ev.impact_source, ImpactSource::refined);
  ASSERT_TRUE(ev.impact && ev.top);
  EXPECT_NEAR(secs(*ev.impact), golf_rig::bottom_s(shape) + 0.025, 0.03);

  // More than 0.3 s beyond the last frame: only the trigger time stands.
  const std::uint64_t far = f.t_ns.back() + 310'000'000;
  const SwingEvents kept = detect(f, ImpactHint{ImpactHint::Time{far}});
  EXPECT_EQ(kept.impact_source, ImpactSource::given);
  ASSERT_TRUE(kept.impact);
  EXPECT_EQ(kept.impact->t_ns, far);
  // The time stays outside the clip, but the frame is held to the last valid index.
  EXPECT_EQ(kept.impact->frame, f.t_ns.size() - 1);
  EXPECT_FLOAT_EQ(kept.impact->confidence, 0.5f);
  EXPECT_FALSE(kept.top || kept.address || kept.finish);

  // A given impact event is taken as it stands and nothing else is looked for.
  ImpactHint given{ImpactHint::Event{SwingEvent{5, 0, 0.5f}, ImpactSource::given}};
  const SwingEvents g = detect(f, given);
  EXPECT_EQ(g.impact, (SwingEvent{5, 0, 0.5f}));
  EXPECT_FALSE(g.top);
  // A refined one anchors the rest.
  ImpactHint second{ImpactHint::Event{ev.impact, ImpactSource::refined}};
  const SwingEvents again = detect(f, second);
  EXPECT_EQ(again.impact, ev.impact);
  EXPECT_EQ(again.impact_source, ImpactSource::refined);
  EXPECT_TRUE(again.top);
}

TEST(GolfEvents, ShortOrEmptyTracks) {
  auto t = golf_rig::swing_track();
  t.frames.resize(2);
  const Frames f = frames_of(t);
  EXPECT_EQ(detect(f, ImpactHint{}), SwingEvents{});
  const SwingEvents timed = detect(f, ImpactHint{ImpactHint::Time{1}});
  ASSERT_TRUE(timed.impact);
  EXPECT_EQ(timed.impact->frame, 0u);
  // Without frames there is no index an impact could refer to, so even a trigger time gives no
  // event.
  EXPECT_EQ(detect(Frames{}, ImpactHint{ImpactHint::Time{1}}).impact, std::nullopt);
  // Nobody in any frame: nothing.
  auto empty = golf_rig::swing_track();
  for (auto& fr : empty.frames) fr.keypoints.clear();
  EXPECT_EQ(detect(frames_of(empty), ImpactHint{}), SwingEvents{});
  // Hands but never a torso: only what the hint gives.
  auto no_torso = golf_rig::swing_track();
  for (auto& fr : no_torso.frames) fr.keypoints[kp::left_hip].score = fr.keypoints[kp::right_hip].score = 0;
  const Frames nt = frames_of(no_torso);
  EXPECT_EQ(detect(nt, ImpactHint{}), SwingEvents{});
  // The trigger matches the time of frame 40 exactly. With no torso to refine it by, it is kept
  // with the same 0.5 confidence as a trigger far past the clip.
  const SwingEvents hinted = detect(nt, ImpactHint{ImpactHint::Time{nt.t_ns[40]}});
  EXPECT_EQ(hinted.impact, (SwingEvent{nt.t_ns[40], 40, 0.5f}));
  EXPECT_FALSE(hinted.top);
}

TEST(GolfEvents, StillStartShorterThanTheSetUpWindow) {
  // The hands are still for less than the 0.2 s set-up window from the clip
  // start, so the address counts for less than a full one.
  golf_rig::SwingShape shape;
  shape.address_s = 0.1;
  const SwingEvents ev = detect(frames_of(golf_rig::swing_track(false, shape)), ImpactHint{});
  ASSERT_TRUE(ev.address);
  // The bounds are 0.45 and 0.855: a short still start lowers the confidence but does not cancel
  // the address.
  EXPECT_GT(ev.address->confidence, 0.9f * 0.5f);
  EXPECT_LT(ev.address->confidence, 0.9f * 0.95f);
}
