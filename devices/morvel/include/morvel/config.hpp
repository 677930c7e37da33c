#pragma once
// Settings of the FlightScope Mevo, Mevo+ and Xi driver.
//
// Every key but `spin_source` may be unset, which means that the driver's
// own value applies where the driver uses it (the `*_or_default` values and
// the device values below). The radar section of the hub's settings holds
// these keys beside its own ones, so `serialize` writes them as entries of
// an object that the caller has opened.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/config.hpp"
#include "skelder/net.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace morvel::config {

using skelder::config::ConfigError;
using skelder::types::Mode;
using skelder::units::Distance;

// The camera processing requested from a Mevo or Mevo+ when it connects.
enum class CameraMode : std::uint8_t { Standard, Fusion, RawFusion };
// How the device detects a full swing: nets and simulator screens, or full
// flight outdoors.
enum class FlightScopeEnvironment : std::uint8_t { LimitedFlight, Outdoor };
// Which spin value of an Xi is reported.
enum class SpinSource : std::uint8_t { D4, E8, Auto };

// Where the radar listens on its own WiFi network.
inline constexpr std::string_view kDefaultAddress = "192.168.2.1:5100";

struct Config {
  std::optional<std::string> address;            // kept exactly as written
  std::optional<std::uint8_t> ball_type;         // 0 standard ball, 1 RCT ball
  std::optional<Distance> tee_height;            // Mevo and Mevo+ only
  std::optional<Distance> range;                 // radar to ball
  std::optional<Distance> surface_height;        // hitting surface above the radar
  std::optional<double> track_pct;               // percent, Mevo and Mevo+ only
  std::optional<bool> use_estimated;             // send flights the device only estimated
  std::optional<CameraMode> camera_mode;
  std::optional<FlightScopeEnvironment> environment;
  SpinSource spin_source = SpinSource::D4;

  // The values a new radar card starts with.
  static Config example();

  // Checks address, ball_type, track_pct, tee_height, range and
  // surface_height in that order; the first failure names its key.
  std::expected<void, ConfigError> validate() const;
  // Any change but one of spin_source alone needs a reconnect; the driver
  // takes spin_source over live.
  bool restart_needed(const Config& next) const;
  // The address to connect to (the default when unset), trimmed; fails as
  // validate does for `address`.
  std::expected<skelder::net::SocketAddr, ConfigError> socket_addr() const;

  // Writes the set keys into an open object, in declared order.
  void serialize(skelder::json::Writer& w) const;

  // --- What the device is sent (for records that passed validate) --------
  std::uint8_t ball_type_or_default() const { return ball_type.value_or(1); }
  // track_pct as a fraction; 0.8 when unset.
  double track_fraction() const;
  // tee_height in metres; 1.5 in when unset.
  double tee_height_m() const;
  // range in millimetres, clamped to 0 to 65535, fraction dropped; 8 ft
  // when unset.
  std::uint16_t range_mm() const;
  // surface_height through inches to millimetres, rounded down, clamped to
  // 0 to 255; 0 when unset.
  std::uint8_t height_mm() const;
  // The detection mode byte for full swings: 8 outdoors, else 9.
  std::uint8_t full_mode_byte() const;
  // The detection mode byte of a Mevo or Mevo+: full as above, chipping 5,
  // putting 3.
  std::uint8_t mevo_mode_byte(Mode mode) const;
  // An Xi's detection mode byte and short-game switch: full as above and
  // off; chipping and putting 9 and on.
  std::uint8_t xi_mode_byte(Mode mode) const;
  static bool xi_short_game(Mode mode) { return mode != Mode::Full; }
  // Whether switching the play mode changes what the device must be sent.
  bool changes_wire(bool is_xi, Mode in_force, Mode next) const;

  bool operator==(const Config&) const = default;
};

}  // namespace morvel::config

namespace skelder::json {

template <>
struct EnumInfo<morvel::config::CameraMode> {
  static constexpr std::string_view name = "CameraMode";
  static constexpr std::array<std::string_view, 3> texts{"standard", "fusion", "raw_fusion"};
};
template <>
struct EnumInfo<morvel::config::FlightScopeEnvironment> {
  static constexpr std::string_view name = "FlightScopeEnvironment";
  static constexpr std::array<std::string_view, 2> texts{"limited_flight", "outdoor"};
};
template <>
struct EnumInfo<morvel::config::SpinSource> {
  static constexpr std::string_view name = "SpinSource";
  static constexpr std::array<std::string_view, 3> texts{"d4", "e8", "auto"};
};

template <>
struct RecordInfo<morvel::config::Config> {
  using T = morvel::config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address),
      field<Opt, OmitNone>("ball_type", &T::ball_type),
      field<Opt, OmitNone>("tee_height", &T::tee_height),
      field<Opt, OmitNone>("range", &T::range),
      field<Opt, OmitNone>("surface_height", &T::surface_height),
      field<Opt, OmitNone>("track_pct", &T::track_pct),
      field<Opt, OmitNone>("use_estimated", &T::use_estimated),
      field<Opt, OmitNone>("camera_mode", &T::camera_mode),
      field<Opt, OmitNone>("environment", &T::environment),
      field<Def, OmitIfDefaultOf<&T::spin_source>>("spin_source", &T::spin_source)
  );
};

}  // namespace skelder::json
