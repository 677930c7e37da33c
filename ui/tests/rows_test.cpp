/*
 * Checks how a received shot becomes a row, how that row is converted for display, and how later
 * news about clips is written into rows already listed. from_shot picks the fields and leaves
 * missing ones empty; to_unit_system returns a converted copy; the list functions find rows by
 * shot id and change them in place. Their results tell the caller whether a row matched or
 * changed.
 */
#include "brivane/ui/rows.hpp"

#include <gtest/gtest.h>

namespace brivane::ui {
namespace {

using records::ShotData;
using skelder::types::GolferId;
using skelder::units::Distance;
using skelder::units::Velocity;

// Dereferences the parse result unchecked, so `text` must be a valid id.
GolferId gid(const char* text) { return *GolferId::from_str(text); }

// The flight under the unit's own name becomes the row's `flight`, the modeled one its `derived`.
// The lengths convert to round numbers: 9.144 m is 10 yd or 30 ft, and 137.16 m is 150 yd.
ShotData measured_shot() {
  ShotData s;
  s.shot_number = 7;
  s.shot_id = "S1";
  s.from = "mevo-1";
  s.card = "mevo.0";
  s.launch = records::Launch{};
  s.launch->launch_speed = Velocity::MilesPerHour(100);
  records::FlightResult own;
  own.carry_distance = Distance::Yards(150);
  own.max_height = Distance::Yards(10);
  s.flights.push_back({"mevo-1", own});
  records::FlightResult sim;
  sim.basis = skelder::types::Basis::Modeled;
  sim.max_height = Distance::Meters(9.144);
  sim.total_distance = Distance::Meters(137.16);
  s.flights.push_back({"Simulation", sim});
  s.impact = records::FaceImpact{Distance::Millimeters(3), Distance::Millimeters(-2)};
  return s;
}

TEST(ShotRowFromShot, KeysIdsAndTurn) {
  ShotData s = measured_shot();
  s.club_selected = std::nullopt;
  s.turn = records::GolferTurn{gid("brivane.a"), Club::Iron7, Handedness::Left, std::nullopt};
  ShotRow row = ShotRow::from_shot(s);
  // The card names the row when there is one; `from` stands in otherwise, as for `bare` below.
  EXPECT_EQ(row.key, "mevo.0");
  EXPECT_EQ(row.shot_id, "S1");
  EXPECT_EQ(row.shot_number, 7u);
  EXPECT_EQ(row.golfer, "brivane.a");
  EXPECT_EQ(row.handedness, Handedness::Left);
  EXPECT_EQ(row.club_selected, Club::Iron7);  // the turn's club when the shot names none
  EXPECT_TRUE(row.finished);
  ASSERT_TRUE(row.flight);
  EXPECT_EQ(row.flight->carry_distance, Distance::Yards(150));
  ASSERT_TRUE(row.derived);
  EXPECT_TRUE(row.derived->total_distance);

  ShotData bare;
  bare.from = "peer";
  bare.turn = records::GolferTurn{std::nullopt, std::nullopt, Handedness::Right, std::nullopt};
  ShotRow b = ShotRow::from_shot(bare);
  EXPECT_EQ(b.key, "peer");
  // A missing id becomes an empty string, which the list functions never match.
  EXPECT_EQ(b.shot_id, "");
  EXPECT_FALSE(b.golfer);
  EXPECT_EQ(b.handedness, Handedness::Right);
  EXPECT_FALSE(ShotRow::from_shot(ShotData{}).handedness);
}

TEST(ShotRowUnits, HeightsInFeetDistancesInYardsImpactAsReceived) {
  ShotRow row = ShotRow::from_shot(measured_shot());
  ShotRow imp = row.to_unit_system(config::UnitSystem::Imperial);
  ASSERT_TRUE(imp.flight && imp.derived);
  EXPECT_EQ(imp.flight->max_height->unit, skelder::units::DistanceUnit::Feet);
  EXPECT_NEAR(imp.flight->max_height->value, 30.0, 1e-9);
  EXPECT_EQ(imp.flight->carry_distance->unit, skelder::units::DistanceUnit::Yards);
  EXPECT_EQ(imp.derived->max_height->unit, skelder::units::DistanceUnit::Feet);
  EXPECT_NEAR(imp.derived->max_height->value, 30.0, 1e-9);
  EXPECT_NEAR(imp.derived->total_distance->value, 150.0, 1e-9);
  EXPECT_EQ(imp.impact, row.impact);
  // Exact equality: values already in the wanted unit must come through a second conversion
  // unchanged.
  EXPECT_EQ(imp.to_unit_system(config::UnitSystem::Imperial), imp);

  ShotRow met = row.to_unit_system(config::UnitSystem::Metric);
  // 100 mph x 0.44704 = 44.704 m/s.
  EXPECT_NEAR(met.launch->launch_speed->value, 44.704, 1e-9);
  EXPECT_EQ(met.flight->carry_distance->unit, skelder::units::DistanceUnit::Meters);
  EXPECT_EQ(met.impact, row.impact);
  EXPECT_EQ(met.shot_id, row.shot_id);

  ShotRow none;
  EXPECT_FALSE(none.to_unit_system(config::UnitSystem::Metric).flight);
}

records::ShotVideo clip(const char* camera) {
  records::ShotVideo v;
  v.camera = camera;
  return v;
}

TEST(ShotRowLists, MarksMatchByShotIdAndReportChanges) {
  ShotRows rows(3);
  rows[0].shot_id = "A";
  rows[1].shot_id = "B";
  rows[2].shot_id = "";  // a row without an id never matches
  // The number 99 was never given to the row; the id alone decides.
  std::vector<ShotKey> a{{"A", 99}};
  std::vector<ShotKey> none{{"Z", 1}};

  EXPECT_TRUE(stamp_video(rows, a, clip("camera.0")));
  EXPECT_TRUE(stamp_video(rows, a, clip("camera.0")));  // matched, though unchanged
  EXPECT_TRUE(stamp_video(rows, a, clip("camera.1")));
  EXPECT_FALSE(stamp_video(rows, none, clip("camera.0")));
  EXPECT_FALSE(stamp_video(rows, std::vector<ShotKey>{{"", 0}}, clip("camera.0")));
  // Two, not three: the second clip of camera.0 added no entry.
  EXPECT_EQ(rows[0].video.size(), 2u);
  EXPECT_TRUE(rows[2].video.empty());

  // Unlike stamp_video, the mark functions return true only on a change, so repeating a mark gives
  // false.
  EXPECT_TRUE(mark_pose(rows, a, "camera.0", 90));
  EXPECT_FALSE(mark_pose(rows, a, "camera.0", 90));
  EXPECT_FALSE(mark_pose(rows, a, "camera.9", 90));  // no entry of that camera
  EXPECT_TRUE(mark_swing(rows, a, "camera.1"));
  EXPECT_FALSE(mark_swing(rows, a, "camera.1"));
  EXPECT_TRUE(rows[0].video[0].pose);
  EXPECT_EQ(rows[0].video[0].rotation, 90);

  EXPECT_TRUE(forget_analysis(rows, "A", "camera.0"));
  EXPECT_FALSE(forget_analysis(rows, "A", "camera.0"));
  EXPECT_FALSE(rows[0].video[0].pose);
  // The rotation was set along with the pose, so it is reset with it.
  EXPECT_EQ(rows[0].video[0].rotation, 0);

  EXPECT_FALSE(remove_video(rows, none));
  EXPECT_TRUE(remove_video(rows, a));  // both cameras go
  EXPECT_TRUE(rows[0].video.empty());
  EXPECT_FALSE(remove_video(rows, a));
}

}  // namespace
}  // namespace brivane::ui
