// The simulation section: reading, writing and the environment check.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "brivane/config/simulation.hpp"
#include "brivane/testing/settings_roads.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using brivane::config::Distance;
using brivane::config::SimMode;
using brivane::config::SimSurface;
using brivane::config::SimulationSection;
using skelder::json::from_text;
using skelder::json::from_value;
using skelder::json::to_json;
using skelder::json::Value;

using brivane::testing::kNaN;

TEST(SimulationSettingsJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"([])", R"({})"},
      // Every key, in any order: written in declared order.
      {R"({"actor_id":"0123456789abcdef","auto_chip":true,"surface":"firm_green","temperature_c":22.5,"altitude":"1500m","mode":"force"})",
       R"({"mode":"force","altitude":"1500m","temperature_c":22.5,"surface":"firm_green","auto_chip":true,"actor_id":"0123456789abcdef"})"},
      // Each key is left out at its default.
      {R"({"mode":"on","altitude":"0ft","temperature_c":15,"surface":"fairway","auto_chip":false,"actor_id":null})", R"({})"},
      {R"({"mode":"off"})", R"({"mode":"off"})"},
      {R"({"surface":"green"})", R"({"surface":"green"})"},
      {R"({"temperature_c":15.5})", R"({"temperature_c":15.5})"},
      {R"({"temperature_c":60})", R"({"temperature_c":60.0})"},
      // The altitude is left out when it is 0 in metres, whatever its unit.
      {R"({"altitude":"5280ft"})", R"({"altitude":"5280ft"})"},
      {R"({"altitude":" 12 yd "})", R"({"altitude":"12yd"})"},
      {R"({"altitude":"-0cm"})", R"({})"},
      {R"({"altitude":"20000ft"})", R"({"altitude":"20000ft"})"},
      // An enumerated value may also be a map with one key and null.
      {R"({"mode":{"force":null}})", R"({"mode":"force"})"},
      // Unknown keys are skipped, whatever they hold.
      {R"({"wind":{"speed":[3]},"Mode":"off"})", R"({})"},
      // The list form, in declared key order.
      {R"(["force","5280ft"])", R"({"mode":"force","altitude":"5280ft"})"},
      {R"(["on","0m",15,"green",true,"id"])", R"({"surface":"green","auto_chip":true,"actor_id":"id"})"},
      // Failures.
      {R"({"mode":"On"})", "error: unknown variant `On`, expected one of `off`, `on`, `force`"},
      {R"({"mode":" on"})", "error: unknown variant ` on`, expected one of `off`, `on`, `force`"},
      {R"({"surface":"Green"})", "error: unknown variant `Green`, expected one of `fairway`, `green`, `firm_green`"},
      {R"({"mode":1})", "error: invalid type: integer `1`, expected string or map"},
      {R"({"mode":{"force":1}})", "error: invalid type: integer `1`, expected unit variant"},
      {R"({"mode":{}})", "error: invalid value: map, expected map with a single key"},
      {R"({"altitude":1500})", "error: invalid type: integer `1500`, expected a string"},
      {R"({"auto_chip":"true"})", R"(error: invalid type: string "true", expected a boolean)"},
      {R"({"auto_chip":1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"temperature_c":"15"})", R"(error: invalid type: string "15", expected f64)"},
      {R"({"actor_id":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"mode":"off","mode":"on"})", "error: duplicate field `mode`"},
      {R"("on")", R"(error: invalid type: string "on", expected struct SimulationSection)"},
      {R"(null)", "error: invalid type: null, expected struct SimulationSection"},
      {R"(["on","0m",15,"green",true,"id","more"])", "error: invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // An altitude of 0 m in any unit is not written and reads back as 0 ft.
    auto unwritten = [](SimulationSection& s) {
      if (s.altitude.as_meters() == 0.0) s.altitude = Distance::Feet(0);
    };
    EXPECT_EQ(settings_roads::read_and_write<SimulationSection>(c.input, unwritten), c.result) << c.input;
  }
}

TEST(SimulationSettingsJson, DefaultsAndTheZeroAltitude) {
  const SimulationSection d;
  EXPECT_EQ(d.mode, SimMode::On);
  EXPECT_EQ(d.altitude, Distance::Feet(0));
  EXPECT_EQ(d.temperature_c, 15.0);
  EXPECT_EQ(d.surface, SimSurface::Fairway);
  EXPECT_FALSE(d.auto_chip);
  EXPECT_EQ(d.actor_id, std::nullopt);
  EXPECT_EQ(to_json(d), "{}");
  // "0m" is read as given, left out on writing and read back as 0 feet.
  auto zero = from_text<SimulationSection>(R"({"altitude":"0m"})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->altitude, Distance::Meters(0));
  auto back = from_text<SimulationSection>(to_json(*zero));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->altitude, Distance::Feet(0));
  // A temperature that is not finite is written as null and read back as NaN.
  SimulationSection odd;
  odd.temperature_c = kNaN;
  odd.altitude = Distance::Meters(kNaN);
  EXPECT_EQ(to_json(odd), R"({"altitude":"NaNm","temperature_c":null})");
  auto odd_back = from_value<SimulationSection>(Value::parse(to_json(odd)));
  ASSERT_TRUE(odd_back);
  EXPECT_TRUE(std::isnan(odd_back->temperature_c));
  EXPECT_EQ(odd_back->environment_error(), "altitude NaNm is outside 0 to 5000 m");
}

TEST(SimulationSettings, EnvironmentError) {
  struct Case {
    Distance altitude;
    double temperature_c;
    const char* message;  // nullptr: valid
  };
  const Case cases[] = {
      {Distance::Feet(0), 15, nullptr},
      {Distance::Meters(5000), 15, nullptr},
      {Distance::Feet(16404), 15, nullptr},
      {Distance::Meters(-0.0), -30, nullptr},
      {Distance::Yards(100), 50, nullptr},
      {Distance::Feet(16405), 15, "altitude 16405ft is outside 0 to 5000 m"},
      {Distance::Feet(20000), 15, "altitude 20000ft is outside 0 to 5000 m"},
      {Distance::Meters(-1), 15, "altitude -1m is outside 0 to 5000 m"},
      {Distance::Millimeters(5000001), 15, "altitude 5000001mm is outside 0 to 5000 m"},
      {Distance::Centimeters(std::numeric_limits<double>::infinity()), 15, "altitude infcm is outside 0 to 5000 m"},
      {Distance::Feet(0), -30.5, "temperature -30.5 C is outside -30 to 50 C"},
      {Distance::Feet(0), 60, "temperature 60 C is outside -30 to 50 C"},
      {Distance::Feet(0), kNaN, "temperature NaN C is outside -30 to 50 C"},
      // The altitude is judged first.
      {Distance::Meters(6000), 60, "altitude 6000m is outside 0 to 5000 m"},
  };
  for (const auto& c : cases) {
    SimulationSection s;
    s.altitude = c.altitude;
    s.temperature_c = c.temperature_c;
    EXPECT_EQ(s.environment_error(), c.message ? std::optional<std::string>(c.message) : std::nullopt)
        << c.altitude.to_string() << " " << c.temperature_c;
  }
}

}  // namespace
