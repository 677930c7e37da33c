// Prints the flight model's figures for a few fixed shots, one JSON object a
// line, for the outside check (sim_flight_check.py) to compare against its
// own integration of the flight.

#include <cstdio>
#include <optional>
#include <string>

#include "brivane/app/sim/model.hpp"
#include "skelder/codec.hpp"
#include "skelder/textfmt.hpp"

namespace {

using brivane::config::SimulationSection;
using skelder::types::Launch;
using skelder::units::Distance;
using skelder::units::Velocity;

// The inputs are printed along with the results, so the reader needs no second copy of these
// shots.
struct Case {
  const char* name;
  Launch launch;
  SimulationSection section;
};

// Spin is given either as back and side parts or as a total with an optional axis; whatever is not
// given stays unset in the launch.
Launch launch(Velocity speed, double elevation, double azimuth, std::optional<int> back, std::optional<int> side,
              std::optional<int> total = std::nullopt, std::optional<double> axis = std::nullopt) {
  Launch l;
  l.launch_speed = speed;
  l.launch_elevation = elevation;
  l.launch_azimuth = azimuth;
  l.backspin_rpm = back;
  l.sidespin_rpm = side;
  l.total_spin_rpm = total;
  l.spin_axis = axis;
  return l;
}

SimulationSection air(Distance altitude, double temperature_c) {
  SimulationSection s;
  s.altitude = altitude;
  s.temperature_c = temperature_c;
  return s;
}

// A missing value becomes the JSON word null, so the line still parses.
std::string number(const std::optional<double>& v) {
  return v ? skelder::textfmt::format_json_float(*v) : std::string("null");
}

}  // namespace

int main() {
  // The shots mix speed units, altitude units and both forms of spin, so the conversions are
  // exercised too: 5280 ft, for example, is printed as 1609.344 m.
  const Case cases[] = {
      {"drive", launch(Velocity::MilesPerHour(167), 10.9, 1.5, 2686, -350), air(Distance::Meters(0), 15)},
      {"seven iron at altitude", launch(Velocity::MetersPerSecond(53.6), 16.3, 0, std::nullopt, std::nullopt, 7097, 4),
       air(Distance::Feet(5280), 25)},
      {"wedge in the cold", launch(Velocity::KilometersPerHour(164), 24.2, -1, 9304, 600), air(Distance::Meters(0), -5)},
      {"chip", launch(Velocity::FeetPerSecond(58.7), 30, 0, std::nullopt, std::nullopt, 3000),
       air(Distance::Meters(200), 20)},
  };
  for (const auto& c : cases) {
    const auto shot = brivane::sim::model(c.section, c.launch, std::nullopt, std::nullopt, brivane::sim::model_name());
    std::string line = "{\"name\":\"";
    // The name goes in without escaping, so it must not contain quotes or backslashes.
    line += c.name;
    line += "\",\"launch\":";
    line += skelder::json::to_json(c.launch);
    line += ",\"altitude_m\":";
    line += skelder::textfmt::format_json_float(c.section.altitude.as_meters());
    line += ",\"temperature_c\":";
    line += skelder::textfmt::format_json_float(c.section.temperature_c);
    // When the model gives no shot, the three result keys are left out altogether. A null
    // therefore means that one value is missing from a shot that was modeled.
    if (shot) {
      const auto& d = shot->derived;
      line += ",\"carry\":";
      line += number(d.carry_distance ? std::optional(d.carry_distance->as_meters()) : std::nullopt);
      line += ",\"apex\":";
      line += number(d.max_height ? std::optional(d.max_height->as_meters()) : std::nullopt);
      line += ",\"flight_time\":";
      line += number(d.flight_time);
    }
    line += "}";
    std::puts(line.c_str());
  }
  // The exit status is 0 even if a shot could not be modeled; only the absent keys tell.
  return 0;
}
