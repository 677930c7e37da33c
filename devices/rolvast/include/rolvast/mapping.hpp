#pragma once
// Turns one measured swing into what a launch monitor would have reported: a
// club delivery and a ball launch, through a fixed profile per club and the
// user's tuning.
//
// Angles are degrees, positive to the right of the target line for face,
// path and horizontal launch; speeds are mph; spins are rpm.

#include "rolvast/club.hpp"
#include "rolvast/config.hpp"
#include "rolvast/segmenter.hpp"

namespace rolvast {

// The fixed launch profile of one trackball club.
struct ClubProfile {
  Club club = Club::Iron7;
  double speed = 0;       // share of the maximum club speed
  double attack_deg = 0;  // attack angle of every swing with the club
  double loft_deg = 0;    // dynamic loft of every swing with the club
  double launch = 0;      // share of the dynamic loft in the vertical launch
  double spin = 0;        // rpm of total spin per mph of club speed per unit sin(spin loft)

  static const ClubProfile& of(Club club);
  bool operator==(const ClubProfile&) const = default;
};

// The club delivery of one swing.
struct Delivery {
  double club_speed = 0;  // mph
  double path = 0;
  double face = 0;
  double attack = 0;
  double loft = 0;
  bool operator==(const Delivery&) const = default;
};

// The ball launch of one swing.
struct Launch {
  double ball_speed = 0;  // mph
  double vla = 0;         // vertical launch
  double hla = 0;         // horizontal launch
  double back_spin = 0;   // rpm
  double side_spin = 0;   // rpm
  double spin_loft = 0;
  double smash = 0;

  // The length of (back, side).
  double total_spin_rpm() const;
  // atan2(side, back) in degrees; 0 without spin.
  double spin_axis_deg() const;
  bool operator==(const Launch&) const = default;
};

namespace mapping {

// The smash of a club with the driver's 13.3 degrees of spin loft, and how
// much each further degree of the profile's spin loft takes off it.
inline constexpr double NOMINAL_SMASH = 1.49;
inline constexpr double SMASH_SLOPE = 0.0102;

// 0 to 1: the push speed as a share of full power, shaped by the power
// curve and, by `backswing_power`, the backswing's length.
double power(const Measurement& swing, const config::Tuning& tuning);

Delivery delivery(const Measurement& swing, Club club, Hand hand, const config::Tuning& tuning);

// The launch of a delivery with the club's profile; a putt rolls without spin.
Launch launch_for(const Delivery& delivery, Club club, double nominal_smash, double smash_slope);

}  // namespace mapping

namespace launch {

// The full-swing launch of a delivery with the given smash, spin per mph and
// share of the loft in the vertical launch.
Launch launch(const Delivery& delivery, double smash, double spin_per_mph, double launch_share);

}  // namespace launch

}  // namespace rolvast
