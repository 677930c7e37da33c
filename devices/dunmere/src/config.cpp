/*
 * Checks the optional range and aim offset settings and hands the JSON writing of a Config to the
 * codec.
 */
#include "dunmere/config.hpp"

#include <cmath>

namespace dunmere::config {

Config Config::example() {
  Config c;
  c.range = Distance::Feet(7);
  c.aim_offset_deg = 0.0;
  return c;
}

std::expected<void, ConfigError> Config::validate() const {
  // NaN fails every comparison.
  if (range && !(std::isfinite(range->value) && range->value > 0)) {
    return std::unexpected(ConfigError::of_field("range", "must be a distance greater than 0"));
  }
  // The negated test also rejects NaN; exactly -10 and 10 pass, and an unset offset is not
  // checked.
  if (aim_offset_deg && !(std::fabs(*aim_offset_deg) <= 10)) {
    return std::unexpected(ConfigError::of_field("aim_offset_deg", "must be -10 to 10 degrees"));
  }
  return {};
}

void Config::serialize(skelder::json::Writer& w) const { skelder::json::Codec<Config>::write_members(w, *this); }

}  // namespace dunmere::config
