// Unit conversion of stored shots, their flights and derived flights.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "brivane/shot.hpp"

namespace {

using namespace brivane::records;
using brivane::config::UnitSystem;
using skelder::json::to_json;
using skelder::types::AssumedLaunch;
using skelder::types::Basis;
using skelder::types::GolferId;
using skelder::types::Position;
using skelder::units::DistanceUnit;
using skelder::units::Velocity;
using skelder::units::VelocityUnit;

constexpr UnitSystem kImperial = UnitSystem::Imperial;
constexpr UnitSystem kMetric = UnitSystem::Metric;

// Bit patterns tell apart what == does not: -0.0 equals 0.0, and a NaN is unequal even to itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The smallest shot that reaches the speed conversion: a launch with one value and nothing else.
ShotData with_speed(Velocity v) {
  ShotData s;
  Launch l;
  l.launch_speed = v;
  s.launch = l;
  return s;
}

// A value-initialised UnitSystem is Imperial, so a zeroed setting means imperial units. The texts
// are case-sensitive: "Metric" is refused just like an unknown word or an empty text, and the
// message repeats the refused text as given.
TEST(ShotUnits, UnitSystemTexts) {
  EXPECT_EQ(UnitSystem{}, kImperial);
  for (UnitSystem u : {kImperial, kMetric}) EXPECT_EQ(skelder::json::from_text<UnitSystem>(to_json(u)), u);
  EXPECT_EQ(to_json(kMetric), "\"metric\"");
  for (const char* bad : {R"("Metric")", R"("si")", R"("")"}) {
    auto r = skelder::json::from_text<UnitSystem>(bad);
    ASSERT_FALSE(r) << bad;
    // Cuts the JSON quotes off, since the message shows the bare text: a four-character "si" with
    // quotes gives substr(1, 2), and the empty text gives substr(1, 0).
    const std::string text = std::string(bad).substr(1, std::string(bad).size() - 2);
    EXPECT_EQ(r.error().message, "unknown variant `" + text + "`, expected `imperial` or `metric`");
  }
}

// Imperial speeds end in mph and metric ones in m/s, whatever the source unit: 10 ft/s is 10 *
// 0.3048 = 3.048 m/s, or 10 * 3600 / 5280 = 6.818... mph. The numbers are compared as plain
// doubles without tolerance, so even a change in the order of the arithmetic that moves the last
// digit fails here.
TEST(ShotUnits, LaunchSpeeds) {
  struct Case {
    Velocity in;
    UnitSystem units;
    Velocity out;
  };
  const Case cases[] = {
      {Velocity::FeetPerSecond(10), kMetric, Velocity::MetersPerSecond(3.048)},
      {Velocity::FeetPerSecond(10), kImperial, Velocity::MilesPerHour(6.818181818181818)},
      {Velocity::KilometersPerHour(100), kImperial, Velocity::MilesPerHour(62.1371192237334)},
      {Velocity::KilometersPerHour(100), kMetric, Velocity::MetersPerSecond(27.77777777777778)},
      {Velocity::MilesPerHour(100), kMetric, Velocity::MetersPerSecond(44.704)},
      {Velocity::MetersPerSecond(44.704), kImperial, Velocity::MilesPerHour(44.704 / 0.44704)},
  };
  for (const auto& c : cases) {
    const auto got = with_speed(c.in).to_unit_system(c.units).launch->launch_speed;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->unit, c.out.unit) << c.in;
    EXPECT_EQ(got->value, c.out.value) << c.in;
  }
}

// The expected column is one multiplication or division by the full factor, such as 7 / 91.44 for
// centimetres to yards, so that it does not depend on a detour through a third unit.
TEST(ShotUnits, DistanceFactorsPerTarget) {
  // Every source unit into each target that a shot uses: carry (yd or m),
  // max height (ft or m) and club offset (in or m).
  struct Case {
    Distance in;
    // Expected values in yards, feet, inches and metres; `in_` has its underscore because `in` is
    // already the input.
    double yd, ft, in_, m;
  };
  const double x = 7;
  const Case cases[] = {
      {Distance::Feet(x), x / 3, x, x * 12, x * 0.3048},
      {Distance::Inches(x), x / 36, x / 12, x, x * 0.0254},
      {Distance::Meters(x), x / 0.9144, x / 0.3048, x / 0.0254, x},
      {Distance::Centimeters(x), x / 91.44, x / 30.48, x / 2.54, x / 100},
      {Distance::Yards(x), x, x * 3, x * 36, x * 0.9144},
      {Distance::Millimeters(x), x / 914.4, x / 304.8, x / 25.4, x / 1000},
  };
  for (const auto& c : cases) {
    // The same distance goes into both fields because the imperial target depends on the field,
    // not on the source: 7 m becomes 7 / 0.9144 yd as a carry but 7 / 0.3048 ft as a height. In
    // metric both end in metres.
    FlightResult f;
    f.carry_distance = c.in;
    f.max_height = c.in;
    const FlightResult imp = flight_imperial(f);
    const FlightResult met = flight_metric(f);
    EXPECT_EQ(imp.carry_distance, Distance::Yards(c.yd)) << c.in;
    EXPECT_EQ(imp.max_height, Distance::Feet(c.ft)) << c.in;
    EXPECT_EQ(met.carry_distance, Distance::Meters(c.m)) << c.in;
    EXPECT_EQ(met.max_height, Distance::Meters(c.m)) << c.in;

    // The club offset is not part of a flight, so inches as a target are reached through the whole
    // shot.
    ShotData s;
    ClubData club;
    club.club_offset = c.in;
    s.club = club;
    EXPECT_EQ(s.to_unit_system(kImperial).club->club_offset, Distance::Inches(c.in_)) << c.in;
    EXPECT_EQ(s.to_unit_system(kMetric).club->club_offset, Distance::Meters(c.m)) << c.in;
  }
}

// Fixed results in place of formulas, as a check that does not share its arithmetic with the code:
// 30 m / 0.3048 = 98.425 ft, 150 m / 0.9144 = 164.042 yd, 1 cm / 2.54 = 0.3937 in.
TEST(ShotUnits, WorkedFigures) {
  FlightResult f;
  f.basis = Basis::Tracked;
  f.max_height = Distance::Meters(30);
  f.carry_distance = Distance::Meters(150);
  const FlightResult imp = flight_imperial(f);
  EXPECT_EQ(imp.max_height, Distance::Feet(98.42519685039369));
  EXPECT_EQ(imp.carry_distance, Distance::Yards(164.04199475065616));

  ShotData s;
  ClubData club;
  club.club_offset = Distance::Centimeters(1);
  s.club = club;
  EXPECT_EQ(s.to_unit_system(kImperial).club->club_offset, Distance::Inches(0.39370078740157477));
  EXPECT_EQ(s.to_unit_system(kMetric).club->club_offset, Distance::Meters(0.01));
}

// A value already in its target unit has to pass through without any arithmetic. A trip through
// another unit and back could change the last digit, and repeated conversions would then drift.
// The sign of -0.0 and the bits of a NaN must survive as well.
TEST(ShotUnits, ValuesInTheTargetUnitKeepTheirBits) {
  // Gives 0.30000000000000004, a double that uses its last bit, so that rounding on the way would
  // show.
  const double odd = 0.1 + 0.2;
  FlightResult f;
  f.carry_distance = Distance::Yards(odd);
  f.total_offline = Distance::Yards(-0.0);
  f.max_height = Distance::Feet(std::numeric_limits<double>::quiet_NaN());
  const FlightResult imp = flight_imperial(f);
  EXPECT_EQ(bits(imp.carry_distance->value), bits(odd));
  EXPECT_EQ(bits(imp.total_offline->value), bits(-0.0));
  EXPECT_EQ(bits(imp.max_height->value), bits(f.max_height->value));

  const auto speed = with_speed(Velocity::MetersPerSecond(odd)).to_unit_system(kMetric).launch->launch_speed;
  EXPECT_EQ(bits(speed->value), bits(odd));
}

// A shot with a value in every converted place and in several that stay.
ShotData sample() {
  // Source units are mixed on purpose: few values already stand in the unit they are converted to,
  // so a field that the conversion forgets keeps its old unit and is noticed.
  ShotData s;
  s.shot_number = 4;
  s.from = "dev";
  Launch l;
  l.launch_speed = Velocity::KilometersPerHour(200);
  l.launch_azimuth = 1.5;
  l.backspin_rpm = 3000;
  s.launch = l;
  ClubData c;
  c.club_speed = Velocity::MetersPerSecond(40);
  c.club_speed_post = Velocity::FeetPerSecond(100);
  c.club_offset = Distance::Millimeters(5);
  c.club_height = Distance::Inches(0.5);
  c.low_point_distance = Distance::Centimeters(-4);
  c.face_angle = 1;
  s.club = c;
  // Face impact stays in the units it came in, under both systems.
  skelder::types::FaceImpact impact;
  impact.lateral = Distance::Millimeters(12);
  impact.vertical = Distance::Inches(0.1);
  s.impact = impact;
  ShotMetrics m;
  m.curve = Distance::Meters(-3);
  m.spin_axis = 2;
  s.metrics = m;
  FlightResult own;
  own.carry_distance = Distance::Meters(150);
  own.carry_offline = Distance::Feet(6);
  own.total_distance = Distance::Meters(170);
  own.total_offline = Distance::Meters(4);
  own.roll_distance = Distance::Meters(20);
  own.max_height = Distance::Yards(10);
  own.flight_time = 6.1;
  own.descent_angle = 44;
  FlightResult model;
  model.basis = Basis::Modeled;
  model.model = "m";
  model.carry_distance = Distance::Yards(160);
  AssumedLaunch a;
  // The assumed launch describes what the model was given and is not converted, so this stays in
  // mph even in a metric shot.
  a.launch_speed = Velocity::MilesPerHour(150);
  model.assumed = a;
  // Two entries, so that a conversion which stops after the first flight fails.
  s.flights = {{"dev", own}, {"sim", model}};
  s.path = FlightPath{{{0, 1, 2, 3}}, {{4, 5, 6, 7}}};
  skelder::kinds::GameStroke k;
  k.stroke_id = "s";
  k.golfer = GolferId::from_str("g.1").value();
  Launch flown;
  flown.launch_speed = Velocity::MilesPerHour(100);
  k.flown = flown;
  k.flight = own;
  // Three different units in one position: each part has to be converted from its own unit, not
  // from that of the first part.
  k.start_position = Position{{Distance::Meters(1), Distance::Feet(3), Distance::Yards(2)}};
  k.end_position = Position{{Distance::Yards(100), Distance::Meters(0), Distance::Meters(-1)}};
  k.start_distance_to_hole = Distance::Meters(400);
  k.end_distance_to_hole = Distance::Feet(30);
  s.stroke = k;
  return s;
}

// to_unit_system returns a new shot and leaves its source alone. Both results are therefore made
// from the same `s`, and the text taken here in advance is compared again at the end.
TEST(ShotUnits, WholeShotPerSystem) {
  const ShotData s = sample();
  const std::string before = to_json(s);

  const ShotData imp = s.to_unit_system(kImperial);
  EXPECT_EQ(imp.launch->launch_speed->unit, VelocityUnit::MilesPerHour);
  EXPECT_EQ(imp.launch->launch_azimuth, 1.5);
  EXPECT_EQ(imp.club->club_speed->unit, VelocityUnit::MilesPerHour);
  EXPECT_EQ(imp.club->club_speed_post->unit, VelocityUnit::MilesPerHour);
  EXPECT_EQ(imp.club->club_height, Distance::Inches(0.5));
  // Low point can be negative, and the sign stays: -4 cm / 2.54 is about -1.57 in.
  EXPECT_EQ(imp.club->low_point_distance, Distance::Inches(-4 / 2.54));
  EXPECT_EQ(imp.metrics->curve, Distance::Yards(-3 / 0.9144));
  EXPECT_EQ(imp.metrics->spin_axis, 2.0);
  const FlightResult& f = imp.flights[0].flight;
  EXPECT_EQ(imp.flights[0].from, "dev");
  EXPECT_EQ(f.carry_offline, Distance::Yards(2));
  EXPECT_EQ(f.total_distance->unit, DistanceUnit::Yards);
  EXPECT_EQ(f.total_offline->unit, DistanceUnit::Yards);
  EXPECT_EQ(f.roll_distance->unit, DistanceUnit::Yards);
  // 10 yd become 30 ft: heights go to feet while the other distances of a flight go to yards.
  EXPECT_EQ(f.max_height, Distance::Feet(30));
  EXPECT_EQ(f.flight_time, 6.1);
  EXPECT_EQ(f.descent_angle, 44.0);
  EXPECT_EQ(imp.flights[1].flight.model, "m");
  EXPECT_EQ(imp.flights[1].flight.basis, Basis::Modeled);

  const ShotData met = s.to_unit_system(kMetric);
  EXPECT_EQ(met.launch->launch_speed->unit, VelocityUnit::MetersPerSecond);
  EXPECT_EQ(met.club->club_speed, Velocity::MetersPerSecond(40));
  EXPECT_EQ(met.club->club_speed_post, Velocity::MetersPerSecond(30.48));
  EXPECT_EQ(met.club->club_offset, Distance::Meters(0.005));
  EXPECT_EQ(met.club->low_point_distance, Distance::Meters(-0.04));
  EXPECT_EQ(met.metrics->curve, Distance::Meters(-3));
  EXPECT_EQ(met.flights[0].flight.max_height, Distance::Meters(9.144));
  EXPECT_EQ(met.flights[1].flight.carry_distance, Distance::Meters(160 * 0.9144));

  for (const ShotData* c : {&imp, &met}) {
    // Untouched in both systems.
    EXPECT_EQ(c->impact, s.impact);
    EXPECT_EQ(c->path, s.path);
    EXPECT_EQ(c->flights[1].flight.assumed, s.flights[1].flight.assumed);
    EXPECT_EQ(c->shot_number, 4u);
    EXPECT_EQ(c->from, "dev");
    // The game stroke.
    const auto& k = *c->stroke;
    // The loop holds pointers, so comparing addresses tells which of the two results this is.
    const bool metric = c == &met;
    EXPECT_EQ(k.flown->launch_speed->unit, metric ? VelocityUnit::MetersPerSecond : VelocityUnit::MilesPerHour);
    // The flight inside the stroke follows the same rules as one in the flight list, so the free
    // functions supply the expected value.
    EXPECT_EQ(*k.flight, metric ? flight_metric(*s.stroke->flight) : flight_imperial(*s.stroke->flight));
    const auto unit = metric ? DistanceUnit::Meters : DistanceUnit::Yards;
    for (const auto& p : {k.start_position->parts, k.end_position->parts}) {
      for (const auto& d : p) EXPECT_EQ(d.unit, unit);
    }
    EXPECT_EQ(k.start_position->parts[1], metric ? Distance::Meters(3 * 0.3048) : Distance::Yards(1));
    EXPECT_EQ(k.start_distance_to_hole->unit, unit);
    // 30 ft are 9.144 m or exactly 10 yd.
    EXPECT_EQ(k.end_distance_to_hole, metric ? Distance::Meters(30 * 0.3048) : Distance::Yards(10));
    EXPECT_EQ(k.stroke_id, "s");
  }
  EXPECT_EQ(to_json(s), before);  // the input is not changed

  // A second conversion to the same system changes nothing.
  EXPECT_EQ(to_json(imp.to_unit_system(kImperial)), to_json(imp));
  EXPECT_EQ(to_json(met.to_unit_system(kMetric)), to_json(met));
}

// Conversion must not create parts. An empty launch or club made on the way would turn up as an
// extra key in the text.
TEST(ShotUnits, EmptyShotStaysEmpty) {
  ShotData s;
  s.shot_number = 9;
  for (UnitSystem u : {kImperial, kMetric}) {
    const ShotData c = s.to_unit_system(u);
    EXPECT_EQ(c, s);
    EXPECT_EQ(to_json(c), R"({"shot_number":9})");
  }
}

// The derived flight has its own pair of conversions with the targets of a normal flight: feet for
// the height, yards for the rest, or metres throughout. The inputs give round results, for
// instance 914.4 cm = 10 yd, 36 in = 1 yd and -0.9144 m = -1 yd.
TEST(ShotUnits, DerivedFlight) {
  DerivedFlight d;
  d.carry_distance = Distance::Meters(150);
  d.carry_offline = Distance::Feet(3);
  d.max_height = Distance::Yards(10);
  d.roll_distance = Distance::Centimeters(914.4);
  d.roll_offline = Distance::Meters(-0.9144);
  d.total_distance = Distance::Yards(170);
  d.total_offline = Distance::Inches(36);
  d.flight_time = 6;
  d.descent_angle = 40;
  // Path points are bare numbers without a unit, and the conversion leaves them as they are.
  d.path = FlightPath{{{0, 0, 0, 0}}, {}};
  d.replaces_measured = true;
  d.spin_estimated = true;

  const DerivedFlight imp = d.to_imperial();
  EXPECT_EQ(imp.carry_distance, Distance::Yards(150 / 0.9144));
  EXPECT_EQ(imp.carry_offline, Distance::Yards(1));
  EXPECT_EQ(imp.max_height, Distance::Feet(30));
  EXPECT_EQ(imp.roll_distance, Distance::Yards(10));
  EXPECT_EQ(imp.roll_offline, Distance::Yards(-1));
  EXPECT_EQ(imp.total_distance, Distance::Yards(170));
  EXPECT_EQ(imp.total_offline, Distance::Yards(1));

  const DerivedFlight met = d.to_metric();
  EXPECT_EQ(met.carry_distance, Distance::Meters(150));
  EXPECT_EQ(met.carry_offline, Distance::Meters(3 * 0.3048));
  EXPECT_EQ(met.max_height, Distance::Meters(9.144));
  EXPECT_EQ(met.roll_distance, Distance::Meters(9.144));
  EXPECT_EQ(met.roll_offline, Distance::Meters(-0.9144));
  EXPECT_EQ(met.total_distance, Distance::Meters(170 * 0.9144));
  EXPECT_EQ(met.total_offline, Distance::Meters(36 * 0.0254));

  for (const DerivedFlight* c : {&imp, &met}) {
    EXPECT_EQ(c->flight_time, 6.0);
    EXPECT_EQ(c->descent_angle, 40.0);
    EXPECT_EQ(c->path, d.path);
    EXPECT_TRUE(c->replaces_measured && c->spin_estimated);
  }
  // Absent values stay absent and do not become 0 m.
  EXPECT_EQ(DerivedFlight{}.to_metric(), DerivedFlight{});
}

// A club on the shot itself wins over the one in the turn; the turn is asked only when the shot
// has none. A turn without a club gives the same answer as no turn at all.
TEST(ShotUnits, ClubSelected) {
  using skelder::types::Club;
  struct Case {
    const char* name;
    std::optional<Club> own;
    // The inner optional is the club of that turn, so three states fit: no turn, a turn without a
    // club, and a turn with one.
    std::optional<std::optional<Club>> turn_club;  // outer: whether there is a turn
    std::optional<Club> want;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
      {"turn without club", std::nullopt, std::optional<Club>{}, std::nullopt},
      {"turn's club", std::nullopt, std::optional<Club>{Club::Iron7}, Club::Iron7},
      {"own club wins", Club::PitchingWedge, std::optional<Club>{Club::Iron7}, Club::PitchingWedge},
      {"own club alone", Club::Putter, std::nullopt, Club::Putter},
  };
  for (const auto& c : cases) {
    ShotData s;
    s.club_selected = c.own;
    // Tests the outer optional only. The inner one is copied as it is and may be empty, which
    // makes a turn without a club.
    if (c.turn_club) {
      GolferTurn t;
      t.club = *c.turn_club;
      s.turn = t;
    }
    EXPECT_EQ(club_selected(s), c.want) << c.name;
  }
}

}  // namespace
