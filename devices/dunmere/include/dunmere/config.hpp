#pragma once
// Settings of the Garmin Approach R10 driver: the tee distance sent to the
// device and an aim offset applied to every shot. Both may be unset; the R10
// section of the hub's settings holds them beside its own keys.

#include <expected>
#include <optional>

#include "skelder/config.hpp"
#include "skelder/types.hpp"
#include "skelder/units.hpp"

namespace dunmere::config {

using skelder::config::ConfigError;
using skelder::units::Distance;

struct Config {
  // Device to tee; unset sends no tee distance.
  std::optional<Distance> range;
  // Degrees added to launch azimuth, club path and face angle; unset is 0.
  std::optional<double> aim_offset_deg;

  static Config example();

  // range first, then aim_offset_deg; only the first failure is reported.
  std::expected<void, ConfigError> validate() const;
  // Only a change of range (its unit included) needs a reconnect; the aim
  // offset is taken over live.
  bool restart_needed(const Config& next) const { return !(range == next.range); }

  // Writes the set keys into an open object.
  void serialize(skelder::json::Writer& w) const;

  bool operator==(const Config&) const = default;
};

}  // namespace dunmere::config

template <>
struct skelder::json::RecordInfo<dunmere::config::Config> {
  using T = dunmere::config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("range", &T::range),
      field<Opt, OmitNone>("aim_offset_deg", &T::aim_offset_deg)
  );
};
