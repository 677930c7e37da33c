// Fitting the simulated path to the measured carry, apex, flight time,
// total, roll and carry offline.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brivane/app/sim/fit.hpp"
#include "brivane/testing/log_capture.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

namespace sim = brivane::sim;
using sim::FullPath;
using sim::Measured;
using sim::PathPoint;

using brivane::testing::kNaN;
using brivane::testing::kInf;

// A straight flight landing at x = 100 after 5 s, apex 31.25 m at 2.5 s,
// then 20 m of roll along x in 3 s with one bounce mark.
FullPath straight_shot(double roll = 20) {
  FullPath p;
  // At i = 25, t is 2.5 and the height is 62.5 - 31.25 = 31.25, so the apex falls exactly on a
  // sample.
  for (int i = 0; i <= 50; ++i) {
    const double t = i * 0.1;
    p.flight.push_back({t, 20 * t, 25 * t - 5 * t * t, 0});
  }
  // Sets the landing height to exactly 0, whatever rounding left in the formula.
  p.flight.back().y = 0;
  // The first ground point repeats the landing, and the last lies at x = 100 + roll at t = 8,
  // which makes 31 points.
  for (int i = 0; i <= 30; ++i) p.ground.push_back({5 + i * 0.1, 100 + roll * i / 30, 0, 0});
  p.marks = {0, 4};
  return p;
}

// A flight that curves right: z = 0.0005 x^2, landing at (100, 5).
FullPath curved_shot() {
  FullPath p;
  for (int i = 0; i <= 50; ++i) {
    const double t = i * 0.1;
    const double x = 20 * t;
    p.flight.push_back({t, x, 25 * t - 5 * t * t, 0.0005 * x * x});
  }
  p.flight.back().y = 0;
  // The flight's slope at the landing is 2 * 0.0005 * 100 = 0.1, and the roll continues with it,
  // 0.1 m sideways for each metre, to (120, 7).
  for (int i = 0; i <= 20; ++i) p.ground.push_back({5 + i * 0.1, 100.0 + i, 0, 5 + 0.1 * i});
  return p;
}

TEST(SimFit, MeasuredCarryAndApexScaleTheFlight) {
  const FullPath sim_path = straight_shot();
  Measured m;
  m.carry = 110;
  auto fitted = sim::anchor_path(sim_path, m);
  ASSERT_TRUE(fitted) << fitted.error();
  // A carry of 110 against the simulated 100 stretches x by 1.1 and leaves heights and times
  // alone.
  for (std::size_t i = 0; i < sim_path.flight.size(); ++i) {
    EXPECT_DOUBLE_EQ(fitted->flight[i].x, sim_path.flight[i].x * 1.1);
    EXPECT_DOUBLE_EQ(fitted->flight[i].y, sim_path.flight[i].y);
    EXPECT_DOUBLE_EQ(fitted->flight[i].t, sim_path.flight[i].t);
  }
  // The roll keeps its length and starts at the new landing.
  EXPECT_EQ(fitted->ground.front(), fitted->flight.back());
  // The new landing at 110 plus the unchanged 20 m of roll.
  EXPECT_DOUBLE_EQ(fitted->ground.back().x, 130);
  EXPECT_EQ(fitted->marks, sim_path.marks);

  // The carry of 110 stays set, so all three measurements apply together here.
  m.apex = 35;
  m.flight_time = 6;
  fitted = sim::anchor_path(sim_path, m);
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_EQ(fitted->flight[25].y, 35);  // exactly the measured apex
  // Heights are scaled by 35 / 31.25 = 1.12, so the 20 m at t = 1 becomes 22.4 m.
  EXPECT_DOUBLE_EQ(fitted->flight[10].y, sim_path.flight[10].y * 35 / 31.25);
  EXPECT_EQ(fitted->flight.back().t, 6);
  EXPECT_DOUBLE_EQ(fitted->ground.back().t, 9);  // shifted by the extra second
}

TEST(SimFit, WithoutMeasuredGroundValuesTheRollIsOnlyShiftedInTime) {
  const FullPath sim_path = straight_shot();
  Measured m;
  m.flight_time = 5.5;
  const auto fitted = sim::anchor_path(sim_path, m);
  ASSERT_TRUE(fitted) << fitted.error();
  ASSERT_EQ(fitted->ground.size(), sim_path.ground.size());
  // Point 0 is the joint with the landing, so the comparison starts behind it.
  for (std::size_t i = 1; i < sim_path.ground.size(); ++i) {
    EXPECT_DOUBLE_EQ(fitted->ground[i].t, sim_path.ground[i].t + 0.5);
    EXPECT_EQ(fitted->ground[i].x, sim_path.ground[i].x);
  }
}

TEST(SimFit, MeasuredRollRemapsTheGroundWithinTheRatioLimits) {
  struct Case {
    double roll;            // measured, m
    const char* run_out;    // the reason of a straight run-out, or null
  };
  // The ratio is the measured roll over the simulated 20 m, and both limits, 0.25 and 4, still
  // count as inside. Outside them, or with a negative roll, the ground is replaced by a straight
  // run-out and the fit still succeeds; only the NaN is an error.
  const Case cases[] = {
      {80, nullptr},                                  // ratio exactly 4
      {80.2, "roll ratio out of range"},              // 4.01
      {5, nullptr},                                   // exactly 0.25
      {4.9, "roll ratio out of range"},               // 0.245
      {-10, "measured roll runs the other way"},
      {kNaN, nullptr},                                // refused before the ground
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a run-out logged by an earlier one can't satisfy or spoil
    // the check.
    brivane::testing::LogCapture log(sim::kSimLogTarget);
    Measured m;
    m.roll = c.roll;
    const auto fitted = sim::anchor_path(straight_shot(), m);
    if (std::isnan(c.roll)) {
      ASSERT_FALSE(fitted);
      EXPECT_EQ(fitted.error(), "measured roll not finite");
      continue;
    }
    ASSERT_TRUE(fitted) << c.roll << ": " << fitted.error();
    // The measured end is met either way: the landing stays at 100, so a roll of -10 ends at 90.
    EXPECT_DOUBLE_EQ(fitted->ground.back().x, 100 + c.roll) << c.roll;
    if (c.run_out) {
      EXPECT_TRUE(log.contains(std::string("sim path: straight run-out (") + c.run_out + ")")) << c.roll;
      // A run-out has just the landing and the resting point, and it drops the marks.
      ASSERT_EQ(fitted->ground.size(), 2u);
      EXPECT_DOUBLE_EQ(fitted->ground.back().t, 8);  // the simulated 3 s on the ground
      EXPECT_TRUE(fitted->marks.empty());
    } else {
      EXPECT_FALSE(log.contains("straight run-out")) << c.roll;
      EXPECT_EQ(fitted->ground.size(), 31u);
    }
  }
}

TEST(SimFit, TotalShorterThanTheCarryRunsOutStraightAlongTheLanding) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  Measured m;
  m.carry = 100;
  m.total = 90;
  const auto fitted = sim::anchor_path(curved_shot(), m);
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_TRUE(log.contains("sim path: straight run-out (measured roll runs the other way)"));
  ASSERT_EQ(fitted->ground.size(), 2u);
  // The bearing of the landing as seen from the start, about 2.86 degrees. Scaling the carry to
  // 100 does not change it.
  const double d = std::atan2(5.0, 100.0);
  // The ball comes to rest 90 m from the start on that bearing, at about (89.89, 4.49), which is
  // short of the landing.
  EXPECT_DOUBLE_EQ(fitted->ground[1].x, 90 * std::cos(d));
  EXPECT_DOUBLE_EQ(fitted->ground[1].z, 90 * std::sin(d));
  EXPECT_EQ(fitted->ground[1].y, 0);
  EXPECT_EQ(fitted->ground[0], fitted->flight.back());
}

TEST(SimFit, NearZeroSimulatedRollRunsOutWhenAGroundValueWasMeasured) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  Measured m;
  // The measured roll is 110 - 100 = 10 m against 0.29 m simulated. That ratio, about 34, would be
  // out of range as well, but the near-zero roll is the reason reported.
  m.total = 110;
  const auto fitted = sim::anchor_path(straight_shot(0.29), m);
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_TRUE(log.contains("sim path: straight run-out (simulated roll near zero)"));
  EXPECT_DOUBLE_EQ(fitted->ground.back().x, 110);
}

TEST(SimFit, RefusalTexts) {
  struct Case {
    const char* what;
    Measured m;
    FullPath path;
    std::string reason;
  };
  // Builds a measurement with only the named values set, so each row has a single cause for its
  // refusal.
  const auto with = [](auto set) {
    Measured m;
    set(m);
    return m;
  };
  FullPath flat = straight_shot();
  // With no height anywhere there is no apex to scale up to the measured one.
  for (auto& p : flat.flight) p.y = 0;
  FullPath no_time = straight_shot();
  no_time.flight.back().t = 0;
  const Case cases[] = {
      {"carry 0", with([](Measured& m) { m.carry = 0; }), straight_shot(), "measured carry not finite and positive"},
      {"apex NaN", with([](Measured& m) { m.apex = kNaN; }), straight_shot(), "measured apex not finite and positive"},
      {"time -1", with([](Measured& m) { m.flight_time = -1; }), straight_shot(),
       "measured flight time not finite and positive"},
      {"total inf", with([](Measured& m) { m.total = kInf; }), straight_shot(),
       "measured total not finite and positive"},
      {"empty flight", Measured{}, FullPath{}, "empty flight"},
      {"landing at t 0", Measured{}, no_time, "degenerate simulated flight"},
      {"apex measured, none simulated", with([](Measured& m) { m.apex = 30; }), flat, "degenerate simulated flight"},
      {"offline without direction", with([](Measured& m) { m.carry_offline = 2; }), straight_shot(),
       "measured offline without a launch direction"},
      {"offline of the whole carry", with([](Measured& m) {
         // Equal to the simulated 100 m carry, which would leave no distance downrange, so the
         // offline has to be strictly smaller.
         m.carry_offline = 100;
         m.launch_direction = 0;
       }),
       straight_shot(), "measured offline not finite and inside the carry"},
      {"direction 90", with([](Measured& m) {
         // An offline of 1 m is acceptable in itself, so the refusal comes from the direction,
         // whose limit of 90 is itself outside.
         m.carry_offline = 1;
         m.launch_direction = 90;
       }),
       straight_shot(), "launch direction outside -90 to 90 deg"},
      {"total of 0 from a roll", with([](Measured& m) { m.roll = -100; }), straight_shot(),
       "displayed total not positive"},
  };
  for (const auto& c : cases) {
    const auto fitted = sim::anchor_path(c.path, c.m);
    ASSERT_FALSE(fitted) << c.what;
    EXPECT_EQ(fitted.error(), c.reason) << c.what;
  }
}

TEST(SimFit, OffZeroOnAStraightFlightAddsTheLateral) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  FullPath p = straight_shot();
  // The fit changes both point lists in place. A straight flight has no curve that could be scaled
  // to the wanted offline, so the lateral is added instead; adding 0 leaves the path as it was.
  ASSERT_TRUE(sim::fit_offline(p.flight, p.ground, 0, 0));
  EXPECT_TRUE(log.contains("sim path: offline fitted by adding the lateral (simulated curve 0.00 m)"));
  for (const auto& q : p.flight) EXPECT_EQ(q.z, 0);
  for (const auto& q : p.ground) EXPECT_EQ(q.z, 0);
  EXPECT_DOUBLE_EQ(p.ground.back().x, 120);
}

TEST(SimFit, OfflineMovesTheLandingAndKeepsTheTotal) {
  for (const double direction : {0.0, 2.0, -3.0}) {
    brivane::testing::LogCapture log(sim::kSimLogTarget);
    FullPath p = curved_shot();
    // The carry is the straight distance from the start, about 100.12 m, not the x of the landing.
    // The total, taken the same way from (120, 7), is about 120.20 m.
    const double carry = std::hypot(100.0, 5.0);
    const double total = std::hypot(p.ground.back().x, p.ground.back().z);
    ASSERT_TRUE(sim::fit_offline(p.flight, p.ground, -2, direction)) << direction;
    EXPECT_FALSE(log.contains("adding the lateral")) << direction;
    // The carry is kept while the landing moves to z = -2, so x has to be sqrt(10025 - 4), about
    // 100.10. The result is the same for each launch direction.
    const double m = std::sqrt(carry * carry - 4);
    EXPECT_EQ(p.flight.back().x, m) << direction;
    EXPECT_EQ(p.flight.back().z, -2) << direction;
    EXPECT_EQ(p.ground.front(), p.flight.back()) << direction;
    // The ground has to follow the moved landing, yet its end keeps its distance from the start.
    EXPECT_NEAR(std::hypot(p.ground.back().x, p.ground.back().z), total, 1e-9) << direction;
    // The start and heights stay.
    EXPECT_EQ(p.flight.front().z, 0) << direction;
    EXPECT_DOUBLE_EQ(p.flight[25].y, 31.25) << direction;
  }
  FullPath p = curved_shot();
  EXPECT_EQ(sim::fit_offline(p.flight, p.ground, kNaN, 0).error(), "measured offline not finite and inside the carry");
  FullPath back = curved_shot();
  // Mirrored, the flight lands at x = -100, behind the start.
  for (auto& q : back.flight) q.x = -q.x;
  EXPECT_EQ(sim::fit_offline(back.flight, back.ground, 1, 0).error(), "landing not downrange");
  std::vector<PathPoint> none, ground;
  EXPECT_EQ(sim::fit_offline(none, ground, 1, 0).error(), "empty flight");
}

TEST(SimFit, MeasuredFromAFlightResult) {
  using skelder::units::Distance;
  skelder::types::FlightResult own;
  own.carry_distance = Distance::Yards(100);
  // Values that are not finite, here and in the descent angle, are treated as not measured and
  // don't make the conversion fail.
  own.carry_offline = Distance::Feet(kNaN);
  own.max_height = Distance::Feet(10);
  own.total_distance = Distance::Centimeters(1000);
  own.descent_angle = kInf;
  own.flight_time = 4.5;
  const Measured m = Measured::from_shot(own, 1.5);
  // Everything is converted to metres: 100 yd is 91.44, 10 ft is 3.048 and 1000 cm is 10.
  EXPECT_DOUBLE_EQ(*m.carry, 91.44);
  EXPECT_FALSE(m.carry_offline);
  EXPECT_DOUBLE_EQ(*m.apex, 3.048);
  EXPECT_DOUBLE_EQ(*m.total, 10);
  EXPECT_FALSE(m.descent_angle);
  // The roll is not worked out from total and carry; it stays unset unless it was measured.
  EXPECT_FALSE(m.roll);
  EXPECT_EQ(m.flight_time, 4.5);
  EXPECT_EQ(m.launch_direction, 1.5);
  Measured direction_only;
  direction_only.launch_direction = 2.0;
  // Without a flight result the launch direction is still taken over.
  EXPECT_EQ(Measured::from_shot(std::nullopt, 2.0), direction_only);
}

}  // namespace
