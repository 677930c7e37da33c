#pragma once
// Aerodynamic models of a golf ball: the interface the integrators use and
// `Tour`, the model of a tour ball.

#include <cmath>
#include <utility>

#include "ovitra/air.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

inline constexpr double kStandardGravity = 9.80665;  // m/s^2

// What the flight and ground integrators ask of a ball. Used by reference;
// the library never keeps a model beyond one call.
class AeroModel {
 public:
  virtual ~AeroModel() = default;
  // Drag plus lift in m/s^2 for the state at `height` above the ground;
  // gravity is not included.
  virtual Vec3 acceleration(const BallState& state, double height) const = 0;
  // The spin after `t` seconds of decay from the state's spin.
  virtual Vec3 spin_after(const BallState& state, double t) const = 0;
  virtual double radius_m() const = 0;
  // k in I = k m r^2.
  virtual double inertia_factor() const = 0;
  virtual double gravity() const { return kStandardGravity; }
};

// The tour ball's fixed constants and its coefficient curves.
namespace tour {
inline constexpr double kRadius = 0.021335;                  // m
inline constexpr double kMass = 0.04593;                     // kg
inline constexpr double kArea = 0.0014299971341046563;       // pi r^2, m^2
inline constexpr double kInertiaFactor = 0.4;
inline constexpr double kSpinDecayRate = 0.04;               // 1/s

// Above this spin parameter the lift curve's bump, 0.0185 u^4 exp(1 - u^4)
// with u^4 at least 50, is below half a unit in the last place of the main
// term, so adding it changes nothing; it is not evaluated there.
inline constexpr double kBumpEnd = 0.0718;

// S = |r |w| / V|.
inline double spin_parameter(double spin_rad_s, double air_speed) {
  return std::fabs(kRadius * spin_rad_s / air_speed);
}
// C_D: 0.1 at S = 0, rising toward 0.5056.
inline double drag_coefficient(double s) { return 0.1 + 1.69 * s / (1 + s / 0.24); }
// C_L: 0.359 (1 - exp(-S / 0.149)) and a small bump of height 0.0185
// centred on S = 0.027.
inline double lift_coefficient(double s) {
  const double main = 0.359 * (1 - std::exp(s * (-1 / 0.149)));
  if (!(s < kBumpEnd)) return main;
  const double u = s * (1 / 0.027);
  const double u4 = (u * u) * (u * u);
  return main + 0.0185 * u4 * std::exp(1 - u4);
}
// Aerodynamic force per unit coefficient divided by the ball's mass (m/s^2),
// multiplied in this order.
inline double dynamic_scale(double air_density, double air_speed) {
  return air_density * 0.5 * air_speed * air_speed * kArea / kMass;
}
}  // namespace tour

class Tour final : public AeroModel {
 public:
  Wind wind;
  double air_density = 1.225;  // kg/m^3

  Tour() = default;
  explicit Tour(double density) : air_density(density) {}
  Tour(Wind w, double density) : wind(std::move(w)), air_density(density) {}

  Vec3 acceleration(const BallState& state, double height) const override;
  Vec3 spin_after(const BallState& state, double t) const override;
  double radius_m() const override { return tour::kRadius; }
  double inertia_factor() const override { return tour::kInertiaFactor; }
};

}  // namespace ovitra
