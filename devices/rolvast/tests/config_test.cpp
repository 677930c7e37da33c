// The trackball settings: clubs and hands, reading and writing the settings
// table, the checks and the restart rule.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "rolvast/club.hpp"
#include "rolvast/config.hpp"

namespace {

using namespace rolvast;
using config::Config;
using skelder::config::ConfigError;

// Parses the text and reads it through the shared from_map, which runs the checks as well:
// RefusedValues gets its messages this way.
std::expected<Config, ConfigError> read(const char* table) {
  return skelder::config::from_map<Config>(skelder::json::Value::parse(table));
}

// The error text of a table that must fail to read or to validate.
std::string error_of(const char* table) {
  auto c = read(table);
  // A table that reads by mistake gives this text, so the comparison fails readably instead of
  // asking for an error that is not there.
  if (c) return "(read fine)";
  return c.error().to_string();
}

// Comparisons with this are exact, so the order of keys and the form of numbers, such as 800.0,
// are part of what is tested.
std::string written(const Config& c) { return skelder::json::to_json(c); }

// --- Clubs and hands --------------------------------------------------------

TEST(RolvastConfigClub, CodesReadLoosely) {
  struct Case {
    const char* text;
    std::optional<Club> club;
  };
  // White space around a code is dropped, including the no-break space U+00A0 and the ideographic
  // space U+3000, but none is allowed inside. Case does not matter, the number comes first, and
  // some clubs that are not among the sixteen fall to a near one: 4w reads as Wood3, 2i as Iron3,
  // 9w as Wood5. AW is refused.
  const Case cases[] = {
      {"7I", Club::Iron7},   {"7i", Club::Iron7},  {" 7i\t", Club::Iron7}, {"\u00a07i\u3000", Club::Iron7},
      {"I7", std::nullopt},  {"7 I", std::nullopt}, {"", std::nullopt},     {"  ", std::nullopt},
      {"4w", Club::Wood3},   {"6H", Club::Hybrid3}, {"md", Club::Driver},   {"2i", Club::Iron3},
      {"9w", Club::Wood5},   {"AW", std::nullopt},  {"7II", std::nullopt},  {"pt", Club::Putter},
  };
  for (const auto& c : cases) EXPECT_EQ(club_from_code(c.text), c.club) << '"' << c.text << '"';

  // The error quotes the text as given, with the leading space kept and a quote mark escaped.
  auto aw = club_from_text(" AW");
  ASSERT_FALSE(aw);
  EXPECT_EQ(aw.error().to_string(), R"(unknown club code " AW")");
  EXPECT_EQ(club_from_text("a\"b").error().to_string(), R"(unknown club code "a\"b")");
}

TEST(RolvastConfigClub, EveryBusClubHasATrackballClub) {
  using skelder::types::Club;
  // Club means the bus type inside this test, so the trackball's own type needs its full name.
  // Clubs the trackball lacks map to one of the same kind: MiniDriver to Driver, Wood9 to Wood5,
  // Iron1 to Iron3.
  const std::pair<Club, rolvast::Club> some[] = {
      {Club::Driver, rolvast::Club::Driver},   {Club::MiniDriver, rolvast::Club::Driver},
      {Club::Wood4, rolvast::Club::Wood3},     {Club::Wood9, rolvast::Club::Wood5},
      {Club::Hybrid9, rolvast::Club::Hybrid3}, {Club::Iron1, rolvast::Club::Iron3},
      {Club::Iron4, rolvast::Club::Iron4},     {Club::Iron9, rolvast::Club::Iron9},
      {Club::GapWedge, rolvast::Club::GapWedge}, {Club::Putter, rolvast::Club::Putter},
  };
  for (const auto& [bus, ours] : some) EXPECT_EQ(from_bus_club(bus), ours) << skelder::types::to_string(bus);
  // Walks the enum by number, which relies on Putter being its last value and on no gaps before
  // it. A bus club whose name club_from_code cannot read fails here.
  for (int i = 0; i <= static_cast<int>(Club::Putter); ++i) {
    EXPECT_TRUE(club_from_code(skelder::types::to_string(static_cast<Club>(i)))) << i;
  }
}

TEST(RolvastConfigClub, BagOrderWrapsAndCodesRoundTrip) {
  EXPECT_EQ(next(Club::Putter), Club::Driver);
  EXPECT_EQ(prev(Club::Driver), Club::Putter);
  EXPECT_EQ(next(Club::Iron7), Club::Iron8);
  // Sixteen steps of next must lead back to Driver. At each stop the code reads back to the same
  // club and prev undoes next.
  Club c = Club::Driver;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(club_from_code(to_text(c)), c) << to_text(c);
    EXPECT_EQ(prev(next(c)), c);
    c = next(c);
  }
  EXPECT_EQ(c, Club::Driver);  // sixteen clubs
  EXPECT_EQ(to_text(Club::Hybrid3), "3H");
  EXPECT_EQ(debug_name(Club::PitchingWedge), "PitchingWedge");
}

TEST(RolvastConfigClub, Hands) {
  // Full words and the two-letter forms are read in whatever case and with space around them.
  EXPECT_EQ(hand_from_text("Left"), Hand::Left);
  EXPECT_EQ(hand_from_text("  LH "), Hand::Left);
  EXPECT_EQ(hand_from_text("rh"), Hand::Right);
  EXPECT_EQ(hand_from_text("RIGHT"), Hand::Right);
  // One letter is too short, and neither inner spaces nor extra letters are forgiven.
  for (const char* bad : {"l", "", "r h", "lefty"}) EXPECT_FALSE(hand_from_text(bad)) << bad;
  EXPECT_EQ(hand_from_text(" l").error().to_string(), R"(unknown hand " l" (rh or lh))");
  EXPECT_EQ(to_text(Hand::Left), "LH");
  EXPECT_EQ(code(Hand::Left), "lh");
  EXPECT_EQ(debug_name(Hand::Right), "Right");
}

// --- Reading and writing ----------------------------------------------------

TEST(RolvastConfigRead, DefaultsReadAndWriteNothing) {
  // null reads like an empty table, and keys this record does not know are skipped rather than
  // refused.
  for (const char* table : {"{}", "null", R"({"name":"Ball","enabled":true,"actor_id":"tb","colour":1})"}) {
    auto c = read(table);
    ASSERT_TRUE(c) << table;
    EXPECT_EQ(*c, Config{}) << table;
    EXPECT_EQ(written(*c), "{}") << table;
  }
  const Config d;
  // Changing a default alters what saved tables mean, because values equal to the default are not
  // written.
  EXPECT_EQ(d.club, Club::Iron7);
  EXPECT_EQ(d.hand, Hand::Right);
  EXPECT_EQ(d.detector.cpi, 400);
  EXPECT_EQ(d.detector.report_limit, 127);
  EXPECT_TRUE(d.detector.grab);
  EXPECT_FALSE(d.device_text);
  EXPECT_EQ(Config::example().device_text, "");
  EXPECT_EQ(written(Config::example()), R"({"device":""})");
}

TEST(RolvastConfigRead, OnlyKeysAwayFromTheirDefaultsAreWritten) {
  struct Case {
    const char* table;
    const char* written;
  };
  // Each row is a table and what is written after reading it. A value equal to its default
  // vanishes even when it was given, and -0.0 equals 0 for that. Numbers held as double come out
  // with a decimal point, so 800 becomes 800.0. A club is written as the one it was read as, so 4w
  // returns as 3W. Unknown keys and empty inner tables leave no trace.
  const Case cases[] = {
      {R"({"thresholds":{"v_start":0.08}})", R"({"thresholds":{"v_start":0.08}})"},
      {R"({"cpi":800})", R"({"cpi":800.0})"},
      {R"({"grab":false,"hand":"Left"})", R"({"hand":"lh","grab":false})"},
      {R"({"grab":true,"hand":"rh","club":"7i","cpi":400.0,"report_limit":127})", "{}"},
      {R"({"club":"4w"})", R"({"club":"3W"})"},
      {R"({"tuning":{"mirror_for_left_hand":true}})", R"({"tuning":{"mirror_for_left_hand":true}})"},
      {R"({"tuning":{"backswing_power":-0.0,"curve_sense":"arcade"}})", "{}"},
      {R"({"tuning":{"curve_sense":"physical","face_max":10}})", R"({"tuning":{"curve_sense":"physical","face_max":10.0}})"},
      {R"({"device":"   "})", R"({"device":"   "})"},
      {R"({"device":null})", "{}"},
      {R"({"thresholds":{"gap_ms":60,"other":1},"tuning":{}})", R"({"thresholds":{"gap_ms":60}})"},
      // Written in the record's order, whatever order they came in.
      {R"({"tuning":{"face_max":1},"thresholds":{"pull_cone_deg":90,"gap_ms":1},"report_limit":2047,"device":"x"})",
       R"({"device":"x","report_limit":2047,"thresholds":{"gap_ms":1,"pull_cone_deg":90.0},"tuning":{"face_max":1.0}})"},
  };
  for (const auto& c : cases) {
    auto r = read(c.table);
    ASSERT_TRUE(r) << c.table << ": " << r.error().to_string();
    EXPECT_EQ(written(*r), c.written) << c.table;
  }
  // Checks the value itself too, since matching text alone would not show which field it reached.
  auto v = read(R"({"thresholds":{"v_start":0.08}})");
  Config expected;
  expected.detector.thresholds.v_start = 0.08;
  EXPECT_EQ(*v, expected);
}

TEST(RolvastConfigRead, NotFiniteValuesAreWrittenAndReadBack) {
  Config c;
  // JSON has no infinity, so it is written as null, and null reads back as NaN: the value does not
  // survive the round trip, only the fact that it was set. from_text lets the NaN through, while
  // the checked read refuses a null cpi.
  c.tuning.face_max = std::numeric_limits<double>::infinity();
  EXPECT_EQ(written(c), R"({"tuning":{"face_max":null}})");
  auto back = skelder::json::from_text<Config>(written(c));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->tuning.face_max));
  // A NaN never equals its default, so it is written.
  Config nan;
  nan.detector.cpi = std::nan("");
  EXPECT_EQ(written(nan), R"({"cpi":null})");
}

TEST(RolvastConfigRead, ReadingErrorsNameTheKey) {
  struct Case {
    const char* table;
    const char* error;
  };
  // A wrong kind of value is an invalid type, a right kind out of range an invalid value: 1.5 is
  // no i32 at all, 3000000000 is above 2147483647, and 4294967296 is one more than u32 holds. A
  // whole number with a decimal point, 30.0, is still refused for an integer key. The dotted path
  // tells which key inside a nested table failed.
  const Case cases[] = {
      {R"({"report_limit":1.5})", "report_limit: invalid type: floating point `1.5`, expected i32"},
      {R"({"report_limit":3000000000})", "report_limit: invalid value: integer `3000000000`, expected i32"},
      {R"({"thresholds":{"gap_ms":-1}})", "thresholds.gap_ms: invalid value: integer `-1`, expected u32"},
      {R"({"thresholds":{"idle_settle_ms":4294967296}})",
       "thresholds.idle_settle_ms: invalid value: integer `4294967296`, expected u32"},
      {R"({"thresholds":{"fwd_window_ms":30.0}})",
       "thresholds.fwd_window_ms: invalid type: floating point `30.0`, expected u32"},
      {R"({"tuning":{"curve_sense":"Physical"}})",
       "tuning.curve_sense: unknown variant `Physical`, expected `arcade` or `physical`"},
      {R"({"tuning":{"mirror_for_left_hand":1}})",
       "tuning.mirror_for_left_hand: invalid type: integer `1`, expected a boolean"},
      {R"({"grab":"yes"})", R"(grab: invalid type: string "yes", expected a boolean)"},
      {R"({"club":"AW"})", R"(club: unknown club code "AW")"},
      {R"({"club":7})", "club: invalid type: integer `7`, expected a string"},
      {R"({"hand":"l"})", R"(hand: unknown hand "l" (rh or lh))"},
      {R"({"device":5})", "device: invalid type: integer `5`, expected a string"},
      {R"({"cpi":"400"})", R"(cpi: invalid type: string "400", expected f64)"},
      {R"({"thresholds":3})", "thresholds: invalid type: integer `3`, expected struct Thresholds"},
      {R"({"tuning":"x"})", R"(tuning: invalid type: string "x", expected struct Tuning)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.table), c.error) << c.table;
}

TEST(RolvastConfigRead, FromTextLikeFromAValue) {
  const char* text = R"({"grab":false,"cpi":800,"thresholds":{"gap_ms":60},"report_limit":255,"hand":"lh"})";
  auto from_text = skelder::json::from_text<Config>(text);
  ASSERT_TRUE(from_text);
  // Reading straight from text must give the same record as going through a parsed value.
  EXPECT_EQ(*from_text, *read(text));
  EXPECT_EQ(from_text->detector.report_limit, 255);
  EXPECT_FALSE(from_text->detector.grab);
  // A repeated key is an error, not a case where the last one wins.
  auto twice = skelder::json::from_text<Config>(R"({"cpi":800,"cpi":900})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `cpi`");
  // The tracked form tells the path of the failing key.
  auto bad = skelder::json::from_text_tracked<Config>(R"({"thresholds":{"gap_ms":-1}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().path, "thresholds.gap_ms");
}

// serialize writes keys without braces, so they can sit between an outer object's own keys. The
// caller must have opened the object and must close it.
TEST(RolvastConfigRead, SerializeWritesIntoTheEnclosingObject) {
  Config c;
  c.hand = Hand::Left;
  c.detector.thresholds.dwell_min_ms = 0;
  skelder::json::Writer w;
  w.begin_object();
  w.key("name");
  w.string("Ball");
  c.serialize(w);
  w.key("enabled");
  w.boolean(true);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"name":"Ball","hand":"lh","thresholds":{"dwell_min_ms":0},"enabled":true})");
}

// --- Checks -----------------------------------------------------------------

TEST(RolvastConfigValidate, RefusedValues) {
  struct Case {
    const char* table;
    const char* error;
  };
  // A null number arrives as NaN, which fails greater than 0 just as 0 and -0.0 do. v_stop must be
  // strictly below v_start, so equal values are refused, and the message carries the v_start in
  // force.
  const Case cases[] = {
      {R"({"cpi":0})", "cpi: must be greater than 0"},
      {R"({"cpi":-0.0})", "cpi: must be greater than 0"},
      {R"({"cpi":null})", "cpi: must be greater than 0"},
      {R"({"report_limit":0})", "report_limit: must be at least 1"},
      {R"({"report_limit":-5})", "report_limit: must be at least 1"},
      {R"({"thresholds":{"gap_ms":0}})", "thresholds.gap_ms: must be at least 1"},
      {R"({"thresholds":{"v_start":0.05,"v_stop":0.05}})", "thresholds.v_stop: must be below thresholds.v_start (0.05)"},
      {R"({"thresholds":{"v_start":0.02}})", "thresholds.v_stop: must be below thresholds.v_start (0.02)"},
      {R"({"thresholds":{"pull_cone_deg":0.5}})", "thresholds.pull_cone_deg: must be 1 to 180"},
      {R"({"thresholds":{"pull_cone_deg":180.5}})", "thresholds.pull_cone_deg: must be 1 to 180"},
      {R"({"thresholds":{"back_min":-0.1}})", "thresholds.back_min: must be 0 or more"},
      {R"({"tuning":{"backswing_power":1.01}})", "tuning.backswing_power: must be 0 to 1"},
      {R"({"tuning":{"face_max":-1}})", "tuning.face_max: must be 0 or more"},
      {R"({"tuning":{"power_gamma":0}})", "tuning.power_gamma: must be greater than 0"},
      // Only the first failure is told.
      {R"({"cpi":0,"tuning":{"power_gamma":0}})", "cpi: must be greater than 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.table), c.error) << c.table;

  // Values on the edge that must pass: both ends of the cone and of backswing_power, 0 where 0 is
  // allowed, -0.0 as 0, and 4.9e-324, the smallest double above 0.
  for (const char* fine : {R"({"thresholds":{"pull_cone_deg":1}})", R"({"thresholds":{"pull_cone_deg":180}})",
                           R"({"tuning":{"backswing_power":0}})", R"({"tuning":{"backswing_power":1}})",
                           R"({"report_limit":2047})", R"({"thresholds":{"dwell_min_ms":0,"idle_settle_ms":0}})",
                           R"({"thresholds":{"back_min":0}})", R"({"cpi":4.9e-324})",
                           R"({"thresholds":{"v_stop":0.066}})", R"({"tuning":{"angle_gain":-0.0}})"}) {
    EXPECT_TRUE(read(fine)) << fine << ": " << error_of(fine);
  }
}

TEST(RolvastConfigValidate, ChecksRunInTheirOrder) {
  using Set = std::function<void(Config&)>;
  const double inf = std::numeric_limits<double>::infinity();
  // One bad value per check, in the order of the checks.
  const std::vector<std::pair<const char*, Set>> steps = {
      {"cpi", [&](Config& c) { c.detector.cpi = inf; }},
      {"report_limit", [](Config& c) { c.detector.report_limit = 0; }},
      {"thresholds.speed_window_ms", [](Config& c) { c.detector.thresholds.speed_window_ms = 0; }},
      {"thresholds.gap_ms", [](Config& c) { c.detector.thresholds.gap_ms = 0; }},
      {"thresholds.v_start", [](Config& c) { c.detector.thresholds.v_start = 0; }},
      {"thresholds.v_stop", [](Config& c) { c.detector.thresholds.v_stop = -1; }},
      {"thresholds.v_min_swing", [](Config& c) { c.detector.thresholds.v_min_swing = std::nan(""); }},
      {"thresholds.back_min", [&](Config& c) { c.detector.thresholds.back_min = inf; }},
      {"thresholds.full_cock", [](Config& c) { c.detector.thresholds.full_cock = 0; }},
      {"thresholds.fwd_min", [](Config& c) { c.detector.thresholds.fwd_min = 0; }},
      {"thresholds.back_max_s", [](Config& c) { c.detector.thresholds.back_max_s = 0; }},
      {"thresholds.coil_timeout_s", [](Config& c) { c.detector.thresholds.coil_timeout_s = 0; }},
      {"thresholds.fwd_window_ms", [](Config& c) { c.detector.thresholds.fwd_window_ms = 0; }},
      {"thresholds.cooldown_max_s", [](Config& c) { c.detector.thresholds.cooldown_max_s = 0; }},
      {"thresholds.pull_cone_deg", [](Config& c) { c.detector.thresholds.pull_cone_deg = std::nan(""); }},
      {"tuning.full_power_speed", [](Config& c) { c.tuning.full_power_speed = 0; }},
      {"tuning.max_club_speed", [](Config& c) { c.tuning.max_club_speed = 0; }},
      {"tuning.max_putt_speed", [](Config& c) { c.tuning.max_putt_speed = 0; }},
      {"tuning.angle_gain", [](Config& c) { c.tuning.angle_gain = -1; }},
      {"tuning.putt_angle_gain", [](Config& c) { c.tuning.putt_angle_gain = -1; }},
      {"tuning.curve_gain", [](Config& c) { c.tuning.curve_gain = -1; }},
      {"tuning.backswing_power", [&](Config& c) { c.tuning.backswing_power = -inf; }},
      {"tuning.power_gamma", [](Config& c) { c.tuning.power_gamma = -1; }},
      {"tuning.face_max", [](Config& c) { c.tuning.face_max = -1; }},
      {"tuning.face_to_path_max", [](Config& c) { c.tuning.face_to_path_max = std::nan(""); }},
  };
  // With every check from step i on failing, step i is the one reported.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // At i = 1, for example, cpi is good and everything from report_limit on is bad, so
    // report_limit must be named. A check that ran too early would be reported in its place. A new
    // check needs its step at the matching place in the list.
    Config c;
    for (std::size_t k = i; k < steps.size(); ++k) steps[k].second(c);
    auto r = c.check();
    ASSERT_FALSE(r) << steps[i].first;
    EXPECT_EQ(r.error().path, steps[i].first);
    // validate must report the same field and the same text as check.
    auto e = skelder::config::validate(c);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().field, steps[i].first);
    EXPECT_EQ(e.error().to_string(), r.error().to_string());
  }
  // v_stop against v_start comes after every single-value check.
  Config both;
  both.detector.thresholds.v_stop = 0.1;
  both.detector.thresholds.pull_cone_deg = 0;
  EXPECT_EQ(both.check().error().path, "thresholds.pull_cone_deg");
  EXPECT_TRUE(Config{}.check());
  EXPECT_TRUE(Config::example().check());
}

TEST(RolvastConfigValidate, Tests) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // tiny is the smallest positive double, so the limit lies exactly at 0. NaN and the infinities
  // are refused by both tests, and -0.0 counts as 0: not positive, but not negative either.
  for (double v : {tiny, 1.0, 1e308}) EXPECT_TRUE(config::positive("p", v)) << v;
  for (double v : {0.0, -0.0, -tiny, inf, -inf, std::nan("")}) EXPECT_FALSE(config::positive("p", v)) << v;
  for (double v : {0.0, -0.0, tiny, 1e308}) EXPECT_TRUE(config::non_negative("p", v)) << v;
  for (double v : {-tiny, inf, -inf, std::nan("")}) EXPECT_FALSE(config::non_negative("p", v)) << v;
  // Both ends belong to the range.
  EXPECT_TRUE(config::between("p", 0.5, 0.5, 0.75));
  EXPECT_TRUE(config::between("p", 0.75, 0.5, 0.75));
  EXPECT_FALSE(config::between("p", inf, 0, inf) && config::between("p", std::nan(""), 0, 1));
  EXPECT_EQ(config::between("a.b", 2, 0.5, 1.25).error().to_string(), "a.b: must be 0.5 to 1.25");
  EXPECT_EQ(config::positive("x", 0).error(), (config::InvalidSetting{"x", "must be greater than 0"}));
  const auto e = config::to_config_error(config::InvalidSetting{"tuning.face_max", "must be 0 or more"});
  EXPECT_EQ(e, ConfigError::of_field("tuning.face_max", "must be 0 or more"));
}

// --- Device and restarts ----------------------------------------------------

TEST(RolvastConfigRestart, DeviceIsTrimmed) {
  // Text that is only white space means no device. The line break at the end goes too, while the
  // text inside stays as it is.
  Config c;
  EXPECT_EQ(c.device(), std::nullopt);
  c.device_text = " \t ";
  EXPECT_EQ(c.device(), std::nullopt);
  c.device_text = "  usb-Kensington_Expert-event-mouse\n";
  EXPECT_EQ(c.device(), "usb-Kensington_Expert-event-mouse");
}

TEST(RolvastConfigRestart, OnlyTheInputSettingsNeedOne) {
  using Set = std::function<void(Config&)>;
  // The flag tells whether the change needs a restart: of those listed, only the report limit,
  // cpi, grab and a real device name do. Blank device text means no device, just like the default,
  // so it needs none.
  const std::pair<Set, bool> cases[] = {
      {[](Config&) {}, false},
      {[](Config& c) { c.tuning.curve_gain = 0.5; }, false},
      {[](Config& c) { c.club = Club::Driver; }, false},
      {[](Config& c) { c.hand = Hand::Left; }, false},
      {[](Config& c) { c.detector.thresholds.v_start = 0.1; }, false},
      {[](Config& c) { c.device_text = "   "; }, false},
      {[](Config& c) { c.device_text = ""; }, false},
      {[](Config& c) { c.detector.report_limit = 2047; }, true},
      {[](Config& c) { c.detector.cpi = 800; }, true},
      {[](Config& c) { c.detector.grab = false; }, true},
      {[](Config& c) { c.device_text = "mouse"; }, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Config next;
    cases[i].first(next);
    // Run both ways round, since the answer must not depend on which record is the old one.
    EXPECT_EQ(skelder::config::restart_needed(Config{}, next), cases[i].second) << i;
    EXPECT_EQ(skelder::config::restart_needed(next, Config{}), cases[i].second) << i;
  }
  Config a, b;
  // Names are compared after trimming, but case matters.
  a.device_text = " mouse ";
  b.device_text = "mouse";
  EXPECT_FALSE(a.restart_needed(b));
  b.device_text = "Mouse";
  EXPECT_TRUE(a.restart_needed(b));
  // cpi is compared bit for bit: 0 and -0 differ, a NaN equals the same NaN.
  a = b = Config{};
  a.detector.cpi = 0.0;
  b.detector.cpi = -0.0;
  EXPECT_TRUE(a.restart_needed(b));
  // With plain == a NaN would differ from itself, and an unchanged record would ask for a restart
  // each time.
  a.detector.cpi = b.detector.cpi = std::nan("");
  EXPECT_FALSE(a.restart_needed(b));
  EXPECT_NE(a, b);  // yet NaN equals nothing
}

}  // namespace
