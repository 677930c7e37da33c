/*
 * Turns a finished shot into the ball message and, where there is something to put in it, the club
 * message. Each value that is present is stored together with its bit in `fields`, so the receiver
 * can tell a measured 0 from a missing value. A shot without any usable ball value gives no
 * result, even if it has club data.
 */
#include "pureplay/connect/mapper.hpp"

#include <cmath>

namespace brivane::pureplay::connect::mapper {

namespace {

using codec::BallData;
using codec::ClubData;

// Sets the value and its bit when the number is there and finite.
void put_finite(std::uint16_t& fields, std::uint16_t bit, float& slot, std::optional<double> value) {
  // A missing, NaN or infinite value leaves both bit and slot untouched, so it goes out as missing
  // and not as a number.
  if (!value || !std::isfinite(*value)) return;
  fields |= bit;
  slot = static_cast<float>(*value);
}

// Sets the value and its bit when the spin is there.
void put_spin(std::uint16_t& fields, std::uint16_t bit, float& slot, std::optional<std::int32_t> value) {
  // A spin of 0 is a real value and sets its bit.
  if (!value) return;
  fields |= bit;
  slot = static_cast<float>(*value);
}

std::optional<double> mps(const std::optional<skelder::types::Velocity>& v) {
  if (!v) return std::nullopt;
  return v->as_mps();
}

std::optional<double> mm(const std::optional<skelder::types::Distance>& d) {
  if (!d) return std::nullopt;
  return d->as_millimeters();
}

}  // namespace

std::optional<MappedShot> map_shot(const shot::OutputShot& shot, std::uint32_t shot_id) {
  if (!shot.launch) return std::nullopt;
  const skelder::types::Launch& l = *shot.launch;

  BallData ball;
  ball.shot_id = shot_id;
  put_finite(ball.fields, BallData::kBallSpeed, ball.ball_speed, mps(l.launch_speed));
  put_finite(ball.fields, BallData::kLaunchAngle, ball.launch_angle, l.launch_elevation);
  put_finite(ball.fields, BallData::kLaunchDirection, ball.launch_direction, l.launch_azimuth);
  put_spin(ball.fields, BallData::kTotalSpin, ball.total_spin, l.total_spin_rpm);
  // A total alone is all back spin.
  const bool total_only = l.total_spin_rpm && !l.backspin_rpm && !l.sidespin_rpm && !l.spin_axis;
  // A total of 2800 with no other spin value gives total 2800 and back spin 2800, with side spin
  // and axis unset. Once any of the others is there, back spin is sent as measured or not at all.
  put_spin(ball.fields, BallData::kBackSpin, ball.back_spin, total_only ? l.total_spin_rpm : l.backspin_rpm);
  put_spin(ball.fields, BallData::kSideSpin, ball.side_spin, l.sidespin_rpm);
  put_finite(ball.fields, BallData::kSpinAxis, ball.spin_axis, l.spin_axis);
  // Without a single ball value there is no shot to report, so the club data is not looked at.
  if (ball.fields == 0) return std::nullopt;

  MappedShot out{ball, std::nullopt};

  // Club values and face impact share one message, so an impact alone is enough to send it.
  ClubData club;
  club.shot_id = shot_id;
  if (shot.club) {
    const skelder::types::ClubData& c = *shot.club;
    put_finite(club.fields, ClubData::kClubSpeed, club.club_speed, mps(c.club_speed));
    put_finite(club.fields, ClubData::kSmashFactor, club.smash_factor, c.smash_factor);
    put_finite(club.fields, ClubData::kDynamicLoft, club.dynamic_loft, c.dynamic_loft);
    put_finite(club.fields, ClubData::kFaceAngle, club.face_angle, c.face_angle);
    put_finite(club.fields, ClubData::kClubPath, club.club_path, c.path);
    put_finite(club.fields, ClubData::kAttackAngle, club.attack_angle, c.attack_angle);
  }
  if (shot.impact) {
    put_finite(club.fields, ClubData::kImpactLateral, club.impact_lateral, mm(shot.impact->lateral));
    put_finite(club.fields, ClubData::kImpactVertical, club.impact_vertical, mm(shot.impact->vertical));
  }
  if (club.fields != 0) out.club = club;
  return out;
}

}  // namespace brivane::pureplay::connect::mapper
