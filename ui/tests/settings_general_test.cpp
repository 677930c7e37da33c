/*
 * Checks how the replay, simulation and body tracking forms turn config sections into editable
 * texts and back. from_section fills the texts, and to_section reads them again and gives nothing
 * if a field is refused. to_section_or_loaded then falls back to the section that the form was
 * made from.
 */
#include "brivane/ui/settings/general.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brivane::ui::testing {
namespace {

using namespace settings;

TEST(SettingsGeneral, ReplayTextsReadBackExactlyAndAreChecked) {
  config::ReplaySection loaded;
  loaded.pre_roll_s = 4.00001;  // shown as 4, given back unchanged
  auto form = ReplayForm::from_section(loaded);
  EXPECT_EQ(form.pre_roll_s, "4");
  EXPECT_EQ(form.to_section()->pre_roll_s, 4.00001);
  form.pre_roll_s = "4.00";
  // "4.00" differs from the text that was shown, so it is read as new input and the hidden
  // decimals are gone.
  EXPECT_EQ(form.to_section()->pre_roll_s, 4.0);
  form.pre_roll_s = "10.5";
  EXPECT_FALSE(form.to_section());
  EXPECT_EQ(form.to_section_or_loaded().pre_roll_s, 4.00001);
  // A valid text again, so that keep_shots alone decides the results below.
  form.pre_roll_s = "4";

  // 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
  const std::pair<const char*, bool> keeps[] = {{" 25 ", true}, {"+25", true}, {"-25", false}, {"2.5", false},
                                                {"", false},    {"4294967296", false}, {"0", false}, {"1001", false}};
  for (const auto& [text, ok] : keeps) {
    form.keep_shots = text;
    EXPECT_EQ(form.to_section().has_value(), ok) << text;
  }
  form.keep_shots = "+25";
  EXPECT_EQ(form.to_section()->keep_shots, 25u);

  // Finite values are held to the nearest limit, 12 to 10 and -1 to 0, but infinity becomes 2 and
  // not 10.
  const std::pair<double, double> starts[] = {{12, 10}, {-1, 0}, {std::numeric_limits<double>::infinity(), 2}};
  for (const auto& [value, held] : starts) {
    loaded.start_before_impact_s = value;
    EXPECT_EQ(ReplayForm::from_section(loaded).start_before_impact_in_effect_s(), held);
  }
}

TEST(SettingsGeneral, SimulationTemperatureAndAltitude) {
  config::SimulationSection loaded;  // 0 ft, 15 C
  auto form = SimulationForm::from_section(loaded, config::UnitSystem::Imperial);
  EXPECT_EQ(form.temperature, "59");
  EXPECT_EQ(form.temperature_c(), 15.0);
  form.temperature = "60";
  // 60 F is 15.555... C, kept to one decimal. Switching units converts that rounded value, so
  // going there and back gives 60.08.
  EXPECT_EQ(form.temperature_c(), 15.6);
  form.set_fahrenheit(false);
  EXPECT_EQ(form.temperature, "15.6");
  form.set_fahrenheit(true);
  EXPECT_EQ(form.temperature, "60.08");

  auto metric = SimulationForm::from_section(loaded, config::UnitSystem::Metric);
  EXPECT_EQ(metric.altitude, "0");
  EXPECT_EQ(metric.altitude_unit, "meters");
  EXPECT_EQ(metric.to_section()->altitude, skelder::units::Distance::Feet(0));
  loaded.altitude = skelder::units::Distance::Feet(100);
  metric = SimulationForm::from_section(loaded, config::UnitSystem::Metric);
  EXPECT_EQ(metric.altitude_unit, "feet");
  metric.altitude = "6000";
  metric.altitude_unit = "meters";
  EXPECT_FALSE(metric.to_section());
  EXPECT_EQ(metric.to_section_or_loaded(), loaded);
  // The altitude is valid again, so the refusal below comes from 60, now read as Celsius.
  metric.altitude = "100";
  metric.altitude_unit = "feet";
  metric.temperature = "60";
  EXPECT_FALSE(metric.to_section());
}

TEST(SettingsGeneral, BodyTrackingFieldsAreCheckedOnTheirOwn) {
  auto form = BodyTrackingForm::from_section(config::BodyTrackingSection{});
  EXPECT_TRUE(form.to_section());
  form.min_score = "1.5";
  EXPECT_FALSE(form.min_score_value());
  EXPECT_TRUE(form.smoothing_value());
  form.min_score = "0.3";
  for (const auto& [text, ok] : {std::pair("0", true), {"0.05", false}, {"10", true}}) {
    form.smoothing = text;
    EXPECT_EQ(form.smoothing_value(), ok) << text;
  }
  form.detect_every = "0";
  EXPECT_FALSE(form.detect_every_value());
  // 60 is accepted and 61 is not.
  form.detect_every = "61";
  EXPECT_FALSE(form.to_section());
  form.detect_every = "60";
  EXPECT_EQ(form.detect_every_value(), 60u);
  EXPECT_EQ(form.to_section()->detect_every, 60u);
}

}  // namespace
}  // namespace brivane::ui::testing
