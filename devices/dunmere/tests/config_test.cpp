// The R10 driver's settings: reading, checks, writing and the restart rule.

#include <gtest/gtest.h>

#include <limits>

#include "dunmere/config.hpp"

namespace {

using dunmere::config::Config;
using skelder::config::ConfigError;
using skelder::units::Distance;
namespace json = skelder::json;

// Checked at compile time: a Config that no longer fits the host's driver settings concept stops
// the build here.
static_assert(skelder::config::DriverConfig<Config>);

// Goes through the host's own entry point, which also runs the range checks: the validation tests
// below get their messages from it.
std::expected<Config, ConfigError> read(std::string_view table) {
  return skelder::config::from_map<Config>(json::Value::parse(table));
}

// Success gives "(read)", which equals none of the expected messages, so a table accepted by
// mistake fails the comparison.
std::string error_of(std::string_view table) {
  auto c = read(table);
  return c ? "(read)" : c.error().to_string();
}

TEST(DunmereConfigRead, KeysAndDefaults) {
  auto empty = read("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Config{});
  // Unset values are left out when writing, not written as null.
  EXPECT_EQ(json::to_json(*empty), "{}");

  // Other keys of the section are not these settings' concern.
  auto c = read(R"({"range":"150yd","aim_offset_deg":-2,"address":"not checked","name":"R10"})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->range, Distance::Yards(150));
  // A whole number in the table is accepted for a floating-point setting.
  EXPECT_EQ(c->aim_offset_deg, -2.0);
  EXPECT_EQ(read(R"({"aim_offset_deg":2.5})")->aim_offset_deg, 2.5);
  // An explicit null counts the same as a missing key.
  EXPECT_EQ(*read(R"({"range":null,"aim_offset_deg":null})"), Config{});
}

TEST(DunmereConfigRead, Refusals) {
  struct Case {
    const char* table;
    const char* message;
  };
  // A fault in one value is prefixed with its key; a table of the wrong type has no key to name. A
  // distance needs a string with one of the listed suffixes.
  const Case cases[] = {
      {R"({"range":7})", "range: invalid type: integer `7`, expected a string"},
      {R"({"range":"7 feet"})",
       R"(range: invalid distance "7 feet": expected number with suffix (ft, in, m, cm, yd, mm))"},
      {R"({"aim_offset_deg":"1"})", R"(aim_offset_deg: invalid type: string "1", expected f64)"},
      {R"({"aim_offset_deg":true})", "aim_offset_deg: invalid type: boolean `true`, expected f64"},
      {"5", "invalid type: integer `5`, expected struct Config"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.table), c.message) << c.table;
  // A repeated key is refused instead of letting one of the two values win.
  auto dup = json::from_text<Config>(R"({"aim_offset_deg":1,"aim_offset_deg":2})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `aim_offset_deg`");
}

TEST(DunmereConfigValidate, Messages) {
  struct Case {
    const char* table;
    const char* message;  // nullptr: passes
  };
  // The range must be above 0, which also rules out negative zero, but has no upper limit among
  // these cases. The aim limits are inclusive: 10 passes and 10.01 does not. In the last row both
  // values are bad and range is the one reported.
  const Case cases[] = {
      {R"({"range":"0yd"})", "range: must be a distance greater than 0"},
      {R"({"range":"-0m"})", "range: must be a distance greater than 0"},
      {R"({"range":"-3ft"})", "range: must be a distance greater than 0"},
      {R"({"range":"0.001mm"})", nullptr},
      {R"({"range":"1e300yd"})", nullptr},
      {R"({"aim_offset_deg":-10})", nullptr},
      {R"({"aim_offset_deg":10})", nullptr},
      {R"({"aim_offset_deg":10.01})", "aim_offset_deg: must be -10 to 10 degrees"},
      {R"({"aim_offset_deg":-10.01})", "aim_offset_deg: must be -10 to 10 degrees"},
      {R"({"range":"0yd","aim_offset_deg":11})", "range: must be a distance greater than 0"},
  };
  for (const auto& c : cases) {
    if (c.message) {
      EXPECT_EQ(error_of(c.table), c.message) << c.table;
    } else {
      EXPECT_TRUE(read(c.table)) << c.table << ": " << error_of(c.table);
    }
  }
  // JSON has no way to write these values, so they are set on the struct and validate is called
  // directly.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf}) {
    Config c;
    c.range = Distance::Meters(bad);
    EXPECT_EQ(c.validate().error().field, "range");
    // Reset first, because the bad range would otherwise be reported before the aim.
    c = Config{};
    c.aim_offset_deg = bad;
    EXPECT_EQ(c.validate().error().field, "aim_offset_deg");
  }
  EXPECT_TRUE(Config::example().validate());
}

TEST(DunmereConfigWrite, OrderAndRoundTrip) {
  Config c;
  c.aim_offset_deg = 1;
  EXPECT_EQ(json::to_json(c), R"({"aim_offset_deg":1.0})");
  c.range = Distance::Yards(2.5);
  // Range comes first although it was set last: the written order is fixed.
  EXPECT_EQ(json::to_json(c), R"({"range":"2.5yd","aim_offset_deg":1.0})");
  for (const Config& v : {c, Config{}, Config::example()}) {
    auto back = read(json::to_json(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
  json::Writer w;
  w.begin_object();
  w.key("name");
  w.string("R10");
  // serialize adds its keys to an object that the caller has opened and will close, so other keys
  // can share the section.
  c.serialize(w);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"name":"R10","range":"2.5yd","aim_offset_deg":1.0})");
}

TEST(DunmereConfigCompare, RestartOnlyForRange) {
  Config a;
  a.range = Distance::Yards(150);
  Config b = a;
  b.aim_offset_deg = 3;
  // The two configs differ, yet a changed aim alone asks for no restart.
  EXPECT_FALSE(skelder::config::restart_needed(a, b));
  EXPECT_FALSE(a == b);
  b = a;
  // 150 yards times 0.9144 is 137.16 metres. It still counts as a change, so the comparison does
  // not treat equal lengths in different units as the same.
  b.range = Distance::Meters(137.16);  // the same length in metres
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  b.range.reset();
  EXPECT_TRUE(skelder::config::restart_needed(a, b));
  EXPECT_TRUE(skelder::config::restart_needed(b, a));
  EXPECT_FALSE(skelder::config::restart_needed(a, a));
}

}  // namespace
