#pragma once
// The hub's flight model: one shot's launch turned into the flight, bounce
// and roll of a tour ball in the configured air and on the configured
// ground, fitted to what the device measured, with the values the device
// did not measure filled in. Pure computation on the caller's thread; the
// only shared state is the key of the last invalid-environment warning.

#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/sim/fit.hpp"
#include "brivane/app/sim/path.hpp"
#include "brivane/config/simulation.hpp"
#include "brivane/shot.hpp"
#include "skelder/types.hpp"

namespace brivane::sim {

struct ModeledShot {
  records::DerivedFlight derived;
  std::optional<skelder::types::FlightResult> flight;  // basis modeled; none when it holds no value
  std::optional<records::FlightPath> path;             // a copy of derived.path
  bool operator==(const ModeledShot&) const = default;
};

// "brivane 0.3.1 (ovitra 0.0.9)".
std::string model_name();

// The air density (kg/m^3) at `altitude_m` (below 0 counts as 0) and
// `temperature_c`.
double air_density(double altitude_m, double temperature_c);

// Whether the section's altitude or temperature is invalid. The first time a
// given invalid pair is seen it is logged at warn; a valid section forgets
// the pair, so that the next invalid one warns again.
bool warn_invalid_environment(const config::SimulationSection& section);

// The modeled flight of one shot, or none when it cannot be modeled (the
// reason logged at debug) or nothing is left to add.
std::optional<ModeledShot> model(const config::SimulationSection& section, const skelder::types::Launch& launch,
                                 const std::optional<skelder::types::FlightResult>& own,
                                 std::optional<skelder::types::Mode> shot_type, std::string_view model_name);

// The fitted path when it has one and every point is finite; else none, the
// reason logged at debug.
std::optional<FullPath> finite_path(std::expected<FullPath, std::string> fitted);

// "sim (estimated, beta): carry=... offline=... ..." in yards, feet, seconds
// and degrees.
std::string log_line(const ModeledShot& shot);

}  // namespace brivane::sim
