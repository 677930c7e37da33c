/*
 * Checks how a shot table gets its column headings and how one row of shot data becomes the
 * matching cells. A helper flattens the cell variant to a string so that whole rows can be
 * compared as text; what the text leaves out, such as tooltip, highlight and measured state, is
 * checked on single cells. Positions depend on the device column: a device label, even an empty
 * one, moves the other cells one place to the right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brivane/ui/shots/table.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Distance;
using skelder::units::DistanceUnit;
using skelder::units::Velocity;
using skelder::units::VelocityUnit;

// The text a cell shows, "*" marking a simulated value.
std::string text(const TableCell& c) {
  // get_if yields null unless that alternative is held, so the branches run in turn and the last
  // return stands for whatever remains. A cell type added to the variant would also read as
  // "replay" until it gets its own branch.
  if (const auto* p = std::get_if<cells::Plain>(&c)) return p->text;
  if (const auto* t = std::get_if<cells::Text>(&c)) return t->text;
  if (const auto* n = std::get_if<cells::Number>(&c)) return std::to_string(n->value);
  if (const auto* v = std::get_if<cells::Value>(&c)) {
    if (v->state == ValueState::Missing) return "-";
    return fmt_num(v->value, 1, v->signed_) + (v->state == ValueState::Simulated ? "*" : "");
  }
  if (const auto* w = std::get_if<cells::Whole>(&c)) {
    if (w->state == ValueState::Missing) return "-";
    return fmt_num(w->value, 0, false) + (w->state == ValueState::Simulated ? "*" : "");
  }
  return "replay";
}
std::vector<std::string> texts(const std::vector<TableCell>& cells) {
  std::vector<std::string> out;
  for (const auto& c : cells) out.push_back(text(c));
  return out;
}

TEST(ListTableTest, Columns) {
  const auto plain = table_columns(false, true);
  ASSERT_EQ(plain.size(), 22u);
  EXPECT_EQ(plain[0], (Column{"#", "", 8}));
  EXPECT_EQ(plain[2], (Column{"Ball", "mph", 0}));
  EXPECT_EQ(plain[6], (Column{"Height", "ft", 0}));
  EXPECT_EQ(plain[21], (Column{"Impact V", "mm", 0}));
  const auto metric = table_columns(true, false);
  ASSERT_EQ(metric.size(), 23u);
  EXPECT_EQ(metric[0], (Column{"Device", "", 8}));
  EXPECT_EQ(metric[1], (Column{"#", "", 0}));
  EXPECT_EQ(metric[3], (Column{"Ball", "m/s", 0}));
  EXPECT_EQ(metric[7], (Column{"Height", "m", 0}));
  EXPECT_EQ(metric[replay_column_at(true) - 1].name, "Club");
  EXPECT_EQ(plain[replay_column_at(false) - 1].name, "Club");
}

TEST(ListTableTest, CellsOfAFullRow) {
  ShotRow r;
  r.shot_number = 12;
  r.club_selected = Club::Iron7;
  r.launch = records::Launch{};
  r.launch->launch_speed = Velocity{VelocityUnit::KilometersPerHour, 241.4016};  // 150 mph
  r.launch->launch_elevation = 18.25;
  r.launch->total_spin_rpm = 6000;
  // 6000 x cos(-30) = 5196 and 6000 x sin(-30) = -3000 are the two spin cells; both carry the star
  // because spin_estimated is set below.
  r.launch->spin_axis = -30;
  r.flight = records::FlightResult{};
  // The row has a measured carry of 160.04 and a derived one of 158.0; with the arguments of this
  // call the derived one is shown, starred.
  r.flight->carry_distance = Distance{DistanceUnit::Yards, 160.04};
  r.flight->carry_offline = Distance{DistanceUnit::Yards, -3.04};
  r.flight->roll_distance = Distance{DistanceUnit::Yards, 0};
  r.derived = records::DerivedFlight{};
  r.derived->carry_distance = Distance{DistanceUnit::Yards, 158.0};
  r.derived->spin_estimated = true;
  r.club = records::ClubData{};
  // The speeds are in different units, so the ratio needs a common one: 241.4016 km/h is 67.056
  // m/s, and 67.056 / 44.704 = 1.50. The speed cells print the stored numbers unconverted.
  r.club->club_speed = Velocity{VelocityUnit::MetersPerSecond, 44.704};  // 100 mph
  r.club->path = 2.0;
  // 1.16 cm is 11.6 mm, shown as 12 with the side in words; NaN counts as no value and gives a
  // dash.
  r.impact = records::FaceImpact{Distance{DistanceUnit::Centimeters, 1.16}, Distance{DistanceUnit::Millimeters, NAN}};

  const auto cells = table_cells(r, std::string("Mevo"), true, 3, true);
  EXPECT_EQ(texts(cells), (std::vector<std::string>{"Mevo", "12", "7I", "241.4", "18.2", "-", "158.0*", "-", "-3.0",
                                                     "-", "+0.0", "-", "-", "5196*", "-3000*", "44.7", "2.0", "-",
                                                     "-", "-", "1.50", "12 toe", "-"}));
  EXPECT_EQ(std::get<cells::Text>(cells[2]).tooltip, "Set 3");
  EXPECT_TRUE(std::get<cells::Number>(cells[1]).highlight);
  // The state belongs to the single value: this one is measured although the carry in the same row
  // is simulated.
  EXPECT_EQ(std::get<cells::Value>(cells[8]).state, ValueState::Measured);
}

TEST(ListTableTest, RowsWithPartsMissing) {
  // Club data alone: twelve dashes, then the club values; no set tooltip.
  ShotRow club_only;
  club_only.club = records::ClubData{};
  club_only.club->club_speed = Velocity{VelocityUnit::MilesPerHour, 0};
  club_only.club->dynamic_loft = 14;
  auto cells = table_cells(club_only, std::nullopt, false, 0, false);
  ASSERT_EQ(cells.size(), 22u);
  // std::get throws on another alternative, so this also demands Plain cells; a Value marked
  // Missing would read as a dash through text() too.
  for (std::size_t i = 2; i < 14; ++i) EXPECT_EQ(std::get<cells::Plain>(cells[i]).text, "-") << i;
  EXPECT_EQ(text(cells[14]), "0.0");
  EXPECT_EQ(text(cells[18]), "14.0");
  EXPECT_EQ(text(cells[19]), "-");  // no ball speed and a club speed of 0: no smash
  EXPECT_FALSE(std::get<cells::Text>(cells[1]).tooltip);
  EXPECT_EQ(std::get<cells::Text>(cells[1]).text, "-");

  // A flight without launch: dashes for the launch values, the flight shown.
  ShotRow flight_only;
  flight_only.flight = records::FlightResult{};
  flight_only.flight->total_distance = Distance{DistanceUnit::Meters, 201.25};
  cells = table_cells(flight_only, std::string(), false, 0, false);
  EXPECT_EQ(text(cells[0]), "-");  // an empty device label
  const auto t = texts(cells);
  // Thirteen cells from index 3 put the total distance at index 11. 201.25 is an exact tie in
  // binary and goes to the even digit, 201.2.
  EXPECT_EQ((std::vector<std::string>(t.begin() + 3, t.begin() + 16)),
            (std::vector<std::string>{"-", "-", "-", "-", "-", "-", "-", "-", "201.2", "-", "-", "-", "-"}));
}

}  // namespace
}  // namespace brivane::ui
