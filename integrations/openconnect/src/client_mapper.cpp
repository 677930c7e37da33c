#include "openconnect/client/mapper.hpp"

#include <cmath>

namespace brivane::openconnect::client::mapper {

namespace {

constexpr double kRadToDeg = 57.29577951308232;

// A simulator takes numbers only: a value that is absent, or that is no
// number (a peer's "nanmph" reads as NaN, which stands for no value), is
// written as 0.
double number_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

template <class T>
double value_or_zero(const std::optional<T>& v) {
  return v ? number_or_zero(static_cast<double>(*v)) : 0.0;
}

// Velocity::as_mph goes through metres per second with the factors
// 0.3048 (fps), 1/3.6 (kph) and 0.44704 (mph), and keeps mph as it is.
double mph(const std::optional<skelder::units::Velocity>& v) { return v ? number_or_zero(v->as_mph()) : 0.0; }

double millimetres(const std::optional<skelder::units::Distance>& d) {
  return d ? number_or_zero(d->as_millimeters()) : 0.0;
}

}  // namespace

api::GsProMessage map_shot(const shot::OutputShot& shot) {
  api::GsProMessage m;
  m.device_id = api::kDeviceId;
  m.units = api::kUnits;
  m.shot_number = shot.shot_number;
  // Moved in as a string of its own: g++ -O3 takes the in-place assignment
  // of this one character for an overlapping copy and warns.
  m.api_version = std::string(api::kApiVersion);

  if (shot.launch) {
    const auto& l = *shot.launch;
    const auto [back, side] = l.spin_components();
    const double b = value_or_zero(back);
    const double s = value_or_zero(side);
    m.ball_data.speed = mph(l.launch_speed);
    m.ball_data.back_spin = b;
    m.ball_data.side_spin = s;
    m.ball_data.total_spin = std::sqrt(b * b + s * s);
    m.ball_data.spin_axis = (b == 0.0 && s == 0.0) ? 0.0 : std::atan2(s, b) * kRadToDeg;
    m.ball_data.hla = value_or_zero(l.launch_azimuth);
    m.ball_data.vla = value_or_zero(l.launch_elevation);
  }
  // A carry that is no number is no carry.
  if (shot.flight && shot.flight->carry_distance) {
    if (const double yards = shot.flight->carry_distance->as_yards(); std::isfinite(yards)) {
      m.ball_data.carry_distance = yards;
    }
  }

  if (shot.club) {
    const auto& c = *shot.club;
    m.club_data.speed = mph(c.club_speed);
    m.club_data.angle_of_attack = value_or_zero(c.attack_angle);
    m.club_data.face_to_target = value_or_zero(c.face_angle);
    m.club_data.loft = value_or_zero(c.dynamic_loft);
    m.club_data.path = value_or_zero(c.path);
    m.club_data.speed_at_impact = mph(c.club_speed_post);
  }
  if (shot.impact) {
    m.club_data.vertical_face_impact = millimetres(shot.impact->vertical);
    m.club_data.horizontal_face_impact = millimetres(shot.impact->lateral);
  }

  m.shot_data_options.contains_ball_data = shot.launch.has_value();
  m.shot_data_options.contains_club_data = true;
  m.shot_data_options.launch_monitor_is_ready = true;
  m.shot_data_options.launch_monitor_ball_detected = true;
  m.shot_data_options.is_heart_beat = false;
  return m;
}

}  // namespace brivane::openconnect::client::mapper
