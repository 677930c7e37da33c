/*
 * Checks a camera's latency, rotation and angles, and gives the values to use. For each quantity
 * one validity test decides both the error text and the value in effect, so a reported setting is
 * also one that is not applied. An absent latency or angle is valid and counts as 0.
 */
#include <cmath>

#include "brivane/config/camera.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config {

namespace {

constexpr double kLatencyMaxS = 10.0;
constexpr double kAngleMaxDeg = 30.0;

std::string number(double v) { return skelder::textfmt::format_plain(v); }

std::optional<std::string> angle_error(std::string_view card_key, std::string_view key, std::optional<double> angle) {
  if (camera_angle_valid(angle)) return std::nullopt;
  // The angle holds a value here, because an absent one passed the test above.
  return std::string(card_key) + ": " + std::string(key) + " " + number(*angle) + " is outside -30 to 30";
}

}  // namespace

std::string default_video_mode() { return "auto"; }

CameraSection camera_reading_default() {
  CameraSection s;
  // Keeps the other member defaults but leaves the name empty.
  s.name.clear();
  return s;
}

bool latency_valid(std::optional<double> latency_s) {
  if (!latency_s) return true;
  const double v = *latency_s;
  return std::isfinite(v) && v >= 0.0 && v <= kLatencyMaxS;
}

bool rotation_valid(std::uint16_t rotation_deg) {
  // Only these four values pass; 360 is not folded to 0 but rejected.
  return rotation_deg == 0 || rotation_deg == 90 || rotation_deg == 180 || rotation_deg == 270;
}

bool camera_angle_valid(std::optional<double> angle_deg) {
  if (!angle_deg) return true;
  return std::isfinite(*angle_deg) && std::fabs(*angle_deg) <= kAngleMaxDeg;
}

double latency_in_effect_s(std::optional<double> latency_s) {
  // A bad latency is dropped, not clamped: 12 s gives 0, not 10.
  return latency_s && latency_valid(latency_s) ? *latency_s : 0.0;
}

std::uint16_t rotation_in_effect_deg(std::uint16_t rotation_deg) {
  return rotation_valid(rotation_deg) ? rotation_deg : 0;
}

double camera_angle_in_effect_deg(std::optional<double> angle_deg) {
  // As with latency, -45 gives 0 and not -30.
  return angle_deg && camera_angle_valid(angle_deg) ? *angle_deg : 0.0;
}

std::optional<std::string> latency_error(std::string_view card_key, std::optional<double> latency_s) {
  if (latency_valid(latency_s)) return std::nullopt;
  return std::string(card_key) + ": latency_s " + number(*latency_s) + " is outside 0 to 10 s";
}

std::optional<std::string> rotation_error(std::string_view card_key, std::uint16_t rotation_deg) {
  if (rotation_valid(rotation_deg)) return std::nullopt;
  return std::string(card_key) + ": rotation_deg " + std::to_string(rotation_deg) + " is not 0, 90, 180 or 270";
}

std::optional<std::string> yaw_error(std::string_view card_key, std::optional<double> yaw_deg) {
  return angle_error(card_key, "yaw_deg", yaw_deg);
}

std::optional<std::string> pitch_error(std::string_view card_key, std::optional<double> pitch_deg) {
  return angle_error(card_key, "pitch_deg", pitch_deg);
}

std::optional<std::string> CameraSection::error(std::string_view card_key) const {
  // Stops at the first problem, so a second bad setting shows up only once the first is corrected.
  if (auto e = latency_error(card_key, latency_s)) return e;
  if (auto e = rotation_error(card_key, rotation_deg)) return e;
  if (auto e = yaw_error(card_key, yaw_deg)) return e;
  return pitch_error(card_key, pitch_deg);
}

}  // namespace brivane::config
