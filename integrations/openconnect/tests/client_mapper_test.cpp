// From a completed shot to the Open Connect shot message: what is picked of
// the shot, the spin components and the unit factors.

#include <gtest/gtest.h>

#include <cmath>

#include "openconnect/client/mapper.hpp"
#include "openconnect/client/shot.hpp"

namespace {

namespace api = brivane::openconnect::client::api;
namespace shot = brivane::openconnect::client::shot;
using brivane::openconnect::client::mapper::map_shot;
using skelder::accumulator::CompletedShot;
using skelder::accumulator::Flight;
using skelder::types::Basis;
using skelder::types::FlightResult;
using skelder::types::Launch;
using skelder::units::Distance;
using skelder::units::Velocity;

// Builds a shot that has a launch and nothing else: flight, club and impact stay unset. The number
// 4 is there to be found again in the message.
shot::OutputShot with_launch(Launch launch) {
  shot::OutputShot s;
  s.launch = launch;
  s.shot_number = 4;
  return s;
}

// When both spin components are present they decide the result, and total spin and axis are
// computed from them.
TEST(OpenConnectMapper, LaunchWithSpinComponents) {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(150);
  l.launch_azimuth = -2.5;
  l.launch_elevation = 12.0;
  l.backspin_rpm = 3000;
  l.sidespin_rpm = -400;
  // This value and the axis below contradict the components on purpose, so copying either one
  // would show.
  l.total_spin_rpm = 9999;  // never copied
  l.spin_axis = 45.0;       // never copied
  const api::GsProMessage m = map_shot(with_launch(l));
  EXPECT_EQ(m.device_id, "Brivane");
  EXPECT_EQ(m.units, "Yards");
  EXPECT_EQ(m.api_version, "1");
  EXPECT_EQ(m.shot_number, 4U);
  EXPECT_EQ(m.ball_data.speed, 150.0);
  EXPECT_EQ(m.ball_data.hla, -2.5);
  EXPECT_EQ(m.ball_data.vla, 12.0);
  EXPECT_EQ(m.ball_data.back_spin, 3000.0);
  EXPECT_EQ(m.ball_data.side_spin, -400.0);
  // 3000² + 400² = 9,000,000 + 160,000 = 9,160,000, whose root is about 3026.549 rpm.
  EXPECT_DOUBLE_EQ(m.ball_data.total_spin, std::sqrt(9160000.0));
  EXPECT_NEAR(m.ball_data.total_spin, 3026.549, 1e-3);
  // The axis is atan2(side, back) in degrees. With -400 over 3000 it is about -7.59, so it takes
  // the sign of the sidespin.
  EXPECT_NEAR(m.ball_data.spin_axis, -7.5946, 1e-4);
  // Carry comes from a flight, not from the launch, and this shot has no flight.
  EXPECT_FALSE(m.ball_data.carry_distance);
  // The club flag is set although the shot has no club record and the club values are all zero.
  // The ball flag is the one that depends on the launch.
  const api::ShotDataOptions expected{.contains_ball_data = true,
                                      .contains_club_data = true,
                                      .launch_monitor_is_ready = true,
                                      .launch_monitor_ball_detected = true,
                                      .is_heart_beat = false};
  EXPECT_EQ(m.shot_data_options, expected);
  EXPECT_EQ(m.club_data, api::ClubData{});
}

// Without components the spin is split from total and axis: back = total·cos(axis) and side =
// total·sin(axis), each rounded to whole rpm.
TEST(OpenConnectMapper, SpinFromTotalAndAxis) {
  struct Case {
    std::optional<std::int32_t> total;
    std::optional<double> axis;
    double back, side, total_out, axis_out;
  };
  // For 3000 rpm at 10°, cos gives 2954.4 and sin 520.9, so 2954 and 521 are sent. Total and axis
  // are then computed again from these rounded values, so that the four numbers agree with each
  // other. Without an axis the whole spin is backspin; an axis without a total gives no spin at
  // all.
  const Case cases[] = {
      {3000, 10.0, 2954, 521, std::sqrt(2954.0 * 2954 + 521.0 * 521), std::atan2(521.0, 2954.0) * 57.29577951308232},
      {2500, 10.0, 2462, 434, std::sqrt(2462.0 * 2462 + 434.0 * 434), std::atan2(434.0, 2462.0) * 57.29577951308232},
      {2500, std::nullopt, 2500, 0, 2500, 0},
      {2500, std::nan(""), 2500, 0, 2500, 0},  // an axis that is not finite is no axis
      {std::nullopt, 10.0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Launch l;
    l.total_spin_rpm = c.total;
    l.spin_axis = c.axis;
    const auto b = map_shot(with_launch(l)).ball_data;
    EXPECT_EQ(b.back_spin, c.back);
    EXPECT_EQ(b.side_spin, c.side);
    EXPECT_DOUBLE_EQ(b.total_spin, c.total_out);
    EXPECT_DOUBLE_EQ(b.spin_axis, c.axis_out);
    // The launch has no speed, and an absent speed is sent as 0.
    EXPECT_EQ(b.speed, 0.0);
  }
  Launch l;
  l.total_spin_rpm = 2500;
  l.spin_axis = 10.0;
  const auto b = map_shot(with_launch(l)).ball_data;
  // Rounding shows here: √(2462² + 434²) is 2499.96 rather than 2500, and the axis is 9.997°
  // rather than 10°.
  EXPECT_NEAR(b.total_spin, 2499.96, 0.01);
  EXPECT_NEAR(b.spin_axis, 9.997, 0.001);
}

TEST(OpenConnectMapper, UnitFactors) {
  // The expected values go through metres per second, with 0.44704 m/s to the mile per hour. So
  // 200 ft/s is 60.96 m/s, or about 136.36 mph.
  const std::pair<Velocity, double> speeds[] = {
      {Velocity::MilesPerHour(150), 150.0},
      {Velocity::MetersPerSecond(67), 67 / 0.44704},
      {Velocity::FeetPerSecond(200), 200 * 0.3048 / 0.44704},
      {Velocity::KilometersPerHour(240), 240 / 3.6 / 0.44704},
  };
  for (const auto& [v, mph] : speeds) {
    Launch l;
    l.launch_speed = v;
    EXPECT_DOUBLE_EQ(map_shot(with_launch(l)).ball_data.speed, mph) << v;
    // The same speed is sent once more as club speed before and after impact, so that all three
    // speed fields are held to one conversion.
    shot::OutputShot s;
    s.club = skelder::types::ClubData{};
    s.club->club_speed = v;
    s.club->club_speed_post = v;
    const auto m = map_shot(s);
    EXPECT_DOUBLE_EQ(m.club_data.speed, mph) << v;
    EXPECT_DOUBLE_EQ(m.club_data.speed_at_impact, mph) << v;
  }
  EXPECT_NEAR(Velocity::MetersPerSecond(67).as_mph(), 149.87, 0.01);

  // One length is checked in two target units: carry goes out in yards, face impact in
  // millimetres. Half an inch is 12.7 mm.
  const std::tuple<Distance, double, double> lengths[] = {
      // distance, yards, millimetres
      {Distance::Yards(150), 150.0, 150 * 914.4},
      {Distance::Feet(30), 30 / 3.0, 30 * 304.8},
      {Distance::Inches(0.5), 0.5 / 36, 12.7},
      {Distance::Meters(150), 150 / 0.9144, 150000.0},
      {Distance::Centimeters(3), 3 / 91.44, 30.0},
      {Distance::Millimeters(4), 4 / 914.4, 4.0},
  };
  for (const auto& [d, yards, mm] : lengths) {
    shot::OutputShot s;
    s.flight = FlightResult{};
    s.flight->carry_distance = d;
    s.impact = skelder::types::FaceImpact{.lateral = d, .vertical = d};
    const auto m = map_shot(s);
    // Must stop the test on failure, because the carry is dereferenced in the next line.
    ASSERT_TRUE(m.ball_data.carry_distance) << d;
    EXPECT_DOUBLE_EQ(*m.ball_data.carry_distance, yards) << d;
    EXPECT_DOUBLE_EQ(m.club_data.horizontal_face_impact, mm) << d;
    EXPECT_DOUBLE_EQ(m.club_data.vertical_face_impact, mm) << d;
  }
}

// A shot needs no launch to be worth sending. Its ball part is then all zeros and marked as not
// contained.
TEST(OpenConnectMapper, ClubAndImpactWithoutLaunch) {
  shot::OutputShot s;
  s.club = skelder::types::ClubData{};
  s.club->attack_angle = -3.5;
  s.club->face_angle = 1.25;
  s.club->dynamic_loft = 14.0;
  s.club->path = 2.0;
  s.club->smash_factor = 1.48;  // not sent
  s.impact = skelder::types::FaceImpact{.lateral = Distance::Inches(0.5), .vertical = std::nullopt};
  ASSERT_TRUE(s.has_data());
  const auto m = map_shot(s);
  EXPECT_FALSE(m.shot_data_options.contains_ball_data);
  EXPECT_TRUE(m.shot_data_options.contains_club_data);
  EXPECT_EQ(m.ball_data, api::BallData{});
  // Face angle becomes face to target, dynamic loft becomes loft, and the lateral impact becomes
  // the horizontal one. Fields without a source value stay 0.
  const api::ClubData expected{.speed = 0,
                               .angle_of_attack = -3.5,
                               .face_to_target = 1.25,
                               .lie = 0,
                               .loft = 14.0,
                               .path = 2.0,
                               .speed_at_impact = 0,
                               .vertical_face_impact = 0,
                               .horizontal_face_impact = 12.7,
                               .closure_rate = 0};
  EXPECT_EQ(m.club_data, expected);

  // The impact alone gives the same face values.
  shot::OutputShot only_impact;
  // The impact is a record of its own in the shot, so its values must arrive without a club record
  // too.
  only_impact.impact = s.impact;
  EXPECT_EQ(map_shot(only_impact).club_data.horizontal_face_impact, 12.7);
  EXPECT_EQ(map_shot(only_impact).club_data.vertical_face_impact, 0.0);
}

TEST(OpenConnectMapper, ValuesThatAreNoNumberAreWrittenAsZero) {
  // A peer's "nanmph" or a NaN angle stands for no value: the simulator gets
  // 0, as for an absent one, and a carry that is no number is left out.
  const double nan = std::nan("");
  shot::OutputShot s;
  s.launch = Launch{};
  // The launch record itself is present, so the ball flag stays true even though its speed is no
  // number.
  s.launch->launch_speed = Velocity::MilesPerHour(nan);
  s.launch->launch_azimuth = nan;
  // Finite values next to the NaN ones must come through unchanged: each field is judged by
  // itself.
  s.launch->launch_elevation = 12.0;
  s.club = skelder::types::ClubData{};
  s.club->club_speed = Velocity::MetersPerSecond(nan);
  s.club->attack_angle = nan;
  s.club->path = 2.0;
  s.impact = skelder::types::FaceImpact{.lateral = Distance::Millimeters(nan), .vertical = Distance::Millimeters(3)};
  s.flight = FlightResult{};
  s.flight->carry_distance = Distance::Meters(nan);
  const auto m = map_shot(s);
  // Starts from the default record, in which the carry is unset, so the comparison also proves
  // that the NaN carry was dropped.
  api::BallData ball;
  ball.vla = 12.0;
  EXPECT_EQ(m.ball_data, ball);
  api::ClubData club;
  club.path = 2.0;
  club.vertical_face_impact = 3.0;
  EXPECT_EQ(m.club_data, club);
  EXPECT_TRUE(m.shot_data_options.contains_ball_data);
  // The writer turns NaN into null, and the reader refuses null for such a number. A text without
  // "null" therefore shows that no NaN got through the mapper.
  const std::string text = api::write_message(m);
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
}

// A completed shot can hold flights of several actors. Only the one from the named source is
// taken.
TEST(OpenConnectMapper, OutputShotPicksOwnFlight) {
  CompletedShot c;
  c.key = {.shot_id = "s-1", .shot_number = 9};
  c.actor = "mevo";
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(120);
  c.launch = l;
  // The hub's flight is put first and has a different carry, so picking by position would be
  // noticed.
  FlightResult hub_model;
  hub_model.basis = Basis::Modeled;
  hub_model.carry_distance = Distance::Yards(300);
  FlightResult own;
  own.carry_distance = Distance::Meters(150);
  c.flights = {Flight{hub_model, "hub"}, Flight{own, "mevo"}};

  const shot::OutputShot s = shot::output_shot(c, "mevo");
  EXPECT_EQ(s.key, c.key);
  EXPECT_EQ(s.shot_number, 9U);
  EXPECT_EQ(s.source, "mevo");
  EXPECT_EQ(s.flight, own);
  EXPECT_EQ(s.launch, l);
  EXPECT_FALSE(s.club);
  EXPECT_FALSE(s.impact);
  // 150 m / 0.9144 = 164.04 yards. The hub's flight would have given 300.
  EXPECT_NEAR(*map_shot(s).ball_data.carry_distance, 164.04, 0.01);

  // Only another actor's flight: no carry.
  c.flights = {Flight{hub_model, "hub"}};
  // There is no fallback to a foreign flight: the carry stays unset rather than showing another
  // actor's value.
  const auto other = shot::output_shot(c, "mevo");
  EXPECT_FALSE(other.flight);
  EXPECT_FALSE(map_shot(other).ball_data.carry_distance);

  // Nothing at all: no data.
  CompletedShot empty;
  // A key and an actor identify a shot but do not count as data.
  empty.key = {.shot_id = "s-2", .shot_number = 1};
  empty.actor = "mevo";
  EXPECT_FALSE(shot::output_shot(empty, "mevo").has_data());
}

}  // namespace
