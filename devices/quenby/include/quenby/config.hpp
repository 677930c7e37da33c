#pragma once
// Settings of the Square Golf Omni driver, and the settings in effect that
// the driver resolves from them.
//
// The driver refuses nothing it can read: a value it cannot use is skipped
// (or replaced by its default) with a warning, which the next connect logs.
// The Omni section of the hub's settings holds these keys beside its own.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenby/alias_checked.hpp"
#include "quenby/club.hpp"
#include "quenby/impact.hpp"
#include "skelder/config.hpp"
#include "skelder/types.hpp"

namespace quenby::config {

using skelder::config::ConfigError;

// The club armed on connect while no turn hint names one.
inline constexpr std::string_view kDefaultClub = "7I";

struct Config {
  // The device's advertised name, Bluetooth address or peripheral id;
  // unset or blank takes the first Square Golf device found.
  std::optional<std::string> address;
  // Any loose club form (read with club::parse_club).
  std::string club = std::string(kDefaultClub);
  bool advanced_spin = true;
  // Drop a shot without any spin unless the putter is in play.
  bool discard_non_putting_zero_spin = true;
  // Per-club calibration overrides in millimetres, keyed by loose club text.
  // Also read as "dot_bottom_to_face_centre_mm".
  std::map<std::string, double> dot_bottom_to_face_center_mm;

  // club "7I", address present and empty, both switches on, no overrides.
  static Config example();

  // Writes the keys not at their defaults into an open object.
  void serialize(skelder::json::Writer& w) const;

  bool operator==(const Config&) const = default;
};

// The writers' tests for `club` and the two switches.
inline bool is_default_club(std::string_view club) { return club == kDefaultClub; }
inline bool is_default_true(bool value) { return value; }

// The settings in effect.
struct Settings {
  std::vector<std::string> warnings;  // in the order found
  std::optional<std::string> address;  // trimmed; none for auto-discovery
  impact::ImpactCalibration calibration;
  bool advanced_spin = true;
  bool discard_non_putting_zero_spin = true;
  skelder::types::Club club = skelder::types::Club::Iron7;

  bool operator==(const Settings&) const = default;
};

// Resolves the settings in effect; never fails.
Settings resolve(const Config& config);

}  // namespace quenby::config

template <>
struct skelder::json::RecordInfo<quenby::config::Config> {
  using T = quenby::config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("address", &T::address),
      field<Def, OmitIfDefaultOf<&T::club>>("club", &T::club),
      field<Def, OmitIfDefaultOf<&T::advanced_spin>>("advanced_spin", &T::advanced_spin),
      field<Def, OmitIfDefaultOf<&T::discard_non_putting_zero_spin>>("discard_non_putting_zero_spin",
                                                                     &T::discard_non_putting_zero_spin),
      brivane::codecs::aliased<Def, OmitEmpty>("dot_bottom_to_face_center_mm", "dot_bottom_to_face_centre_mm",
                                               &T::dot_bottom_to_face_center_mm)
  );
};

template <>
struct skelder::json::Codec<quenby::config::Config> : quenby::codecs::AliasCheckedRecord<quenby::config::Config> {};
