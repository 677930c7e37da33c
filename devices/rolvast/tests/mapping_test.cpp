// From a measured swing to a club delivery and a ball launch.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rolvast/mapping.hpp"

namespace {

using namespace rolvast;
using config::CurveSense;
using config::Tuning;

// A swing at full power speed (15 in/s by default) and full cock.
Measurement full_swing(double fwd_angle = 0, double back_angle = 0) {
  Measurement m;
  m.speed_ips = 15;
  m.cock = 1;
  m.fwd_angle_deg = fwd_angle;
  m.back_angle_deg = back_angle;
  return m;
}

Launch shot(const Measurement& m, Club club, Hand hand = Hand::Right, const Tuning& t = {}) {
  return mapping::launch_for(mapping::delivery(m, club, hand, t), club, mapping::NOMINAL_SMASH,
                             mapping::SMASH_SLOPE);
}

TEST(Mapping, SevenIronAtFullPower) {
  const Delivery d = mapping::delivery(full_swing(), Club::Iron7, Hand::Right, {});
  EXPECT_DOUBLE_EQ(d.club_speed, 80);
  EXPECT_EQ(d.face, 0);
  EXPECT_EQ(d.path, 0);
  EXPECT_DOUBLE_EQ(d.attack, -3.9);
  EXPECT_DOUBLE_EQ(d.loft, 22.8);

  const Launch l = shot(full_swing(), Club::Iron7);
  EXPECT_NEAR(l.smash, 1.35332, 1e-12);
  EXPECT_NEAR(l.ball_speed, 1.35332 * 80, 1e-9);
  EXPECT_DOUBLE_EQ(l.vla, 16.125);
  EXPECT_EQ(l.hla, 0);
  EXPECT_EQ(l.side_spin, 0);
  EXPECT_NEAR(l.back_spin, 6218.574940844009, 1e-6);
  EXPECT_NEAR(l.spin_loft, 26.7, 1e-12);
  EXPECT_EQ(l.spin_axis_deg(), 0);
}

TEST(Mapping, FullSwingLaunchFormula) {
  const Delivery d{50, 0, 3, 0, 20};
  const Launch l = launch::launch(d, 1.4, 150, 0.8);
  EXPECT_NEAR(l.ball_speed, 69.90406743282017, 1e-9);
  EXPECT_NEAR(l.back_spin, 2565.0797178754574, 1e-6);
  EXPECT_NEAR(l.side_spin, 369.3437513340786, 1e-6);
  EXPECT_NEAR(l.hla, 2.4494283158735524, 1e-12);
  EXPECT_NEAR(l.spin_loft, 20.214633057579693, 1e-12);
  EXPECT_DOUBLE_EQ(l.vla, 16);
  EXPECT_NEAR(l.smash, 69.90406743282017 / 50, 1e-12);
  EXPECT_NEAR(l.spin_axis_deg(), 8.193656558947437, 1e-9);
  EXPECT_NEAR(l.total_spin_rpm(), std::hypot(l.back_spin, l.side_spin), 1e-9);

  // Without club speed the smash is the one given; without spin the axis is 0.
  const Launch still = launch::launch(Delivery{0, 0, 3, 0, 20}, 1.4, 150, 0.8);
  EXPECT_EQ(still.smash, 1.4);
  EXPECT_EQ(still.ball_speed, 0);
  EXPECT_EQ(still.spin_axis_deg(), 0);
}

TEST(Mapping, FaceAndPathFromTheAngles) {
  struct Case {
    const char* name;
    double fwd, back;
    CurveSense sense;
    double face, path;
  };
  // angle_gain 0.25, curve_gain 0.2, face_max 20, face_to_path_max 25.
  const std::vector<Case> cases{
      {"push 10 right, arcade: face 2.5, curving back towards the line", 10, 0, CurveSense::Arcade, 2.5, 4.5},
      {"push 10 right, physical", 10, 0, CurveSense::Physical, 2.5, 0.5},
      {"pushed along the backswing line: no curve", 10, 10, CurveSense::Arcade, 2.5, 2.5},
      {"push 100 right: face at its limit", 100, 0, CurveSense::Arcade, 20, 40},
      {"face-to-path at its limit", 100, -100, CurveSense::Physical, 20, -5},
      {"push 100 left", -100, 0, CurveSense::Arcade, -20, -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tuning t;
    t.curve_sense = c.sense;
    const Delivery d = mapping::delivery(full_swing(c.fwd, c.back), Club::Driver, Hand::Right, t);
    EXPECT_NEAR(d.face, c.face, 1e-12);
    EXPECT_NEAR(d.path, c.path, 1e-12);
  }
}

TEST(Mapping, LeftHandMirror) {
  Tuning mirror;
  mirror.mirror_for_left_hand = true;
  const Measurement m = full_swing(8, -3);
  const Launch right = shot(m, Club::Iron5, Hand::Right, mirror);
  const Launch left = shot(m, Club::Iron5, Hand::Left, mirror);
  const Delivery dr = mapping::delivery(m, Club::Iron5, Hand::Right, mirror);
  const Delivery dl = mapping::delivery(m, Club::Iron5, Hand::Left, mirror);
  EXPECT_NE(dr.face, 0);
  EXPECT_DOUBLE_EQ(dl.face, -dr.face);
  EXPECT_DOUBLE_EQ(dl.path, -dr.path);
  EXPECT_DOUBLE_EQ(left.hla, -right.hla);
  EXPECT_DOUBLE_EQ(left.side_spin, -right.side_spin);
  EXPECT_DOUBLE_EQ(left.ball_speed, right.ball_speed);

  // Without the mirror a left hand plays like a right one.
  EXPECT_EQ(mapping::delivery(m, Club::Iron5, Hand::Left, {}), mapping::delivery(m, Club::Iron5, Hand::Right, {}));
}

TEST(Mapping, Power) {
  struct Case {
    const char* name;
    double speed_ips, cock, backswing_power, gamma;
    double power;
  };
  const std::vector<Case> cases{
      {"full speed", 15, 1, 0, 1, 1},
      {"beyond full speed is full", 30, 1, 0, 1, 1},
      {"half speed", 7.5, 1, 0, 1, 0.5},
      {"negative speed is none", -5, 1, 0, 1, 0},
      {"not a number is none", NAN, 1, 0, 1, 0},
      {"gamma 2", 7.5, 1, 0, 2, 0.25},
      {"gamma at least 0.01", 7.5, 1, 0, 0, std::pow(0.5, 0.01)},
      {"backswing ignored at 0", 15, 0.5, 0, 1, 1},
      {"half backswing halves at 1", 15, 0.5, 1, 1, 0.5},
      {"half way between", 15, 0.5, 0.5, 1, 0.75},
      {"cock beyond 1 counts as 1", 15, 3, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Measurement m = full_swing();
    m.speed_ips = c.speed_ips;
    m.cock = c.cock;
    Tuning t;
    t.backswing_power = c.backswing_power;
    t.power_gamma = c.gamma;
    EXPECT_NEAR(mapping::power(m, t), c.power, 1e-12);
  }
  // A full power speed of 0 counts as a tiny one: any push is full power.
  Tuning zero;
  zero.full_power_speed = 0;
  Measurement slow = full_swing();
  slow.speed_ips = 1e-9;
  EXPECT_EQ(mapping::power(slow, zero), 1);
}

TEST(Mapping, Putts) {
  for (const double angle : {0.0, 2.0, -30.0}) {
    SCOPED_TRACE(angle);
    Measurement m = full_swing(angle, 15);
    m.speed_ips = 7.5;
    const Delivery d = mapping::delivery(m, Club::Putter, Hand::Right, {});
    EXPECT_DOUBLE_EQ(d.club_speed, 5.5);
    EXPECT_DOUBLE_EQ(d.face, angle) << "putt_angle_gain 1, no limit, no curve";
    EXPECT_DOUBLE_EQ(d.path, angle);
    EXPECT_EQ(d.attack, 0);
    EXPECT_EQ(d.loft, 3);
    const Launch l = shot(m, Club::Putter);
    EXPECT_DOUBLE_EQ(l.ball_speed, 8.25);
    EXPECT_EQ(l.vla, 0.3);
    EXPECT_DOUBLE_EQ(l.hla, angle);
    EXPECT_EQ(l.back_spin, 0);
    EXPECT_EQ(l.side_spin, 0);
    EXPECT_EQ(l.spin_loft, 3);
    EXPECT_EQ(l.smash, 1.5);
  }
}

TEST(Mapping, ProfilesInBagOrder) {
  Club c = Club::Driver;
  for (int i = 0; i < 16; ++i, c = next(c)) EXPECT_EQ(ClubProfile::of(c).club, c);
  EXPECT_DOUBLE_EQ(ClubProfile::of(Club::Driver).speed, 1.0);
  EXPECT_DOUBLE_EQ(ClubProfile::of(Club::LobWedge).loft_deg, 43.0);
  // The driver's 13.3 degrees of spin loft give the nominal smash.
  const Launch drive = shot(full_swing(), Club::Driver);
  EXPECT_NEAR(drive.smash, 1.49, 1e-12);
  EXPECT_NEAR(drive.ball_speed, 149, 1e-9);
}

}  // namespace
