// The launch state, the root finder, the landing test, the fixed-step flight
// and its summary, and the trajectory interpolation.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/root.hpp"
#include "ovitra/trajectory.hpp"

namespace {

using namespace ovitra;

// Gravity alone, of a chosen strength: flights with closed-form answers.
class Vacuum final : public AeroModel {
 public:
  explicit Vacuum(double g) : g_(g) {}
  Vec3 acceleration(const BallState&, double) const override { return {}; }
  Vec3 spin_after(const BallState& s, double) const override { return s.spin; }
  double radius_m() const override { return 0.021335; }
  double inertia_factor() const override { return 0.4; }
  double gravity() const override { return g_; }

 private:
  double g_;
};

// A tour ball seen only through the model interface.
class Relayed final : public AeroModel {
 public:
  explicit Relayed(const Tour& tour) : tour_(tour) {}
  Vec3 acceleration(const BallState& s, double h) const override { return tour_.acceleration(s, h); }
  Vec3 spin_after(const BallState& s, double t) const override { return tour_.spin_after(s, t); }
  double radius_m() const override { return tour_.radius_m(); }
  double inertia_factor() const override { return tour_.inertia_factor(); }

 private:
  const Tour& tour_;
};

TEST(FlightIntegration, TourIsFlownAsItsInterfaceSays) {
  // The integrator evaluates a tour ball inline; the numbers must be those
  // of the model's own operations, to the last bit.
  const Tour still(1.225);
  const Tour windy(Wind{Wind::PowerLaw{{-4, 0, 2}}}, 1.1);
  for (const Tour* tour : {&still, &windy}) {
    const ShotResult a = simulate_shot({150, 12, 1, 3500, 400}, *tour, Surface::fairway());
    const ShotResult b = simulate_shot({150, 12, 1, 3500, 400}, Relayed(*tour), Surface::fairway());
    EXPECT_EQ(a.flight.points, b.flight.points);
    EXPECT_EQ(a.flight.landing_spin, b.flight.landing_spin);
    EXPECT_EQ(a.ground.points, b.ground.points);
    EXPECT_EQ(a.total, b.total);
  }
}

TEST(LaunchState, ConvertsToSi) {
  const BallState s = launch_state({100, 30, 0, 3000, 500});
  EXPECT_EQ(s.t, 0);
  EXPECT_EQ(s.pos, (Vec3{0, 0, 0}));
  EXPECT_NEAR(s.vel.x, 44.704 * std::cos(std::numbers::pi / 6), 1e-12);
  EXPECT_NEAR(s.vel.y, 44.704 * 0.5, 1e-12);
  EXPECT_EQ(s.vel.z, 0);
  EXPECT_EQ(s.spin.x, 0);
  EXPECT_NEAR(s.spin.y, -52.35987755982988, 1e-12);
  EXPECT_NEAR(s.spin.z, 314.1592653589793, 1e-12);
  // Aimed right: the velocity turns right and the backspin axis with it.
  const BallState r = launch_state({100, 0, 90, 3000, 0});
  EXPECT_NEAR(r.vel.x, 0, 1e-12);
  EXPECT_NEAR(r.vel.z, 44.704, 1e-12);
  EXPECT_NEAR(r.spin.x, -314.1592653589793, 1e-12);
  EXPECT_NEAR(r.spin.z, 0, 1e-12);
}

TEST(BracketedRoot, Converges) {
  struct Case {
    const char* name;
    double (*f)(double);
    double lo, hi, guess, root;
  };
  const Case cases[] = {
      {"line, exact guess", [](double x) { return 0.3 - x; }, 0, 1, 0.3, 0.3},
      {"line, guess outside", [](double x) { return 0.3 - x; }, 0, 1, 7, 0.3},
      {"curved", [](double x) { return std::exp(-x) - 0.5; }, 0, 3, 0, std::log(2.0)},
      {"flat near the root", [](double x) { return -std::pow(x - 1, 3); }, 0, 3, 2.9, 1},
      {"NaN guess", [](double x) { return 2 - x * x; }, 0, 2, std::nan(""), std::sqrt(2.0)},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const auto f = [&](double x) {
      ++calls;
      return c.f(x);
    };
    const double x = find_root(f, Bracket{c.lo, c.f(c.lo), c.hi, c.f(c.hi)}, c.guess);
    EXPECT_NEAR(x, c.root, 1e-4) << c.name;
    EXPECT_LE(std::fabs(c.f(x)), 1e-12) << c.name;
    EXPECT_LE(calls, 200) << c.name;
  }
}

TEST(BracketedRoot, WithoutAZeroEndsOnTheLowSide) {
  // A step: |f| is never small, so the answer is the bracket's hi end, where
  // f is at most 0, once the bracket cannot shrink.
  int calls = 0;
  const auto step = [&](double x) {
    ++calls;
    return x < 0.3 ? 1.0 : -1.0;
  };
  const double x = find_root(step, Bracket{0, 1, 1, -1}, 0.5);
  EXPECT_LT(step(x), 0);
  EXPECT_NEAR(x, 0.3, 1e-12);
  EXPECT_LE(calls, 201);
  // NaN everywhere inside: bounded, and still inside the bracket.
  calls = 0;
  const auto nan = [&](double) {
    ++calls;
    return std::nan("");
  };
  const double y = find_root(nan, Bracket{0, 1, 1, -1}, 0.5);
  EXPECT_GE(y, 0);
  EXPECT_LE(y, 1);
  EXPECT_LE(calls, 200);
  // The trial cap: a function with no zero and a bracket that does shrink.
  calls = 0;
  const auto tilted = [&](double x) {
    ++calls;
    return x < 0.5 ? 1 + x : -1 - x;
  };
  EXPECT_NEAR(find_root(tilted, Bracket{0, 1, 1, -2}, 0.1, 1e-12, 5), 0.5, 0.5);
  EXPECT_EQ(calls, 5);
}

BallState at(double t, double x, double y, double vy) { return BallState{t, {x, y, 0}, {10, vy, 0}, {0, 0, 100 + t}}; }

TEST(LandingTest, Test) {
  // Already below, or never reaching the ground, or lifting off: nothing.
  EXPECT_FALSE(landing(at(0, 0, -0.1, -1), at(1, 1, -0.2, -1)));
  EXPECT_FALSE(landing(at(0, 0, 1, -1), at(1, 1, 0.5, -1)));
  EXPECT_FALSE(landing(at(0, 0, 0, 1), at(1, 1, 0.1, 1)));
  // A crossing at a quarter of the step.
  const auto l = landing(at(2, 0, 0.25, -1), at(3, 4, -0.75, -1));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pos.y, 0);
  EXPECT_NEAR(l->t, 2.25, 1e-12);
  EXPECT_NEAR(l->pos.x, 1, 1e-12);
  EXPECT_NEAR(l->spin.z, 102.25, 1e-12);
  // Crossings in the last eighth, and exactly at its end.
  const auto late = landing(at(0, 0, 0.999, -1), at(1, 1, -0.001, -1));
  ASSERT_TRUE(late);
  EXPECT_NEAR(late->t, 0.999, 1e-12);
  const auto end = landing(at(0, 0, 1, -1), at(1, 1, 0, -1));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->t, 1);
  EXPECT_EQ(end->pos.x, 1);
  // From the ground straight into it: fraction 0, the previous state.
  const auto start = landing(at(5, 3, 0, -1), at(6, 4, -0.5, -1));
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, at(5, 3, 0, -1));
  // A NaN height never lands.
  EXPECT_FALSE(landing(at(0, 0, std::nan(""), -1), at(1, 1, std::nan(""), -1)));
  EXPECT_FALSE(landing(at(0, 0, 1, -1), at(1, 1, std::nan(""), -1)));
}

TEST(FlightIntegration, FlatLaunchWithoutSpinLandsAtOnce) {
  const FlightSummary f = simulate_flight({100, 0, 0, 0, 0}, Tour(1.225));
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_EQ(f.points[0].t, f.points[1].t);
  EXPECT_EQ(f.points[1].pos, (Vec3{0, 0, 0}));
  EXPECT_EQ(f.flight_time, 0);
  EXPECT_EQ(f.carry, 0);
  EXPECT_EQ(f.apex, 0);
  EXPECT_EQ(f.descent_angle, 0);
}

TEST(FlightIntegration, PointsEveryTenStepsAndTheLandingOnce) {
  const Tour tour(1.225);
  const FlightSummary f = simulate_flight({150, 12, -2, 3000, -300}, tour);
  ASSERT_GT(f.points.size(), 100u);
  const std::size_t n = f.points.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    EXPECT_NEAR(f.points[i].t, 0.01 * static_cast<double>(i), 1e-12) << i;
    EXPECT_GT(f.points[i].pos.y, 0) << i;
  }
  const TrajectoryPoint& land = f.points.back();
  EXPECT_EQ(land.pos.y, 0);
  EXPECT_GT(land.t, f.points[n - 2].t);
  EXPECT_LE(land.t, f.points[n - 2].t + 0.01 + 1e-12);
  EXPECT_EQ(f.flight_time, land.t);
  EXPECT_EQ(f.carry, std::hypot(land.pos.x, land.pos.z));
  EXPECT_EQ(f.offline, land.pos.z);
  EXPECT_LT(f.offline, 0);  // aimed and curving left
  EXPECT_NEAR(f.descent_angle, std::atan2(-land.vel.y, std::hypot(land.vel.x, land.vel.z)) * 180 / std::numbers::pi,
              1e-12);
  double highest = 0;
  for (const auto& p : f.points) highest = std::max(highest, p.pos.y);
  EXPECT_GE(f.apex, highest);
  EXPECT_LT(f.apex, highest + 0.01);
  // The spin decayed by exp(-0.04) per second of flight.
  const double back = 3000 * std::numbers::pi / 30;
  EXPECT_NEAR(length(f.landing_spin), std::hypot(back, 300 * std::numbers::pi / 30) * std::exp(-0.04 * f.flight_time),
              1e-3);
}

TEST(FlightIntegration, LandingOnATenthStepIsKeptOnce) {
  // In a vacuum with g = 10 a ball dropped from 0.5 x 10 x 0.0095^2 m lands
  // inside the tenth step, the step that would also keep a sample (the
  // height taken as linear over the step: a little before 9.5 ms).
  const double h = 0.5 * 10 * 0.0095 * 0.0095;
  const FlightSummary f = simulate_flight_from(BallState{0, {0, h, 0}, {0, 0, 0}, {}}, Vacuum(10));
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_NEAR(f.flight_time, 0.0095, 2e-5);
  EXPECT_GT(f.flight_time, 0.009);
  EXPECT_EQ(f.descent_angle, 90);  // straight down
  EXPECT_EQ(f.apex, 0);
}

TEST(FlightIntegration, FromAStartBelowTheGround) {
  const BallState start{1.5, {3, -0.2, 4}, {10, -5, 0}, {0, 0, 50}};
  const FlightSummary f = simulate_flight_from(start, Tour(1.225));
  ASSERT_EQ(f.points.size(), 1u);
  EXPECT_EQ(f.points[0], (TrajectoryPoint{1.5, {3, 0, 4}, {10, -5, 0}}));
  EXPECT_EQ(f.flight_time, 0);
  EXPECT_EQ(f.carry, 0);
  EXPECT_EQ(f.apex, 0);
  EXPECT_EQ(f.offline, 0);
  EXPECT_NEAR(f.descent_angle, std::atan2(5, 10) * 180 / std::numbers::pi, 1e-12);
  EXPECT_EQ(f.landing_spin, start.spin);
}

TEST(FlightIntegration, FromAHeight) {
  // Thrown up from 2 m in a vacuum: the apex is above the start height and
  // the time is that of the parabola, but for the chord of the last step.
  const FlightSummary f = simulate_flight_from(BallState{10, {1, 2, 1}, {3, 4, 0}, {}}, Vacuum(9.80665));
  const double g = 9.80665;
  const double t = (4 + std::sqrt(16 + 2 * g * 2)) / g;
  EXPECT_NEAR(f.flight_time, t, 1e-6);
  EXPECT_NEAR(f.carry, 3 * f.flight_time, 1e-12);
  EXPECT_NEAR(f.apex, 16 / (2 * g), 1e-5);
  EXPECT_EQ(f.points.front().t, 10);
}

TEST(FlightIntegration, EndsAtTheStepCap) {
  // No gravity, no air: the ball never comes down.
  const FlightSummary f = simulate_flight_from(BallState{0, {0, 0, 0}, {1, 1, 0}, {}}, Vacuum(0));
  ASSERT_EQ(f.points.size(), 12001u);  // every tenth step; the last is the final state
  EXPECT_NEAR(f.flight_time, 120, 1e-9);
  EXPECT_NEAR(f.apex, 120, 1e-6);
  EXPECT_EQ(f.points.back().t, f.flight_time);
  // A NaN launch never lands either, and ends there too.
  const FlightSummary nan = simulate_flight({std::nan(""), 10, 0, 3000, 0}, Tour(1.225));
  EXPECT_NEAR(nan.flight_time, 120, 1e-9);
}

TEST(TrajectoryInterpolate, Trajectory) {
  const std::vector<TrajectoryPoint> pts{
      {0, {0, 0, 0}, {}},
      {1, {10, 5, 1}, {}},
      {2, {20, 0, 3}, {}},
  };
  EXPECT_FALSE(interpolate_trajectory({}, 0));
  EXPECT_FALSE(interpolate_trajectory(pts, -0.001));
  EXPECT_FALSE(interpolate_trajectory(pts, std::nan("")));
  EXPECT_FALSE(interpolate_trajectory(pts, -INFINITY));
  struct Case {
    double t;
    Vec3 pos;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},   {1, {10, 5, 1}},  {2, {20, 0, 3}}, {0.25, {2.5, 1.25, 0.25}},
      {1.5, {15, 2.5, 2}}, {7, {20, 0, 3}}, {INFINITY, {20, 0, 3}},
  };
  for (const auto& c : cases) {
    const auto p = interpolate_trajectory(pts, c.t);
    ASSERT_TRUE(p) << c.t;
    EXPECT_NEAR(p->x, c.pos.x, 1e-12) << c.t;
    EXPECT_NEAR(p->y, c.pos.y, 1e-12) << c.t;
    EXPECT_NEAR(p->z, c.pos.z, 1e-12) << c.t;
  }
  // Equal times and points out of order stay inside the list.
  const std::vector<TrajectoryPoint> odd{{0, {0, 0, 0}, {}}, {0, {1, 1, 1}, {}}, {5, {9, 9, 9}, {}}, {3, {2, 2, 2}, {}}};
  EXPECT_TRUE(interpolate_trajectory(odd, 0));
  EXPECT_TRUE(interpolate_trajectory(odd, 1));
  // On a real flight, at the stored times.
  const FlightSummary f = simulate_flight({120, 16, 0, 7000, 0}, Tour(1.225));
  for (std::size_t i = 0; i < f.points.size(); i += 37) {
    const auto p = interpolate_trajectory(f.points, f.points[i].t);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, f.points[i].pos.x, 1e-9);
    EXPECT_NEAR(p->y, f.points[i].pos.y, 1e-9);
  }
}

}  // namespace
