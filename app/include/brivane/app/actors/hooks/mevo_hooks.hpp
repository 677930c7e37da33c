#pragma once
// The FlightScope radar card's hooks: a radar shot that comes with a launch
// but with neither spin nor flight gets one modeled flight that assumes a
// backspin proportional to the ball speed, so that the flight model and the
// simulator outputs see a spin for it.

#include <cstdint>
#include <optional>
#include <vector>

#include "brivane/app/actors/driver/hooks.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::config::devices {
struct MevoSection;
}

namespace brivane::actors {

// The model named by an estimated flight.
inline constexpr std::string_view kLaunchOnlySpinModel = "brivane launch-only spin";

// The backspin estimated for a shot at `factor` rpm per mph of ball speed;
// none unless the shot has a launch and no flight, the factor is above 0,
// the shot is not a putt, the launch reports no spin (each value absent or
// 0), an elevation of at least 5 degrees and a speed, and the estimate fits
// a 32-bit integer.
std::optional<std::int32_t> launch_only_backspin(const driver::ShotSoFar& shot, double factor);

// The modeled flight that carries an estimated backspin (side spin 0).
skelder::kinds::ShotFlight launch_only_flight(const skelder::types::ShotKey& key, std::int32_t backspin);

struct MevoHooks : driver::HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::none();

  // At most one shot.flight: the estimate for a launch-only shot, logged.
  std::vector<skelder::message::SkpBody> before_finished(const driver::ShotSoFar& shot,
                                                         driver::HookCtx<config::devices::MevoSection>& ctx);
};

}  // namespace brivane::actors
