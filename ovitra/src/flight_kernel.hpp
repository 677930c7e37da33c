#pragma once
// The acceleration of a ball in flight as the integrators evaluate it, four
// times per step with the spin held: for a `Tour` the spin's length and axis
// are found once per step and the tour formulas are evaluated inline; any
// other model is asked through its interface. Both give the same numbers as
// `AeroModel::acceleration` plus gravity.

#include <cmath>

#include "ovitra/aero.hpp"
#include "ovitra/air.hpp"
#include "ovitra/rk4.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra::detail {

// The spin as the tour formulas use it.
struct HeldSpin {
  Vec3 spin;
  Vec3 axis;  // spin / |spin|, or zero when there is no lift
  double magnitude = 0;

  static HeldSpin of(const Vec3& w) {
    HeldSpin h{w, {}, length(w)};
    if (h.magnitude > 1e-10) h.axis = w / h.magnitude;
    return h;
  }
};

// Drag plus lift of a tour ball for an air-relative velocity.
inline Vec3 tour_acceleration(double air_density, const HeldSpin& spin, const Vec3& air) {
  const double v2 = dot(air, air);
  const double speed = std::sqrt(v2);
  if (speed < 1e-10) return {};
  const double inv_speed = 1 / speed;
  const double s = std::fabs(tour::kRadius * spin.magnitude * inv_speed);
  const double q = tour::dynamic_scale(air_density, speed);
  Vec3 a = air * (-tour::drag_coefficient(s) * q * inv_speed);
  if (spin.magnitude > 1e-10) {
    // axis x air is the unit cross product times the air speed.
    const Vec3 e = cross(spin.axis, air);
    const double e_len = length(e);
    if (e_len > 1e-10 * speed) a += e * (tour::lift_coefficient(s) * (q / e_len));
  }
  return a;
}

class TourFlight {
 public:
  TourFlight(const Tour& tour, const Vec3& gravity)
      : tour_(tour), gravity_(gravity), still_air_(std::holds_alternative<Wind::None>(tour.wind.kind)) {}

  void hold(const Vec3& spin) { spin_ = HeldSpin::of(spin); }

  Vec3 operator()(double /*t*/, const Vec3& pos, const Vec3& vel) const {
    const Vec3 air = still_air_ ? vel : vel - wind_at(tour_.wind, pos, pos.y);
    return tour_acceleration(tour_.air_density, spin_, air) + gravity_;
  }

  Vec3 spin_after(const BallState& s, double t) {
    if (t != decay_t_) {
      decay_t_ = t;
      decay_ = std::exp(-tour::kSpinDecayRate * t);
    }
    return s.spin * decay_;
  }

 private:
  const Tour& tour_;
  Vec3 gravity_;
  bool still_air_;
  HeldSpin spin_;
  double decay_t_ = std::nan("");
  double decay_ = 1;
};

class ModelFlight {
 public:
  ModelFlight(const AeroModel& model, const Vec3& gravity) : model_(model), gravity_(gravity) {}
  void hold(const Vec3& spin) { spin_ = spin; }
  Vec3 operator()(double t, const Vec3& pos, const Vec3& vel) const {
    return model_.acceleration(BallState{t, pos, vel, spin_}, pos.y) + gravity_;
  }
  Vec3 spin_after(const BallState& s, double t) { return model_.spin_after(s, t); }

 private:
  const AeroModel& model_;
  Vec3 gravity_;
  Vec3 spin_;
};

// Runs `f` with the acceleration for `model`.
template <class F>
decltype(auto) with_flight(const AeroModel& model, const Vec3& gravity, F&& f) {
  if (const auto* tour = dynamic_cast<const Tour*>(&model)) {
    TourFlight accel(*tour, gravity);
    return f(accel);
  }
  ModelFlight accel(model, gravity);
  return f(accel);
}

// One classical Runge-Kutta step of position and velocity; `accel` holds
// the step's spin.
template <class Accel>
rk4::PosVel flight_step(const Vec3& pos, const Vec3& vel, double t, double dt, const Accel& accel) {
  const double half = dt / 2;
  const Vec3 a1 = accel(t, pos, vel);
  const Vec3 p2 = pos + vel * half;
  const Vec3 v2 = vel + a1 * half;
  const Vec3 a2 = accel(t + half, p2, v2);
  const Vec3 p3 = pos + v2 * half;
  const Vec3 v3 = vel + a2 * half;
  const Vec3 a3 = accel(t + half, p3, v3);
  const Vec3 p4 = pos + v3 * dt;
  const Vec3 v4 = vel + a3 * dt;
  const Vec3 a4 = accel(t + dt, p4, v4);
  const double w = dt / 6;
  return rk4::PosVel{
      pos + (vel + v2 * 2 + v3 * 2 + v4) * w,
      vel + (a1 + a2 * 2 + a3 * 2 + a4) * w,
  };
}

}  // namespace ovitra::detail
