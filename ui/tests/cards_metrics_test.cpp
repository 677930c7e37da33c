/*
 * Checks how one shot becomes the text on its metric cards. full_shot builds a row with launch,
 * club and flight records; the tests change or remove parts of it, call card_metrics again and
 * look results up by label with find. The second argument of card_metrics selects yards and mph
 * over metric units, the third left-handed wording. A metric's source tells measured, simulated
 * and missing numbers apart. The last test covers CardLook, which sizes padding and text from a
 * card's width and height.
 */
#include "brivane/ui/shots/metrics.hpp"

#include <gtest/gtest.h>

namespace brivane::ui {
namespace {

using skelder::units::Distance;
using skelder::units::Velocity;

// The result refers into m, so m must outlive it; a temporary passed in lasts only to the end of
// the full expression. An unknown label records a failure without stopping the test, and the
// static metric keeps the returned reference valid.
const Metric& find(const CardMetrics& m, std::string_view label) {
  for (const auto& x : m.headline)
    if (x.label == label) return x;
  for (const auto& g : m.groups)
    for (const auto& x : g.metrics)
      if (x.label == label) return x;
  static const Metric none;
  ADD_FAILURE() << "no metric " << label;
  return none;
}

ShotRow full_shot() {
  ShotRow r;
  records::Launch l;
  l.launch_speed = Velocity::MilesPerHour(150.04);
  l.launch_elevation = 12.26;
  l.launch_azimuth = -2.36;
  l.total_spin_rpm = 3000;
  l.spin_axis = 10;
  r.launch = l;
  records::ClubData c;
  c.club_speed = Velocity::MilesPerHour(100);
  c.path = 3.2;
  c.attack_angle = -4;
  c.face_angle = 1.5;
  c.dynamic_loft = 14;
  r.club = c;
  records::FlightResult f;
  f.carry_distance = Distance::Yards(240);
  f.total_distance = Distance::Yards(262.5);
  f.roll_distance = Distance::Yards(-1.27);
  f.carry_offline = Distance::Yards(4.44);
  r.flight = f;
  return r;
}

TEST(CardsMetrics, ValuesUnitsWordsAndSources) {
  ShotRow r = full_shot();
  CardMetrics m = card_metrics(r, true, false);
  ASSERT_EQ(m.headline.size(), 5u);
  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0].title, "Ball");
  EXPECT_EQ(m.groups[2].metrics.size(), 6u);
  EXPECT_EQ(find(m, "Ball speed").value, "150.0");
  EXPECT_EQ(find(m, "Ball speed").unit, "mph");
  EXPECT_EQ(find(m, "Carry").value, "240.0");
  EXPECT_EQ(find(m, "Carry").source, MetricSource::Measured);
  // Spin from total and axis.
  EXPECT_EQ(find(m, "Backspin").value, "2954");
  EXPECT_EQ(find(m, "Backspin").sample, "8888");
  EXPECT_EQ(find(m, "Sidespin").value, "521");
  EXPECT_EQ(find(m, "Sidespin").detail, "Fade");
  EXPECT_EQ(find(m, "Direction").value, "2.4");
  EXPECT_EQ(find(m, "Direction").detail, "L");
  EXPECT_EQ(find(m, "Offline").detail, "R");
  EXPECT_EQ(find(m, "Roll").value, "-1.3");
  EXPECT_EQ(find(m, "Roll").sample, "+88.8");
  // The club record has no smash factor of its own here, so the ratio of the speeds is shown:
  // 150.04 / 100 = 1.5004.
  EXPECT_EQ(find(m, "Smash").value, "1.50");
  EXPECT_EQ(find(m, "Smash").unit, "");
  EXPECT_EQ(find(m, "Path").detail, "In-to-out");
  EXPECT_EQ(find(m, "AoA").detail, "Down");
  EXPECT_EQ(find(m, "Face").detail, "Open");
  EXPECT_EQ(find(m, "Apex").value, "\u2013");
  EXPECT_EQ(find(m, "Apex").source, MetricSource::Missing);

  // Left-handed: the handedness words swap, AoA does not.
  m = card_metrics(r, true, true);
  EXPECT_EQ(find(m, "Sidespin").detail, "Draw");
  EXPECT_EQ(find(m, "Path").detail, "Out-to-in");
  EXPECT_EQ(find(m, "Face").detail, "Closed");
  EXPECT_EQ(find(m, "AoA").detail, "Down");

  // A direction that rounds to 0 has no word; a roll of 3 is signed.
  r.launch->launch_azimuth = -0.04;
  r.flight->roll_distance = Distance::Yards(3);
  m = card_metrics(r, true, false);
  // Plain formatting of -0.04 to one decimal would give "-0.0"; the minus sign has to go as well
  // as the word.
  EXPECT_EQ(find(m, "Direction").value, "0.0");
  EXPECT_FALSE(find(m, "Direction").detail);
  EXPECT_EQ(find(m, "Roll").value, "+3.0");
}

TEST(CardsMetrics, TheModelledFlightIsSimulated) {
  ShotRow r = full_shot();
  r.derived = records::DerivedFlight{};
  r.derived->carry_distance = Distance::Meters(200);
  r.derived->spin_estimated = true;
  CardMetrics m = card_metrics(r, true, false);
  EXPECT_EQ(find(m, "Carry").source, MetricSource::Simulated);
  EXPECT_EQ(find(m, "Carry").value, "218.7");
  EXPECT_EQ(find(m, "Total").source, MetricSource::Measured);
  // The estimate flag marks the spin as simulated although the launch record still holds total and
  // axis.
  EXPECT_EQ(find(m, "Backspin").source, MetricSource::Simulated);
  r.derived->carry_distance.reset();
  m = card_metrics(r, false, false);
  EXPECT_EQ(find(m, "Carry").source, MetricSource::Measured);
  // Without a modelled carry the device's 240 yards return: 240 x 0.9144 = 219.46 m.
  EXPECT_EQ(find(m, "Carry").value, "219.5");
  EXPECT_EQ(find(m, "Carry").unit, "m");
  EXPECT_EQ(find(m, "Ball speed").unit, "m/s");
  EXPECT_EQ(find(m, "Ball speed").value, "67.1");
}

TEST(CardsMetrics, WithoutLaunchDataItsMetricsAreMissing) {
  ShotRow r = full_shot();
  r.launch.reset();
  CardMetrics m = card_metrics(r, true, false);
  for (auto label : {"Ball speed", "Launch", "Direction", "Backspin", "Sidespin", "Smash"}) {
    EXPECT_EQ(find(m, label).value, "\u2013") << label;
    EXPECT_EQ(find(m, label).source, MetricSource::Missing) << label;
    EXPECT_FALSE(find(m, label).detail) << label;
  }
  r.club->smash_factor = 1.48;
  // With no ball speed there is no ratio to take, but a smash factor stored in the club record is
  // still shown.
  EXPECT_EQ(find(card_metrics(r, true, false), "Smash").value, "1.48");
  // A club speed of 0 gives no smash.
  r = full_shot();
  r.club->club_speed = Velocity::MilesPerHour(0);
  EXPECT_EQ(find(card_metrics(r, true, false), "Smash").source, MetricSource::Missing);
}

TEST(CardsMetrics, LooksFollowTheCardSize) {
  // The value size follows the card height: 0.42 x 68 = 28.56 here, 0.42 x 134.4 = 56.448 for the
  // big card.
  EXPECT_EQ(CardLook::headline(200, 68), (CardLook{12, 12, 28.56f, 14}));
  const CardLook big = CardLook::headline(300, 134.40001f);
  EXPECT_FLOAT_EQ(big.pad, 18);
  EXPECT_FLOAT_EQ(big.label, 13.5f);
  EXPECT_FLOAT_EQ(big.value, 56.448f);
  EXPECT_FLOAT_EQ(CardLook::headline(170, 134.40001f).pad, 14);
  EXPECT_EQ(CardLook::detail(120, 84), (CardLook{10, 11.5f, 26.88f, 10}));
  // Detail values take 0.32 of the height, held between 18 and 46: 0.32 x 40 = 12.8 is raised to
  // 18, and 0.32 x 200 = 64 is cut to 46.
  EXPECT_FLOAT_EQ(CardLook::detail(140, 40).value, 18);
  EXPECT_FLOAT_EQ(CardLook::detail(140, 200).value, 46);
}

}  // namespace
}  // namespace brivane::ui
