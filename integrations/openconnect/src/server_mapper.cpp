/*
 * Converts decoded Open Connect messages into the driver's launch, flight, club and face impact
 * types, and tests a shot's values against the shot limits. The functions share no state and work
 * from their arguments alone. The map functions do not test ranges themselves, so a caller asks
 * impossible_value first and maps the shot only when no fault comes back. The carry is tested
 * through map_flight, so the distance that is checked is built just like the one that is reported,
 * units included.
 */
#include "openconnect/server/mapper.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace brivane::openconnect::server::mapper {

using skelder::units::Distance;
using skelder::units::Velocity;

// Both range tests come before the cast, because casting a double outside the int32 range is
// undefined behaviour. Infinities end at the nearer limit and not a number gives 0. Halves go away
// from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t round_rpm(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

skelder::types::Launch map_launch(const api::BallData& ball) {
  skelder::types::Launch launch;
  launch.launch_speed = Velocity::MilesPerHour(ball.speed);
  launch.launch_azimuth = ball.hla;
  launch.launch_elevation = ball.vla;
  // Not a number counts as not zero for the components, as zero for the total.
  const bool components = ball.back_spin != 0.0 || ball.side_spin != 0.0;  // NaN != 0 is true
  const bool total_zero = std::isnan(ball.total_spin) || ball.total_spin == 0.0;
  // Components win whenever either one is given, even if a total came too. Total and axis are used
  // only when both components are exactly zero and the total is a nonzero number.
  if (components || total_zero) {
    launch.backspin_rpm = round_rpm(ball.back_spin);
    launch.sidespin_rpm = round_rpm(ball.side_spin);
    launch.complete_spin();
  } else {
    // The axis tilts the total from pure backspin towards sidespin: 3000 rpm at 30 degrees gives
    // 2598 back and 1500 side. At 0 degrees all of it is backspin.
    const double axis = ball.spin_axis * std::numbers::pi / 180.0;
    launch.backspin_rpm = round_rpm(ball.total_spin * std::cos(axis));
    launch.sidespin_rpm = round_rpm(ball.total_spin * std::sin(axis));
    launch.total_spin_rpm = round_rpm(ball.total_spin);
    launch.spin_axis = ball.spin_axis;
  }
  return launch;
}

namespace {

// Both spellings have six letters, so the length test rejects other texts before a copy is made.
// Case is folded for ASCII letters only, independent of the locale. Whatever is not matched here
// is read as yards by map_flight.
bool is_metres(const std::string& units) {
  if (units.size() != 6) return false;
  std::string lower = units;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "meters" || lower == "metres";
}

}  // namespace

std::optional<skelder::shot_limits::Fault> impossible_value(const api::GsProMessage& message) {
  namespace lim = skelder::shot_limits;
  const api::BallData& b = message.ball_data;
  const api::ClubData& c = message.club_data;
  const auto carry = [&]() -> std::optional<lim::Fault> {
    const auto flight = map_flight(message);
    auto fault = flight ? lim::first_fault(*flight) : std::nullopt;
    // The fault is renamed to the field as the message spells it, since its text goes back to the
    // peer.
    if (fault) fault->field = "BallData.CarryDistance";
    return fault;
  };
  const auto club = [&]() -> std::optional<lim::Fault> {
    // Club values count only when the message says it carries them, so leftovers in an unflagged
    // club block cannot get a shot refused.
    if (!message.shot_data_options.contains_club_data) return std::nullopt;
    return lim::first_of({
        lim::check("ClubData.Speed", c.speed, lim::kClubSpeedMph, "mph"),
        lim::check("ClubData.SpeedAtImpact", c.speed_at_impact, lim::kClubSpeedMph, "mph"),
        lim::check("ClubData.AngleOfAttack", c.angle_of_attack, lim::kClubAngleDeg, "deg"),
        lim::check("ClubData.FaceToTarget", c.face_to_target, lim::kClubAngleDeg, "deg"),
        lim::check("ClubData.Loft", c.loft, lim::kClubAngleDeg, "deg"),
        lim::check("ClubData.Path", c.path, lim::kClubAngleDeg, "deg"),
        lim::check("ClubData.HorizontalFaceImpact", c.horizontal_face_impact, lim::kFaceImpactMm, "mm"),
        lim::check("ClubData.VerticalFaceImpact", c.vertical_face_impact, lim::kFaceImpactMm, "mm"),
    });
  };
  return lim::first_of({
      lim::check("BallData.Speed", b.speed, lim::kBallSpeedMph, "mph"),
      lim::check("BallData.SpinAxis", b.spin_axis, lim::kSpinAxisDeg, "deg"),
      lim::check("BallData.TotalSpin", b.total_spin, lim::kTotalSpinRpm, "rpm"),
      lim::check("BallData.BackSpin", b.back_spin, lim::kSpinRpm, "rpm"),
      lim::check("BallData.SideSpin", b.side_spin, lim::kSpinRpm, "rpm"),
      lim::check("BallData.HLA", b.hla, lim::kHorizontalLaunchDeg, "deg"),
      lim::check("BallData.VLA", b.vla, lim::kVerticalLaunchDeg, "deg"),
      carry(),
      club(),
  });
}

std::optional<skelder::types::FlightResult> map_flight(const api::GsProMessage& message) {
  if (!message.ball_data.carry_distance) return std::nullopt;
  skelder::types::FlightResult flight;
  flight.basis = skelder::types::Basis::Modeled;
  const double carry = *message.ball_data.carry_distance;
  flight.carry_distance = is_metres(message.units) ? Distance::Meters(carry) : Distance::Yards(carry);
  return flight;
}

skelder::types::ClubData map_club(const api::ClubData& club) {
  skelder::types::ClubData out;
  out.club_speed = Velocity::MilesPerHour(club.speed);
  out.club_speed_post = Velocity::MilesPerHour(club.speed_at_impact);
  out.path = club.path;
  out.attack_angle = club.angle_of_attack;
  out.face_angle = club.face_to_target;
  out.dynamic_loft = club.loft;
  return out;
}

skelder::types::FaceImpact map_impact(const api::ClubData& club) {
  skelder::types::FaceImpact out;
  out.lateral = Distance::Millimeters(club.horizontal_face_impact);
  out.vertical = Distance::Millimeters(club.vertical_face_impact);
  return out;
}

}  // namespace brivane::openconnect::server::mapper
