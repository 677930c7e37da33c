#pragma once
// Auto-chip: plays a chip for the golfer. For a wanted total distance it
// finds the ball speed at which a 45-degree chip in the simulation settings'
// air and on their surface comes to rest there, and puts the whole shot on
// the bus as the launch monitor "Auto-Chip" would: announcement, trigger,
// launch, the modeled path and flight, an empty raw-frame record and the end
// of the shot.
//
// `send` runs a few dozen full simulations; callers on a task runtime run it
// on a blocking worker.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/bus/queue.hpp"
#include "brivane/config/simulation.hpp"
#include "skelder/types.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::sim::autochip {

// The bus actor's name and the model name of its flights.
inline constexpr std::string_view kAutoChipName = "Auto-Chip";
inline constexpr std::string_view kAutoChipModel = "brivane Auto-chip";
// The card key, which is also the sender of the shot's local events.
inline constexpr std::string_view kAutoChipCard = "autochip";
// The fixed launch: 45 degrees up, straight, 300 rpm of backspin per mph.
inline constexpr double kChipElevation = 45;
inline constexpr double kBackspinPerMph = 300;
// The speeds searched, and how close the search gets.
inline constexpr double kSlowestMph = 0.1;
inline constexpr double kFastestMph = 60;
inline constexpr double kSpeedTolerance = 0.0001;
inline constexpr double kYardM = 0.9144;

struct SolveError {
  enum class Kind : std::uint8_t {
    NotPositive,  // the distance is 0
    Unreachable,  // no speed up to 60 mph reaches it
    Environment,  // the simulation settings' air is invalid
  };
  Kind kind = Kind::NotPositive;
  std::string environment;  // the environment's error text, with Environment

  // "distance must be positive", "no ball speed gives that distance",
  // "simulation environment invalid: " and the environment's text.
  std::string message() const;
  bool operator==(const SolveError&) const = default;
};

// The chip that was sent.
struct Chip {
  skelder::types::ShotKey key;
  skelder::types::Launch launch;
  bool operator==(const Chip&) const = default;
};

// 300 rpm per mph, rounded half away from zero and held within the 32-bit
// range; 0 for a speed that is not a number.
std::int32_t chip_backspin(double speed_mph);

// The chip's launch at the speed: mph, azimuth 0, elevation 45, the backspin
// above, no side spin; no total spin or axis.
skelder::types::Launch chip_launch(double speed_mph);

// Where a chip at the speed comes to rest, in metres from the launch, in the
// section's air and on its surface; none when the ball does not come to rest
// or the total is not finite.
std::optional<double> simulated_total_m(double speed_mph, const config::SimulationSection& section);

// The speed (mph) whose chip comes to rest at least `wanted_m` metres out:
// 0.1 when that already does, else a bisection between 0.1 and 60 down to
// 0.0001 mph. The environment is judged first, then the distance (not
// positive: NotPositive).
std::expected<double, SolveError> solve_speed(const config::SimulationSection& section, double wanted_m);

// Solves the chip for `yards` with a copy of the simulation settings and, once
// solved, numbers it from `counter`, logs it and puts its messages on `bus`.
// An error sends nothing.
std::expected<Chip, SolveError> send(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& bus,
                                     std::uint32_t yards, std::atomic<std::uint32_t>& counter);

}  // namespace brivane::sim::autochip
