/*
 * Checks how stored shots are turned into text for a download: single numbers, the CSV header and
 * rows, and one compact JSON line per shot. The larger tests start from representative_shot(),
 * which mixes units on purpose, and compare the result with cells or JSON written out by hand. The
 * settings go to the writers as a separate argument, because golfer keys are looked up there and
 * not in the shot. CSV cells are checked by their index, so a new or moved column has to be
 * carried through the two expected rows, the header test and the single-cell tests together. At
 * the end Python's own csv and json modules read the written files, as readers that share no code
 * with the writers.
 */
#include "brivane/app/actors/web/export.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/testing/files.hpp"

namespace {

namespace ex = brivane::actors::web::export_;
using brivane::actors::web::store::StoredShot;
using brivane::config::BrivaneConfig;
using brivane::config::GolferRecord;
using brivane::config::UnitSystem;
using brivane::records::Flight;
using brivane::records::RawRecord;
using brivane::records::ShotMetrics;
using brivane::records::ShotRaw;
using brivane::records::ShotVideo;
using skelder::types::Basis;
using skelder::types::ClubData;
using skelder::types::FaceImpact;
using skelder::types::FlightResult;
using skelder::types::GolferId;
using skelder::kinds::GolferTurn;
using skelder::types::Handedness;
using skelder::types::Launch;
using skelder::types::Mode;
using skelder::types::RawDir;
using skelder::units::Distance;
using skelder::units::Velocity;
using Json = nlohmann::ordered_json;

constexpr std::string_view kShotId = "0b6f3c1e-8d2a-4f5b-9c7e-1a2b3c4d5e6f";

std::vector<std::string> split(std::string_view text, char sep) {
  // Starts with one empty cell, so n separators give n + 1 cells: "a,,b" gives three and an empty
  // text gives one. The column counts in the tests rest on this, since trailing empty cells are
  // kept too.
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// A row without quoted cells, as its cells.
std::vector<std::string> cells_of(std::string row) {
  // ASSERT_TRUE needs a function that returns void, so a wrong ending is recorded here and the
  // function goes on. The row must hold at least the two bytes that are cut next.
  EXPECT_TRUE(row.ends_with("\r\n")) << row;
  row.resize(row.size() - 2);
  return split(row, ',');
}

BrivaneConfig settings_with_golfer() {
  BrivaneConfig c;
  GolferRecord g;
  // The order matters: exports show the first identifier. The representative shot carries the
  // second, gspro.123, and comes out as brivane.own when these settings are given.
  g.identifiers = {"brivane.own", "gspro.123"};
  g.name = "Sam";
  c.golfers.push_back(g);
  return c;
}

// A shot from this hub's Mevo card "mevo.0" (actor id "mevo-1"), recorded in
// mixed units, with a flight from the flight model ("sim-1") and one from a
// remote hub's actor.
StoredShot representative_shot() {
  StoredShot s;
  s.key = {std::string(kShotId), 7};
  // The sum is 412.9 ms past the second. Rounding would end the time in .413Z, while the expected
  // rows end it in .412Z.
  s.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1792961883412)) +
           std::chrono::microseconds(900);  // cut, not rounded, to milliseconds

  auto& d = s.data;
  d.shot_number = 7;
  d.shot_id = std::string(kShotId);
  d.from = "mevo-1";
  d.card = "mevo.0";
  d.source = skelder::types::Source::Measured;
  d.block = "b-1";
  d.turn = GolferTurn{GolferId::from_str("gspro.123").value(), skelder::types::Club::Iron7, Handedness::Left, std::nullopt};
  // The two names and the video entry are here to be left out: the JSON test checks that none of
  // them reaches the data object.
  d.from_name = "Mevo";
  d.golfer_name = "Sam";
  d.video.push_back(ShotVideo{.camera = "cam-1", .analyzed_with = std::nullopt});

  Launch l;
  l.launch_speed = Velocity::MilesPerHour(150.0);
  l.launch_elevation = 12.3;
  l.launch_azimuth = -1.5;
  l.backspin_rpm = 2500;
  l.sidespin_rpm = -300;
  l.total_spin_rpm = 2518;
  l.spin_axis = -6.84321;
  d.launch = l;

  FlightResult own;
  own.carry_distance = Distance::Yards(250.0);
  own.carry_offline = Distance::Yards(-5.0);
  own.total_distance = Distance::Yards(270.0);
  own.total_offline = Distance::Yards(-7.0);
  own.roll_distance = Distance::Yards(20.0);
  own.max_height = Distance::Feet(90.0);
  own.flight_time = 6.5;
  // One digit more than the four decimals that exports print, so the expected cell, 40.1235, shows
  // rounding. The spin axis does the same downwards, from -6.84321 to -6.8432.
  own.descent_angle = 40.12346;
  FlightResult sim;
  sim.basis = Basis::Modeled;
  // The distances are those of the measured flight, given in metres: 228.6 m is 250 yd and 27.432
  // m is 90 ft. Both groups of columns must therefore print the same distances, whatever unit was
  // recorded. Flight time and descent angle differ, so that a mix-up of the two flights shows.
  sim.carry_distance = Distance::Meters(228.6);
  sim.carry_offline = Distance::Meters(-4.572);
  sim.max_height = Distance::Meters(27.432);
  sim.flight_time = 6.25;
  sim.descent_angle = 41.0;
  sim.roll_distance = Distance::Meters(18.288);
  sim.total_distance = Distance::Meters(246.888);
  // The sim_roll_offline cell has no field of its own in the shot. Its expected value is total
  // minus carry offline: -6.4008 + 4.572 = -1.8288 m, which is -2 yd.
  sim.total_offline = Distance::Meters(-6.4008);
  FlightResult remote;
  remote.basis = Basis::Modeled;
  // This carry fills no cell of the expected CSV rows, but the JSON line keeps the flight as the
  // third of its list.
  remote.carry_distance = Distance::Meters(1.0);
  d.flights = {Flight{"mevo-1", own}, Flight{"sim-1", sim}, Flight{"remote-9", remote}};

  ClubData k;
  k.club_speed = Velocity::MilesPerHour(100.0);
  k.club_speed_post = Velocity::KilometersPerHour(144.84096);  // 90 mph
  k.path = 2.0;
  k.attack_angle = -3.5;
  k.face_angle = 1.25;
  k.dynamic_loft = 14.0;
  k.smash_factor = 1.5;
  k.swing_plane_horizontal = 5.0;
  k.swing_plane_vertical = 60.0;
  k.club_offset = Distance::Centimeters(2.54);
  k.club_height = Distance::Inches(0.5);
  k.spin_loft = 15.5;
  k.low_point_distance = Distance::Inches(-4.0);
  d.club = k;
  // The impact columns are in millimetres in both unit systems, so -0.1 in prints as -2.54 in
  // either row.
  d.impact = FaceImpact{Distance::Millimeters(3.2), Distance::Inches(-0.1)};
  ShotMetrics m;
  m.total_spin_rpm = 2518;
  m.spin_axis = -6.84321;
  m.face_to_path = -0.75;
  m.spin_loft = 15.5;
  m.curve = Distance::Yards(-10.0);
  d.metrics = m;

  auto& c = s.context;
  c.device = {"mevo", "FlightScope", "Mevo+ SN ABC12345", "1.2.3"};
  // ABC12345 is struck out of exported texts: the model above becomes "Mevo+ SN <redacted>" and
  // the text of the first raw frame "serial <redacted> ok". The letters SN stay in the model.
  c.scrub = {"ABC12345", "SN"};
  c.section = nlohmann::json::parse(R"({"environment":"indoor","name":"Mevo"})");
  // Maps actor ids to card keys. The JSON line writes mevo-1 as mevo.0 and sim-1 as simulation.
  // The id remote-9 is left out on purpose, to show that an unknown id stays as it is.
  c.cards = {{"mevo-1", "mevo.0"}, {"sim-1", "simulation"}};
  c.mode = Mode::Putting;
  c.simulation.auto_chip = true;
  c.simulation.temperature_c = 20.0;

  ShotRaw raw;
  raw.transport = "flightscope-tcp";
  RawRecord frame = RawRecord::textual(RawDir::Rx, "serial ABC12345 ok");
  frame.t_ms = -12;
  frame.label = "ABC12345-status";
  // Bytes are exported as lower-case hex, here "abc1". No time is set on this frame, and the
  // expected JSON has t_ms 0 for it.
  RawRecord bin = RawRecord::binary(RawDir::Tx, std::vector<std::uint8_t>{0xab, 0xc1});
  raw.frames = {frame, bin};
  raw.dropped = 2;
  s.raw = raw;
  return s;
}

// --- Numbers and cells -------------------------------------------------------------

TEST(WebExportNum, NumberRule) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // At most four decimals, without trailing zeros and without an exponent. Halves go away from
  // zero: 0.00005 gives 0.0001 and -0.00005 gives -0.0001. A value that rounds to zero loses its
  // sign, so -0.00004 gives 0 and not -0.
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {84.77988, "84.7799"}, {2.0, "2"},       {12.5, "12.5"},     {0.00005, "0.0001"},  {-0.00004, "0"},
      {-0.00005, "-0.0001"}, {0.0, "0"},       {-0.0, "0"},        {-3.25, "-3.25"},     {0.1 + 0.2, "0.3"},
      {250.00000000000003, "250"}, {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {inf, "inf"}, {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ex::num(c.value), c.text) << c.value;
}

TEST(WebExportNum, HugeValueStaysFiniteWithoutExponent) {
  // Scaling by 10000 would overflow; the value has no decimals to cut.
  const std::string text = ex::num(1e306);
  // A 1 and 306 zeros make 307 digits. Only the first four are compared, because the double
  // nearest to 1e306 is not exactly that power of ten and has other digits further on.
  EXPECT_EQ(text.size(), 307u);
  EXPECT_TRUE(text.starts_with("1000")) << text;
  EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  EXPECT_EQ(ex::num(-1e306).front(), '-');
}

TEST(WebExportCsv, QuotingRule) {
  using Cells = std::vector<std::optional<std::string>>;
  // A comma, a double quote, a line feed or a carriage return puts the cell in quotes, and quotes
  // inside it are doubled. Tabs, spaces and bytes outside ASCII do not. A missing cell and an
  // empty text look the same in the row, so a reader cannot tell them apart.
  const struct {
    Cells cells;
    std::string_view row;
  } cases[] = {
      {{}, "\r\n"},
      {{std::nullopt, std::nullopt}, ",\r\n"},
      {{"a", std::nullopt, "b"}, "a,,b\r\n"},
      {{""}, "\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"line\nnext", "cr\rx"}, "\"line\nnext\",\"cr\rx\"\r\n"},
      {{"tab\there", " space ", "Mevo+ \xc3\xa9"}, "tab\there, space ,Mevo+ \xc3\xa9\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ex::csv_row(c.cells), c.row);
}

TEST(WebExportCsv, HeaderColumnsAndUnits) {
  const auto imperial = cells_of(ex::csv_header(UnitSystem::Imperial, false));
  const auto metric = cells_of(ex::csv_header(UnitSystem::Metric, false));
  // ASSERT and not EXPECT, because the cells are read by index up to 57 further down.
  ASSERT_EQ(imperial.size(), 58u);
  ASSERT_EQ(metric.size(), 58u);
  EXPECT_EQ(cells_of(ex::csv_header(UnitSystem::Imperial, true)).back(), "golfer_id");
  EXPECT_EQ(cells_of(ex::csv_header(UnitSystem::Metric, true)).size(), 59u);
  EXPECT_EQ(imperial.front(), "time");
  EXPECT_EQ(imperial.back(), "spin_estimated");

  // Column number (from 1), imperial header, metric header.
  const struct {
    std::size_t col;
    std::string_view imperial;
    std::string_view metric;
  } cases[] = {
      {13, "environment", "environment"},
      {14, "ball_speed_mph", "ball_speed_mps"},
      {21, "carry_yd", "carry_m"},
      {26, "max_height_ft", "max_height_m"},
      {31, "sim_max_height_ft", "sim_max_height_m"},
      {35, "sim_roll_offline_yd", "sim_roll_offline_m"},
      {39, "club_speed_post_mph", "club_speed_post_mps"},
      {47, "club_offset_in", "club_offset_m"},
      {48, "club_height_in", "club_height_m"},
      {50, "low_point_distance_in", "low_point_distance_m"},
      {51, "impact_lateral_mm", "impact_lateral_mm"},
      {52, "impact_vertical_mm", "impact_vertical_mm"},
      {57, "metrics_curve_yd", "metrics_curve_m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imperial[c.col - 1], c.imperial) << c.col;
    EXPECT_EQ(metric[c.col - 1], c.metric) << c.col;
  }
  // Every other column has the same name in both systems.
  std::size_t differing = 0;
  // Catches a unit suffix that is wrong in a column the table above does not list. The 20 are ball
  // speed, six of the measured flight, seven of the simulated flight, five of the club data and
  // the curve.
  for (std::size_t i = 0; i < 58; ++i) differing += imperial[i] != metric[i];
  EXPECT_EQ(differing, 20u);
}

// --- CSV rows ------------------------------------------------------------------

const std::vector<std::string> kImperialRow = {
    "2026-10-25T20:58:03.412Z", "mevo.0", "mevo", "FlightScope", "Mevo+ SN <redacted>", "1.2.3", "7",
    std::string(kShotId), "7I", "b-1", "lh", "putting", "indoor",
    // launch
    "150", "12.3", "-1.5", "2500", "-300", "2518", "-6.8432",
    // own flight
    "250", "-5", "270", "-7", "20", "90", "6.5", "40.1235",
    // flight model's flight
    "250", "-5", "90", "6.25", "41", "20", "-2", "270", "-7",
    // club
    "100", "90", "2", "-3.5", "1.25", "14", "1.5", "5", "60", "1", "0.5", "15.5", "-4",
    // impact, metrics, spin estimate, golfer
    "3.2", "-2.54", "2518", "-6.8432", "-0.75", "15.5", "-10", "", "brivane.own"};

// The same shot as kImperialRow with lengths in metres and speeds in metres per second: 150 mph x
// 0.44704 = 67.056, and a curve of -10 yd is -9.144. Angles, spin, times and impact are equal in
// both rows, so a change to one of those cells has to be made twice.
const std::vector<std::string> kMetricRow = {
    "2026-10-25T20:58:03.412Z", "mevo.0", "mevo", "FlightScope", "Mevo+ SN <redacted>", "1.2.3", "7",
    std::string(kShotId), "7I", "b-1", "lh", "putting", "indoor",
    "67.056", "12.3", "-1.5", "2500", "-300", "2518", "-6.8432",
    "228.6", "-4.572", "246.888", "-6.4008", "18.288", "27.432", "6.5", "40.1235",
    "228.6", "-4.572", "27.432", "6.25", "41", "18.288", "-1.8288", "246.888", "-6.4008",
    "44.704", "40.2336", "2", "-3.5", "1.25", "14", "1.5", "5", "60", "0.0254", "0.0127", "15.5", "-0.1016",
    "3.2", "-2.54", "2518", "-6.8432", "-0.75", "15.5", "-9.144", "", "brivane.own"};

TEST(WebExportCsv, FullRowInBothUnitSystems) {
  const StoredShot shot = representative_shot();
  const BrivaneConfig settings = settings_with_golfer();
  const auto imperial = cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, true, settings));
  const auto metric = cells_of(ex::to_csv_row(shot, UnitSystem::Metric, true, settings));
  // The first 13 cells are texts and the shot number, which do not depend on the unit system.
  EXPECT_EQ(imperial, kImperialRow);
  EXPECT_EQ(metric, kMetricRow);

  // Without the golfer column the row is the same, one cell shorter.
  auto short_row = cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, false, settings));
  EXPECT_EQ(short_row.size(), 58u);
  EXPECT_EQ(short_row, std::vector<std::string>(kImperialRow.begin(), kImperialRow.end() - 1));

  // Both systems agree after conversion, column by column, by the units the
  // headers name.
  const auto head_i = cells_of(ex::csv_header(UnitSystem::Imperial, true));
  ASSERT_EQ(imperial.size(), 59u);
  ASSERT_EQ(metric.size(), 59u);
  // Indexes 13 to 56 run from ball speed to curve and hold numbers for this shot. The loop must
  // stop before 57, spin_estimated: that cell is empty here, and std::stod throws on an empty
  // text.
  for (std::size_t i = 13; i < 57; ++i) {
    const std::string& h = head_i[i];
    // Columns without one of these suffixes, such as degrees, rpm or seconds, are compared as they
    // are.
    double factor = 1.0;
    if (h.ends_with("_mph")) factor = 0.44704;
    else if (h.ends_with("_yd")) factor = 0.9144;
    else if (h.ends_with("_ft")) factor = 0.3048;
    else if (h.ends_with("_in")) factor = 0.0254;
    // Both cells were rounded to four decimals on their own, so they cannot agree exactly after
    // conversion. The tolerance leaves room for that but would still show a wrong factor.
    EXPECT_NEAR(std::stod(imperial[i]) * factor, std::stod(metric[i]), 1e-3) << h;
  }
}

TEST(WebExportCsv, EmptyShotGivesEmptyMeasuredCells) {
  StoredShot shot;
  shot.key = {"id-1", 1};
  shot.data.from = "remote-1";
  shot.context.device.kind = "skp";
  const auto cells = cells_of(ex::to_csv_row(shot, UnitSystem::Metric, true, BrivaneConfig{}));
  ASSERT_EQ(cells.size(), 59u);
  // The shot has no card, so the actor cell falls back to the id of the sender.
  EXPECT_EQ(cells[1], "remote-1");
  EXPECT_EQ(cells[2], "skp");
  // Only the key is filled in here, so the shot number and the shot id in the row come from it and
  // not from the shot's data.
  EXPECT_EQ(cells[6], "1");
  EXPECT_EQ(cells[7], "id-1");
  for (std::size_t i : {3, 4, 5, 8, 9, 10, 11, 12}) EXPECT_EQ(cells[i], "") << i;
  // A value that was not measured gives an empty cell and not 0, which would read as a
  // measurement. This includes the golfer cell, since the shot has no turn.
  for (std::size_t i = 13; i < 59; ++i) EXPECT_EQ(cells[i], "") << i;
}

TEST(WebExportCsv, SpinCells) {
  // backspin_rpm, sidespin_rpm, total_spin_rpm for a launch holding only the
  // given spin values.
  const struct {
    // A total spin alone is taken as backspin too, so 3000 fills both cells. Once a sidespin or a
    // spin axis is known, that would be wrong, and the backspin cell stays empty instead of being
    // worked out. A sidespin alone gives no total either.
    std::optional<std::int32_t> back, side, total;
    std::optional<double> axis;
    std::array<std::string_view, 3> cells;
  } cases[] = {
      {2500, std::nullopt, std::nullopt, std::nullopt, {"2500", "", ""}},
      {std::nullopt, std::nullopt, 3000, std::nullopt, {"3000", "", "3000"}},
      {std::nullopt, 300, 3000, std::nullopt, {"", "300", "3000"}},
      {std::nullopt, std::nullopt, 3000, 4.5, {"", "", "3000"}},
      {std::nullopt, -250, std::nullopt, std::nullopt, {"", "-250", ""}},
  };
  for (const auto& c : cases) {
    StoredShot shot;
    Launch l;
    l.backspin_rpm = c.back;
    l.sidespin_rpm = c.side;
    l.total_spin_rpm = c.total;
    l.spin_axis = c.axis;
    shot.data.launch = l;
    const auto cells = cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, false, BrivaneConfig{}));
    // Indexes 16 to 18 are backspin, sidespin and total spin, columns 17 to 19 of the header.
    EXPECT_EQ(cells[16], c.cells[0]);
    EXPECT_EQ(cells[17], c.cells[1]);
    EXPECT_EQ(cells[18], c.cells[2]);
  }
}

TEST(WebExportCsv, EnvironmentCell) {
  // The kind flightscope gets limited_flight when its section holds no environment text: the key
  // is missing, its value is a number, or the whole section is null. For the kind mevo a missing
  // environment leaves the cell empty. Where the section does name one, it is printed as it
  // stands.
  const struct {
    std::string_view kind;
    std::string_view section;
    std::string_view cell;
  } cases[] = {
      {"flightscope", R"({"environment":"indoor"})", "indoor"},
      {"flightscope", R"({"name":"Mevo"})", "limited_flight"},
      {"flightscope", R"({"environment":3})", "limited_flight"},
      {"flightscope", "null", "limited_flight"},
      {"mevo", R"({"name":"Mevo"})", ""},
      {"square", R"({"environment":"outdoor"})", "outdoor"},
  };
  for (const auto& c : cases) {
    StoredShot shot;
    shot.context.device.kind = std::string(c.kind);
    shot.context.section = nlohmann::json::parse(c.section);
    EXPECT_EQ(cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, false, BrivaneConfig{}))[12], c.cell) << c.section;
  }
}

TEST(WebExportCsv, AutoChipShotFillsOnlyTheSimulatedColumns) {
  StoredShot shot;
  shot.data.from = "chip-1";
  shot.data.card = "autochip";
  FlightResult f;
  // The flight comes from the shot's own sender, yet it is modeled and not measured. Its values
  // are expected among the simulated columns, and indexes 20 to 27, the measured flight, stay
  // empty.
  f.basis = Basis::Modeled;
  f.carry_distance = Distance::Yards(30.0);
  f.flight_time = 2.5;
  f.assumed = skelder::types::AssumedLaunch{};
  f.assumed->backspin_rpm = 4000;
  shot.data.flights = {Flight{"chip-1", f}};
  const auto cells = cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, false, BrivaneConfig{}));
  for (std::size_t i = 20; i < 28; ++i) EXPECT_EQ(cells[i], "") << i;
  EXPECT_EQ(cells[28], "30");    // sim_carry_yd
  EXPECT_EQ(cells[31], "2.5");   // sim_flight_time_s
  EXPECT_EQ(cells[16], "4000");  // the assumed backspin fills the shown launch
  EXPECT_EQ(cells[57], "true");  // spin_estimated: the launch had no spin of its own
}

TEST(WebExportCsv, CentimetresInLengthColumns) {
  StoredShot shot;
  ShotMetrics m;
  // A unit that neither system prints. A yard is 91.44 cm, so the imperial cell is 13.5007 and the
  // metric one 12.345.
  m.curve = Distance::Centimeters(1234.5);
  shot.data.metrics = m;
  EXPECT_EQ(cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, false, BrivaneConfig{}))[56], ex::num(1234.5 / 91.44));
  EXPECT_EQ(cells_of(ex::to_csv_row(shot, UnitSystem::Metric, false, BrivaneConfig{}))[56], "12.345");
}

TEST(WebExportCsv, OutsideTextsAreQuotedAndGuardedAgainstFormulas) {
  StoredShot shot;
  // The texts in this shot begin with =, @, - or +, which a spreadsheet may take for the start of
  // a formula. A leading apostrophe makes it treat them as text.
  shot.key = {"=1+1", 3};
  shot.data.from = "@peer";
  shot.data.block = "-5,3";
  shot.data.turn = GolferTurn{GolferId::from_str("-x.1").value(), std::nullopt, std::nullopt, std::nullopt};
  // The firmware text holds quotes and a comma but does not begin like a formula, so it is quoted
  // and gets no apostrophe.
  shot.context.device = {"skp", "+Acme", "=HYPERLINK(\"http://x\")", "say \"v2\", beta"};
  Launch l;
  l.launch_azimuth = -2.5;
  l.sidespin_rpm = -300;
  shot.data.launch = l;
  const std::string row = ex::to_csv_row(shot, UnitSystem::Imperial, true, BrivaneConfig{});
  // Guarded texts are then quoted by the quoting rule; negative numbers stay
  // plain numbers.
  std::string want =
      "1970-01-01T00:00:00.000Z,'@peer,skp,'+Acme,\"'=HYPERLINK(\"\"http://x\"\")\",\"say \"\"v2\"\", beta\","
      "3,'=1+1,,\"'-5,3\",,,"
      ",,,-2.5,,-300,,";
  // These commas end columns 20 to 57, which are empty. The comma in front of the golfer id below
  // ends column 58, spin_estimated. A new column in that range changes the count.
  want += std::string(38, ',');
  want += ",'-x.1\r\n";
  EXPECT_EQ(row, want);

  // A tab or a carriage return before a formula, and a link to another
  // program, are guarded too; a text that only holds them further on is not.
  struct Case {
    const char* text;
    const char* guarded;
  };
  // The empty text gets no apostrophe, so it still prints as an empty cell.
  for (const Case c : {Case{"\t=1+1", "'\t=1+1"}, Case{"\r=1+1", "'\r=1+1"}, Case{"|cmd", "'|cmd"},
                       Case{"\t@x", "'\t@x"}, Case{"a|b", "a|b"}, Case{"a\t=1", "a\t=1"}, Case{"", ""}}) {
    EXPECT_EQ(ex::formula_guard(c.text), c.guarded) << c.text;
  }
  // These texts hold no comma, double quote or line break, because cells_of() cannot read quoted
  // cells. A tab does not lead to quotes, so it may stand here.
  shot.context.device = {"skp", "\t=cmd|' /C calc'!A0", "|x", "v"};
  const auto cells = cells_of(ex::to_csv_row(shot, UnitSystem::Imperial, true, BrivaneConfig{}));
  EXPECT_EQ(cells[3], "'\t=cmd|' /C calc'!A0");
  EXPECT_EQ(cells[4], "'|x");
}

// --- JSON lines ------------------------------------------------------------------

std::vector<std::string> keys_of(const Json& j) {
  // Json is the ordered variant, which keeps keys in the order they were read, so comparing this
  // list checks the order in the line as well. The plain nlohmann::json would sort them by name.
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(WebExportJson, LineKeysValuesAndOrder) {
  const StoredShot shot = representative_shot();
  const std::string line = ex::jsonl_line(shot, "2026-10-26T08:00:00.000Z", std::nullopt, true, settings_with_golfer());
  ASSERT_TRUE(line.ends_with("}\n")) << line;
  // The line feed at the end must be the only one, or a reader that goes line by line would see
  // one shot as two records.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find(": "), std::string::npos);  // compact
  const Json j = Json::parse(line);

  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"schema", "brivane_version", "exported_at", "time", "actor", "shot_id",
                                                  "shot_number", "device", "golfer_id", "club_selected", "block",
                                                  "settings", "data", "raw"}));
  // The schema number and the version also stand in the expected output of the Python test at the
  // end. A change to either has to be made in both places.
  EXPECT_EQ(j["schema"], 4);
  EXPECT_EQ(j["brivane_version"], "0.3.1");
  EXPECT_EQ(j["exported_at"], "2026-10-26T08:00:00.000Z");
  EXPECT_EQ(j["time"], "2026-10-25T20:58:03.412Z");
  EXPECT_EQ(j["actor"], "mevo.0");
  EXPECT_EQ(j["shot_id"], kShotId);
  EXPECT_EQ(j["shot_number"], 7);
  // Comparing the dumped text, and not single values, also fixes the order of the keys and shows
  // any extra key.
  EXPECT_EQ(j["device"].dump(), R"({"kind":"mevo","manufacturer":"FlightScope","model":"Mevo+ SN <redacted>","firmware":"1.2.3"})");
  EXPECT_EQ(j["golfer_id"], "brivane.own");
  EXPECT_EQ(j["club_selected"], "7I");
  EXPECT_EQ(j["block"], "b-1");

  const Json& st = j["settings"];
  EXPECT_EQ(keys_of(st), (std::vector<std::string>{"device", "simulation", "detection_mode", "handed"}));
  EXPECT_EQ(st["device"].dump(), R"({"environment":"indoor","name":"Mevo"})");
  EXPECT_EQ(st["simulation"].dump(), R"({"temperature_c":20.0})");  // auto-chip never shown
  EXPECT_EQ(st["detection_mode"], "putting");
  EXPECT_EQ(st["handed"], "lh");

  const Json& d = j["data"];
  EXPECT_FALSE(d.contains("video"));
  EXPECT_FALSE(d.contains("from_name"));
  EXPECT_FALSE(d.contains("golfer_name"));
  // The shot was stored with from set to mevo-1. The export puts the card key in its place, here
  // and in the flights below.
  EXPECT_EQ(d["from"], "mevo.0");
  EXPECT_EQ(d["card"], "mevo.0");
  ASSERT_EQ(d["flights"].size(), 3u);
  EXPECT_EQ(d["flights"][0]["from"], "mevo.0");
  EXPECT_EQ(d["flights"][1]["from"], "simulation");
  EXPECT_EQ(d["flights"][2]["from"], "remote-9");
  // No unit system asked for: every value keeps its recorded unit.
  EXPECT_EQ(d["flights"][0]["flight"]["carry_distance"], "250yd");
  EXPECT_EQ(d["flights"][1]["flight"]["carry_distance"], "228.6m");

  // A text frame carries "text" and a binary one "hex", and the frame without a label has no label
  // key. The count of dropped frames follows the list.
  EXPECT_EQ(j["raw"].dump(),
            R"({"transport":"flightscope-tcp","frames":[)"
            R"({"t_ms":-12,"dir":"rx","label":"ABC12345-status","text":"serial <redacted> ok"},)"
            R"({"t_ms":0,"dir":"tx","hex":"abc1"}],"dropped":2})");

  // The line is the compact form of the record.
  EXPECT_EQ(line, skelder::json::to_json(ex::build_export_line(shot, "2026-10-26T08:00:00.000Z", std::nullopt, true,
                                                                settings_with_golfer())) +
                      "\n");
}

TEST(WebExportJson, UnitsRawAndTurnVariants) {
  // The steps below change this one shot and do not undo it: the raw data stays evicted and the
  // turn stays gone for the steps that follow. A new step has to fit the state at its place.
  StoredShot shot = representative_shot();
  const BrivaneConfig settings = settings_with_golfer();

  Json j = Json::parse(ex::jsonl_line(shot, "", UnitSystem::Imperial, false, settings));
  EXPECT_FALSE(j.contains("raw"));
  EXPECT_EQ(j["exported_at"], "");
  // Turning 228.6 m into yards may leave a small remainder in the last digits, so only the start
  // of the text and its unit are compared.
  EXPECT_EQ(j["data"]["flights"][1]["flight"]["carry_distance"].get<std::string>().substr(0, 3), "250");
  EXPECT_TRUE(j["data"]["flights"][1]["flight"]["carry_distance"].get<std::string>().ends_with("yd"));

  // Asked for raw frames, but the shot has none.
  shot.raw.reset();
  EXPECT_FALSE(Json::parse(ex::jsonl_line(shot, "", std::nullopt, true, settings)).contains("raw"));

  // Frames evicted by the history's budget.
  shot.raw = ShotRaw{"flightscope-tcp", {}, 0, "evicted: session raw budget"};
  // With a reason given, "unavailable" takes the place of both "frames" and "dropped", so a reader
  // can tell evicted frames from a recording that had none.
  EXPECT_EQ(Json::parse(ex::jsonl_line(shot, "", std::nullopt, true, settings))["raw"].dump(),
            R"({"transport":"flightscope-tcp","unavailable":"evicted: session raw budget"})");

  // The golfer key is looked up in the settings of the download.
  j = Json::parse(ex::jsonl_line(shot, "", std::nullopt, false, BrivaneConfig{}));
  // Empty settings know no golfer, so the identifier comes out as the shot recorded it.
  EXPECT_EQ(j["golfer_id"], "gspro.123");

  // A turn without a golfer keeps its handedness.
  shot.data.turn->golfer.reset();
  j = Json::parse(ex::jsonl_line(shot, "", std::nullopt, false, settings));
  EXPECT_FALSE(j.contains("golfer_id"));
  EXPECT_EQ(j["settings"]["handed"], "lh");
  EXPECT_EQ(j["club_selected"], "7I");

  // No turn: neither golfer nor hand nor the turn's club; no mode either.
  shot.data.turn.reset();
  shot.context.mode.reset();
  j = Json::parse(ex::jsonl_line(shot, "", std::nullopt, false, settings));
  EXPECT_FALSE(j.contains("golfer_id"));
  EXPECT_FALSE(j.contains("club_selected"));
  // The device section and the simulation settings belong to the shot's context, so they stay
  // without a turn. The hand came from the turn and the detection mode from the context's mode,
  // and their keys are left out, not written as null.
  EXPECT_EQ(keys_of(j["settings"]), (std::vector<std::string>{"device", "simulation"}));

  // Without card keys ids stay; a shot without a card names its sender.
  shot.context.cards.clear();
  shot.data.card.reset();
  j = Json::parse(ex::jsonl_line(shot, "", std::nullopt, false, settings));
  EXPECT_EQ(j["actor"], "mevo-1");
  EXPECT_EQ(j["data"]["from"], "mevo-1");
  EXPECT_EQ(j["data"]["flights"][1]["from"], "sim-1");
}

TEST(WebExportJson, AnyGolfer) {
  StoredShot none;
  StoredShot hand_only;
  // A turn by itself does not count: this one has a hand but no golfer.
  hand_only.data.turn = GolferTurn{std::nullopt, std::nullopt, Handedness::Right, std::nullopt};
  StoredShot named = representative_shot();

  EXPECT_FALSE(ex::any_golfer(std::vector<StoredShot>{}));
  EXPECT_FALSE(ex::any_golfer(std::vector<StoredShot>{none, hand_only}));
  EXPECT_TRUE(ex::any_golfer(std::vector<StoredShot>{none, hand_only, named}));
  // A deque is accepted as well as a vector.
  EXPECT_TRUE(ex::any_golfer(std::deque<StoredShot>{named}));
}

// --- Outside readers -------------------------------------------------------------

// Runs a Python script with one file argument; its standard output.
std::string python(const std::string& script, const std::filesystem::path& file) {
  // The shell gets the script and the path in single quotes, so neither may contain one; the
  // scripts below use double quotes throughout. Error output is merged in, so a Python traceback
  // shows up in the failed comparison.
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + file.string() + "' 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  // Lines longer than the buffer arrive in several pieces and are joined again in out.
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

TEST(WebExportOutside, PythonReadsLinesAndCsv) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  brivane::testing::TempDir dir("web-export");
  const BrivaneConfig settings = settings_with_golfer();
  StoredShot tricky = representative_shot();
  // Puts a comma, quotes and a line feed into one cell, which a reader gets back only if the
  // quoting is right. The block below needs both the apostrophe and the quotes.
  tricky.context.device.model = "Mevo+, \"pro\"\nline two";
  tricky.data.block = "=b,1";
  StoredShot bare;

  std::string lines = ex::jsonl_line(representative_shot(), "x", UnitSystem::Metric, true, settings);
  lines += ex::jsonl_line(bare, "x", std::nullopt, true, settings);
  brivane::testing::write_text(dir / "shots.jsonl", lines);
  // The bare shot has neither card nor sender, so its actor is empty and print leaves two spaces.
  // Its line has no raw key although raw data was asked for.
  EXPECT_EQ(python("import json,sys\n"
                   "for l in open(sys.argv[1], encoding=\"utf-8\"):\n"
                   "  d = json.loads(l); print(d[\"schema\"], d[\"brivane_version\"], d[\"actor\"], \"raw\" in d)\n",
                   dir / "shots.jsonl"),
            "4 0.3.1 mevo.0 True\n4 0.3.1  False\n");

  for (const bool golfer : {false, true}) {
    std::string csv = ex::csv_header(UnitSystem::Imperial, golfer);
    csv += ex::to_csv_row(tricky, UnitSystem::Imperial, golfer, settings);
    csv += ex::to_csv_row(bare, UnitSystem::Imperial, golfer, settings);
    brivane::testing::write_text(dir / "shots.csv", csv);
    const std::string want_cells = golfer ? "59" : "58";
    // The header and two shots give three CR LF pairs; the line feed inside the model stands alone
    // and is not counted. The reader must still find three rows of one width. Opening with
    // newline="" leaves line ends to the csv module, so the one inside the cell comes back
    // unchanged.
    EXPECT_EQ(python("import csv,sys\n"
                     "raw = open(sys.argv[1], \"rb\").read()\n"
                     "print(raw.count(b\"\\r\\n\"), raw.endswith(b\"\\r\\n\"))\n"
                     "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
                     "print(len(rows), sorted(set(len(r) for r in rows)))\n"
                     "print(repr(rows[1][4]), repr(rows[1][9]))\n",
                     dir / "shots.csv"),
              "3 True\n3 [" + want_cells + "]\n'Mevo+, \"pro\"\\nline two' \"'=b,1\"\n");
  }
}

}  // namespace
