#pragma once
// Settings of the mock launch monitor.

#include <optional>
#include <string>

#include "skelder/config.hpp"

namespace skelder::mock {

struct MockConfig {
  double shot_interval_s = 30;    // ball ready to shot
  double arm_delay_s = 2;         // session start, or end of the post-shot wait, to armed
  double ball_ready_delay_s = 1;  // armed to ball ready
  double post_shot_delay_s = 1;   // shot to the next arming wait
  std::optional<std::string> serial;  // reported as "0001" when absent

  static MockConfig example();
  // Each delay must lie between 0 and 86400 seconds.
  std::expected<void, config::ConfigError> validate() const;
  bool operator==(const MockConfig&) const = default;
};

}  // namespace skelder::mock

template <>
struct skelder::json::RecordInfo<skelder::mock::MockConfig> {
  using T = skelder::mock::MockConfig;
  static constexpr std::string_view name = "MockConfig";
  static constexpr auto fields = field_list(
      field<Def, OmitIfDefaultOf<&T::shot_interval_s>>("shot_interval_s", &T::shot_interval_s),
      field<Def, OmitIfDefaultOf<&T::arm_delay_s>>("arm_delay_s", &T::arm_delay_s),
      field<Def, OmitIfDefaultOf<&T::ball_ready_delay_s>>("ball_ready_delay_s", &T::ball_ready_delay_s),
      field<Def, OmitIfDefaultOf<&T::post_shot_delay_s>>("post_shot_delay_s", &T::post_shot_delay_s),
      field<Opt, OmitNone>("serial", &T::serial)
  );
};
