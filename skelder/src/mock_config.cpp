/*
 * Builds a sample mock configuration and range-checks its four delay settings, reporting the first
 * bad one by field name.
 */
#include "skelder/mock_config.hpp"

namespace skelder::mock {

MockConfig MockConfig::example() {
  MockConfig c;
  c.serial = "";
  return c;
}

std::expected<void, config::ConfigError> MockConfig::validate() const {
  const std::pair<const char*, double> delays[] = {
      {"shot_interval_s", shot_interval_s},
      {"arm_delay_s", arm_delay_s},
      {"ball_ready_delay_s", ball_ready_delay_s},
      {"post_shot_delay_s", post_shot_delay_s},
  };
  // The table order decides which field is reported when several are out of range.
  for (const auto& [name, value] : delays) {
    // NaN fails both comparisons.
    if (!(value >= 0 && value <= 86400)) return std::unexpected(config::ConfigError::of_field(name, "must be 0 to 86400"));
  }
  return {};
}

}  // namespace skelder::mock
