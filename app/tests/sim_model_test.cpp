// The flight model: environment warning, ground ball or flight, refusals,
// the derived values against what the device measured, and the log line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "brivane/app/sim/model.hpp"
#include "brivane/testing/log_capture.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

namespace sim = brivane::sim;
using brivane::config::SimMode;
using brivane::config::SimSurface;
using brivane::config::SimulationSection;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::types::Mode;
using skelder::units::Distance;
using skelder::units::Velocity;

using brivane::testing::kNaN;

// Sets each value a flight is refused without: speed, elevation, azimuth and both spin components.
// Tests change one or two fields and can then put the result down to that change. total_spin_rpm
// stays unset, so clearing both components leaves no spin at all unless the test sets a total.
Launch drive() {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(167);
  l.launch_elevation = 10.9;
  l.launch_azimuth = 1.5;
  l.backspin_rpm = 2686;
  l.sidespin_rpm = -350;
  return l;
}

// Elevation and spin stay unset on purpose: that combination is modeled as a ground ball. Adding
// just a backspin turns the same launch into an incomplete one.
Launch putt(double mph = 8) {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(mph);
  l.launch_azimuth = 0;
  return l;
}

// Takes the launch by value, so f edits a private copy and a case can be written as one
// expression. f must take a Launch& for its edits to survive.
template <class F>
Launch changed(Launch l, F f) {
  f(l);
  return l;
}

// Calls the model with no device values, the default section and no shot type unless a test says
// otherwise. An empty result means the shot was refused. The model name is the same one that tests
// later expect in the flight record.
std::optional<sim::ModeledShot> run(const Launch& l, const std::optional<FlightResult>& own = std::nullopt,
                                    SimulationSection s = {}, std::optional<Mode> type = std::nullopt) {
  return sim::model(s, l, own, type, sim::model_name());
}

// "ground", "flight" or the logged reason of a refusal.
std::string outcome(const Launch& l, const std::optional<FlightResult>& own = std::nullopt) {
  // The capture has to exist before run(), or the refusal line would be logged before anyone
  // listens. Each call opens its own, so one table case is not judged by the log of another.
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  const auto shot = run(l, own);
  if (!shot) {
    for (const auto& line : log.lines())
      if (auto at = line.find("not simulated: "); at != std::string::npos) return line.substr(at + 15);
    // Returned as text so that a refusal without a logged reason fails the comparison with a
    // readable message. The 15 above is the length of "not simulated: ", which leaves just the
    // reason.
    return "none, nothing logged";
  }
  // A ground ball never has a descent angle; a flight has one unless the
  // device measured it.
  return shot->derived.descent_angle ? "flight" : "ground";
}

SimulationSection section_with(SimSurface surface, SimMode mode = SimMode::On) {
  SimulationSection s;
  s.surface = surface;
  s.mode = mode;
  return s;
}

// Only the apex is measured, which is enough to decide between ground ball and flight. The descent
// angle stays unset, as outcome() needs it to tell the two apart.
FlightResult own_height(double metres) {
  FlightResult f;
  f.max_height = Distance::Meters(metres);
  return f;
}

TEST(SimModel, NameAndAir) {
  EXPECT_EQ(sim::model_name(), "brivane 0.3.1 (ovitra 0.0.9)");
  EXPECT_DOUBLE_EQ(sim::air_density(0, 15), 1.225);
  // Below sea level the density stays at the value for altitude 0 instead of rising.
  EXPECT_DOUBLE_EQ(sim::air_density(-100, 15), 1.225);
  // One mile up at an unchanged 15 C, the density is about 0.823 of the sea level value.
  EXPECT_NEAR(sim::air_density(1609.344, 15), 1.00862, 1e-5);
}

// The values last warned about outlive a single call, so the order of the runs matters here: same
// values, other values, valid values, then the earlier bad ones again.
TEST(SimModel, InvalidEnvironmentWarnsOncePerValuePair) {
  SimulationSection valid;
  SimulationSection high;
  high.altitude = Distance::Meters(6000);
  SimulationSection hot;
  hot.temperature_c = 60;
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  const auto warnings = [&] {
    // Kept in a local so that begin and end belong to the same container.
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("warning "); });
  };
  // Whatever an earlier test left behind.
  EXPECT_TRUE(run(drive(), std::nullopt, valid));
  // All three shots are refused, but only the first one warns, because the altitude and
  // temperature do not change between them.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(run(drive(), std::nullopt, high));
  EXPECT_EQ(warnings(), 1);
  EXPECT_TRUE(log.contains(
      "warning [simulation] altitude 6000m is outside 0 to 5000 m; shots are not simulated until it is fixed"));
  // A ground ball is refused as well, so the environment is checked for putts too. The values
  // differ from the previous pair, which brings the second warning.
  EXPECT_FALSE(run(putt(), std::nullopt, hot));
  EXPECT_EQ(warnings(), 2);
  EXPECT_TRUE(log.contains("[simulation] temperature 60 C is outside -30 to 50 C;"));
  // A valid section in between makes the model forget the pair, so the same 60 C warns a second
  // time on the next run.
  EXPECT_TRUE(run(drive(), std::nullopt, valid));
  EXPECT_FALSE(run(drive(), std::nullopt, hot));
  EXPECT_EQ(warnings(), 3);
  EXPECT_FALSE(sim::warn_invalid_environment(valid));
}

// The device apex decides first, with 1 cm still on the ground and 2 cm a flight, whatever the
// launch angle says. Without an apex the launch elevation decides: 0.5 deg is ground and 0.6 is a
// flight. An elevation of -90 is not taken for a ground ball but refused by the angle check.
TEST(SimModel, GroundBallOrFlight) {
  const auto spin = [](Launch& l) { l.backspin_rpm = 3000; };
  const struct {
    const char* what;
    Launch launch;
    std::optional<FlightResult> own;
    std::string expected;
  } cases[] = {
      {"putt at 0.3 deg", changed(putt(), [](Launch& l) { l.launch_elevation = 0.3; }), std::nullopt, "ground"},
      {"no elevation, no spin", putt(), std::nullopt, "ground"},
      {"no elevation, a backspin", changed(putt(), spin), std::nullopt, "launch data incomplete"},
      {"elevation exactly 0.5", changed(drive(), [](Launch& l) { l.launch_elevation = 0.5; }), std::nullopt,
       "ground"},
      {"elevation 0.6", changed(drive(), [](Launch& l) { l.launch_elevation = 0.6; }), std::nullopt, "flight"},
      {"elevation -90", changed(drive(), [](Launch& l) { l.launch_elevation = -90; }), std::nullopt,
       "launch angle outside 0 to 90 deg"},
      {"device apex 1 cm over a drive launch", drive(), own_height(0.01), "ground"},
      {"device apex 2 cm over a putt launch",
       changed(putt(20), [](Launch& l) {
         // A flight needs elevation and both spin components, so the putt gets them here. Without
         // them the case would end as "launch data incomplete" and say nothing about the apex.
         l.launch_elevation = 0.3;
         l.backspin_rpm = 500;
         l.sidespin_rpm = 0;
       }), own_height(0.02),
       "flight"},
      {"device apex NaN", drive(), own_height(kNaN), "flight"},
      {"device flight without apex", changed(putt(), [](Launch& l) { l.launch_elevation = 0.2; }), FlightResult{},
       "ground"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.launch, c.own), c.expected) << c.what;
}

// The limits themselves are refused: elevation 90, azimuth -90 and speed 0 all fail. A NaN is
// reported as not finite rather than as out of range. The putt cases have their own reasons, since
// a ground ball needs only speed and direction.
TEST(SimModel, RefusedLaunches) {
  const struct {
    Launch launch;
    std::string reason;
  } cases[] = {
      {changed(drive(), [](Launch& l) {
         // Two zeros together count as a missing reading, unlike a reset component, which makes
         // the launch incomplete.
         l.backspin_rpm = 0;
         l.sidespin_rpm = 0;
       }), "no spin reading"},
      {changed(drive(), [](Launch& l) { l.launch_elevation = 90; }), "launch angle outside 0 to 90 deg"},
      {changed(drive(), [](Launch& l) { l.launch_speed = Velocity::KilometersPerHour(0); }),
       "ball speed not positive"},
      {changed(drive(), [](Launch& l) { l.launch_azimuth = -90; }), "launch direction outside -90 to 90 deg"},
      {changed(drive(), [](Launch& l) { l.launch_azimuth = kNaN; }), "launch data not finite"},
      {changed(drive(), [](Launch& l) { l.sidespin_rpm.reset(); }), "launch data incomplete"},
      {changed(drive(), [](Launch& l) { l.launch_speed.reset(); }), "launch data incomplete"},
      {changed(putt(), [](Launch& l) { l.launch_speed.reset(); }), "ground ball speed or direction missing"},
      {changed(putt(), [](Launch& l) { l.launch_azimuth.reset(); }), "ground ball speed or direction missing"},
      {changed(putt(), [](Launch& l) { l.launch_speed = Velocity::FeetPerSecond(-1); }),
       "ground ball speed not finite and positive"},
      {changed(putt(), [](Launch& l) { l.launch_azimuth = 95; }), "ground ball direction outside -90 to 90 deg"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.launch), c.reason) << c.reason;
  // A total spin alone is a backspin without sidespin.
  Launch total_only = changed(drive(), [](Launch& l) {
    l.backspin_rpm.reset();
    l.sidespin_rpm.reset();
  });
  // With both components cleared, the total is the only spin left for the model to use.
  total_only.total_spin_rpm = 2700;
  EXPECT_EQ(outcome(total_only), "flight");
}

TEST(SimModel, PuttOnTheFairwayRollsOnTheGreen) {
  SimulationSection fairway;
  SimulationSection green;
  green.surface = SimSurface::Green;
  // The shot type Putting overrides the configured fairway. The next two runs pass no type, so the
  // section's surface applies to them.
  const auto putt_on = run(putt(), std::nullopt, fairway, Mode::Putting);
  const auto on_green = run(putt(), std::nullopt, green);
  const auto on_fairway = run(putt(), std::nullopt, fairway);
  ASSERT_TRUE(putt_on && on_green && on_fairway);
  ASSERT_TRUE(putt_on->derived.total_distance && on_fairway->derived.total_distance);
  EXPECT_EQ(putt_on->derived, on_green->derived);
  // Shows that the two surfaces really differ. Without this, the equality above would also hold if
  // the surface were ignored.
  EXPECT_GT(putt_on->derived.total_distance->value, on_fairway->derived.total_distance->value);

  const sim::ModeledShot& p = *putt_on;
  // A ground ball reports carry, height and flight time as real zeros, while the descent angle is
  // left out. The whole distance is roll.
  EXPECT_EQ(p.derived.carry_distance, Distance::Meters(0));
  EXPECT_EQ(p.derived.max_height, Distance::Meters(0));
  EXPECT_EQ(p.derived.flight_time, 0.0);
  EXPECT_FALSE(p.derived.descent_angle);
  EXPECT_EQ(p.derived.roll_distance, p.derived.total_distance);
  ASSERT_TRUE(p.path);
  EXPECT_EQ(p.path, p.derived.path);
  EXPECT_EQ(p.path->flight, (std::vector<brivane::records::PathPoint>{{0, 0, 0, 0}}));
  EXPECT_LE(p.path->ground.size(), sim::kMaxGroundPoints);
  // Path points hold time, downrange, height and side. The putt starts at azimuth 0, so the
  // downrange value alone is the total. Published coordinates are rounded to centimetres, hence a
  // tolerance just over 0.005.
  EXPECT_NEAR(p.path->ground.back()[1], p.derived.total_distance->value, 0.006);
  ASSERT_TRUE(p.flight);
  EXPECT_EQ(p.flight->basis, skelder::types::Basis::Modeled);
  EXPECT_EQ(p.flight->model, sim::model_name());
  EXPECT_EQ(p.flight->total_distance, p.derived.total_distance);
}

// For a ground ball a measured 0 is a measurement, so carry and height are not derived again. The
// measured total of 30 ft, 9.144 m, becomes the roll and the end of the path.
TEST(SimModel, GroundBallFitsTheMeasuredTotalAndHonoursMeasuredZeros) {
  FlightResult own;
  own.max_height = Distance::Meters(0);
  own.carry_distance = Distance::Feet(0);
  own.total_distance = Distance::Feet(30);
  const auto shot = run(putt(), own, section_with(SimSurface::Green));
  ASSERT_TRUE(shot);
  EXPECT_FALSE(shot->derived.carry_distance);  // measured as 0
  EXPECT_FALSE(shot->derived.max_height);      // measured as 0
  EXPECT_EQ(shot->derived.carry_offline, Distance::Meters(0));
  EXPECT_EQ(shot->derived.flight_time, 0.0);
  EXPECT_FALSE(shot->derived.total_distance);  // measured
  EXPECT_DOUBLE_EQ(shot->derived.roll_distance->value, 30 * 0.3048);
  ASSERT_TRUE(shot->path);
  EXPECT_NEAR(shot->path->ground.back()[1], 9.144, 0.006);
}

// roll_offline is not set here, which makes it the one value left to derive for this device.
FlightResult full_device_flight() {
  FlightResult f;
  f.carry_distance = Distance::Yards(240);
  f.carry_offline = Distance::Yards(-4);
  f.max_height = Distance::Feet(95);
  f.flight_time = 6.2;
  f.descent_angle = 38;
  f.roll_distance = Distance::Yards(20);
  f.total_distance = Distance::Yards(260);
  f.total_offline = Distance::Yards(-6);
  return f;
}

TEST(SimModel, ADeviceThatMeasuredEverythingGetsOnlyThePath) {
  const auto shot = run(drive(), full_device_flight());
  ASSERT_TRUE(shot);
  // With every value measured there is nothing to add to a flight record, so none is made; the
  // path is still fitted to the measurements.
  EXPECT_FALSE(shot->flight);
  EXPECT_FALSE(shot->derived.replaces_measured);
  EXPECT_FALSE(shot->derived.carry_distance || shot->derived.carry_offline || shot->derived.max_height ||
               shot->derived.flight_time || shot->derived.descent_angle || shot->derived.roll_distance ||
               shot->derived.total_distance || shot->derived.total_offline);
  ASSERT_TRUE(shot->path);
  const auto& landing = shot->path->flight.back();
  EXPECT_NEAR(landing[3], -4 * 0.9144, 0.006);
  // Carry is the straight horizontal distance from the start, so downrange and side are combined:
  // 240 yd is 219.456 m. Downrange alone would be about 3 cm short because of the 4 yd offline.
  EXPECT_NEAR(std::hypot(landing[1], landing[3]), 240 * 0.9144, 0.01);
  EXPECT_NEAR(std::hypot(shot->path->ground.back()[1], shot->path->ground.back()[3]), 260 * 0.9144, 0.01);
  // Path times are rounded to milliseconds, so they may be off by up to 0.0005 s.
  EXPECT_NEAR(landing[0], 6.2, 0.0006);
  // roll_offline: the fitted rest's side minus the measured carry offline.
  ASSERT_TRUE(shot->derived.roll_offline);
  EXPECT_NEAR(shot->derived.roll_offline->value, shot->path->ground.back()[3] + 4 * 0.9144, 0.01);

  // Force models the measured values too and marks them as replacements, so the record that was
  // absent above is now full.
  const auto forced = run(drive(), full_device_flight(), section_with(SimSurface::Fairway, SimMode::Force));
  ASSERT_TRUE(forced && forced->flight);
  EXPECT_TRUE(forced->derived.replaces_measured);
  EXPECT_TRUE(forced->flight->carry_distance && forced->flight->carry_offline && forced->flight->max_height &&
              forced->flight->flight_time && forced->flight->descent_angle && forced->flight->roll_distance &&
              forced->flight->total_distance && forced->flight->total_offline);
  EXPECT_TRUE(forced->derived.roll_offline);
  EXPECT_GT(forced->flight->carry_distance->value, 200);
}

TEST(SimModel, FittingReproducesTheMeasuredCarryAndApex) {
  FlightResult own;
  own.carry_distance = Distance::Yards(250);
  own.max_height = Distance::Meters(30);
  const auto shot = run(drive(), own);
  ASSERT_TRUE(shot && shot->path);
  const auto& d = shot->derived;
  EXPECT_FALSE(d.carry_distance);
  EXPECT_FALSE(d.max_height);
  ASSERT_TRUE(d.flight_time && d.descent_angle && d.roll_distance && d.total_distance && d.carry_offline);
  const auto& flight = shot->path->flight;
  // Start, apex and landing are kept however few other points remain.
  EXPECT_GE(flight.size(), 3u);
  EXPECT_LE(flight.size(), sim::kMaxFlightPoints);
  EXPECT_LE(shot->path->ground.size(), sim::kMaxGroundPoints);
  EXPECT_NEAR(std::hypot(flight.back()[1], flight.back()[3]), 250 * 0.9144, 0.01);
  const double top =
      std::max_element(flight.begin(), flight.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; })->at(2);
  // An exact comparison works because the apex point is kept in the reduced path and its height is
  // rounded to centimetres.
  EXPECT_EQ(top, 30);
  // The total is the measured carry and the simulated roll.
  EXPECT_NEAR(d.total_distance->value, 250 * 0.9144 + d.roll_distance->value, 1e-9);
  EXPECT_NEAR(d.carry_offline->value, flight.back()[3], 0.006);
  // The record carries modeled values only, so the measured carry stays out while the total, which
  // includes simulated roll, is in.
  EXPECT_EQ(shot->flight->carry_distance, std::nullopt);
  EXPECT_EQ(shot->flight->total_distance, d.total_distance);

  // A measured carry of exactly 0 counts as not measured in a flight.
  own.carry_distance = Distance::Meters(0);
  const auto zero = run(drive(), own);
  ASSERT_TRUE(zero && zero->derived.carry_distance);
  EXPECT_GT(zero->derived.carry_distance->value, 200);
}

TEST(SimModel, FinitePathRefusals) {
  brivane::testing::LogCapture log(sim::kSimLogTarget);
  // An error instead of a path is logged at debug level with its text, and the result is empty. A
  // finite path comes back unchanged.
  EXPECT_FALSE(sim::finite_path(std::unexpected(std::string("empty flight"))));
  EXPECT_TRUE(log.contains("debug no simulated path: empty flight"));
  sim::FullPath p{{{0, 0, 0, 0}, {1, 2, 3, 4}}, {{1, 2, 0, 4}}, {}};
  EXPECT_EQ(sim::finite_path(p), p);
  p.ground[0].z = kNaN;
  EXPECT_FALSE(sim::finite_path(p));
  // Restored first, so that the next refusal can come only from the infinite time in the flight
  // part.
  p.ground[0].z = 0;
  p.flight[1].t = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(sim::finite_path(p));
  EXPECT_TRUE(log.contains("debug no simulated path: a point is not finite"));
}

TEST(SimModel, LogLine) {
  sim::ModeledShot shot;
  auto& d = shot.derived;
  // Builds yard values from metres, so the log line has to convert back. The inputs sit off the
  // printed digit to show rounding to one decimal: 150.04 gives 150.0, 3.26 gives +3.3, and 30 m
  // gives 98.4 ft.
  const auto yd = [](double v) { return Distance::Meters(v * 0.9144); };
  d.carry_distance = yd(150.04);
  d.carry_offline = yd(3.26);
  d.max_height = Distance::Meters(30);
  d.flight_time = 5.94;
  d.descent_angle = 40.04;
  d.roll_distance = yd(-1.24);
  // Offline and roll values are printed with a sign, and a zero takes a plus. Carry, apex and
  // total have none.
  d.roll_offline = yd(0);
  d.total_distance = yd(160);
  d.total_offline = yd(-2);
  d.replaces_measured = true;
  EXPECT_EQ(sim::log_line(shot),
            "sim (estimated, beta): carry=150.0yd offline=+3.3yd apex=98.4ft time=5.9s descent=40.0deg "
            "roll=-1.2yd roll_offline=+0.0yd total=160.0yd total_offline=-2.0yd replaces_measured");
  sim::ModeledShot few;
  few.derived.roll_distance = yd(12);
  // A negative zero must print as +0.0, not -0.0. Unset values are left out of the line entirely,
  // and with none set it ends at the colon without a trailing space.
  few.derived.total_offline = Distance::Meters(-0.0);
  EXPECT_EQ(sim::log_line(few), "sim (estimated, beta): roll=+12.0yd total_offline=+0.0yd");
  EXPECT_EQ(sim::log_line(sim::ModeledShot{}), "sim (estimated, beta):");
}

}  // namespace
