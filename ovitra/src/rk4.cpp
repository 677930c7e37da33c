/*
 * Advances position and velocity by one step of dt, setting the spin on the model adapter before
 * integrating with it.
 */
#include "ovitra/rk4.hpp"

#include "flight_kernel.hpp"

namespace ovitra::rk4 {

PosVel step(const Vec3& pos, const Vec3& vel, double t, double dt, const Vec3& spin, const Vec3& gravity,
            const AeroModel& model) {
  detail::ModelFlight accel(model, gravity);
  accel.hold(spin);
  return detail::flight_step(pos, vel, t, dt, accel);
}

}  // namespace ovitra::rk4
