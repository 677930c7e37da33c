// The modeled path record: marks, Ramer-Douglas-Peucker, resampling,
// rounding and the 40 / 24 point caps of the published path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "brivane/app/sim/path.hpp"
#include "ovitra/aero.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/trajectory.hpp"
#include "skelder/codec.hpp"

namespace {

using brivane::sim::FullPath;
using brivane::sim::PathPoint;
namespace sim = brivane::sim;

ovitra::GroundPoint ground_at(double t, double x, double y = 0) {
  return {ovitra::BallState{t, {x, y, 0}, {}, {}}, ovitra::GroundPhase::Roll};
}

ovitra::ImpactRecord impact_at(double t) {
  ovitra::ImpactRecord r;
  r.t = t;
  return r;
}

TEST(SimPath, MarksAreTheGroundPointsNearestInTime) {
  ovitra::GroundResult g;
  for (int i = 0; i < 5; ++i) g.points.push_back(ground_at(i * 0.25, i));
  // Before the first, a tie (earlier wins), nearer the later, two on one
  // point (collapsed), after the last.
  for (double t : {-1.0, 0.375, 0.7, 0.74, 5.0}) g.impacts.push_back(impact_at(t));
  const FullPath p = FullPath::make({{0, 0, 0, 0}}, g, true);
  EXPECT_EQ(p.marks, (std::vector<std::size_t>{0, 1, 3, 4}));
  EXPECT_EQ(p.ground.size(), 5u);
  EXPECT_EQ(p.ground[2], (PathPoint{0.5, 2, 0, 0}));

  const FullPath flight_only = FullPath::make({{0, 0, 0, 0}}, g, false);
  EXPECT_TRUE(flight_only.ground.empty());
  EXPECT_TRUE(flight_only.marks.empty());

  ovitra::GroundResult none;
  none.impacts.push_back(impact_at(0));
  EXPECT_TRUE(FullPath::make({}, none, true).marks.empty());
}

TEST(SimPath, RdpKeepsOnlyPointsOffTheChordByMoreThanAQuarterMetre) {
  // A straight line with bumps of 0.2 m (index 2) and 0.3 m (index 6).
  std::vector<PathPoint> pts;
  for (int i = 0; i <= 10; ++i) pts.push_back({i * 0.1, double(i), 0, 0});
  pts[2].y = 0.2;
  pts[6].z = 0.3;
  const std::size_t ends[] = {0, 10};
  EXPECT_EQ(sim::rdp(pts, ends), (std::vector<std::size_t>{0, 6, 10}));
  // Must-keep points are kept however close to the chord.
  const std::size_t with_inner[] = {0, 4, 10};
  EXPECT_EQ(sim::rdp(pts, with_inner), (std::vector<std::size_t>{0, 4, 6, 10}));
  // A chord whose ends coincide measures from its first point.
  std::vector<PathPoint> loop{{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0.2, 0, 0}, {3, 0, 0, 0}};
  const std::size_t loop_ends[] = {0, 3};
  EXPECT_EQ(sim::rdp(loop, loop_ends), (std::vector<std::size_t>{0, 1, 3}));
}

TEST(SimPath, ResampleSpacesEvenlyInTime) {
  // Uneven times; the pair at t = 1 has equal times, so the later is used.
  const std::vector<PathPoint> pts{{0, 0, 0, 0}, {1, 10, 2, 0}, {1, 20, 4, 0}, {4, 50, 0, 3}};
  const auto out = sim::resample(pts, 5);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out.front(), pts.front());
  EXPECT_EQ(out.back(), pts.back());
  EXPECT_DOUBLE_EQ(out[1].t, 1.0);
  EXPECT_DOUBLE_EQ(out[1].x, 20.0);  // the later of the two points at t = 1
  EXPECT_DOUBLE_EQ(out[2].t, 2.0);
  EXPECT_DOUBLE_EQ(out[2].x, 30.0);
  EXPECT_DOUBLE_EQ(out[2].z, 1.0);
  EXPECT_DOUBLE_EQ(out[3].y, 4.0 / 3.0);
}

TEST(SimPath, RoundingDropsPointsWhoseTimeDoesNotAdvance) {
  struct Case {
    const char* name;
    std::vector<PathPoint> in;
    std::vector<PathPoint> out;
  };
  const Case cases[] = {
      {"half away from zero, no negative zero",
       {{0, 0.125, -0.125, -0.001}, {0.0016, 1.004, 2.996, 0}},
       {{0, 0.13, -0.13, 0}, {0.002, 1, 3, 0}}},
      {"inner point on the same millisecond dropped",
       {{0, 0, 0, 0}, {0.0101, 1, 0, 0}, {0.0104, 2, 0, 0}, {0.02, 3, 0, 0}},
       {{0, 0, 0, 0}, {0.01, 1, 0, 0}, {0.02, 3, 0, 0}}},
      {"last point takes the previous one's place",
       {{0, 0, 0, 0}, {0.0101, 1, 0, 0}, {0.0104, 2, 0, 0}},
       {{0, 0, 0, 0}, {0.01, 2, 0, 0}}},
      {"last point dropped when only the first is kept", {{0.0101, 1, 0, 0}, {0.0104, 2, 0, 0}}, {{0.01, 1, 0, 0}}},
  };
  for (const auto& c : cases) {
    const auto out = sim::round_points(c.in);
    ASSERT_EQ(out.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_DOUBLE_EQ(out[i].t, c.out[i].t) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(out[i].x, c.out[i].x) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(out[i].y, c.out[i].y) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(out[i].z, c.out[i].z) << c.name << " #" << i;
      EXPECT_FALSE(std::signbit(out[i].z)) << c.name << " #" << i;
    }
  }
}

TEST(SimPath, ParabolicFlightKeepsStartApexLandingAndTheFarPoints) {
  std::vector<PathPoint> flight;
  for (int i = 0; i <= 100; ++i) {
    const double t = i * 0.05;
    flight.push_back({t, 20 * t, 25 * t - 5 * t * t, 0});
  }
  const FullPath p{flight, {}, {}};
  const auto out = p.decimated();
  ASSERT_GE(out.flight.size(), 3u);
  EXPECT_LE(out.flight.size(), sim::kMaxFlightPoints);
  EXPECT_EQ(out.flight.front(), (brivane::records::PathPoint{0, 0, 0, 0}));
  EXPECT_EQ(out.flight.back(), (brivane::records::PathPoint{5, 100, 0, 0}));
  const bool has_apex = std::any_of(out.flight.begin(), out.flight.end(),
                                    [](const auto& q) { return q[0] == 2.5 && q[2] == 31.25; });
  EXPECT_TRUE(has_apex);
  // No published point strays from the parabola, and the chords between
  // them stay within the tolerance.
  for (const auto& q : out.flight) EXPECT_NEAR(q[2], 25 * q[0] - 5 * q[0] * q[0], 0.01);
  EXPECT_TRUE(out.ground.empty());
  EXPECT_EQ(skelder::json::to_json(out).find("ground"), std::string::npos);
}

TEST(SimPath, TooManySelectedPointsAreResampledToTheCaps) {
  // A flight that zigzags 1 m across every point: every point is selected.
  std::vector<PathPoint> flight;
  for (int i = 0; i <= 300; ++i) {
    const double t = i * 0.01;
    flight.push_back({t, 40 * t, 15 * t - 2.5 * t * t + 0.0001 * i, (i % 2) ? 1.0 : 0.0});
  }
  flight[151].y = 100;  // an apex off the resampling grid
  // Ground with the same zigzag and hops of 1 m between the marks.
  std::vector<PathPoint> ground;
  std::vector<std::size_t> marks;
  for (int i = 0; i <= 200; ++i) ground.push_back({3 + i * 0.01, 120 + i * 0.2, (i % 20 == 10) ? 1.0 : 0.0, (i % 2) ? 1.0 : 0.0});
  for (int i = 0; i < 200; i += 20) marks.push_back(i);
  const FullPath p{flight, ground, marks};
  const auto out = p.decimated();
  ASSERT_EQ(out.flight.size(), sim::kMaxFlightPoints);
  ASSERT_EQ(out.ground.size(), sim::kMaxGroundPoints);
  const auto apex = std::count_if(out.flight.begin(), out.flight.end(), [](const auto& q) { return q[2] == 100; });
  EXPECT_EQ(apex, 1);
  // Evenly spaced in time apart from the apex point.
  int off_grid = 0;
  for (std::size_t i = 0; i < out.flight.size(); ++i)
    if (std::fabs(out.flight[i][0] - 3.0 * i / 39) > 0.0006) ++off_grid;
  EXPECT_EQ(off_grid, 1);
  EXPECT_DOUBLE_EQ(out.ground.front()[0], 3);
  EXPECT_DOUBLE_EQ(out.ground.back()[0], 5);
}

TEST(SimPath, LowHopsAreReducedByRdpAloneAndHighHopsKeepTheirTops) {
  std::vector<PathPoint> ground;
  for (int i = 0; i <= 100; ++i) ground.push_back({i * 0.01, i * 0.1, 0, 0});
  ground[30].y = 0.04;  // a hop of 4 cm after the mark at 20
  const FullPath low{{{0, 0, 0, 0}}, ground, {20}};
  EXPECT_EQ(low.decimated().ground.size(), 2u);

  ground[30].y = 0.06;  // 6 cm: the mark and the top are kept
  const FullPath high{{{0, 0, 0, 0}}, ground, {20}};
  const auto out = high.decimated().ground;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_DOUBLE_EQ(out[1][1], 2.0);
  EXPECT_DOUBLE_EQ(out[2][2], 0.06);
}

TEST(SimPath, SimulatedDriveFitsTheCaps) {
  const ovitra::ShotResult shot =
      ovitra::simulate_shot({167, 10.9, 1.5, 2686, -350}, ovitra::Tour(1.225), ovitra::Surface::fairway());
  const FullPath full = FullPath::from_shot(shot, true);
  ASSERT_EQ(full.flight.size(), shot.flight.points.size());
  ASSERT_GT(full.ground.size(), 2u);
  EXPECT_FALSE(full.marks.empty());
  const auto out = full.decimated();
  EXPECT_GE(out.flight.size(), 3u);
  EXPECT_LE(out.flight.size(), sim::kMaxFlightPoints);
  EXPECT_LE(out.ground.size(), sim::kMaxGroundPoints);
  EXPECT_NEAR(std::hypot(out.flight.back()[1], out.flight.back()[3]), shot.flight.carry, 0.01);
  const double top = std::max_element(out.flight.begin(), out.flight.end(),
                                      [](const auto& a, const auto& b) { return a[2] < b[2]; })->at(2);
  EXPECT_NEAR(top, shot.flight.apex, 0.006);
}

}  // namespace
