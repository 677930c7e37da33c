#pragma once
// Classical fourth-order Runge-Kutta steps: the flight step on position and
// velocity under a held spin, and the contact step on position, velocity and
// spin under a time-independent derivative.

#include "ovitra/aero.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

// Position, velocity and spin of a ball in contact with the ground (or their
// rates of change, for a derivative).
struct ContactState {
  Vec3 pos;
  Vec3 vel;
  Vec3 spin;
  constexpr bool operator==(const ContactState&) const = default;
};

namespace rk4 {

struct PosVel {
  Vec3 pos;
  Vec3 vel;
};

// One step of the flight: the derivative is (velocity, aerodynamic
// acceleration at the stage's height plus `gravity`), each stage with the
// stage's time, position and velocity and the held spin.
PosVel step(const Vec3& pos, const Vec3& vel, double t, double dt, const Vec3& spin, const Vec3& gravity,
            const AeroModel& model);

// One step on the nine contact numbers; `deriv` maps a state to its rates.
template <class Deriv>
ContactState step_state(const ContactState& s, double /*t*/, double dt, Deriv&& deriv) {
  const auto add = [](const ContactState& a, const ContactState& d, double h) {
    return ContactState{a.pos + d.pos * h, a.vel + d.vel * h, a.spin + d.spin * h};
  };
  const ContactState k1 = deriv(s);
  const ContactState k2 = deriv(add(s, k1, dt / 2));
  const ContactState k3 = deriv(add(s, k2, dt / 2));
  const ContactState k4 = deriv(add(s, k3, dt));
  const double w = dt / 6;
  return ContactState{
      s.pos + (k1.pos + k2.pos * 2 + k3.pos * 2 + k4.pos) * w,
      s.vel + (k1.vel + k2.vel * 2 + k3.vel * 2 + k4.vel) * w,
      s.spin + (k1.spin + k2.spin * 2 + k3.spin * 2 + k4.spin) * w,
  };
}

}  // namespace rk4
}  // namespace ovitra
