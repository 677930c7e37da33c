/*
 * Turns replay, simulation and body tracking sections into editable text and back. Each form's
 * from_section writes the numbers as text and keeps the values they came from; to_section reads
 * the text back, giving nothing when a field can't be read or the section's own check refuses the
 * result. Text that still matches what was loaded returns the loaded value itself, so display
 * rounding never reaches the stored number. When to_section gives nothing, to_section_or_loaded
 * falls back on the loaded numbers.
 */
#include "brivane/ui/settings/general.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/loose.hpp"
#include "brivane/ui/settings/entry.hpp"

namespace brivane::ui::settings {
namespace {

double round_tenth(double v) { return std::round(v * 10.0) / 10.0; }

// A section holding one field's value and the defaults for every other, so
// that one field can be checked on its own.
bool body_field_ok(void (*put)(config::BodyTrackingSection&, double), double v) {
  // The defaults have to pass error() themselves, or every value tried here would be refused.
  config::BodyTrackingSection s;
  put(s, v);
  return !s.error().has_value();
}

}  // namespace

// --- Replay --------------------------------------------------------------------

ReplayForm ReplayForm::from_section(const config::ReplaySection& s) {
  ReplayForm f;
  f.keep_shots = std::to_string(s.keep_shots);
  f.pre_roll_s = format_distance_value(s.pre_roll_s);
  f.post_roll_s = format_distance_value(s.post_roll_s);
  f.start_before_impact_s = format_distance_value(s.start_before_impact_s);
  f.clip_dir = s.clip_dir;
  f.shot_cards = s.shot_cards;
  f.loaded_pre_roll_s = s.pre_roll_s;
  f.loaded_post_roll_s = s.post_roll_s;
  f.loaded_start_before_impact_s = s.start_before_impact_s;
  f.loaded_keep_shots = s.keep_shots;
  f.loaded_shot_cards = s.shot_cards;
  return f;
}

std::optional<double> ReplayForm::seconds(const std::string& text, double loaded) {
  if (text == format_distance_value(loaded)) return loaded;
  return read_decimal(text);
}

std::optional<config::ReplaySection> ReplayForm::to_section() const {
  const auto keep = read_whole(keep_shots);
  const auto pre = seconds(pre_roll_s, loaded_pre_roll_s);
  const auto post = seconds(post_roll_s, loaded_post_roll_s);
  const auto start = seconds(start_before_impact_s, loaded_start_before_impact_s);
  if (!keep || !pre || !post || !start) return std::nullopt;
  config::ReplaySection s;
  s.keep_shots = *keep;
  s.pre_roll_s = *pre;
  s.post_roll_s = *post;
  s.start_before_impact_s = *start;
  s.clip_dir = clip_dir;
  s.shot_cards = shot_cards;
  if (s.error()) return std::nullopt;
  return s;
}

// One unreadable number also drops good edits to the other numbers and to shot_cards. clip_dir has
// no loaded copy, so the form's current text is used even then.
config::ReplaySection ReplayForm::to_section_or_loaded() const {
  if (auto s = to_section()) return *s;
  config::ReplaySection s;
  s.keep_shots = loaded_keep_shots;
  s.pre_roll_s = loaded_pre_roll_s;
  s.post_roll_s = loaded_post_roll_s;
  s.start_before_impact_s = loaded_start_before_impact_s;
  s.clip_dir = clip_dir;
  s.shot_cards = loaded_shot_cards;
  return s;
}

// Works from the loaded value, so typing in the field doesn't change it. NaN is caught first
// because clamp would hand it straight back; 12.5 becomes 10 and -1 becomes 0.
double ReplayForm::start_before_impact_in_effect_s() const {
  const double v = loaded_start_before_impact_s;
  if (!std::isfinite(v)) return 2.0;
  return std::clamp(v, 0.0, 10.0);
}

// --- Simulation ----------------------------------------------------------------

SimulationForm SimulationForm::from_section(const config::SimulationSection& s, config::UnitSystem units) {
  SimulationForm f;
  f.loaded_section = s;
  f.altitude = format_distance_value(s.altitude.value);
  f.altitude_unit = std::string(unit_name(s.altitude.unit));
  const bool metric = units == config::UnitSystem::Metric;
  // Zero is the same height whatever the unit, so only the label changes; any other altitude keeps
  // its own unit.
  if (metric && s.altitude.value == 0) f.altitude_unit = "meters";
  f.fahrenheit = !metric;
  f.temperature = format_distance_value(metric ? s.temperature_c : s.temperature_c * 9.0 / 5.0 + 32.0);
  f.auto_chip = s.auto_chip;
  f.mode = s.mode;
  f.surface = s.surface;
  return f;
}

std::optional<skelder::units::Distance> SimulationForm::altitude_value() const {
  const auto& loaded = loaded_section.altitude;
  if (altitude == format_distance_value(loaded.value) && altitude_unit == unit_name(loaded.unit)) return loaded;
  const auto v = read_decimal(altitude);
  if (!v) return std::nullopt;
  // Catches the zero that from_section relabelled as meters: the unit text no longer matches, yet
  // the loaded distance is returned with its unit, so a loaded 0 feet stays 0 feet.
  if (*v == 0 && loaded.as_meters() == 0) return loaded;
  return records::DistanceExt::from_value_and_unit(*v, altitude_unit);
}

// The formula for shown must stay the same as in from_section and set_fahrenheit, or untouched
// text would stop matching. Typed values are rounded to a tenth: 70 °F is 21.11 °C and gives 21.1.
std::optional<double> SimulationForm::temperature_c() const {
  const double c = loaded_section.temperature_c;
  const double shown = fahrenheit ? c * 9.0 / 5.0 + 32.0 : c;
  if (temperature == format_distance_value(shown)) return c;
  auto v = read_decimal(temperature);
  if (!v) return std::nullopt;
  double celsius = fahrenheit ? (*v - 32.0) * 5.0 / 9.0 : *v;
  return round_tenth(celsius);
}

// temperature_c reads the text by the current flag, so the text is converted before the flag
// flips. Unreadable text stays as typed and only the unit changes.
void SimulationForm::set_fahrenheit(bool on) {
  if (fahrenheit == on) return;
  if (const auto c = temperature_c()) temperature = format_distance_value(on ? *c * 9.0 / 5.0 + 32.0 : *c);
  fahrenheit = on;
}

std::optional<config::SimulationSection> SimulationForm::to_section() const {
  const auto alt = altitude_value();
  const auto temp = temperature_c();
  if (!alt || !temp) return std::nullopt;
  config::SimulationSection s;
  s.altitude = *alt;
  s.temperature_c = *temp;
  s.surface = surface;
  s.mode = mode;
  s.auto_chip = auto_chip;
  // The form has no field of its own for actor_id, so it is carried over; otherwise saving would
  // reset it to the default.
  s.actor_id = loaded_section.actor_id;
  if (s.environment_error()) return std::nullopt;
  return s;
}

config::SimulationSection SimulationForm::to_section_or_loaded() const {
  if (auto s = to_section()) return *s;
  return loaded_section;
}

// --- Body tracking -------------------------------------------------------------

BodyTrackingForm BodyTrackingForm::from_section(const config::BodyTrackingSection& s) {
  BodyTrackingForm f;
  f.loaded_section = s;
  f.min_score = format_distance_value(s.min_score);
  f.smoothing = format_distance_value(s.smoothing);
  f.detect_every = std::to_string(s.detect_every);
  f.model = s.model;
  f.show_skeleton = s.show_skeleton;
  f.mode = s.mode;
  return f;
}

std::optional<double> BodyTrackingForm::decimal(const std::string& text, double loaded) {
  return ReplayForm::seconds(text, loaded);
}

bool BodyTrackingForm::min_score_value() const {
  const auto v = decimal(min_score, loaded_section.min_score);
  return v && body_field_ok([](config::BodyTrackingSection& s, double x) { s.min_score = x; }, *v);
}

bool BodyTrackingForm::smoothing_value() const {
  const auto v = decimal(smoothing, loaded_section.smoothing);
  return v && body_field_ok([](config::BodyTrackingSection& s, double x) { s.smoothing = x; }, *v);
}

// A whole number prints without loss, so no comparison with the loaded value is needed.
std::optional<std::uint32_t> BodyTrackingForm::detect_every_value() const {
  const auto v = read_whole(detect_every);
  if (!v) return std::nullopt;
  config::BodyTrackingSection s;
  s.detect_every = *v;
  if (s.error()) return std::nullopt;
  return v;
}

std::optional<config::BodyTrackingSection> BodyTrackingForm::to_section() const {
  if (!min_score_value() || !smoothing_value()) return std::nullopt;
  const auto every = detect_every_value();
  if (!every) return std::nullopt;
  config::BodyTrackingSection s;
  s.min_score = *decimal(min_score, loaded_section.min_score);
  s.smoothing = *decimal(smoothing, loaded_section.smoothing);
  s.detect_every = *every;
  s.model = model;
  s.show_skeleton = show_skeleton;
  s.mode = mode;
  // The earlier checks tried each number against default neighbours; this one sees them together,
  // along with model and mode.
  if (s.error()) return std::nullopt;
  return s;
}

config::BodyTrackingSection BodyTrackingForm::to_section_or_loaded() const {
  if (auto s = to_section()) return *s;
  return loaded_section;
}

}  // namespace brivane::ui::settings
