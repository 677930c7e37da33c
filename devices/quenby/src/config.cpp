/*
 * Turns the user's Config into the Settings the driver runs on. resolve has no error result: a
 * value it cannot use is replaced or skipped and a warning is added to Settings, which the driver
 * logs at its next connect.
 */
#include "quenby/config.hpp"

#include <cctype>
#include <cmath>

#include "brivane/loose.hpp"
#include "skelder/textfmt.hpp"
#include "text.hpp"

namespace quenby::config {

namespace {

// What macOS reports in place of a hidden Bluetooth address.
constexpr std::string_view kHiddenAddress = "00:00:00:00:00:00";

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required, as toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Config Config::example() {
  Config c;
  c.address = "";
  return c;
}

void Config::serialize(skelder::json::Writer& w) const { skelder::json::Codec<Config>::write_members(w, *this); }

Settings resolve(const Config& config) {
  Settings s;

  if (config.address) {
    // Trimming comes first so that a padded placeholder is still recognised. An address of nothing
    // but white space leaves s.address unset without a warning.
    const std::string_view trimmed = brivane::records::trim_white(*config.address);
    if (text::equals_ascii_ci(trimmed, kHiddenAddress)) {
      s.warnings.push_back("ignoring configured address " + std::string(trimmed) +
                           ": it is the placeholder macOS reports for a hidden BLE address, not a device address; "
                           "auto-discovering instead");
    } else if (!trimmed.empty()) {
      s.address = std::string(trimmed);
    }
  }

  if (auto c = club::parse_club(config.club)) {
    s.club = *c;
  } else {
    // The warning takes its text from kDefaultClub while the club is set here, so the two must
    // change together.
    s.club = skelder::types::Club::Iron7;
    s.warnings.push_back("unknown club '" + config.club + "' in club, arming " + std::string(kDefaultClub));
  }

  // Starts from the defaults, so a club the map does not mention keeps its default distance.
  s.calibration = impact::ImpactCalibration::defaults();
  // The map is in ascending key order; a later key for the same club wins.
  for (const auto& [key, mm] : config.dot_bottom_to_face_center_mm) {
    const auto bus = club::parse_club(key);
    if (!bus) {
      s.warnings.push_back("unknown club '" + key + "' in dot_bottom_to_face_center_mm, ignoring");
      continue;
    }
    const club::Club omni = club::Club::from_bus(*bus);
    // Several bus clubs share one device code. A 2-iron is armed as the 3-iron, so accepting its
    // distance would overwrite the 3-iron's.
    if (!club::has_own_code(*bus)) {
      s.warnings.push_back("Square Golf has no code for '" + key + "'; it is armed as " + upper(omni.text()) +
                           ", whose calibration applies; ignoring its dot_bottom_to_face_center_mm");
      continue;
    }
    // Zero is valid. The comparison already rejects NaN and negatives, but infinity needs
    // isfinite.
    if (!(std::isfinite(mm) && mm >= 0)) {
      s.warnings.push_back("invalid dot_bottom_to_face_center_mm for '" + key + "': " +
                           skelder::textfmt::format_plain(mm) + ", ignoring");
      continue;
    }
    s.calibration.set_dot_bottom_to_face_center_mm(omni, mm);
  }

  s.advanced_spin = config.advanced_spin;
  s.discard_non_putting_zero_spin = config.discard_non_putting_zero_spin;
  return s;
}

}  // namespace quenby::config
