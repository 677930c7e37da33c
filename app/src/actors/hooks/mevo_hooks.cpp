/*
 * Estimates backspin for a shot that has launch data but neither a flight nor a measured spin.
 * before_finished reads the factor from the section, launch_only_backspin decides whether an
 * estimate applies, and the number is then wrapped in a modeled flight under the same shot key. A
 * shot that fails one of the conditions adds nothing.
 */
#include "brivane/app/actors/hooks/mevo_hooks.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/config/devices.hpp"
#include "skelder/log.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/units.hpp"

namespace brivane::actors {

using skelder::message::SkpBody;
using skelder::units::Velocity;
using skelder::units::VelocityUnit;

namespace {

constexpr double kMpsPerMph = 0.44704;
constexpr double kMinElevation = 5.0;

double as_mph(const Velocity& speed) {
  switch (speed.unit) {
    case VelocityUnit::MilesPerHour:
      return speed.value;
    case VelocityUnit::MetersPerSecond:
      return speed.value / kMpsPerMph;
    case VelocityUnit::KilometersPerHour:
      // Goes through metres per second: 100 km/h is 27.78 m/s, about 62.1 mph.
      return speed.value / 3.6 / kMpsPerMph;
    case VelocityUnit::FeetPerSecond:
      return speed.value * 0.3048 / kMpsPerMph;
  }
  // Reached for a unit value outside the enum; the caller's isfinite check turns the NaN into no
  // estimate.
  return std::numeric_limits<double>::quiet_NaN();
}

// A missing spin and a reported 0 count alike, so a launch filled with zeros can still get an
// estimate.
bool no_spin(const std::optional<std::int32_t>& rpm) { return !rpm || *rpm == 0; }

}  // namespace

std::optional<std::int32_t> launch_only_backspin(const driver::ShotSoFar& shot, double factor) {
  if (shot.flight || !shot.launch) return std::nullopt;
  // Written as a negated comparison so that a NaN factor is refused along with zero and negatives.
  if (!(factor > 0)) return std::nullopt;
  if (shot.mode == skelder::types::Mode::Putting) return std::nullopt;
  const auto& launch = *shot.launch;
  if (!no_spin(launch.backspin_rpm) || !no_spin(launch.sidespin_rpm) || !no_spin(launch.total_spin_rpm)) {
    return std::nullopt;
  }
  if (!launch.launch_elevation || !(*launch.launch_elevation >= kMinElevation)) return std::nullopt;
  if (!launch.launch_speed) return std::nullopt;
  const double mph = as_mph(*launch.launch_speed);
  if (!std::isfinite(mph) || !(mph > 0)) return std::nullopt;
  const double rpm = std::round(factor * mph);
  // The bound must hold before the cast, since converting an out-of-range double to an integer is
  // undefined. A factor of 50 at 120 mph gives 6000.
  if (!(rpm <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return std::nullopt;
  return static_cast<std::int32_t>(rpm);
}

skelder::kinds::ShotFlight launch_only_flight(const skelder::types::ShotKey& key, std::int32_t backspin) {
  skelder::kinds::ShotFlight out;
  out.key = key;
  out.flight.basis = skelder::types::Basis::Modeled;
  out.flight.model = std::string(kLaunchOnlySpinModel);
  skelder::types::AssumedLaunch assumed;
  assumed.backspin_rpm = backspin;
  assumed.sidespin_rpm = 0;
  out.flight.assumed = assumed;
  return out;
}

std::vector<SkpBody> MevoHooks::before_finished(const driver::ShotSoFar& shot,
                                                driver::HookCtx<config::devices::MevoSection>& ctx) {
  const double factor = config::devices::MevoSection::launch_only_spin_rpm_per_mph(ctx.section);
  const auto backspin = launch_only_backspin(shot, factor);
  if (!backspin) return {};
  skelder::log::get(driver::kLogTarget)
      ->info("{}: shot #{}: launch only, estimated backspin {} rpm ({} rpm per mph)", ctx.bus.card(),
             shot.key.shot_number, *backspin, skelder::textfmt::format_plain(factor));
  std::vector<SkpBody> out;
  out.emplace_back(launch_only_flight(shot.key, *backspin));
  return out;
}

}  // namespace brivane::actors
