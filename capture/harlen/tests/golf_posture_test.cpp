/*
 * Checks body angles, head shift and live smoothing on hand-built poses whose results can be
 * worked out on paper. Keypoints from golf_rig::standing are nudged by a few pixels, then go to
 * posture directly or through live() into a LivePostureFilter. The filter tests depend on call
 * order, because each call feeds the history that the next one is judged against.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "golf_rig.hpp"
#include "harlen/golf/posture.hpp"

using namespace harlen::golf;
using brivane::records::LivePose;

namespace {

LivePose live(const std::vector<Keypoint>& k) {
  LivePose p;
  p.skeleton = "halpe26";
  for (const auto& x : k) p.keypoints.push_back({x.x, x.y, x.score});
  return p;
}

// Shoulders 10 px to the right of the hips and 100 px above them.
std::vector<Keypoint> leaning() {
  // The hip midpoint stays at (640, 400) while the shoulder midpoint moves from (640, 300) to
  // (650, 300).
  auto k = golf_rig::standing(640, 480);
  for (auto i : {kp::left_shoulder, kp::right_shoulder}) k[i].x += 10;
  return k;
}

}  // namespace

TEST(GolfPosture, Unmirroring) {
  std::vector<Keypoint> k(26);
  k[kp::left_wrist] = {100, 50, 0.7f};
  k[kp::nose] = {600, 20, 0.5f};
  auto u = unmirror_keypoints(k, 1280);
  // The left wrist at x 100 comes back as the right wrist at 1280 - 100 = 1180; the nose has no
  // partner, so it only moves from 600 to 680.
  EXPECT_EQ(u[kp::right_wrist], (Keypoint{1180, 50, 0.7f}));
  EXPECT_EQ(u[kp::nose], (Keypoint{680, 20, 0.5f}));
  // A list without the 26 points comes back untouched, with neither x nor order changed.
  std::vector<Keypoint> short_list(17, Keypoint{1, 2, 3});
  EXPECT_EQ(unmirror_keypoints(short_list, 1280), short_list);

  LivePose p = live(k);
  p.bbox = brivane::records::BoundingBox{100, 10, 300, 40};
  auto m = unmirror(p, 1280);
  // The box edges trade places so that the left one stays smaller: 1280 - 300 = 980 and 1280 - 100
  // = 1180.
  EXPECT_EQ(*m.bbox, (brivane::records::BoundingBox{980, 10, 1180, 40}));
  EXPECT_EQ(m.keypoints[kp::right_wrist], (brivane::records::Keypoint{1180, 50, 0.7f}));
}

TEST(GolfPosture, AnglesAndSigns) {
  const Posture none = posture(std::vector<Keypoint>(17), View::face_on, Handed::left);
  EXPECT_FALSE(none.spine_angle || none.head || none.torso);
  EXPECT_EQ(none.handed, Handed::left);

  // About -5.71 degrees. Changing either the view or the handedness flips the sign, and changing
  // both restores it.
  const double expected = std::atan2(-10.0, 100.0) * kDegPerRad;
  EXPECT_NEAR(*posture(leaning(), View::face_on, Handed::right).spine_angle, expected, 1e-9);
  EXPECT_NEAR(*posture(leaning(), View::face_on, Handed::left).spine_angle, -expected, 1e-9);
  EXPECT_NEAR(*posture(leaning(), View::down_the_line, Handed::right).spine_angle, -expected, 1e-9);
  EXPECT_NEAR(*posture(leaning(), View::down_the_line, Handed::left).spine_angle, expected, 1e-9);
}

TEST(GolfPosture, HeadShift) {
  auto k = golf_rig::standing(640, 480);
  const Posture ref = posture(k, View::face_on, Handed::right);
  k[kp::head].x += 20;
  // Image y grows downward, so this raises the head. Shifts are in torso lengths of 100 px: 20 px
  // gives 0.2 and 10 px gives 0.1.
  k[kp::head].y -= 10;
  auto s = posture(k, View::face_on, Handed::right).head_shift(ref);
  ASSERT_TRUE(s);
  EXPECT_NEAR(s->sideways, 0.2, 1e-9);
  EXPECT_NEAR(s->upward, 0.1, 1e-9);
  EXPECT_NEAR(posture(k, View::face_on, Handed::left).head_shift(ref)->sideways, -0.2, 1e-9);
  Posture no_torso = ref;
  no_torso.torso.reset();
  EXPECT_FALSE(ref.head_shift(no_torso));
}

TEST(GolfPosture, FilterChannelsRestartOnAnAbsentValue) {
  PostureFilter f({1.0, 0.05, 1.0});
  Posture p;
  p.spine_angle = 10.0;
  EXPECT_EQ(f.filter(0, p).spine_angle, 10.0);  // first value passes through
  p.spine_angle = 12.0;
  const double second = *f.filter(33'333'333, p).spine_angle;
  EXPECT_GT(second, 10.0);
  EXPECT_LT(second, 12.0);
  p.spine_angle.reset();
  EXPECT_EQ(f.filter(100'000'000, p).spine_angle, std::nullopt);
  p.spine_angle = 5.0;
  EXPECT_EQ(f.filter(200'000'000, p).spine_angle, 5.0);  // history lost
  // Without a head both head channels restart.
  p.head = Point{1, 2};
  f.filter(300'000'000, p);
  p.head.reset();
  EXPECT_EQ(f.filter(400'000'000, p).head, std::nullopt);
  p.head = Point{7, 8};
  // Exact equality shows that nothing of the earlier (1, 2) is blended in.
  EXPECT_EQ(f.filter(500'000'000, p).head, (Point{7, 8}));
}

TEST(GolfPosture, LiveFilterKeysAndRounding) {
  LivePostureFilter f;
  const LivePose p = live(leaning());
  // Smoothing off: rounded raw values and no filter.
  auto raw = f.measure(p, 1280, 0, View::face_on, Handed::right, false, 0.0);
  EXPECT_FALSE(f.has_filter());
  // -5.71 rounded to one decimal.
  EXPECT_FLOAT_EQ(*raw.spine_angle, -5.7f);
  EXPECT_TRUE(raw.shoulder_tilt && raw.lead_arm_angle);
  EXPECT_FALSE(raw.lead_knee_flex || raw.trail_knee_flex || raw.trail_elbow_angle);

  auto first = f.measure(p, 1280, 0, View::face_on, Handed::right, false, 1.0);
  EXPECT_TRUE(f.has_filter());
  EXPECT_EQ(first, raw);
  // A new view makes a new filter: the first frame passes unsmoothed.
  auto dtl = f.measure(p, 1280, 33'000'000, View::down_the_line, Handed::right, false, 1.0);
  EXPECT_EQ(dtl.view, brivane::records::SwingView::DownTheLine);
  EXPECT_FLOAT_EQ(*dtl.spine_angle, 5.7f);
  EXPECT_FALSE(dtl.shoulder_tilt || dtl.lead_arm_angle);
  EXPECT_TRUE(dtl.lead_knee_flex && dtl.trail_knee_flex && dtl.trail_elbow_angle);
  // A NaN strength counts as smoothing off and drops the filter that the calls above built.
  f.measure(p, 1280, 66'000'000, View::down_the_line, Handed::right, false, NAN);
  EXPECT_FALSE(f.has_filter());

  // Mirrored: a mirrored left-handed picture reads as the right-handed golfer.
  LivePostureFilter m;
  auto mirrored = m.measure(live(golf_rig::mirrored(leaning())), 1280, 0, View::face_on, Handed::right, true, 0.0);
  EXPECT_EQ(mirrored, raw);
}

TEST(GolfPosture, LiveFilterSmoothsAndResets) {
  auto at = [](double deg) {
    auto k = golf_rig::standing(640, 480);
    // Inverts the angle over the 100 px torso: 10 degrees needs about 17.6 px. Moving the
    // shoulders toward -x reads as a positive angle for a right-handed golfer seen face-on.
    const double dx = 100 * std::tan(deg / kDegPerRad);
    for (auto i : {kp::left_shoulder, kp::right_shoulder}) k[i].x -= float(dx);
    return live(k);
  };
  LivePostureFilter f;
  f.measure(at(10), 1280, 0, View::face_on, Handed::right, false, 1.0);
  auto second = f.measure(at(12), 1280, 33'333'333, View::face_on, Handed::right, false, 1.0);
  EXPECT_GT(*second.spine_angle, 10.0f);
  // An unsmoothed frame would read 12.0, so this bound proves that the first frame still has
  // weight.
  EXPECT_LT(*second.spine_angle, 11.9f);
  f.reset();
  // Resetting clears the history but keeps the filter, so the next frame counts as a first one and
  // reads 12.0 exactly.
  EXPECT_TRUE(f.has_filter());
  auto after = f.measure(at(12), 1280, 66'666'666, View::face_on, Handed::right, false, 1.0);
  EXPECT_FLOAT_EQ(*after.spine_angle, 12.0f);
}
