#pragma once
// The forms of the general cards: replay, simulation and body tracking. Each
// is filled from its section, keeps what it was filled from, and gives a
// section back: `to_section` fails on a text that does not read or a value
// out of range, `to_section_or_loaded` falls back to the loaded values.

#include <cstdint>
#include <optional>
#include <string>

#include "brivane/config/body_tracking.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/config/simulation.hpp"
#include "brivane/config/units.hpp"

namespace brivane::ui::settings {

struct ReplayForm {
  std::string keep_shots = "20";
  std::string pre_roll_s = "4";
  std::string post_roll_s = "1.5";
  std::string start_before_impact_s = "2";
  std::optional<std::string> clip_dir;
  bool shot_cards = true;
  double loaded_pre_roll_s = 4;
  double loaded_post_roll_s = 1.5;
  double loaded_start_before_impact_s = 2;
  std::uint32_t loaded_keep_shots = 20;
  bool loaded_shot_cards = true;

  static ReplayForm from_section(const config::ReplaySection& section);
  // The loaded value while the text shows it, else the text read.
  static std::optional<double> seconds(const std::string& text, double loaded);
  std::optional<config::ReplaySection> to_section() const;
  config::ReplaySection to_section_or_loaded() const;
  // The loaded replay start, held to 0 to 10 s; 2 when not finite.
  double start_before_impact_in_effect_s() const;

  bool operator==(const ReplayForm&) const = default;
};

struct SimulationForm {
  config::SimulationSection loaded_section;
  std::string altitude = "0";
  std::string altitude_unit = "feet";
  std::string temperature = "59";
  bool fahrenheit = true;
  bool auto_chip = false;
  config::SimMode mode = config::SimMode::On;
  config::SimSurface surface = config::SimSurface::Fairway;

  static SimulationForm from_section(const config::SimulationSection& section, config::UnitSystem units);
  std::optional<skelder::units::Distance> altitude_value() const;
  std::optional<double> temperature_c() const;
  // Shows the temperature in the other scale when the flag changes.
  void set_fahrenheit(bool on);
  std::optional<config::SimulationSection> to_section() const;
  config::SimulationSection to_section_or_loaded() const;

  bool operator==(const SimulationForm&) const = default;
};

struct BodyTrackingForm {
  config::BodyTrackingSection loaded_section;
  std::string min_score = "0.3";
  std::string smoothing = "1";
  std::string detect_every = "10";
  config::PoseModel model = config::PoseModel::RtmposeM;
  bool show_skeleton = true;
  config::BodyTrackingMode mode = config::BodyTrackingMode::Off;

  static BodyTrackingForm from_section(const config::BodyTrackingSection& section);
  static std::optional<double> decimal(const std::string& text, double loaded);
  bool min_score_value() const;
  bool smoothing_value() const;
  std::optional<std::uint32_t> detect_every_value() const;
  std::optional<config::BodyTrackingSection> to_section() const;
  config::BodyTrackingSection to_section_or_loaded() const;

  bool operator==(const BodyTrackingForm&) const = default;
};

}  // namespace brivane::ui::settings
