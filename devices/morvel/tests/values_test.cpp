// The radar session's conversions and status rows.

#include <gtest/gtest.h>

#include <cmath>

#include "morvel/driver.hpp"

namespace {

using namespace morvel::driver;
using morvel::config::SpinSource;
using skelder::types::Mode;
namespace protocol = morvel::protocol;

protocol::FlightResult xi_d4(double clubhead_speed) {
  protocol::FlightResult d;
  d.clubhead_speed = clubhead_speed;
  d.club_attack_angle = -2;
  d.backspin_rpm = 3000;
  d.sidespin_rpm = -500;
  return d;
}

protocol::FlightResultV1 e8(std::int32_t back) {
  protocol::FlightResultV1 e;
  e.backspin_rpm = back;
  return e;
}

// In the split, the E8 backspin of 3300 serves as the total and D4 supplies only the ratio: 3300 *
// 3000 / 3041.4 gives 3255 and 3300 * 500 / 3041.4 gives 543. The side value comes out positive,
// opposite in sign to the D4 input.
TEST(MevoValues, XiSpinDecision) {
  const auto split = xi_spin(SpinSource::E8, Mode::Full, xi_d4(35), e8(3300));
  EXPECT_EQ(split.kind, XiSpin::Kind::Split);
  EXPECT_EQ(split.back, 3255);
  EXPECT_EQ(split.side, 543);
  EXPECT_EQ(split.total, 3300);
  EXPECT_NEAR(split.axis, 9.46, 0.01);
  EXPECT_EQ(split.text, "E8 total, D4 axis");

  struct Case {
    SpinSource source;
    Mode mode;
    double clubhead;
    std::optional<std::int32_t> e8_back;
    XiSpin::Kind kind;
    const char* text;
  };
  // A missing E8 record and one with zero backspin are treated alike. Auto follows E8 for full
  // swings but stays with D4 when chipping, even with E8 spin at hand, and marks its text with
  // "(auto)".
  const Case cases[] = {
      {SpinSource::D4, Mode::Full, 35, 3300, XiSpin::Kind::None, "D4"},
      {SpinSource::E8, Mode::Full, 0, 3300, XiSpin::Kind::TotalOnly, "E8 total, no axis"},
      {SpinSource::E8, Mode::Full, 35, 0, XiSpin::Kind::None, "D4 (no E8 spin)"},
      {SpinSource::E8, Mode::Chipping, 35, std::nullopt, XiSpin::Kind::None, "D4 (no E8 spin)"},
      {SpinSource::Auto, Mode::Chipping, 35, 3300, XiSpin::Kind::None, "D4 (auto)"},
      {SpinSource::Auto, Mode::Full, 35, std::nullopt, XiSpin::Kind::None, "D4 (no E8 spin) (auto)"},
      {SpinSource::Auto, Mode::Full, 35, 3300, XiSpin::Kind::Split, "E8 total, D4 axis (auto)"},
      {SpinSource::Auto, Mode::Full, 0, 3300, XiSpin::Kind::TotalOnly, "E8 total, no axis (auto)"},
  };
  for (const auto& c : cases) {
    std::optional<protocol::FlightResultV1> e;
    if (c.e8_back) e = e8(*c.e8_back);
    const auto got = xi_spin(c.source, c.mode, xi_d4(c.clubhead), e);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.text, c.text);
    if (c.kind == XiSpin::Kind::TotalOnly) {
      EXPECT_EQ(got.total, 3300);
    }
  }
}

// One status object is reused throughout, so the checks also show that each set_avr call drops a
// flag which no longer applies. Roll is shown with its sign reversed, tilt as it is.
TEST(MevoValues, LevelRowsAndFlags) {
  DeviceStatus s;
  protocol::AvrStatus avr;
  avr.tilt = 14.0;
  avr.roll = 0.2;
  set_avr(s, avr, level_limits(false, 0x80));
  EXPECT_EQ(s.telemetry["tilt"], "14.0\u00B0");
  EXPECT_EQ(s.telemetry["roll"], "-0.2\u00B0");
  EXPECT_TRUE(s.flags.contains("tilt"));
  EXPECT_FALSE(s.flags.contains("roll"));

  avr.tilt = 13.5;  // the bound itself is level
  set_avr(s, avr, level_limits(false, 0x80));
  EXPECT_FALSE(s.flags.contains("tilt"));

  // Comparisons with NaN are false, so a plain "above the bound" check would let it pass as level.
  // It has to be flagged.
  avr.tilt = NAN;
  set_avr(s, avr, level_limits(false, 0xC0));
  EXPECT_TRUE(s.flags.contains("tilt"));
  // Without limits nothing is flagged.
  avr.tilt = 40;
  set_avr(s, avr, level_limits(false, 0x40));
  EXPECT_TRUE(s.flags.empty());
}

// Battery is the high byte of power_level, 0x55 = 85, and the temperature is in hundredths, 3127
// giving 31.27 and then "31.3".
TEST(MevoValues, DspRows) {
  DeviceStatus s;
  protocol::DspStatus80 v80;
  v80.power_level = 0x5500;
  v80.temperature_raw = 3127;
  v80.external_power = true;
  set_dsp(s, protocol::DspStatus{v80});
  EXPECT_EQ(s.battery, 85);
  EXPECT_EQ(s.telemetry["temp_c"], "31.3");
  EXPECT_EQ(s.telemetry["external_power"], "true");
  // This status form supplies none of the three values. The rows left by the previous call must be
  // cleared or set to "unknown", or old readings would look current.
  set_dsp(s, protocol::DspStatus{protocol::DspStatus46{0x46, 1, {0x46, 1}}});
  EXPECT_FALSE(s.battery);
  EXPECT_EQ(s.telemetry["temp_c"], "unknown");
  EXPECT_EQ(s.telemetry["external_power"], "unknown");
}

TEST(MevoValues, RoundTenth) {
  EXPECT_EQ(round_tenth(0.15), 0.1);  // 0.15 is stored a little below
  EXPECT_EQ(round_tenth(0.25), 0.2);  // an exact tie goes to even, as printing does
  EXPECT_EQ(round_tenth(1.26), 1.3);
  // The sign bit is tested because -0.0 compares equal to 0.0; a negative zero would otherwise go
  // unnoticed here and print as "-0.0".
  EXPECT_FALSE(std::signbit(round_tenth(-0.04)));
}

// Sideways values change sign in the conversion: a landing position of 4 becomes an offline of -4,
// and launch azimuth and sidespin flip likewise. Equal forward and downward landing speeds give
// the 45 degree descent. A total distance of zero counts as absent, while the roll distance is
// still reported.
TEST(MevoValues, FlightConversion) {
  protocol::FlightResult d;
  d.carry_distance = 150;
  d.flight_time = 6;
  d.max_height = 30;
  d.landing_position = {150, 0, 4};
  d.landing_velocity = {30, -30, 0};
  d.total_distance = 0;
  d.roll_distance = 10;
  auto f = convert::flight_result(d);
  EXPECT_EQ(f.basis, skelder::types::Basis::Modeled);
  EXPECT_DOUBLE_EQ(f.carry_offline->as_meters(), -4);
  EXPECT_NEAR(*f.descent_angle, 45, 1e-9);
  EXPECT_FALSE(f.total_distance);
  EXPECT_DOUBLE_EQ(f.roll_distance->as_meters(), 10);
  EXPECT_FALSE(f.total_offline);

  // A zero height removes the values derived from the landing, yet max_height itself is still
  // reported as 0.
  d.max_height = 0;  // no apex: no offline, no descent angle
  f = convert::flight_result(d);
  EXPECT_FALSE(f.carry_offline || f.descent_angle);
  EXPECT_EQ(f.max_height->as_meters(), 0);

  protocol::FlightResult l;
  l.launch_speed = 60;
  l.launch_azimuth = 2;
  l.backspin_rpm = 3000;
  l.sidespin_rpm = 400;
  const auto launch = convert::launch(l);
  EXPECT_EQ(*launch.launch_azimuth, -2);
  EXPECT_EQ(launch.sidespin_rpm, -400);
  // Total spin is the root of 3000² + 400², 3026.5, rounded to 3027. The axis takes the sign of
  // the reversed sidespin.
  EXPECT_EQ(launch.total_spin_rpm, 3027);
  EXPECT_LT(*launch.spin_axis, 0);
}

TEST(MevoValues, SettingsForEachModel) {
  auto c = morvel::config::Config{};
  const auto full = mevo_settings(c, Mode::Full);
  ASSERT_EQ(full.params.size(), 3u);
  EXPECT_EQ(full.params[0], (protocol::ParamValue{6, protocol::Int24{1}}));
  EXPECT_EQ(full.radar_cal, (protocol::RadarCal{2438, 0}));
  EXPECT_EQ(full.mode, 9);
  EXPECT_EQ(mevo_settings(c, Mode::Putting).mode, 3);
  // From here on the config stays Outdoor, so both xi_settings checks below run with it. For a
  // full swing the change moves the mevo mode from 9 to 8.
  c.environment = morvel::config::FlightScopeEnvironment::Outdoor;
  EXPECT_EQ(mevo_settings(c, Mode::Full).mode, 8);
  EXPECT_EQ(xi_settings(c, Mode::Putting), (morvel::seq::XiSettings{2438, 0, 9, true}));
  EXPECT_EQ(xi_settings(c, Mode::Full), (morvel::seq::XiSettings{2438, 0, 8, false}));
}

}  // namespace
