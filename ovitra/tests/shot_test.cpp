// Whole shots: flight handed to the ground, on every surface, and inputs of
// any kind.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ovitra/aero.hpp"
#include "ovitra/trajectory.hpp"

namespace {

using namespace ovitra;

// Runs simulate_shot from launch to rest and checks that flight and ground fit together. Ordinary
// shots, from a drive to a tiny tap, go over three surfaces; their first impact must repeat the
// last flight point exactly. Further tests compare shots with each other for direction, mirror
// symmetry and air density. The last one feeds in NaN, infinite and extreme launches and asks that
// the call return with points and a bounded flight time.
struct Shot {
  std::string name;
  LaunchParams launch;
};

const Shot kShots[] = {
    {"drive", {167, 10.9, 0, 2686, 0}},
    {"draw", {160, 12, 2, 2600, -500}},
    {"seven iron", {120, 16.3, 0, 7097, 0}},
    {"wedge", {102, 24.2, -1, 9304, 200}},
    {"chip", {40, 30, 0, 3000, 0}},
    {"topped", {60, 2, 0, 500, 0}},
    {"sky ball", {90, 80, 0, 9000, 0}},
    {"putt-like", {5, 0.5, 0, 10, 0}},
    {"tiny", {0.1, 45, 0, 30, 0}},
};

TEST(SimulateShot, EveryShotComesToRest) {
  const Tour tour(1.225);
  for (const Surface& surface : {Surface::fairway(), Surface::green(), Surface::firm_green()}) {
    for (const auto& s : kShots) {
      const ShotResult r = simulate_shot(s.launch, tour, surface);
      EXPECT_EQ(r.ground.end, GroundEnd::AtRest) << s.name;
      const BallState& end = r.ground.final_state;
      EXPECT_EQ(r.total, std::hypot(end.pos.x, end.pos.z)) << s.name;
      EXPECT_TRUE(std::isfinite(r.total)) << s.name;
      // Backspin may pull the ball back after landing, so total can fall short of carry, here by a
      // tenth at most.
      EXPECT_GE(r.total, r.flight.carry * 0.9) << s.name;
      ASSERT_FALSE(r.ground.points.empty()) << s.name;
      // The ground takes over where the flight ended.
      const TrajectoryPoint& land = r.flight.points.back();
      EXPECT_EQ(r.ground.impacts.front().t, land.t) << s.name;
      EXPECT_EQ(r.ground.impacts.front().pos, land.pos) << s.name;
      EXPECT_EQ(r.ground.impacts.front().vel_in, land.vel) << s.name;
      EXPECT_EQ(r.ground.impacts.front().spin_in, r.flight.landing_spin) << s.name;
      EXPECT_GE(r.flight.flight_time, 0) << s.name;
      EXPECT_GT(r.flight.descent_angle, 0) << s.name;
    }
  }
}

TEST(SimulateShot, Directions) {
  const Tour tour(1.225);
  // Despite its name this returns the whole ShotResult; callers pick the field they need.
  const auto offline = [&](LaunchParams l) { return simulate_shot(l, tour, Surface::fairway()); };
  const ShotResult straight = offline({150, 12, 0, 3000, 0});
  EXPECT_EQ(straight.flight.offline, 0);
  EXPECT_EQ(straight.ground.final_state.pos.z, 0);
  EXPECT_GT(offline({150, 12, 0, 3000, 600}).flight.offline, 5);    // slice curves right
  EXPECT_LT(offline({150, 12, 0, 3000, -600}).flight.offline, -5);  // hook curves left
  const ShotResult pushed = offline({150, 12, 3, 3000, 0});
  // Without sidespin the ball stays in the vertical plane of its launch, so the ratio is sin 3
  // degrees = 0.0523 at whatever distance.
  EXPECT_NEAR(pushed.flight.offline / pushed.flight.carry, std::sin(3 * M_PI / 180), 1e-6);
  // Mirror images.
  const ShotResult a = offline({150, 12, 2, 3000, 400});
  // Reversing both the horizontal angle and the sidespin mirrors the shot in the x-y plane: z
  // changes sign, while carry and total stay the same.
  const ShotResult b = offline({150, 12, -2, 3000, -400});
  EXPECT_NEAR(a.flight.carry, b.flight.carry, 1e-9);
  EXPECT_NEAR(a.total, b.total, 1e-9);
  EXPECT_NEAR(a.ground.final_state.pos.z, -b.ground.final_state.pos.z, 1e-9);
}

TEST(SimulateShot, ThinnerAirCarriesFarther) {
  const LaunchParams drive{167, 10.9, 0, 2686, 0};
  const double sea = simulate_shot(drive, Tour(1.225), Surface::fairway()).flight.carry;
  const double mile_high = simulate_shot(drive, Tour(1.0), Surface::fairway()).flight.carry;
  EXPECT_GT(mile_high, sea * 1.03);
}

TEST(SimulateShot, EndsOnAnyInput) {
  const Tour tour(1.225);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const LaunchParams odd[] = {
      {nan, 10, 0, 3000, 0}, {inf, 10, 0, 3000, 0}, {150, nan, 0, 3000, 0}, {150, 10, 0, inf, 0},
      {1e200, 10, 0, 0, 0},  {0, 0, 0, 0, 0},       {-50, 20, 0, 3000, 0},  {150, -10, 0, 3000, 0},
      {150, 10, 0, 1e9, 0},  {150, 200, 0, 3000, 0},
  };
  for (const auto& l : odd) {
    const ShotResult r = simulate_shot(l, tour, Surface::green());
    EXPECT_FALSE(r.flight.points.empty());
    EXPECT_FALSE(r.ground.points.empty());
    // A NaN would fail this comparison, so the flight time has to be a real number even for NaN
    // launches; the margin covers rounding at 120 s.
    EXPECT_LE(r.flight.flight_time, 120 + 1e-9);
  }
}

}  // namespace
