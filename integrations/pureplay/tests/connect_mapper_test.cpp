// Pureplay Connect shot mapping: which BallData and ClubData values go out,
// with which bits, in which units.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pureplay/connect/mapper.hpp"
#include "pureplay/connect/shot.hpp"

namespace {

namespace pc = brivane::pureplay::connect;
using pc::codec::BallData;
using pc::codec::ClubData;
using skelder::types::Distance;
using skelder::types::Launch;
using skelder::types::Velocity;

// Club and impact stay unset here, so a test that needs them adds them to the returned shot.
pc::shot::OutputShot with_launch(Launch launch) {
  pc::shot::OutputShot s;
  s.launch = launch;
  return s;
}

TEST(PureplayMapper, NothingWithoutBallValues) {
  pc::shot::OutputShot no_launch;
  // The smash factor is finite and usable, yet club values alone give no result: map_shot needs at
  // least one ball value.
  no_launch.club = skelder::types::ClubData{};
  no_launch.club->smash_factor = 1.4;
  EXPECT_FALSE(pc::mapper::map_shot(no_launch, 1));

  Launch empty;
  empty.launch_elevation = std::numeric_limits<double>::quiet_NaN();  // not finite: no bit
  EXPECT_FALSE(pc::mapper::map_shot(with_launch(empty), 1));
}

TEST(PureplayMapper, TotalSpinAloneIsBackSpin) {
  Launch l;
  l.total_spin_rpm = 3000;
  auto m = pc::mapper::map_shot(with_launch(l), 7);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ball.shot_id, 7U);
  // With neither an axis nor spin components given, the total counts as back spin, so 3000 rpm
  // goes out under both bits.
  EXPECT_EQ(m->ball.fields, BallData::kTotalSpin | BallData::kBackSpin);
  EXPECT_EQ(m->ball.back_spin, 3000.0F);
  EXPECT_FALSE(m->club);

  l.spin_axis = -4.5;
  m = pc::mapper::map_shot(with_launch(l), 7);
  ASSERT_TRUE(m);
  // Once an axis is known, the total is no longer taken for back spin: that bit goes away and the
  // field stays 0.
  EXPECT_EQ(m->ball.fields, BallData::kTotalSpin | BallData::kSpinAxis);
  EXPECT_EQ(m->ball.back_spin, 0.0F);
  EXPECT_EQ(m->ball.spin_axis, -4.5F);
}

TEST(PureplayMapper, BallSpeedUnits) {
  struct Case {
    Velocity speed;
    float mps;
  };
  // Speeds go out in metres per second: 100 mph x 0.44704 = 44.704, 100 ft/s x 0.3048 = 30.48 and
  // 36 km/h / 3.6 = 10.
  const Case cases[] = {
      {Velocity::MilesPerHour(100), 44.704F},
      {Velocity::FeetPerSecond(100), 30.48F},
      {Velocity::KilometersPerHour(36), 10.0F},
      {Velocity::MetersPerSecond(61.5), 61.5F},
  };
  for (const auto& c : cases) {
    Launch l;
    l.launch_speed = c.speed;
    const auto m = pc::mapper::map_shot(with_launch(l), 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ball.fields, BallData::kBallSpeed);
    EXPECT_FLOAT_EQ(m->ball.ball_speed, c.mps);
  }
  // The infinite speed is the sole value, so leaving it out leaves nothing to send.
  Launch inf;
  inf.launch_speed = Velocity::MilesPerHour(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(pc::mapper::map_shot(with_launch(inf), 1));
}

TEST(PureplayMapper, FullShotAndClubData) {
  Launch l;
  l.launch_speed = Velocity::MetersPerSecond(70);
  l.launch_elevation = 12.5;
  l.launch_azimuth = -1.25;
  l.total_spin_rpm = 2800;
  l.backspin_rpm = 2700;
  l.sidespin_rpm = -300;
  l.spin_axis = -6.0;
  auto s = with_launch(l);
  s.club = skelder::types::ClubData{};
  s.club->club_speed = Velocity::MilesPerHour(100);
  s.club->smash_factor = 1.45;
  s.club->dynamic_loft = 14.0;
  s.club->face_angle = 1.0;
  s.club->path = -2.0;
  s.club->attack_angle = std::numeric_limits<double>::infinity();  // not finite: left out
  // Impact offsets go out in millimetres: 0.5 in is 12.7 and -1.2 cm is -12.
  s.impact = skelder::types::FaceImpact{Distance::Inches(0.5), Distance::Centimeters(-1.2)};

  const auto m = pc::mapper::map_shot(s, 3);
  ASSERT_TRUE(m);
  // Seven launch values are set above, and each has its own bit, which fills the low seven.
  EXPECT_EQ(m->ball.fields, 0x7F);
  EXPECT_EQ(m->ball.back_spin, 2700.0F);
  EXPECT_EQ(m->ball.side_spin, -300.0F);
  EXPECT_EQ(m->ball.launch_direction, -1.25F);
  ASSERT_TRUE(m->club);
  EXPECT_EQ(m->club->shot_id, 3U);
  // Six club values and two impact offsets make eight bits; the infinite attack angle loses its
  // own without affecting the rest.
  EXPECT_EQ(m->club->fields, 0xFF & ~ClubData::kAttackAngle);
  EXPECT_FLOAT_EQ(m->club->club_speed, 44.704F);
  // A value left out reads 0, which could also be a real angle, so only the bit tells the two
  // apart.
  EXPECT_EQ(m->club->attack_angle, 0.0F);
  EXPECT_FLOAT_EQ(m->club->impact_lateral, 12.7F);
  EXPECT_FLOAT_EQ(m->club->impact_vertical, -12.0F);
}

TEST(PureplayMapper, ImpactAloneMakesClubData) {
  Launch l;
  l.launch_elevation = 20.0;
  auto s = with_launch(l);
  s.club = skelder::types::ClubData{};  // nothing in it
  s.impact = skelder::types::FaceImpact{std::nullopt, Distance::Feet(0.01)};
  const auto m = pc::mapper::map_shot(s, 1);
  ASSERT_TRUE(m && m->club);
  // An empty ClubData and a missing lateral offset add no bits; 0.01 ft is 3.048 mm.
  EXPECT_EQ(m->club->fields, ClubData::kImpactVertical);
  EXPECT_FLOAT_EQ(m->club->impact_vertical, 3.048F);

  s.impact.reset();
  // Without the impact, the empty ClubData makes no club message. The ball part still maps because
  // the elevation is set, so the result can be dereferenced.
  EXPECT_FALSE(pc::mapper::map_shot(s, 1)->club);
}

}  // namespace
