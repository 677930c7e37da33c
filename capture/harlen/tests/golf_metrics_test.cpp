/*
 * Checks the geometry behind the swing metrics on hand-built bodies, so that expected values can
 * be worked out from pixel distances. Keypoints become a Body, bodies become Frames, and measure
 * compares chosen frames with the address frame, dividing distances by the torso length in
 * BodyScale. Its result holds both the values per position and a Series over the frames. Which
 * metrics appear depends on the camera view and on whether an address is known.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "golf_rig.hpp"
#include "harlen/golf/metrics.hpp"

using namespace harlen::golf;

namespace {

Body body_of(const std::vector<Keypoint>& k, Handed h = Handed::right) { return *Body::from_keypoints(k, h, 0.3f); }

// A body whose torso is `len` px long.
Body torso_body(double len) {
  auto k = golf_rig::standing(640, 480);
  // The hips go to 300 + len, so the length holds only as long as the rig's standing figure has
  // its shoulders at y = 300.
  k[kp::left_hip].y = k[kp::right_hip].y = float(300 + len);
  return body_of(k);
}

Frames frames_of(std::vector<Body> bodies) {
  Frames f;
  // The times, 10 ms apart, must be filled in before the bodies are moved out, since the loop
  // reads their count.
  for (std::size_t i = 0; i < bodies.size(); ++i) f.t_ns.push_back(i * 10'000'000);
  f.bodies = std::move(bodies);
  return f;
}

}  // namespace

TEST(GolfMetrics, Catalogue) {
  EXPECT_EQ(info(MetricId::head_lateral).label, "Head shift");
  EXPECT_EQ(info(MetricId::hip_width_proxy).debug, "HipWidthProxy");
  EXPECT_EQ(info(MetricId::head_vertical).view, std::nullopt);
  EXPECT_EQ(info(MetricId::hand_depth).unit, Unit::torso);
  EXPECT_EQ(metric_from_text("trail_elbow_angle"), MetricId::trail_elbow_angle);
  EXPECT_EQ(metric_from_text("slide"), std::nullopt);
  EXPECT_EQ(round4(0.123456), 0.1235);
  EXPECT_EQ(round4(-0.00004), 0.0);
  // Equality treats -0.0 and 0.0 as the same, so the sign bit is tested separately: a tiny
  // negative value must not come out as minus zero.
  EXPECT_FALSE(std::signbit(round4(-0.00004)));
  // Half a step rounds away from zero, also for negative values.
  EXPECT_EQ(round4(-0.00005), -0.0001);
}

TEST(GolfMetrics, BodyScale) {
  const Frames f = frames_of({torso_body(100), torso_body(102), torso_body(98), torso_body(120)});
  auto s = BodyScale::measure(f, std::nullopt, 180.0);
  ASSERT_TRUE(s);
  // With no address frame the torso is the upper middle of the sorted lengths 98, 100, 102 and
  // 120, not their average of 101.
  EXPECT_NEAR(s->torso_px, 102, 1e-9);
  EXPECT_NEAR(*s->upright_px, 120, 1e-9);
  // This is 0.288 * 180 / 120: the centimetre scale rests on the upright length of 120, not on the
  // typical torso of 102.
  EXPECT_NEAR(*s->cm_per_px, 0.432, 1e-12);
  Frames g = f;
  g.bodies.push_back(torso_body(95));
  g.t_ns.push_back(50);
  auto a = BodyScale::measure(g, 4, std::nullopt);
  // Once an address frame is given, its own torso of 95 px is used, while the upright length still
  // comes from the other frames.
  EXPECT_NEAR(a->torso_px, 95, 1e-9);
  EXPECT_NEAR(*a->upright_px, 120, 1e-9);
  EXPECT_FALSE(a->cm_per_px);
  // A height that is zero, negative or not finite costs only the centimetre scale; the pixel
  // lengths remain.
  for (double bad : {0.0, -5.0, double(INFINITY), double(NAN)}) EXPECT_FALSE(BodyScale::measure(f, std::nullopt, bad)->cm_per_px);
  EXPECT_FALSE(BodyScale::measure(frames_of({Body::empty(Handed::right)}), std::nullopt, 180.0));
}

TEST(GolfMetrics, LinePose) {
  auto k = golf_rig::standing(640, 480);
  k[kp::left_hip] = {100, 400, 0.9f};
  k[kp::right_hip] = {0, 400, 0.9f};
  const Body ref = body_of(k);
  struct Case {
    double dx, dy;
    double tilt;
    std::optional<double> turn;
  } cases[] = {
      {60, 0, 0, std::acos(0.6) * kDegPerRad},
      {110, 0, 0, std::nullopt},
      {100, 0, 0, 0},
      {0, 100, 90, std::nullopt},  // all drop: no horizontal extent left
  };
  for (const auto& c : cases) {
    auto m = k;
    m[kp::left_hip] = {float(c.dx), 400, 0.9f};
    m[kp::right_hip] = {0, float(400 + c.dy), 0.9f};
    auto lp = line_pose(body_of(m), ref, kp::left_hip, kp::right_hip);
    ASSERT_TRUE(lp);
    EXPECT_NEAR(lp->first, c.tilt, 1e-6) << c.dx;
    ASSERT_EQ(lp->second.has_value(), c.turn.has_value()) << c.dx;
    if (c.turn) {
      EXPECT_NEAR(*lp->second, *c.turn, 1e-6);
    }
  }
  auto flat = k;
  flat[kp::left_hip] = flat[kp::right_hip];
  // A reference line whose ends coincide has no length to compare with, so neither angle is given.
  EXPECT_FALSE(line_pose(ref, body_of(flat), kp::left_hip, kp::right_hip));
}

TEST(GolfMetrics, SwayIsTowardTheTargetForEitherHand) {
  for (bool left : {false, true}) {
    auto addr = golf_rig::standing(640, 480);
    auto top = addr;
    // Toward the target: +x for a right-handed golfer, -x for a left-handed one.
    const float dx = left ? -10.0f : 10.0f;
    if (left) {
      addr = golf_rig::mirrored(addr);
      top = addr;
    }
    top[kp::left_hip].x += dx;
    top[kp::right_hip].x += dx;
    const Handed h = left ? Handed::left : Handed::right;
    const Frames f = frames_of({body_of(addr, h), body_of(top, h)});
    Positions<std::size_t> pos;
    pos.address = 0;
    pos.top = 1;
    const Measured m = measure(f, pos, View::face_on, h, BodyScale{100, 100, std::nullopt});
    const Metric* sway = nullptr;
    for (const auto& x : m.metrics)
      if (x.id == MetricId::hip_sway) sway = &x;
    ASSERT_TRUE(sway);
    // 10 px over a 100 px torso is 0.1, and positive for both hands, because the sign follows the
    // target and not the image axis.
    EXPECT_EQ(sway->values.top, 0.1) << left;
    // The address is the reference, so the metric leaves it out, while the series below shows it
    // as 0.0.
    EXPECT_FALSE(sway->values.address);
    // The scale has no cm_per_px, so no centimetres are made up from an assumed height here.
    EXPECT_FALSE(sway->cm);
    EXPECT_NEAR(sway->confidence, 0.9, 1e-6);
    // The series holds every frame, with the address as reference.
    ASSERT_EQ(m.series.t_ns, f.t_ns);
    EXPECT_EQ(m.series.value_at(MetricId::hip_sway, 10'000'000), 0.1);
    EXPECT_EQ(m.series.value_at(MetricId::hip_sway, 0), 0.0);
  }
}

TEST(GolfMetrics, WhatEachViewMeasures) {
  const Body b = body_of(golf_rig::standing(640, 480));
  const Frames f = frames_of({b, b, b});
  Positions<std::size_t> no_address;
  no_address.top = 1;
  no_address.impact = 2;
  auto ids = [](const Measured& m) {
    std::vector<MetricId> v;
    for (const auto& x : m.metrics) v.push_back(x.id);
    return v;
  };
  const BodyScale scale{100, 100, 0.5};
  // Without an address only metrics that can be read from a single frame remain; shifts and turns
  // need the reference.
  EXPECT_EQ(ids(measure(f, no_address, View::face_on, Handed::right, scale)),
            (std::vector{MetricId::sway_gap, MetricId::lateral_spine_tilt, MetricId::shoulder_tilt, MetricId::hip_tilt,
                         MetricId::lead_arm_angle}));
  EXPECT_TRUE(measure(f, no_address, std::nullopt, Handed::right, scale).metrics.empty());
  EXPECT_TRUE(measure(f, no_address, std::nullopt, Handed::right, scale).series.t_ns.empty());
  Positions<std::size_t> all = no_address;
  all.address = 0;
  // With the view unknown, just the two vertical movements are left, as they do not depend on
  // where the camera stands.
  EXPECT_EQ(ids(measure(f, all, std::nullopt, Handed::right, scale)),
            (std::vector{MetricId::head_vertical, MetricId::pelvis_lift}));
  const Measured dtl = measure(f, all, View::down_the_line, Handed::right, scale);
  EXPECT_EQ(ids(dtl), (std::vector{MetricId::head_vertical, MetricId::pelvis_lift, MetricId::spine_forward_bend,
                                   MetricId::loss_of_posture, MetricId::early_extension, MetricId::lead_knee_flex,
                                   MetricId::trail_knee_flex, MetricId::trail_elbow_angle, MetricId::hand_height,
                                   MetricId::hand_depth}));
  // Torso metrics carry centimetres, degrees never do.
  for (const auto& m : dtl.metrics) EXPECT_EQ(m.cm.has_value(), m.unit == Unit::torso) << to_text(m.id);
  // The numeric indices here and below rely on the order checked above: 0 is head_vertical and 8
  // is hand_height.
  EXPECT_EQ(dtl.metrics[0].cm->top, 0.0);
  // Hand height: hands 180 px below the trail shoulder, torso 100.
  EXPECT_EQ(dtl.metrics[8].values.top, -1.8);
}

TEST(GolfMetrics, HipWidthRatioAboveOneIsDropped) {
  auto addr = golf_rig::standing(640, 480);  // hips 60 px apart
  // Against 60 px at address the ratios are 1.05, 1.0 and 0.5. Exactly one is kept; only a hip
  // line wider than at address is dropped.
  for (auto [width, kept] : {std::pair{63.0, false}, {60.0, true}, {30.0, true}}) {
    auto top = addr;
    top[kp::left_hip].x = float(top[kp::right_hip].x + width);
    const Frames f = frames_of({body_of(addr), body_of(top)});
    Positions<std::size_t> pos;
    pos.address = 0;
    pos.top = 1;
    const Measured m = measure(f, pos, View::face_on, Handed::right, BodyScale{100, 100, std::nullopt});
    bool found = false;
    for (const auto& x : m.metrics)
      if (x.id == MetricId::hip_width_proxy) found = x.values.top.has_value();
    EXPECT_EQ(found, kept) << width;
  }
}

TEST(GolfMetrics, SeriesLookups) {
  Series s;
  EXPECT_FALSE(s.frame_at(5));
  s.t_ns = {0, 10, 20};
  s.metrics.push_back({MetricId::hip_sway, Unit::torso, {1.0, std::nullopt, 3.0}});
  // Time 5 is equally far from 0 and 10, and the earlier frame wins. Times past the end go to the
  // last frame.
  EXPECT_EQ(s.frame_at(5), 0u);
  EXPECT_EQ(s.frame_at(6), 1u);
  EXPECT_EQ(s.frame_at(99), 2u);
  EXPECT_EQ(s.value_at(MetricId::hip_sway, 19), 3.0);
  // The nearest frame is used even when it has no value; the lookup does not move on to a
  // neighbour.
  EXPECT_FALSE(s.value_at(MetricId::hip_sway, 10));
  EXPECT_FALSE(s.value_at(MetricId::chest_sway, 0));
}
