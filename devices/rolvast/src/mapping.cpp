/*
 * Turns a measured swing into club motion at impact, and that into the ball's launch. power
 * reduces speed and cock to a factor, delivery scales it by the club's profile and derives face
 * and path from the swing angles, and launch_for sets the smash and calls launch::launch for the
 * ball's speed, spin and direction. Putts take a short route in both stages and skip the spin
 * model. Angles are kept in degrees and become radians only inside the trigonometry.
 */
#include "rolvast/mapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rolvast {

namespace {

// The rows must stay in the order of the Club enumeration, because ClubProfile::of uses the enum
// value as the index.
constexpr std::array<ClubProfile, 16> kProfiles{{
    {Club::Driver, 1.00, -0.9, 12.4, 0.85, 96},
    {Club::Wood3, 0.96, -2.3, 11.3, 0.85, 141},
    {Club::Wood5, 0.92, -2.5, 11.9, 0.85, 164},
    {Club::Hybrid3, 0.89, -2.4, 12.4, 0.85, 176},
    {Club::Iron3, 0.87, -2.5, 14.6, 0.75, 150},
    {Club::Iron4, 0.85, -2.9, 15.4, 0.75, 156},
    {Club::Iron5, 0.83, -3.4, 17.0, 0.75, 158},
    {Club::Iron6, 0.82, -3.7, 19.9, 0.75, 165},
    {Club::Iron7, 0.80, -3.9, 22.8, 0.75, 173},
    {Club::Iron8, 0.77, -4.2, 25.1, 0.75, 185},
    {Club::Iron9, 0.76, -4.3, 28.1, 0.75, 189},
    {Club::PitchingWedge, 0.73, -4.7, 33.2, 0.75, 181},
    {Club::GapWedge, 0.71, -4.8, 36.3, 0.75, 182},
    {Club::SandWedge, 0.70, -5.0, 39.7, 0.75, 181},
    {Club::LobWedge, 0.67, -5.0, 43.0, 0.75, 183},
    {Club::Putter, 0, 0, 3.0, 0, 0},
}};

// Lower bound for the divisor in power(), so a configured speed of zero does not divide by zero.
constexpr double kSmallestFullPower = 0x1p-52;
constexpr double kSmallestGamma = 0.01;
// The driver's own loft minus attack, 12.4 + 0.9, which leaves its smash uncorrected in
// launch_for.
constexpr double kDriverSpinLoft = 13.3;

// A putt leaves the face at 1.5 times the putter's speed, slightly up.
constexpr double kPuttSmash = 1.5;
constexpr double kPuttLaunch = 0.3;

double rad(double deg) { return deg * std::numbers::pi / 180.0; }
double deg(double rad) { return rad * 180.0 / std::numbers::pi; }

// Within +-limit (a limit that is never negative).
double within(double v, double limit) { return std::min(std::max(v, -limit), limit); }

// Clamped into [lo, hi]; not a number as `lo`.
double clamp_or_low(double v, double lo, double hi) { return v >= lo ? std::min(v, hi) : lo; }

}  // namespace

const ClubProfile& ClubProfile::of(Club club) {
  const auto i = static_cast<std::size_t>(club);
  // A value outside the table falls back to the 7 iron instead of reading past the end.
  return kProfiles[i < kProfiles.size() ? i : static_cast<std::size_t>(Club::Iron7)];
}

double Launch::total_spin_rpm() const { return std::hypot(back_spin, side_spin); }

// The tilt of the spin away from pure backspin: equal back and side spin give 45 degrees. No spin
// has no axis and reports 0.
double Launch::spin_axis_deg() const {
  if (total_spin_rpm() == 0) return 0;
  return deg(std::atan2(side_spin, back_spin));
}

namespace mapping {

// The result lies within 0 to 1. With speed at half of full, gamma 1, backswing weight 0.5 and
// cock 0.5, it is 0.5 * (0.5 + 0.25) = 0.375. A speed that is not a number counts as 0.
double power(const Measurement& swing, const config::Tuning& tuning) {
  const double full = std::max(tuning.full_power_speed, kSmallestFullPower);
  const double share = clamp_or_low(swing.speed_ips / full, 0, 1);
  const double shaped = std::pow(share, std::max(tuning.power_gamma, kSmallestGamma));
  const double b = clamp_or_low(tuning.backswing_power, 0, 1);
  const double c = clamp_or_low(swing.cock, 0, 1);
  return shaped * ((1 - b) + b * c);
}

Delivery delivery(const Measurement& swing, Club club, Hand hand, const config::Tuning& tuning) {
  const double m = tuning.mirror_for_left_hand && hand == Hand::Left ? -1.0 : 1.0;
  const double e = swing.fwd_angle_deg * m;
  const double p = power(swing, tuning);
  const ClubProfile& row = ClubProfile::of(club);
  Delivery d;
  d.attack = row.attack_deg;
  d.loft = row.loft_deg;
  if (club == Club::Putter) {
    d.club_speed = p * tuning.max_putt_speed;
    d.face = e * tuning.putt_angle_gain;
    // Equal face and path mean that a putt has no curve.
    d.path = d.face;
    return d;
  }
  d.club_speed = p * tuning.max_club_speed * row.speed;
  d.face = within(e * tuning.angle_gain, tuning.face_max);
  const double x = (swing.back_angle_deg * m - e) * tuning.curve_gain;
  const double s = tuning.curve_sense == config::CurveSense::Physical ? 1.0 : -1.0;
  // Reduces to -s * x, limited. With unit gains, physical sense, back angle 5 and forward angle 2,
  // face is 2 and x is 3, so this is -3 and the path becomes 5. A limit of 2 would pull the path
  // back to 4 and leave the face alone.
  const double face_to_path =
      within(d.face - (d.face + s * x), tuning.face_to_path_max);
  d.path = d.face - face_to_path;
  return d;
}

Launch launch_for(const Delivery& delivery, Club club, double nominal_smash, double smash_slope) {
  const ClubProfile& row = ClubProfile::of(club);
  if (club == Club::Putter) {
    Launch l;
    l.ball_speed = kPuttSmash * delivery.club_speed;
    l.vla = kPuttLaunch;
    l.hla = delivery.path;
    l.spin_loft = delivery.loft - delivery.attack;
    l.smash = kPuttSmash;
    return l;
  }
  // Smash falls as loft minus attack grows past the driver's. The 7 iron has 22.8 + 3.9 = 26.7,
  // which is 13.4 more, so a slope of 0.01 takes off 0.134.
  const double smash = nominal_smash - (row.loft_deg - row.attack_deg - kDriverSpinLoft) * smash_slope;
  return launch::launch(delivery, smash, row.spin, row.launch);
}

}  // namespace mapping

namespace launch {

Launch launch(const Delivery& d, double smash, double spin_per_mph, double launch_share) {
  const double ftp = rad(d.face - d.path);
  const double sl = rad(d.loft - d.attack);
  // The angle between face direction and club path in space, joining the sideways and vertical
  // differences. The clamp stops rounding from pushing the cosine past 1, where acos gives NaN.
  const double a = std::acos(std::clamp(std::cos(ftp) * std::cos(sl), -1.0, 1.0));
  Launch l;
  // With a square face, a equals the spin loft and the ratio is 1, leaving smash times club speed.
  // The guard avoids dividing by zero or a negative cosine at 90 degrees and beyond.
  l.ball_speed = std::cos(sl) > 0 ? smash * d.club_speed * std::cos(a) / std::cos(sl) : 0;
  const double axis = std::atan2(std::tan(ftp), std::tan(sl));
  const double total = spin_per_mph * d.club_speed * std::sin(a);
  l.back_spin = total * std::cos(axis);
  l.side_spin = total * std::sin(axis);
  // A weighted mean of loft and attack: for the driver row 12.4 * 0.85 - 0.9 * 0.15 = 10.405
  // degrees.
  l.vla = d.loft * launch_share + d.attack * (1 - launch_share);
  // The ball starts between path and face, nearer the face at small angles: at 13.3 degrees the
  // share is about 0.87.
  l.hla = d.path + deg(ftp) * (0.96 - 0.0071 * deg(a));
  l.spin_loft = deg(a);
  // The effective ratio after the oblique loss; a club at rest returns the given smash instead of
  // dividing by zero.
  l.smash = d.club_speed > 0 ? l.ball_speed / d.club_speed : smash;
  return l;
}

}  // namespace launch

}  // namespace rolvast
