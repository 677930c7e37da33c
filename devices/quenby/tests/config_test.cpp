// The Omni's clubs, impact calibration, settings and the settings in effect.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quenby/config.hpp"

namespace {

using quenby::club::Club;
using quenby::config::Config;
using quenby::config::resolve;
using quenby::impact::ImpactCalibration;
using skelder::config::ConfigError;
namespace json = skelder::json;
using Bus = skelder::types::Club;

// This is checked when the test is compiled, so a Config that no longer meets the driver concept
// breaks the build instead of failing at run time.
static_assert(skelder::config::DriverConfig<Config>);

// Goes through a parsed json::Value, whereas the from_text calls further down read straight from
// the text. Config has to behave alike on both routes.
std::expected<Config, ConfigError> read(std::string_view table) {
  return skelder::config::from_map<Config>(json::Value::parse(table));
}

// Returns a marker when the table is accepted, so a missing refusal shows up as a plain mismatch
// and error() is never called on a successful result.
std::string error_of(std::string_view table) {
  auto c = read(table);
  return c ? "(read)" : c.error().to_string();
}

// --- Clubs -------------------------------------------------------------------

TEST(QuenbyConfigClubs, CodesRoundTripAndAreUnique) {
  // A code is the pair of number and category. If two clubs shared one, from_code could return
  // only one of them and the other would fail here, so the round trip also proves uniqueness. The
  // cast relies on the values running from 0 to kCount - 1 without gaps.
  for (std::size_t i = 0; i < Club::kCount; ++i) {
    const Club c(static_cast<Club::Value>(i));
    const auto back = Club::from_code(c.number(), c.category());
    ASSERT_TRUE(back) << c;
    EXPECT_EQ(*back, c);
  }
  // The number 13 belongs to both H3 and LW, so a number without its category does not identify a
  // club.
  EXPECT_EQ(Club::from_code(13, 1), Club(Club::H3));
  EXPECT_EQ(Club::from_code(13, 2), Club(Club::LW));
  EXPECT_EQ(Club::from_code(1, 3), Club(Club::Pt));
  EXPECT_EQ(Club::from_code(1, 0), Club(Club::Dr));
  EXPECT_FALSE(Club::from_code(2, 0));
  EXPECT_FALSE(Club::from_code(1, 4));
  EXPECT_EQ(Club(Club::Dr).text(), "Dr");
  EXPECT_EQ(Club(Club::W3).text(), "3w");
  EXPECT_EQ(Club(Club::H4).number(), 14);
  EXPECT_EQ(Club(Club::H4).category(), 1);
  EXPECT_EQ(quenby::club::text(quenby::club::Handed::Left), "Left");
  EXPECT_EQ(quenby::club::wire_byte(quenby::club::Handed::Right), 0);
}

TEST(QuenbyConfigClubs, BusClubsAndOwnCodes) {
  struct Case {
    Bus bus;
    Club::Value omni;
    bool own;
  };
  const Case cases[] = {
      {Bus::Driver, Club::Dr, true},       {Bus::MiniDriver, Club::Dr, false}, {Bus::Wood2, Club::W3, false},
      {Bus::Wood3, Club::W3, true},        {Bus::Wood4, Club::W3, false},      {Bus::Wood5, Club::W5, true},
      {Bus::Wood6, Club::W5, false},       {Bus::Wood7, Club::W7, true},       {Bus::Wood8, Club::W7, false},
      {Bus::Wood9, Club::W7, false},       {Bus::Hybrid1, Club::H3, false},    {Bus::Hybrid2, Club::H3, false},
      {Bus::Hybrid3, Club::H3, true},      {Bus::Hybrid4, Club::H4, true},     {Bus::Hybrid5, Club::H5, true},
      {Bus::Hybrid6, Club::H5, false},     {Bus::Hybrid9, Club::H5, false},    {Bus::Iron1, Club::I3, false},
      {Bus::Iron2, Club::I3, false},       {Bus::Iron3, Club::I3, true},       {Bus::Iron4, Club::I4, true},
      {Bus::Iron9, Club::I9, true},        {Bus::PitchingWedge, Club::PW, true}, {Bus::GapWedge, Club::GW, true},
      {Bus::SandWedge, Club::SW, true},    {Bus::LobWedge, Club::LW, true},    {Bus::Putter, Club::Pt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Club::from_bus(c.bus), Club(c.omni)) << skelder::types::to_string(c.bus);
    EXPECT_EQ(quenby::club::has_own_code(c.bus), c.own) << skelder::types::to_string(c.bus);
  }
  int own = 0;
  // Walks the bus enum values 0 to 32. The table above marks 15 clubs as having their own code, so
  // the total also catches a change in clubs it leaves out, such as Iron7.
  for (int i = 0; i < 33; ++i) own += quenby::club::has_own_code(static_cast<Bus>(i));
  EXPECT_EQ(own, 19);
}

TEST(QuenbyConfigClubs, ParseClub) {
  struct Case {
    const char* text;
    std::optional<Bus> club;
  };
  // Case and outer spaces do not matter, and the number may stand before or after the letter. A
  // loft such as 48 or 52W picks a wedge. A bare 7, a number out of range such as W10, split
  // digits as in 1W0 and a doubled inner space are all refused, not guessed at.
  const Case cases[] = {
      {" 7i ", Bus::Iron7},        {"i7", Bus::Iron7},          {"3hy", Bus::Hybrid3},  {"Mini Driver", Bus::MiniDriver},
      {"driver", Bus::Driver},     {"w1", Bus::Driver},         {"d", Bus::Driver},     {"W9", Bus::Wood9},
      {"h1", Bus::Hybrid1},        {"48", Bus::PitchingWedge},  {"uw", Bus::GapWedge},  {"52W", Bus::GapWedge},
      {"s", Bus::SandWedge},       {"ULW", Bus::LobWedge},      {"64", Bus::LobWedge},  {"putter", Bus::Putter},
      {"7", std::nullopt},         {"W10", std::nullopt},       {"12W", std::nullopt},  {"1W0", std::nullopt},
      {"W1x", std::nullopt},       {"", std::nullopt},          {"0i", std::nullopt},   {"mini  driver", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quenby::club::parse_club(c.text), c.club) << '"' << c.text << '"';
}

TEST(QuenbyConfigClubs, ImpactCalibration) {
  const ImpactCalibration d = ImpactCalibration::defaults();
  // A default-constructed table already holds the standard offsets; a table without entries has to
  // be asked for with empty().
  EXPECT_EQ(d, ImpactCalibration{});
  struct Case {
    Club::Value club;
    std::optional<double> mm;
  };
  // The putter has no default offset, which is why the client leaves out its vertical impact
  // unless a calibration supplies one.
  const Case cases[] = {{Club::Dr, 15}, {Club::W7, 9}, {Club::H4, 8}, {Club::I3, 19}, {Club::PW, 19},
                        {Club::GW, 21}, {Club::SW, 21}, {Club::LW, 24}, {Club::Pt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(d.dot_bottom_to_face_center_mm(c.club), c.mm) << Club(c.club);

  ImpactCalibration e = ImpactCalibration::empty();
  for (std::size_t i = 0; i < Club::kCount; ++i) {
    EXPECT_FALSE(e.dot_bottom_to_face_center_mm(static_cast<Club::Value>(i)));
  }
  e.set_dot_bottom_to_face_center_mm(Club::Pt, 3.5);
  EXPECT_EQ(e.dot_bottom_to_face_center_mm(Club::Pt), 3.5);
  // Setting nullopt removes the entry completely, so the table compares equal to one that never
  // held it.
  e.set_dot_bottom_to_face_center_mm(Club::Pt, std::nullopt);
  EXPECT_FALSE(e.dot_bottom_to_face_center_mm(Club::Pt));
  EXPECT_EQ(e, ImpactCalibration::empty());
}

// --- Reading and writing -----------------------------------------------------

TEST(QuenbyConfigRead, DefaultsAndKeys) {
  auto d = read("{}");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, Config{});
  EXPECT_FALSE(d->address);
  EXPECT_EQ(d->club, "7I");
  EXPECT_TRUE(d->advanced_spin);
  EXPECT_TRUE(d->discard_non_putting_zero_spin);
  EXPECT_TRUE(d->dot_bottom_to_face_center_mm.empty());

  // The keys name and impact_lead_s are not Config's own and are passed over without an error, so
  // the table can carry other settings beside these. Calibration keys are kept as written and are
  // matched to clubs only in resolve.
  auto c = read(R"j({"address":"SquareGolf (1234)","club":"driver","advanced_spin":false,
                    "discard_non_putting_zero_spin":false,"dot_bottom_to_face_center_mm":{"7I":18,"PT":2.5},
                    "name":"Omni","impact_lead_s":0.5})j");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->address, "SquareGolf (1234)");
  EXPECT_EQ(c->club, "driver");
  EXPECT_FALSE(c->advanced_spin);
  EXPECT_FALSE(c->discard_non_putting_zero_spin);
  EXPECT_EQ(c->dot_bottom_to_face_center_mm, (std::map<std::string, double>{{"7I", 18}, {"PT", 2.5}}));

  // Null means no address. The address is optional, so it accepts null, while the club refuses it.
  EXPECT_FALSE(read(R"({"address":null})")->address);
  // The British spelling fills the same field, so the rest of the code sees one name only.
  auto british = read(R"({"dot_bottom_to_face_centre_mm":{"SW":20}})");
  ASSERT_TRUE(british);
  EXPECT_EQ(british->dot_bottom_to_face_center_mm.at("SW"), 20);
  // Keys match exactly.
  EXPECT_EQ(read(R"({"Club":"PW"})")->club, "7I");
}

TEST(QuenbyConfigRead, Refusals) {
  struct Case {
    const char* table;
    const char* message;
  };
  // A type error starts with the path to the value, down to the club key inside the map, and uses
  // the spelling found in the table. The duplicate error instead names the field by its "center"
  // spelling.
  const Case cases[] = {
      {R"({"club":7})", "club: invalid type: integer `7`, expected a string"},
      {R"({"club":null})", "club: invalid type: null, expected a string"},
      {R"({"address":1})", "address: invalid type: integer `1`, expected a string"},
      {R"({"advanced_spin":"yes"})", R"(advanced_spin: invalid type: string "yes", expected a boolean)"},
      {R"({"discard_non_putting_zero_spin":0})",
       "discard_non_putting_zero_spin: invalid type: integer `0`, expected a boolean"},
      {R"({"dot_bottom_to_face_center_mm":[1]})",
       "dot_bottom_to_face_center_mm: invalid type: sequence, expected a map"},
      {R"({"dot_bottom_to_face_center_mm":{"7I":"x"}})",
       R"(dot_bottom_to_face_center_mm.7I: invalid type: string "x", expected f64)"},
      {R"({"dot_bottom_to_face_centre_mm":{"7I":true}})",
       "dot_bottom_to_face_centre_mm.7I: invalid type: boolean `true`, expected f64"},
      // Both spellings side by side are one key given twice.
      {R"({"dot_bottom_to_face_center_mm":{},"dot_bottom_to_face_centre_mm":{}})",
       "duplicate field `dot_bottom_to_face_center_mm`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.table), c.message) << c.table;

  // A club key given twice is tested on the text route, and the two spellings are tried in both
  // orders, since the message must not depend on which came first.
  const Case from_text[] = {
      {R"({"club":"PW","club":"SW"})", "duplicate field `club`"},
      {R"({"dot_bottom_to_face_centre_mm":{},"dot_bottom_to_face_center_mm":{}})",
       "duplicate field `dot_bottom_to_face_center_mm`"},
      {R"({"dot_bottom_to_face_center_mm":{},"dot_bottom_to_face_centre_mm":{}})",
       "duplicate field `dot_bottom_to_face_center_mm`"},
  };
  for (const auto& c : from_text) {
    auto r = json::from_text<Config>(c.table);
    ASSERT_FALSE(r) << c.table;
    EXPECT_EQ(r.error().message, c.message) << c.table;
  }
  // Exponent notation is a valid number here: 1e1 is read as 10.
  auto one = json::from_text<Config>(R"({"dot_bottom_to_face_centre_mm":{"LW":1e1}})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->dot_bottom_to_face_center_mm.at("LW"), 10);
}

TEST(QuenbyConfigWrite, OmissionsAndRoundTrips) {
  EXPECT_EQ(json::to_json(Config{}), "{}");
  // A value equal to its default is left out even when the table gave it explicitly, so the
  // written form does not show whether the user had set it.
  EXPECT_EQ(json::to_json(*read(R"({"club":"7I","advanced_spin":true,"dot_bottom_to_face_center_mm":{}})")), "{}");
  // Only exactly "7I" counts as the default club.
  EXPECT_EQ(json::to_json(*read(R"({"club":"7i"})")), R"({"club":"7i"})");
  // The example's address is set but empty, which differs from no address at all, so it is
  // written. Resolving it gives the same settings as the defaults.
  EXPECT_EQ(json::to_json(Config::example()), R"({"address":""})");
  EXPECT_TRUE(quenby::config::is_default_club("7I"));
  EXPECT_FALSE(quenby::config::is_default_club(" 7I"));
  EXPECT_TRUE(quenby::config::is_default_true(true));

  Config c;
  c.address = " AA:BB ";
  c.club = "PW";
  c.advanced_spin = false;
  c.discard_non_putting_zero_spin = false;
  // Both keys mean the 7-iron, yet both survive here because the map compares plain text. It is
  // written in key order, digits before letters, so 7I precedes i7, and 17 is written as 17.0.
  c.dot_bottom_to_face_center_mm = {{"i7", 18.5}, {"7I", 17}};
  const std::string written = json::to_json(c);
  EXPECT_EQ(written, R"({"address":" AA:BB ","club":"PW","advanced_spin":false,"discard_non_putting_zero_spin":false,)"
                     R"("dot_bottom_to_face_center_mm":{"7I":17.0,"i7":18.5}})");
  // What is left out on writing must come back as the same default on reading, or these
  // comparisons fail. Each value is checked on both reading routes.
  for (const Config& v : {c, Config{}, Config::example()}) {
    auto back = read(json::to_json(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    auto text = json::from_text<Config>(json::to_json(v));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, v);
  }
  // Here serialize adds its keys to an object the caller has already opened, so the caller can put
  // its own keys in front and must close the object itself. Dropping the first character of the
  // standalone text removes its opening brace for the comparison.
  json::Writer w;
  w.begin_object();
  w.key("name");
  w.string("Omni");
  c.serialize(w);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"name":"Omni",)" + written.substr(1));
}

TEST(QuenbyConfigCompare, AnyDifferenceRestarts) {
  Config a;
  EXPECT_FALSE(skelder::config::restart_needed(a, a));
  Config b = a;
  b.advanced_spin = false;
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  b = a;
  // Adding one calibration entry is enough to require a restart, and the result still passes
  // validation.
  b.dot_bottom_to_face_center_mm["PT"] = 1;
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  EXPECT_TRUE(skelder::config::validate(b));
}

// --- Settings in effect -------------------------------------------------------

TEST(QuenbyConfigResolve, DefaultsGiveNoWarnings) {
  const auto s = resolve(Config{});
  EXPECT_TRUE(s.warnings.empty());
  EXPECT_FALSE(s.address);
  EXPECT_EQ(s.club, Bus::Iron7);
  EXPECT_EQ(s.calibration, ImpactCalibration::defaults());
  EXPECT_TRUE(s.advanced_spin);
  EXPECT_TRUE(s.discard_non_putting_zero_spin);
  // The example has a blank address, which resolves to no address and no warning, so it must equal
  // the default settings in full.
  EXPECT_EQ(resolve(Config::example()), s);

  Config off;
  off.advanced_spin = false;
  off.discard_non_putting_zero_spin = false;
  EXPECT_FALSE(resolve(off).advanced_spin);
  EXPECT_FALSE(resolve(off).discard_non_putting_zero_spin);
}

TEST(QuenbyConfigResolve, Address) {
  struct Case {
    const char* address;
    std::optional<std::string> effective;
    bool warned;
  };
  // The text is trimmed but otherwise kept, and it need not look like a hardware address: a device
  // name passes too. Blank text quietly means no address, whereas the placeholder is also dropped
  // but with one warning.
  const Case cases[] = {
      {"   ", std::nullopt, false},
      {" SquareGolf (1234) ", "SquareGolf (1234)", false},
      {"00:00:00:00:00:00", std::nullopt, true},
      {" 00:00:00:00:00:00 ", std::nullopt, true},
      {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff", false},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.address = c.address;
    const auto s = resolve(cfg);
    EXPECT_EQ(s.address, c.effective) << c.address;
    EXPECT_EQ(s.warnings.size(), c.warned ? 1u : 0u) << c.address;
  }
  Config cfg;
  // Tabs are trimmed as well, and this warning quotes the trimmed text, unlike the club warning,
  // which keeps the spaces.
  cfg.address = "\t00:00:00:00:00:00";
  EXPECT_EQ(resolve(cfg).warnings.at(0),
            "ignoring configured address 00:00:00:00:00:00: it is the placeholder macOS reports for a hidden BLE "
            "address, not a device address; auto-discovering instead");
}

TEST(QuenbyConfigResolve, Club) {
  Config c;
  c.club = "driver";
  auto s = resolve(c);
  EXPECT_EQ(s.club, Bus::Driver);
  EXPECT_TRUE(s.warnings.empty());
  // An unknown club does not stop the driver from being configured: it falls back to the 7-iron
  // and leaves one warning.
  c.club = "X1";
  s = resolve(c);
  EXPECT_EQ(s.club, Bus::Iron7);
  EXPECT_EQ(s.warnings, std::vector<std::string>{"unknown club 'X1' in club, arming 7I"});
  // The text as written, untrimmed.
  c.club = " 10i";
  EXPECT_EQ(resolve(c).warnings, std::vector<std::string>{"unknown club ' 10i' in club, arming 7I"});
}

TEST(QuenbyConfigResolve, Calibration) {
  const double inf = std::numeric_limits<double>::infinity();
  Config c;
  // Covers a repeated club, a zero, clubs without their own code, an unknown name, and negative
  // and non-finite numbers. Zero is accepted and gives the putter an offset of 0, which is not the
  // same as having none.
  c.dot_bottom_to_face_center_mm = {
      {"7I", 17},  {"i7", 18},  {"PT", 0},   {"MD", 12},   {"2W", 5},  {"X1", 3},
      {"GW", -1},  {"SW", inf}, {"LW", -inf}, {"PW", std::nan("")}, {"5h", 7.25},
  };
  const auto s = resolve(c);
  // "7I" sorts before "i7", so the later one wins.
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::I7), 18);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::Pt), 0);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::H5), 7.25);
  // Skipped entries keep the default table's values.
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::Dr), 15);
  // The 2W is armed as a 3W, so applying its 5 would have replaced the 3W's own 9; likewise the 12
  // for MD must not reach the driver.
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::W3), 9);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::GW), 21);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::SW), 21);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::LW), 24);
  EXPECT_EQ(s.calibration.dot_bottom_to_face_center_mm(Club::PW), 19);
  // Warnings follow the key order of the map and not the order written above, so 2W comes first
  // and X1 last. Accepted entries such as 5h and i7 add none.
  const std::vector<std::string> expected{
      "Square Golf has no code for '2W'; it is armed as 3W, whose calibration applies; ignoring its "
      "dot_bottom_to_face_center_mm",
      "invalid dot_bottom_to_face_center_mm for 'GW': -1, ignoring",
      "invalid dot_bottom_to_face_center_mm for 'LW': -inf, ignoring",
      "Square Golf has no code for 'MD'; it is armed as DR, whose calibration applies; ignoring its "
      "dot_bottom_to_face_center_mm",
      "invalid dot_bottom_to_face_center_mm for 'PW': NaN, ignoring",
      "invalid dot_bottom_to_face_center_mm for 'SW': inf, ignoring",
      "unknown club 'X1' in dot_bottom_to_face_center_mm, ignoring",
  };
  EXPECT_EQ(s.warnings, expected);

  Config small;
  // Capitals sort before small letters, so 9I is applied first. The refused -0.5 for 9i then
  // leaves that value alone instead of clearing it or restoring the default.
  small.dot_bottom_to_face_center_mm = {{"9I", 0.0000001}, {"9i", -0.5}};
  EXPECT_EQ(resolve(small).warnings,
            std::vector<std::string>{"invalid dot_bottom_to_face_center_mm for '9i': -0.5, ignoring"});
  EXPECT_EQ(resolve(small).calibration.dot_bottom_to_face_center_mm(Club::I9), 0.0000001);
}

TEST(QuenbyConfigResolve, WarningsInOrder) {
  Config c;
  c.address = "00:00:00:00:00:00";
  c.club = "?";
  c.dot_bottom_to_face_center_mm = {{"?", 1}};
  // Warnings come in a fixed order: address, club, then calibration. The same unknown text in two
  // settings gives two warnings, each naming the setting it came from.
  const auto s = resolve(c);
  ASSERT_EQ(s.warnings.size(), 3u);
  EXPECT_TRUE(s.warnings[0].starts_with("ignoring configured address"));
  EXPECT_TRUE(s.warnings[1].starts_with("unknown club '?' in club"));
  EXPECT_TRUE(s.warnings[2].starts_with("unknown club '?' in dot_bottom"));
}

}  // namespace
