// The radar driver's settings: reading, checks, writing and what the device
// is sent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvel/config.hpp"

namespace {

using morvel::config::CameraMode;
using morvel::config::Config;
using morvel::config::FlightScopeEnvironment;
using morvel::config::SpinSource;
using skelder::config::ConfigError;
using skelder::types::Mode;
using skelder::units::Distance;
namespace json = skelder::json;

// Goes through a parsed value into from_map, which also runs the settings' checks: the validation
// tests below get their messages through this same call. A table is therefore refused here both
// for a wrong type and for a value out of range.
std::expected<Config, ConfigError> read(std::string_view table) {
  return skelder::config::from_map<Config>(json::Value::parse(table));
}

// Gives the refusal's text, or "(read)" for a table that was accepted, so that a comparison with
// an expected message fails readably instead of asking a good result for its error.
std::string error_of(std::string_view table) {
  auto c = read(table);
  if (c) return "(read)";
  return c.error().to_string();
}

// Breaks the build, not a test run, when Config stops meeting what the generic config functions
// ask of a driver's settings.
static_assert(skelder::config::DriverConfig<Config>);

TEST(MorvelConfigRead, EmptySectionIsAllUnsetAndWritesNothing) {
  auto c = read("{}");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, Config{});
  // Unset is a state of its own, not a default value; the defaults come in later, through the
  // accessors checked in the device tests. spin_source differs: it is D4 as soon as the key is
  // missing.
  EXPECT_FALSE(c->address);
  EXPECT_EQ(c->spin_source, SpinSource::D4);
  EXPECT_EQ(json::to_json(*c), "{}");
  EXPECT_TRUE(read("null"));
}

TEST(MorvelConfigRead, EveryKey) {
  // The blanks around the address are kept as written; socket_addr() trims them later. "name" and
  // "enabled" have no field in Config and must not cause a refusal, since the section can hold
  // keys that belong to the caller. The integer 80 is taken for a floating point field.
  auto c = read(R"({"address":" 10.0.0.2:5100 ","ball_type":0,"tee_height":"2in","range":"2.5m",
                    "surface_height":"1cm","track_pct":80,"use_estimated":true,"camera_mode":"raw_fusion",
                    "environment":"outdoor","spin_source":"e8","name":"Mevo","enabled":false})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->address, " 10.0.0.2:5100 ");
  EXPECT_EQ(c->ball_type, 0);
  EXPECT_EQ(c->tee_height, Distance::Inches(2));
  EXPECT_EQ(c->range, Distance::Meters(2.5));
  EXPECT_EQ(c->surface_height, Distance::Centimeters(1));
  EXPECT_EQ(c->track_pct, 80.0);
  EXPECT_EQ(c->use_estimated, true);
  EXPECT_EQ(c->camera_mode, CameraMode::RawFusion);
  EXPECT_EQ(c->environment, FlightScopeEnvironment::Outdoor);
  EXPECT_EQ(c->spin_source, SpinSource::E8);
  EXPECT_EQ(read(R"({"track_pct":62.5})")->track_pct, 62.5);
  EXPECT_EQ(read(R"({"camera_mode":"fusion","spin_source":"auto"})")->spin_source, SpinSource::Auto);
}

TEST(MorvelConfigRead, NullLeavesAnOptionalKeyUnset) {
  // spin_source is left out on purpose: it is not optional, and the refusals below show that null
  // is an error for it.
  auto c = read(R"({"address":null,"ball_type":null,"range":null,"track_pct":null,"use_estimated":null,
                    "camera_mode":null,"environment":null})");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, Config{});
}

TEST(MorvelConfigRead, RefusalsNameTheKey) {
  struct Case {
    const char* table;
    const char* message;
  };
  // Numbers are not converted between kinds: 1.0 is refused for a u8 although it is whole, and
  // "80" is refused for a number. Variant names are case-sensitive. For a distance the suffix is
  // looked at before the number, so "xin" passes as inches and then fails on "x". The last entry
  // has no key in front because the table itself is of the wrong type.
  const Case cases[] = {
      {R"({"address":5100})", "address: invalid type: integer `5100`, expected a string"},
      {R"({"ball_type":256})", "ball_type: invalid value: integer `256`, expected u8"},
      {R"({"ball_type":-1})", "ball_type: invalid value: integer `-1`, expected u8"},
      {R"({"ball_type":1.0})", "ball_type: invalid type: floating point `1.0`, expected u8"},
      {R"({"ball_type":"1"})", R"(ball_type: invalid type: string "1", expected u8)"},
      {R"({"range":8})", "range: invalid type: integer `8`, expected a string"},
      {R"({"tee_height":"1.5 inches"})",
       R"(tee_height: invalid distance "1.5 inches": expected number with suffix (ft, in, m, cm, yd, mm))"},
      {R"({"surface_height":"xin"})", R"(surface_height: invalid number in distance: "xin")"},
      {R"({"track_pct":"80"})", R"(track_pct: invalid type: string "80", expected f64)"},
      {R"({"use_estimated":1})", "use_estimated: invalid type: integer `1`, expected a boolean"},
      {R"({"camera_mode":"Standard"})",
       "camera_mode: unknown variant `Standard`, expected one of `standard`, `fusion`, `raw_fusion`"},
      {R"({"environment":"indoor"})",
       "environment: unknown variant `indoor`, expected `limited_flight` or `outdoor`"},
      {R"({"spin_source":"D4"})", "spin_source: unknown variant `D4`, expected one of `d4`, `e8`, `auto`"},
      {R"({"spin_source":null})", "spin_source: invalid type: null, expected string or map"},
      {R"({"spin_source":4})", "spin_source: invalid type: integer `4`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected struct Config"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.table), c.message) << c.table;
}

TEST(MorvelConfigRead, FromTextRefusesADuplicateAndNamesTheTypes) {
  // from_text reads straight from the text, and its messages differ from those of from_map: no key
  // in front, and the C++ type is named ("enum SpinSource" where from_map says "string or map"). A
  // repeated key is refused; neither the first nor the last value wins.
  auto dup = json::from_text<Config>(R"({"range":"8ft","range":"9ft"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `range`");
  auto bad = json::from_text<Config>(R"({"spin_source":4})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: integer `4`, expected enum SpinSource");
  auto whole = json::from_text<Config>("3");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message, "invalid type: integer `3`, expected struct Config");
}

TEST(MorvelConfigValidate, Messages) {
  struct Case {
    const char* table;
    const char* message;  // nullptr: passes
  };
  // The limits themselves pass: 0 and 100 percent, and a distance of 0. "-0in" passes too, because
  // negative zero is not less than zero. A host name is refused since the address has to be a
  // literal IP with a port. Quotes, backslashes and newlines from the input come back escaped,
  // which keeps the message on one line.
  const Case cases[] = {
      {R"({"address":" 192.168.2.1:5100 "})", nullptr},
      {R"({"address":"[fe80::1]:5100"})", nullptr},
      {R"({"address":"192.168.2.1"})",
       R"(address: must be an IP address and port, e.g. 192.168.2.1:5100 (got "192.168.2.1"))"},
      {R"({"address":"mevo.local:5100"})",
       R"(address: must be an IP address and port, e.g. 192.168.2.1:5100 (got "mevo.local:5100"))"},
      {R"({"address":"a\"b\\c\n"})",
       R"(address: must be an IP address and port, e.g. 192.168.2.1:5100 (got "a\"b\\c\n"))"},
      {R"({"ball_type":0})", nullptr},
      {R"({"ball_type":1})", nullptr},
      {R"({"ball_type":2})", "ball_type: must be 0 or 1"},
      {R"({"track_pct":0})", nullptr},
      {R"({"track_pct":100})", nullptr},
      {R"({"track_pct":100.5})", "track_pct: must be 0 to 100"},
      {R"({"track_pct":-1})", "track_pct: must be 0 to 100"},
      {R"({"tee_height":"0in"})", nullptr},
      {R"({"tee_height":"-0in"})", nullptr},
      {R"({"tee_height":"-1in"})", "tee_height: must be a distance of 0 or more"},
      {R"({"range":"-0.5yd"})", "range: must be a distance of 0 or more"},
      {R"({"surface_height":"-1mm"})", "surface_height: must be a distance of 0 or more"},
      // Only the first failure, in the fixed order.
      {R"({"ball_type":3,"track_pct":150})", "ball_type: must be 0 or 1"},
      {R"({"surface_height":"-1mm","tee_height":"-1in","track_pct":150})", "track_pct: must be 0 to 100"},
      {R"({"surface_height":"-1mm","range":"-1in"})", "range: must be a distance of 0 or more"},
  };
  for (const auto& c : cases) {
    if (c.message) {
      EXPECT_EQ(error_of(c.table), c.message) << c.table;
    } else {
      // Prints the refusal next to the table, as the bare boolean would not tell which check
      // failed.
      EXPECT_TRUE(read(c.table)) << c.table << ": " << error_of(c.table);
    }
  }
  EXPECT_TRUE(Config::example().validate());
}

TEST(MorvelConfigValidate, NotFiniteValuesFail) {
  // A comparison with NaN is false, so a check written only as "below 0 or above 100" would let it
  // through. Infinity is not negative either, yet it has to fail for a distance.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Config c;
  c.track_pct = nan;
  EXPECT_EQ(c.validate().error().field, "track_pct");
  // Start again from an empty Config each time: validate() reports just the first failure, and the
  // NaN left in track_pct would hide the one in range.
  c = Config{};
  c.range = Distance::Feet(inf);
  EXPECT_EQ(c.validate().error().field, "range");
  c = Config{};
  c.tee_height = Distance::Inches(nan);
  EXPECT_EQ(c.validate().error().field, "tee_height");
}

TEST(MorvelConfigValidate, SocketAddr) {
  // With no address set, the default one is returned and not an error.
  auto d = Config{}.socket_addr();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->to_string(), "192.168.2.1:5100");
  Config c;
  c.address = "\t10.1.2.3:99 ";
  ASSERT_TRUE(c.socket_addr());
  EXPECT_EQ(c.socket_addr()->to_string(), "10.1.2.3:99");
  c.address = "10.1.2.3:99999";
  // Port 99999 is above 65535. Both functions have to give the same error, so that a caller who
  // skips validate() sees the same message.
  EXPECT_EQ(c.socket_addr().error(), c.validate().error());
  EXPECT_EQ(c.socket_addr().error().field, "address");
}

TEST(MorvelConfigWrite, OmitsUnsetAndDefaultSpinSourceOnly) {
  Config c;
  // Each of these is written although it looks like a default: a set false is not the same as an
  // unset key. Only spin_source is dropped when it has its default value.
  c.use_estimated = false;
  c.camera_mode = CameraMode::Standard;
  c.environment = FlightScopeEnvironment::LimitedFlight;
  c.ball_type = 1;
  EXPECT_EQ(json::to_json(c), R"({"ball_type":1,"use_estimated":false,"camera_mode":"standard",)"
                              R"("environment":"limited_flight"})");
  Config s;
  s.spin_source = SpinSource::E8;
  EXPECT_EQ(json::to_json(s), R"({"spin_source":"e8"})");
  s.spin_source = SpinSource::Auto;
  EXPECT_EQ(json::to_json(s), R"({"spin_source":"auto"})");
  // A "d4" spelled out in the input is therefore lost on writing; reading the result back still
  // gives D4.
  EXPECT_EQ(json::to_json(*read(R"({"spin_source":"d4"})")), "{}");
}

TEST(MorvelConfigWrite, ExampleInOrderAndRoundTrips) {
  const Config e = Config::example();
  // Keys come out in a fixed order whatever order they were set in. Distances keep the unit they
  // were made with, and a whole percentage is written as 80.0, so it stays a floating point
  // number.
  EXPECT_EQ(json::to_json(e), R"({"address":"192.168.2.1:5100","ball_type":1,"tee_height":"1.5in",)"
                              R"("range":"8ft","surface_height":"0in","track_pct":80.0})");
  Config all = e;
  all.address = " 10.0.0.9:5100";
  all.range = Distance::Yards(3);
  all.use_estimated = true;
  all.camera_mode = CameraMode::Fusion;
  all.environment = FlightScopeEnvironment::Outdoor;
  all.spin_source = SpinSource::Auto;
  // Covers the example, every key set and no key set, through both readers. Equality also compares
  // units, so a writer that converted 3yd to meters would fail here.
  for (const Config& c : {e, all, Config{}}) {
    auto back = read(json::to_json(c));
    ASSERT_TRUE(back) << json::to_json(c);
    EXPECT_EQ(*back, c);
    auto text = json::from_text<Config>(json::to_json(c));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c);
  }
  // Entries into the caller's object, after its own keys.
  json::Writer w;
  // serialize() writes keys and values but no braces, so the caller must have an object open and
  // has to close it. The commas have to come out right after a key that the caller wrote.
  w.begin_object();
  w.key("name");
  w.string("Mevo WiFi");
  all.serialize(w);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"name":"Mevo WiFi","address":" 10.0.0.9:5100","ball_type":1,"tee_height":"1.5in",)"
                     R"("range":"3yd","surface_height":"0in","track_pct":80.0,"use_estimated":true,)"
                     R"("camera_mode":"fusion","environment":"outdoor","spin_source":"auto"})");
}

TEST(MorvelConfigCompare, RestartAndEquality) {
  Config a = Config::example();
  Config b = a;
  // The spin source is the one setting changed here that differs without needing a restart; the
  // driver test changes it in a running session.
  b.spin_source = SpinSource::E8;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(skelder::config::restart_needed(a, b));
  b = a;
  b.range = Distance::Inches(96);  // the same length, another unit
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  b = a;
  b.use_estimated = false;  // set versus unset
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  b = a;
  b.track_pct = std::nan("");
  // NaN is not equal to itself, so even a Config compared with itself counts as changed.
  EXPECT_TRUE(skelder::config::restart_needed(b, b));
  EXPECT_FALSE(skelder::config::restart_needed(a, a));
}

TEST(MorvelConfigDevice, DefaultsForUnsetKeys) {
  // What is sent when nothing is set: 1.5 in is 0.0381 m, and 8 ft is 2438.4 mm, cut to 2438. An
  // unset environment gives the same full-swing byte, 9, as limited flight.
  const Config c;
  EXPECT_EQ(c.ball_type_or_default(), 1);
  EXPECT_DOUBLE_EQ(c.track_fraction(), 0.8);
  EXPECT_DOUBLE_EQ(c.tee_height_m(), 0.0381);
  EXPECT_EQ(c.range_mm(), 2438);
  EXPECT_EQ(c.height_mm(), 0);
  EXPECT_EQ(c.mevo_mode_byte(Mode::Full), 9);
  EXPECT_EQ(c.mevo_mode_byte(Mode::Chipping), 5);
  EXPECT_EQ(c.mevo_mode_byte(Mode::Putting), 3);
  Config out;
  // Outdoors only the full-swing byte changes, from 9 to 8; chipping and putting keep theirs.
  out.environment = FlightScopeEnvironment::Outdoor;
  EXPECT_EQ(out.mevo_mode_byte(Mode::Full), 8);
  EXPECT_EQ(out.mevo_mode_byte(Mode::Chipping), 5);
  EXPECT_EQ(out.mevo_mode_byte(Mode::Putting), 3);
  out.environment = FlightScopeEnvironment::LimitedFlight;
  EXPECT_EQ(out.full_mode_byte(), 9);
}

TEST(MorvelConfigDevice, Conversions) {
  struct Case {
    Distance surface;
    int height_mm;
  };
  // Heights are cut to whole millimeters and held to one byte: 1 in is 25.4 mm and gives 25, 1 ft
  // is 304.8 mm and gives 255. The 9 for 1 cm and the 1 for 2 mm are pinned as they stand, so a
  // change to rounding shows up here.
  const Case heights[] = {
      {Distance::Centimeters(1), 9}, {Distance::Millimeters(2), 1}, {Distance::Millimeters(5), 5},
      {Distance::Inches(1), 25},     {Distance::Millimeters(1000), 255}, {Distance::Meters(0), 0},
      {Distance::Feet(1), 255},
  };
  for (const auto& h : heights) {
    Config c;
    c.surface_height = h.surface;
    EXPECT_EQ(c.height_mm(), h.height_mm) << h.surface.to_string();
  }
  Config c;
  c.range = Distance::Meters(100);
  // 100 m is 100000 mm, more than 16 bits can hold; the value stops at 65535 and does not wrap
  // around.
  EXPECT_EQ(c.range_mm(), 65535);
  c.range = Distance::Feet(8);
  EXPECT_EQ(c.range_mm(), 2438);
  c.range = Distance::Centimeters(250.09);
  EXPECT_EQ(c.range_mm(), 2500);
  c.range = Distance::Meters(std::nan(""));  // never validated: still in range
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the
  // conversion; the result is 0.
  EXPECT_EQ(c.range_mm(), 0);
  c.tee_height = Distance::Centimeters(5);
  EXPECT_DOUBLE_EQ(c.tee_height_m(), 0.05);
  c.track_pct = 65;
  EXPECT_DOUBLE_EQ(c.track_fraction(), 0.65);
  c.ball_type = 0;
  EXPECT_EQ(c.ball_type_or_default(), 0);
}

TEST(MorvelConfigDevice, XiModesAndWireChanges) {
  Config c;
  c.environment = FlightScopeEnvironment::Outdoor;
  // With the xi modes putting takes byte 9 even outdoors, where a full swing takes 8.
  EXPECT_EQ(c.xi_mode_byte(Mode::Putting), 9);
  EXPECT_TRUE(Config::xi_short_game(Mode::Putting));
  EXPECT_EQ(c.xi_mode_byte(Mode::Full), 8);
  EXPECT_FALSE(Config::xi_short_game(Mode::Full));
  // The first argument selects the xi encoding. There chipping and putting are both short game, so
  // going from one to the other sends nothing; without it their bytes are 5 and 3, and the change
  // has to go out.
  EXPECT_FALSE(c.changes_wire(true, Mode::Chipping, Mode::Putting));
  EXPECT_TRUE(c.changes_wire(true, Mode::Full, Mode::Chipping));
  EXPECT_TRUE(c.changes_wire(false, Mode::Chipping, Mode::Putting));
  EXPECT_FALSE(c.changes_wire(false, Mode::Full, Mode::Full));
  // Indoors the full mode byte is 9 too, but short game still differs.
  EXPECT_TRUE(Config{}.changes_wire(true, Mode::Full, Mode::Putting));
}

}  // namespace
