#pragma once
// The ground's material: friction, rolling resistance and bounce
// coefficients, green speed in stimpmeter feet, and the pitch-mark angle of
// an impact.

#include <optional>
#include <variant>

#include "ovitra/aero.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

struct GroundResult;  // ovitra/ground.hpp

inline constexpr double kStimpReleaseSpeed = 1.83;  // m/s
inline constexpr double kFootM = 0.3048;

// How the coefficient of restitution of an impact is found.
struct Restitution {
  struct Fixed {
    double coefficient;
    bool operator==(const Fixed&) const = default;
  };
  // Falls with the normal impact speed s: 0.000903 s^2 - 0.0375 s + 0.51 up
  // to 20 m/s, 0.12 above.
  struct SpeedDependent {
    bool operator==(const SpeedDependent&) const = default;
  };

  std::variant<Fixed, SpeedDependent> kind;

  static Restitution fixed(double e) { return {Fixed{e}}; }
  static Restitution speed_dependent() { return {SpeedDependent{}}; }
  // The coefficient for an impact at `normal_speed` (m/s, its magnitude).
  double at(double normal_speed) const;

  bool operator==(const Restitution&) const = default;
};

struct Surface {
  Restitution restitution;
  // When present (c), rolling resistance grows with speed v as exp(v / c).
  std::optional<double> roll_speed_scale;
  double friction = 0;             // sliding friction coefficient
  double rolling_resistance = 0;   // deceleration = coefficient x g at low speed
  double contact_angle_scale = 0;  // multiplier on the pitch-mark angle
  double pivot_arm = 0;            // m, lever of the torque against spin about the normal
  double impact_loss = 0;          // 0 to 1, extra loss weighted by the impact's steepness
  double plowing = 0;              // 1/s, deceleration per unit of speed on the ground

  static Surface fairway();
  static Surface green();
  static Surface firm_green();

  // The green speed: the stimpmeter roll distance in feet.
  double stimp_feet() const;
  // A copy whose rolling resistance gives `feet` on the stimpmeter; this
  // surface unchanged when the request is not positive and finite or cannot
  // be reached.
  Surface with_stimp(double feet) const;
  // The stimpmeter roll distance in metres with rolling resistance
  // coefficient `mu` and this surface's plowing.
  double stimp_distance_plowing(double mu) const;
  // The pitch-mark angle (rad) of an impact with tangential speed T and
  // normal speed N (m/s, N positive into the ground).
  double contact_angle(double tangential, double normal) const;

  // Follows a landed ball until it rests: the ground simulation with steps
  // of at most 1 ms, rest speed 0.01 m/s, slip tolerance 0.01 m/s, hops of at
  // least 5 mm, at most 200 impacts and 120 s. Defined with the ground model;
  // include ovitra/ground.hpp to call it.
  GroundResult settle(const BallState& landing, const AeroModel& model) const;

  bool operator==(const Surface&) const = default;
};

// The plane an impact or a contact step works against; the normal is
// normalised before use.
struct GroundPlane {
  Surface surface;
  Vec3 normal{0, 1, 0};
};

}  // namespace ovitra
