#pragma once
// The settings of one swing camera: a section of the settings document's
// `camera` map, keyed by its section id; its card key is "camera." and the id.
//
// The TOML table and the JSON object use the same keys and rules. Reading
// checks no range: a stored value outside its range is kept as read, is
// reported by `error` and reads as its value in effect (0) for every user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "brivane/config/camera_values.hpp"
#include "brivane/config/read_through.hpp"
#include "skelder/config.hpp"

namespace brivane::config {

// The reading default of `mode`: "auto".
std::string default_video_mode();

struct CameraSection {
  std::string name = "Camera";  // the card's display name
  bool enabled = true;          // false: the section is kept but no camera runs
  // Stable id of the camera to record from, as the camera list reports it
  // ("test-pattern" for the built-in test picture); empty: none picked.
  std::string camera;
  std::optional<std::string> camera_name;  // the camera's own name when it was picked
  CameraPosition position = CameraPosition::GolferFront;
  // "auto" or WIDTHxHEIGHT@FPS, kept as written; the capture's video-mode
  // request reader judges it.
  std::string mode = default_video_mode();
  std::optional<double> latency_s;  // frames are dated this much earlier; unset: 0
  std::uint16_t rotation_deg = 0;   // clockwise quarter turns before tracking and display
  std::optional<double> yaw_deg;    // positive: pointing right of the target line; unset: 0
  std::optional<double> pitch_deg;  // positive: tilted down; unset: 0

  // The message of the first bad value, tried in the order latency, rotation,
  // yaw, pitch, each beginning with the card key ("camera.0: ..."); none
  // when every value is valid.
  std::optional<std::string> error(std::string_view card_key) const;

  bool operator==(const CameraSection&) const = default;
};

// A section read from a table: every key is optional, a missing key takes
// the section's default except `name`, which is then empty.
CameraSection camera_reading_default();

// Unset, or from 0 to 10 s inclusive (negative zero counts as 0).
bool latency_valid(std::optional<double> latency_s);
// 0, 90, 180 or 270.
bool rotation_valid(std::uint16_t rotation_deg);
// Unset, or finite with a magnitude of at most 30 (yaw and pitch alike).
bool camera_angle_valid(std::optional<double> angle_deg);

// The values in effect: the stored value when it is set and valid, else 0;
// an invalid value is never clamped.
double latency_in_effect_s(std::optional<double> latency_s);
std::uint16_t rotation_in_effect_deg(std::uint16_t rotation_deg);
double camera_angle_in_effect_deg(std::optional<double> angle_deg);

// One field's message, or none when it is valid.
std::optional<std::string> latency_error(std::string_view card_key, std::optional<double> latency_s);
std::optional<std::string> rotation_error(std::string_view card_key, std::uint16_t rotation_deg);
std::optional<std::string> yaw_error(std::string_view card_key, std::optional<double> yaw_deg);
std::optional<std::string> pitch_error(std::string_view card_key, std::optional<double> pitch_deg);

namespace detail {
// The reading form of a camera section: the section's fields with their
// reading defaults.
struct CameraSectionReading : CameraSection {
  CameraSectionReading() : CameraSection(camera_reading_default()) {}
  CameraSection finish() && { return static_cast<CameraSection&&>(*this); }
};
}  // namespace detail

}  // namespace brivane::config

namespace skelder::json {

template <>
struct RecordInfo<brivane::config::CameraSection> {
  using T = brivane::config::CameraSection;
  static constexpr std::string_view name = "CameraSection";
  static constexpr auto fields = field_list(
      field<Def, Always>("name", &T::name),
      field<Def, OmitIfDefaultOf<&T::enabled>>("enabled", &T::enabled),
      field<Def, Always>("camera", &T::camera),
      field<Opt, OmitNone>("camera_name", &T::camera_name),
      field<Def, Always>("position", &T::position),
      field<Def, Always>("mode", &T::mode),
      field<Opt, OmitNone>("latency_s", &T::latency_s),
      field<Def, OmitDefault>("rotation_deg", &T::rotation_deg),
      field<Opt, OmitNone>("yaw_deg", &T::yaw_deg),
      field<Opt, OmitNone>("pitch_deg", &T::pitch_deg)
  );
};

template <>
struct RecordInfo<brivane::config::detail::CameraSectionReading> {
  static constexpr std::string_view name = "CameraSection";
  static constexpr auto fields = RecordInfo<brivane::config::CameraSection>::fields;
};

// Read through the reading form, written by the section's own fields.
template <>
struct Codec<brivane::config::CameraSection>
    : brivane::codecs::ReadThrough<brivane::config::CameraSection, brivane::config::detail::CameraSectionReading> {};

}  // namespace skelder::json
