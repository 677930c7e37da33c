// Surfaces: green speed both ways, restitution, the pitch-mark angle and the
// single impact.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using namespace ovitra;

using brivane::testing::kInf;

// Checks what a Surface computes by itself and what one impact does to a ball. The first half
// treats green speed in both directions: stimp_feet turns rolling resistance, plowing and speed
// scale into a roll length, and with_stimp finds the rolling resistance for a wanted length or
// returns the surface unchanged when none fits. The second half tests restitution and contact
// angle, then impact, where they act together with friction, pivot arm and impact loss.
// fixed_bounce supplies a surface with constant restitution, so bounces can be predicted by hand.
Surface fixed_bounce(double e, double friction = 0.2) {
  return Surface{.restitution = Restitution::fixed(e),
                 .roll_speed_scale = std::nullopt,
                 .friction = friction,
                 .rolling_resistance = 0.05,
                 .contact_angle_scale = 1,
                 .pivot_arm = 0.001,
                 .impact_loss = 0,
                 .plowing = 0.2};
}

TEST(SurfacePresets, Presets) {
  const Surface f = Surface::fairway();
  EXPECT_TRUE(std::holds_alternative<Restitution::SpeedDependent>(f.restitution.kind));
  EXPECT_FALSE(f.roll_speed_scale);
  EXPECT_EQ(f.friction, 0.18);
  EXPECT_EQ(f.rolling_resistance, 0.0955);
  EXPECT_EQ(f.contact_angle_scale, 1.05);
  EXPECT_EQ(f.plowing, 0.36);
  EXPECT_EQ(Surface::green().friction, 0.22);
  EXPECT_EQ(Surface::green().contact_angle_scale, 1.1);
  EXPECT_EQ(Surface::firm_green().friction, 0.17);
  EXPECT_EQ(Surface::firm_green().contact_angle_scale, 1.0);
  EXPECT_EQ(Surface::firm_green().rolling_resistance, Surface::green().rolling_resistance);
}

TEST(StimpMeter, PresetReadings) {
  // For the fairway a = 0.0955 g = 0.9365 and p = 0.36 x 1.83 / a = 0.7034, so the roll is 1.4 a /
  // 0.36^2 x (p - ln(1 + p)) = 1.728 m, or 5.669 ft.
  EXPECT_NEAR(Surface::fairway().stimp_feet(), 5.6689, 5e-5);
  EXPECT_NEAR(Surface::green().stimp_feet(), 10.5032, 5e-5);
  EXPECT_NEAR(Surface::firm_green().stimp_feet(), 10.5032, 5e-5);
}

TEST(StimpMeter, WithStimpReadsBack) {
  const Surface green10 = Surface::green().with_stimp(10);
  EXPECT_NEAR(green10.rolling_resistance, 0.0546007, 5e-8);
  EXPECT_NEAR(green10.stimp_feet(), 10, 1e-9);
  Surface flat = Surface::green();
  flat.plowing = 0;
  Surface scaled = Surface::green();
  scaled.roll_speed_scale = 3.0;
  Surface scaled_flat = flat;
  scaled_flat.roll_speed_scale = -40.0;
  struct Case {
    std::string name;
    Surface surface;
  };
  const Case surfaces[] = {{"fairway", Surface::fairway()},
                           {"green", Surface::green()},
                           {"no plowing", flat},
                           {"speed scale", scaled},
                           {"no plowing, speed scale", scaled_flat}};
  for (const auto& s : surfaces) {
    for (double feet : {0.5, 3.0, 7.0, 10.0, 12.5, 23.0}) {
      const Surface out = s.surface.with_stimp(feet);
      EXPECT_NEAR(out.stimp_feet(), feet, 1e-9 * feet) << s.name << " " << feet;
      // Only the rolling resistance changes.
      Surface back = out;
      // With the one changed field put back, comparing whole surfaces shows the rest untouched.
      back.rolling_resistance = s.surface.rolling_resistance;
      EXPECT_EQ(back, s.surface) << s.name;
    }
  }
}

TEST(StimpMeter, UnreachableRequestsChangeNothing) {
  // The longest reach: the roll with plowing alone.
  const double green_max = 1.83 * 1.4 / 0.2 / 0.3048;
  const double fairway_max = 1.83 * 1.4 / 0.36 / 0.3048;
  // With rolling resistance 0 the ball slows by plowing x v / 1.4 and covers 1.4 x 1.83 / 0.2 =
  // 12.81 m, or 42.03 ft. A longer roll would need negative resistance.
  EXPECT_NEAR(green_max, 42.03, 5e-3);
  EXPECT_NEAR(fairway_max, 23.35, 5e-3);
  EXPECT_NEAR(Surface::green().with_stimp(green_max * (1 - 1e-6)).stimp_feet(), green_max * (1 - 1e-6), 1e-6);
  EXPECT_NEAR(Surface::fairway().with_stimp(fairway_max * (1 - 1e-6)).stimp_feet(), fairway_max * (1 - 1e-6), 1e-6);
  Surface nan_plowing = Surface::green();
  nan_plowing.plowing = std::nan("");
  Surface zero_scale = Surface::green();
  zero_scale.roll_speed_scale = 0.0;
  struct Case {
    const char* name;
    Surface surface;
    double feet;
  };
  const Case cases[] = {
      {"zero", Surface::green(), 0},
      {"negative", Surface::green(), -3},
      {"NaN", Surface::green(), std::nan("")},
      {"infinite", Surface::green(), kInf},
      {"green at its limit", Surface::green(), green_max * (1 + 1e-12)},
      {"green beyond", Surface::green(), 42.1},
      {"fairway beyond", Surface::fairway(), 23.4},
      {"NaN plowing", nan_plowing, 10},
      {"zero speed scale", zero_scale, 10},
  };
  for (const auto& c : cases) {
    // Compares this field alone: a surface with NaN plowing is unequal to itself, so == on the
    // whole would fail.
    EXPECT_EQ(c.surface.with_stimp(c.feet).rolling_resistance, c.surface.rolling_resistance) << c.name;
  }
  Surface flat = Surface::green();
  flat.plowing = 0;
  EXPECT_EQ(flat.with_stimp(0), flat);
  EXPECT_EQ(flat.with_stimp(kInf), flat);
  flat.roll_speed_scale = 0.0;
  EXPECT_EQ(flat.with_stimp(10), flat);
}

TEST(StimpMeter, WithoutPlowing) {
  Surface s = Surface::green();
  s.plowing = 0;
  for (double mu : {0.01, 0.0509, 0.2}) {
    s.rolling_resistance = mu;
    // 3.3489 is 1.83^2 and 19.6133 is 2 g: the distance v^2 / (2 mu g), lengthened by 1.4 for the
    // spin. At mu = 0.0509 that is 4.696 m, or 15.41 ft.
    EXPECT_EQ(s.stimp_feet(), 3.3489 * 1.4 / (mu * 19.6133) / 0.3048);
    // The plowing formula reaches the same limit.
    EXPECT_NEAR(s.stimp_distance_plowing(mu), s.stimp_feet() * 0.3048, 1e-12);
  }
  s.rolling_resistance = 0;
  EXPECT_EQ(s.stimp_feet(), kInf);
  EXPECT_EQ(s.stimp_distance_plowing(0), kInf);
}

TEST(StimpMeter, SpeedScale) {
  Surface s = Surface::green();
  s.plowing = 0;
  const auto feet_with = [&](double c) {
    s.roll_speed_scale = c;
    return s.stimp_feet();
  };
  EXPECT_TRUE(std::isnan(feet_with(0)));
  EXPECT_TRUE(std::isnan(feet_with(std::nan(""))));
  s.roll_speed_scale.reset();
  const double plain = s.stimp_feet();
  EXPECT_EQ(feet_with(kInf), plain);
  // Series and closed form agree where they meet, and approach the plain
  // roll as the scale grows.
  const double edge = 1.83 / 0.01;
  // The switch lies where 1.83 / scale is 0.01, so a scale of 183 moved by 1e-9 either way lands
  // in different branches; a jump there would show up as a difference.
  EXPECT_NEAR(feet_with(edge * (1 + 1e-9)), feet_with(edge * (1 - 1e-9)), 1e-9);
  EXPECT_NEAR(feet_with(-edge * (1 + 1e-9)), feet_with(-edge * (1 - 1e-9)), 1e-9);
  EXPECT_NEAR(feet_with(1e7), plain, 1e-5);
  // Faster balls meet more resistance, so the roll is shorter.
  EXPECT_LT(feet_with(2.0), plain);
  EXPECT_GT(feet_with(-2.0), plain);

  // With plowing the roll is integrated numerically; a huge scale and one
  // so small that exp overflows (counted as 1) both match the closed form.
  Surface p = Surface::green();
  const double closed = p.stimp_distance_plowing(0.0509);
  p.roll_speed_scale = 1e12;
  EXPECT_NEAR(p.stimp_distance_plowing(0.0509), closed, 1e-9 * closed);
  p.roll_speed_scale = 1e-300;
  EXPECT_NEAR(p.stimp_distance_plowing(0.0509), closed, 1e-9 * closed);
  EXPECT_EQ(p.stimp_distance_plowing(0), 1.83 / 0.2 * 1.4);
  p.roll_speed_scale = 0.0;
  EXPECT_TRUE(std::isnan(p.stimp_distance_plowing(0.05)));
  // The series branch of the closed form (p < 0.01) meets the logarithm.
  Surface q = Surface::green();
  q.plowing = 0.01 * 0.05 * 9.80665 / 1.83;
  // p is plowing x 1.83 / (mu g), and q.plowing is picked to make it 0.01 at mu = 0.05. A slightly
  // larger mu gives p below 0.01 and the series, a smaller one the logarithm.
  EXPECT_NEAR(q.stimp_distance_plowing(0.05 * (1 + 1e-9)), q.stimp_distance_plowing(0.05 * (1 - 1e-9)), 1e-7);
}

TEST(Restitution, Table) {
  const Restitution r = Restitution::speed_dependent();
  EXPECT_EQ(r.at(0), 0.51);
  // Up to 20 m/s the values lie on 0.51 - 0.0375 v + 0.000903 v^2, so 10 m/s gives 0.51 - 0.375 +
  // 0.0903 = 0.2253. Beyond 20 the value is a constant 0.12, a small step down from 0.1212.
  EXPECT_NEAR(r.at(5), 0.345075, 1e-12);
  EXPECT_NEAR(r.at(10), 0.2253, 1e-12);
  EXPECT_NEAR(r.at(20), 0.1212, 1e-12);
  EXPECT_EQ(r.at(20.0001), 0.12);
  EXPECT_EQ(r.at(80), 0.12);
  EXPECT_EQ(Restitution::fixed(0.7).at(33), 0.7);
}

TEST(ContactAngle, Bounds) {
  const Surface s = fixed_bounce(0.5);
  EXPECT_EQ(s.contact_angle(0, 10), 0);
  EXPECT_EQ(s.contact_angle(0.01, 10), 0);
  // Grazing: never beyond the angle from the normal.
  for (double n : {1e-6, 0.01, 0.5, 5.0}) {
    EXPECT_LE(s.contact_angle(60, n), std::atan2(60, n)) << n;
    EXPECT_GE(s.contact_angle(60, n), 0) << n;
  }
  EXPECT_GT(s.contact_angle(60, 0.01), 0);
  EXPECT_EQ(s.contact_angle(60, 0), 0);  // no steepness at all
  // A steep impact: the full curve, times the scale.
  Surface doubled = s;
  doubled.contact_angle_scale = 2;
  const double a = s.contact_angle(20, 20);
  // At 45 degrees the steepness term is 2.25^3 = 11.4, its exponential nearly vanishes and a is
  // close to atan(0.4) = 21.8 degrees. Twice that, 43.6, is still under the 45 degree cap, so the
  // doubled value must come through uncut.
  EXPECT_NEAR(a, std::atan((1 - std::exp(-std::pow(M_PI / 4 / (M_PI / 9), 3))) * 20 / 50), 1e-14);
  EXPECT_EQ(doubled.contact_angle(20, 20), 2 * a);
}

// Energy per unit mass, including the spin with moment of inertia 0.4 R^2; without that term,
// backspin turned into speed would look like a gain.
double energy(const BallState& s) {
  const double i = 0.4 * 0.021335 * 0.021335;
  return dot(s.vel, s.vel) / 2 + i / 2 * dot(s.spin, s.spin);
}

TEST(GroundImpact, PassesBallsNotMovingIntoTheGround) {
  const Tour tour;
  const GroundPlane plane{Surface::fairway(), {0, 1, 0}};
  for (const Vec3 v : {Vec3{5, 0, 0}, Vec3{5, 1, -2}, Vec3{0, 0, 0}, Vec3{3, -1e-13, 0}}) {
    const BallState s{1, {2, 0, 3}, v, {0, 0, 200}};
    // A normal speed of -1e-13 counts as none. Returning the state untouched is what lets a ball
    // that lands already rolling keep its exact spin and speed.
    EXPECT_EQ(impact(s, plane, tour), s) << describe(v);
  }
}

TEST(GroundImpact, VerticalDrops) {
  const Tour tour;
  const BallState drop{4, {1, 0, 2}, {0, -10, 0}, {0, 0, 0}};
  const BallState up = impact(drop, GroundPlane{fixed_bounce(0.5), {0, 1, 0}}, tour);
  EXPECT_EQ(up.t, 4);
  EXPECT_EQ(up.pos, drop.pos);
  EXPECT_EQ(up.vel, (Vec3{0, 5, 0}));
  EXPECT_EQ(up.spin, (Vec3{0, 0, 0}));
  const BallState soft = impact(drop, GroundPlane{Surface::green(), {0, 1, 0}}, tour);
  EXPECT_NEAR(soft.vel.y, 2.253, 1e-12);
  // Extra loss, weighted by steepness: all of it straight down.
  Surface lossy = fixed_bounce(0.5);
  lossy.impact_loss = 0.5;
  EXPECT_NEAR(impact(drop, GroundPlane{lossy, {0, 1, 0}}, tour).vel.y, 2.5, 1e-12);
  lossy.impact_loss = 3;  // more than everything: the factor is 0
  // 1 - 3 would be negative and drive the ball into the ground; held at 0 it just stops.
  EXPECT_EQ(impact(drop, GroundPlane{lossy, {0, 1, 0}}, tour).vel, (Vec3{0, 0, 0}));
}

TEST(GroundImpact, SpinAboutTheNormalIsSlowedNotReversed) {
  const Tour tour;
  const Surface s = fixed_bounce(0.5);
  // The normal impulse is (1 + 0.5) x 10 = 15 per unit mass, so the bounce can take at most 15 x
  // 0.001 / 0.000182 = 82.4 rad/s. A spin of 1 is stopped at 0; 1000 drops to 917.6.
  const double limit = 15 * 0.001 / (0.4 * 0.021335 * 0.021335);  // J_n x pivot arm / (k R^2)
  const auto out = [&](double spin_y) {
    return impact(BallState{0, {}, {0, -10, 0}, {0, spin_y, 0}}, GroundPlane{s, {0, 1, 0}}, tour).spin.y;
  };
  EXPECT_EQ(out(1), 0);
  EXPECT_EQ(out(-1), 0);
  EXPECT_NEAR(out(1000), 1000 - limit, 1e-9);
  EXPECT_NEAR(out(-1000), -1000 + limit, 1e-9);
}

TEST(GroundImpact, NeverGainsEnergy) {
  const Tour tour;
  Surface bouncy = fixed_bounce(1.0, 0.6);
  bouncy.contact_angle_scale = 3;
  const Surface surfaces[] = {Surface::fairway(), Surface::green(), Surface::firm_green(), bouncy};
  const BallState balls[] = {
      {0, {}, {21.6, -18.8, 0.5}, {0, -20, 210}},  // a drive
      {0, {}, {15, -17.6, -1}, {30, 0, 780}},      // a wedge with its backspin
      {0, {}, {4, -1, 0}, {0, 0, -187}},           // a rolling hop
      {0, {}, {30, -0.4, 0}, {0, 0, 0}},           // grazing
      {0, {}, {-3, -8, 2}, {100, 50, -400}},       // anything at all
      {0, {}, {0, -0.001, 0}, {0, 3000, 0}},
  };
  for (const auto& sf : surfaces) {
    for (const auto& b : balls) {
      const BallState out = impact(b, GroundPlane{sf, {0, 1, 0}}, tour);
      // The 1e-12 allows for rounding. The bouncy surface is the hardest case, as its restitution
      // of 1 takes nothing out to hide a gain from friction or the tilted contact.
      EXPECT_LE(energy(out), energy(b) * (1 + 1e-12)) << describe(b.vel);
      EXPECT_TRUE(is_finite(out.vel) && is_finite(out.spin)) << describe(b.vel);
    }
  }
}

TEST(GroundImpact, BackspinCheckedAtTheBounce) {
  // A steep wedge landing: the ground's friction takes most of the forward
  // speed and the backspin, and the ball leaves upward.
  const Tour tour;
  const BallState in{0, {}, {15.2, -17.6, 0}, {0, 0, 777}};
  const BallState out = impact(in, GroundPlane{Surface::fairway(), {0, 1, 0}}, tour);
  EXPECT_LT(out.vel.x, 0.5 * in.vel.x);
  EXPECT_GT(out.vel.x, 0);
  EXPECT_GT(out.vel.y, 0);
  EXPECT_LT(out.spin.z, in.spin.z);
  // A tilted plane reflects about its own normal.
  const Vec3 n = Vec3{-1, 1, 0} / std::sqrt(2.0);
  // The normal {-1, 1, 0} has length sqrt 2, so the plane need not be given a unit vector. The
  // ball arrives at -7.07 m/s along n and must leave on the positive side.
  const BallState hit = impact(BallState{0, {}, {10, 0, 0}, {}}, GroundPlane{fixed_bounce(1, 0), {-1, 1, 0}}, tour);
  EXPECT_GT(dot(hit.vel, n), 0);
}

}  // namespace
