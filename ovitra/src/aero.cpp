/*
 * Gives a tour ball's drag and lift from its velocity relative to the wind, gravity left out, and
 * decays its spin exponentially.
 */
#include "ovitra/aero.hpp"

#include <cmath>

#include "flight_kernel.hpp"

namespace ovitra {
Vec3 Tour::acceleration(const BallState& state, double height) const {
  const Vec3 air = state.vel - wind_at(wind, state.pos, height);
  return detail::tour_acceleration(air_density, detail::HeldSpin::of(state.spin), air);
}

Vec3 Tour::spin_after(const BallState& state, double t) const {
  return state.spin * std::exp(-tour::kSpinDecayRate * t);
}

}  // namespace ovitra
