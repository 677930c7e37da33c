/*
 * Tests the body geometry worked out from 26 keypoints and the guesses of camera view and
 * handedness built on it. Most cases start from blank(), move the few points they need and pass
 * the list to body_of or guess_view. Coordinates are picture pixels with y growing downward, so a
 * shoulder at y 0 is above a hip at y 100. A value that can't be worked out comes back empty, and
 * the tests check for that as well as for numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golf_rig.hpp"
#include "harlen/golf/body.hpp"
#include "harlen/golf/view.hpp"

using namespace harlen::golf;

namespace {

// All points lie at the origin with a score well over the minimum of 0.3, so points a test doesn't
// move are present but coincide.
std::vector<Keypoint> blank(float score = 0.9f) { return std::vector<Keypoint>(26, Keypoint{0, 0, score}); }

Body body_of(const std::vector<Keypoint>& k, Handed h = Handed::right) {
  auto b = Body::from_keypoints(k, h, 0.3f);
  EXPECT_TRUE(b.has_value());
  return *b;
}

}  // namespace

TEST(GolfBody, KeypointCountsScoresAndCoordinates) {
  EXPECT_FALSE(Body::from_keypoints(std::vector<Keypoint>(25), Handed::right, 0.3f));
  EXPECT_FALSE(Body::from_keypoints(std::vector<Keypoint>(27), Handed::right, 0.3f));
  // Low scores don't refuse the body: it exists, with each of its points absent.
  auto low = Body::from_keypoints(blank(0.1f), Handed::right, 0.3f);
  ASSERT_TRUE(low);
  for (auto& p : low->points) EXPECT_FALSE(p);

  auto k = blank(0.5f);
  k[0].score = 0.3f;                                         // equal to the minimum: present
  k[1].x = std::numeric_limits<float>::infinity();           // not finite: absent
  k[2].y = std::numeric_limits<float>::quiet_NaN();
  k[3].score = std::numeric_limits<float>::quiet_NaN();      // NaN score never passes
  k[4].score = 1.7f;                                         // capped
  auto b = Body::from_keypoints(k, Handed::right, 0.3f);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->points[0]);
  EXPECT_FALSE(b->points[1]);
  EXPECT_FALSE(b->points[2]);
  EXPECT_FALSE(b->points[3]);
  // A NaN score is stored as 0, so later sums over the scores are not spoiled by it.
  EXPECT_EQ(b->scores[3], 0.0f);
  EXPECT_EQ(b->scores[4], 1.0f);
}

TEST(GolfBody, MirrorTable) {
  const std::pair<std::size_t, std::size_t> pairs[] = {{1, 2},   {3, 4},   {5, 6},   {7, 8},   {9, 10},  {11, 12},
                                                       {13, 14}, {15, 16}, {20, 21}, {22, 23}, {24, 25}};
  for (auto [a, b] : pairs) {
    EXPECT_EQ(mirror_index(a), b);
    EXPECT_EQ(mirror_index(b), a);
  }
  // The points on the body's middle line mirror to themselves. With the eleven pairs above, 22 + 4
  // makes all 26 indexes.
  for (std::size_t i : {0, 17, 18, 19}) EXPECT_EQ(mirror_index(i), i);
}

TEST(GolfBody, LeftHandedBodyLeadsWithTheRightSide) {
  auto k = blank();
  // Left arm straight, right arm bent at 90 degrees.
  k[kp::left_shoulder] = {0, 0, 0.9f};
  k[kp::left_elbow] = {0, 10, 0.9f};
  k[kp::left_wrist] = {0, 20, 0.9f};
  k[kp::right_shoulder] = {50, 0, 0.9f};
  k[kp::right_elbow] = {50, 10, 0.9f};
  k[kp::right_wrist] = {60, 10, 0.9f};
  // Left leg straight, right leg bent.
  k[kp::left_hip] = {0, 100, 0.9f};
  k[kp::left_knee] = {0, 150, 0.9f};
  k[kp::left_ankle] = {0, 200, 0.9f};
  k[kp::right_hip] = {50, 100, 0.9f};
  k[kp::right_knee] = {50, 150, 0.9f};
  k[kp::right_ankle] = {100, 150, 0.9f};
  // The same points are read with both hands: the lead side is the left for a right-handed player
  // and the right for a left-handed one.
  const Body r = body_of(k, Handed::right);
  const Body l = body_of(k, Handed::left);
  EXPECT_NEAR(*r.elbow(true), 180.0, 1e-9);
  // At the right elbow (50, 10) one arm part points up to (50, 0) and the other sideways to (60,
  // 10), so the angle is 90 degrees.
  EXPECT_NEAR(*l.elbow(true), 90.0, 1e-9);
  // Flexion is 180 degrees minus the joint's angle, so a straight leg gives 0, not 180.
  EXPECT_NEAR(*r.knee_flex(true), 0.0, 1e-9);
  EXPECT_NEAR(*l.knee_flex(true), 90.0, 1e-9);
  EXPECT_NEAR(*l.knee_flex(false), 0.0, 1e-9);
  // Right-handed: the lead shoulder (x 0) and the trail one level.
  k[kp::right_shoulder].y = 10;  // right shoulder lower
  // The tilt is positive when the lead shoulder is the higher one. The right shoulder now lies
  // lower, which is the trail side for a right-handed player and the lead side for a left-handed
  // one, so the sign flips.
  EXPECT_GT(*body_of(k, Handed::right).shoulder_tilt(), 0.0);
  EXPECT_LT(*body_of(k, Handed::left).shoulder_tilt(), 0.0);
}

TEST(GolfBody, DegenerateGeometry) {
  auto k = blank();
  k[0] = {10, 10, 0.9f};
  k[1] = {10, 10, 0.9f};
  k[2] = {20, 10, 0.9f};
  const Body b = body_of(k);
  // The middle argument is the corner of the angle. Point 1 lies on it, so that side has no length
  // and no direction. Moved to x 0 it is opposite point 2, which gives 180 degrees; at x 30 it
  // lies on the same side, which gives 0.
  EXPECT_FALSE(b.angle(1, 0, 2));  // middle on an end point
  k[1] = {0, 10, 0.9f};
  EXPECT_NEAR(*body_of(k).angle(1, 0, 2), 180.0, 1e-9);
  k[1] = {30, 10, 0.9f};
  EXPECT_NEAR(*body_of(k).angle(1, 0, 2), 0.0, 1e-6);
  // Shoulder and hip midpoints on top of each other.
  EXPECT_FALSE(body_of(blank()).torso());
  // Head falls back to the nose, then to nothing.
  auto h = blank();
  h[kp::head].score = 0.0f;
  h[kp::nose] = {5, 6, 0.9f};
  EXPECT_EQ(body_of(h).head(), (Point{5, 6}));
  h[kp::nose].score = 0.0f;
  EXPECT_FALSE(body_of(h).head());
  // Midpoints of huge values do not overflow.
  const double big = std::numeric_limits<double>::max();
  // Adding first would give infinity for two values at the top of the range, so the halves have to
  // be taken before the sum or an equal care shown.
  EXPECT_EQ(midpoint({big, -big}, {big, -big}), (Point{big, -big}));
}

TEST(GolfBody, SpineTiltSign) {
  auto k = blank();
  k[kp::left_shoulder] = {60, 0, 0.9f};
  k[kp::right_shoulder] = {-40, 0, 0.9f};  // shoulders' middle at x 10
  k[kp::left_hip] = {30, 100, 0.9f};
  k[kp::right_hip] = {-30, 100, 0.9f};
  const Body b = body_of(k);
  // The shoulders' middle is 10 to the side of the hips' middle and 100 above it, about 5.7
  // degrees. The argument of 1 or -1 sets which side counts as positive.
  EXPECT_NEAR(*b.spine_tilt(1.0), std::atan2(10.0, 100.0) * kDegPerRad, 1e-9);
  EXPECT_NEAR(*b.spine_tilt(-1.0), -std::atan2(10.0, 100.0) * kDegPerRad, 1e-9);
}

TEST(GolfView, FaceOnProportionsAndVoteThresholds) {
  auto k = blank();
  // Torso 100 px, shoulders 90 apart, hips 60, feet 70, upright.
  k[kp::left_shoulder] = {45, 0, 0.9f};
  k[kp::right_shoulder] = {-45, 0, 0.9f};
  k[kp::left_hip] = {30, 100, 0.9f};
  k[kp::right_hip] = {-30, 100, 0.9f};
  k[kp::left_ankle] = {35, 300, 0.9f};
  k[kp::right_ankle] = {-35, 300, 0.9f};
  auto g = guess_view(k);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->value, View::face_on);
  // Every vote is at its upper end: shoulders 0.9 and hips 0.6 of the torso's length are the
  // widths at which the formulas below give 1.
  EXPECT_FLOAT_EQ(g->confidence, 1.0f);

  // Without ankles the other three still vote.
  auto no_feet = k;
  no_feet[kp::left_ankle].score = no_feet[kp::right_ankle].score = 0.0f;
  EXPECT_TRUE(guess_view(no_feet));
  // Without a hip nothing is guessed.
  auto no_hip = k;
  no_hip[kp::left_hip].score = 0.0f;
  EXPECT_FALSE(guess_view(no_hip));
  // Another keypoint count gives no guess at all, as with Body.
  EXPECT_FALSE(guess_view(std::vector<Keypoint>(17)));

  // Shoulders and hips only, upright (spine vote 1): the mean is
  // (vs + vh + 1) / 3. Pick widths that give 0.05 and 0.1.
  auto mean_of = [&](double m) {
    auto q = blank();
    // vs = vh = (3m - 1) / 2.
    const double v = (3 * m - 1) / 2;
    const double sw = (v * 0.45 + 0.45) * 100, hw = (v * 0.3 + 0.3) * 100;
    q[kp::left_shoulder] = {float(sw / 2), 0, 0.9f};
    q[kp::right_shoulder] = {float(-sw / 2), 0, 0.9f};
    q[kp::left_hip] = {float(hw / 2), 100, 0.9f};
    q[kp::right_hip] = {float(-hw / 2), 100, 0.9f};
    q[kp::left_ankle].score = q[kp::right_ankle].score = 0.0f;
    return guess_view(q);
  };
  // A mean this close to zero favours neither view, so nothing is guessed.
  EXPECT_FALSE(mean_of(0.05));
  // Slightly over 0.1, because the coordinates are rounded to float and an exact 0.1 could land on
  // either side of the limit.
  auto at = mean_of(0.1001);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->value, View::face_on);
  auto dtl = mean_of(-0.2);
  ASSERT_TRUE(dtl);
  EXPECT_EQ(dtl->value, View::down_the_line);
  // The sign of the mean picks the view and its size is the confidence, so -0.2 gives 0.2.
  EXPECT_NEAR(dtl->confidence, 0.2, 1e-3);
}

TEST(GolfView, HandGuesses) {
  auto lean = [](double deg) {
    auto k = blank();
    // The torso is 100 px high, so the shoulders' middle moves by 100 times the tangent: about
    // 17.6 px for 10 degrees. The 5 px to each side keep left and right apart.
    const double dx = 100 * std::tan(deg / kDegPerRad);
    k[kp::left_shoulder] = {float(dx + 5), 0, 0.9f};
    k[kp::right_shoulder] = {float(dx - 5), 0, 0.9f};
    k[kp::left_hip] = {5, 100, 0.9f};
    k[kp::right_hip] = {-5, 100, 0.9f};
    return body_of(k);
  };
  const Body ten = lean(10), thirty = lean(30), back = lean(-10);
  auto g = guess_handed(View::down_the_line, &ten, nullptr, 0.0f);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->value, Handed::right);
  // Confidence grows with the lean and is capped at 1: 10 degrees gives one half and 30 gives 1.
  // The direction of the lean picks the hand.
  EXPECT_NEAR(g->confidence, 0.5, 1e-5);
  EXPECT_FLOAT_EQ(guess_handed(View::down_the_line, &thirty, nullptr, 0.0f)->confidence, 1.0f);
  EXPECT_EQ(guess_handed(View::down_the_line, &back, nullptr, 0.0f)->value, Handed::left);
  // From down the line the first body is what counts; having just the second gives no guess.
  EXPECT_FALSE(guess_handed(View::down_the_line, nullptr, &ten, 1.0f));

  // Face-on: hands behind the hips (toward -x) at the top: right-handed.
  const Body setup = body_of(golf_rig::standing(640, 480));
  const Body top = body_of(golf_rig::standing(560, 220));
  auto fo = guess_handed(View::face_on, &setup, &top, 0.9f);
  ASSERT_TRUE(fo);
  EXPECT_EQ(fo->value, Handed::right);
  EXPECT_FLOAT_EQ(fo->confidence, 1.0f);
  // The last argument must reach 0.5: 0.49 gives nothing, while the call below passes with exactly
  // 0.5 and without a first body.
  EXPECT_FALSE(guess_handed(View::face_on, &setup, &top, 0.49f));
  const Body ltop = body_of(golf_rig::mirrored(golf_rig::standing(560, 220)));
  EXPECT_EQ(guess_handed(View::face_on, nullptr, &ltop, 0.5f)->value, Handed::left);
}
