/*
 * Checks the altitude and then the temperature of the simulation, and gives the text of the first
 * problem found or nothing when both are in range.
 */
#include <cmath>

#include "brivane/config/simulation.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config {

std::optional<std::string> SimulationSection::environment_error() const {
  using skelder::textfmt::format_plain;
  const double metres = altitude.as_meters();
  // NaN compares false with both limits and would pass without the `isfinite` test; the limits
  // themselves are accepted.
  if (!std::isfinite(metres) || metres < 0.0 || metres > kAltitudeMaxM) {
    return "altitude " + altitude.to_string() + " is outside 0 to " + format_plain(kAltitudeMaxM) + " m";
  }
  if (!std::isfinite(temperature_c) || temperature_c < kTemperatureMinC || temperature_c > kTemperatureMaxC) {
    return "temperature " + format_plain(temperature_c) + " C is outside " + format_plain(kTemperatureMinC) + " to " +
           format_plain(kTemperatureMaxC) + " C";
  }
  return std::nullopt;
}

}  // namespace brivane::config
