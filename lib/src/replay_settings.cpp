/*
 * Checks replay settings and supplies values that stay in range. error() reports the first setting
 * found out of range, while the held_ getters bring a bad value within the same limits instead of
 * failing. Neither changes the stored fields.
 */
#include <algorithm>
#include <cmath>
#include <string_view>

#include "brivane/config/replay.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::config {

namespace {

bool seconds_valid(double v, double max) { return std::isfinite(v) && v >= 0.0 && v <= max; }

std::optional<std::string> seconds_error(std::string_view key, double v, double max) {
  if (seconds_valid(v, max)) return std::nullopt;
  using skelder::textfmt::format_plain;
  return std::string(key) + " " + format_plain(v) + " is outside 0 to " + format_plain(max) + " s";
}

// Held to 0 to max; `otherwise` when not finite. Negative zero gives 0.
double held_seconds(double v, double max, double otherwise) {
  // This test has to come first: NaN fails the next comparison, and std::min would then hand it
  // back. With a max of 10, an input of 12 gives 10 and -3 gives 0.
  if (!std::isfinite(v)) return otherwise;
  if (v <= 0.0) return 0.0;
  return std::min(v, max);
}

}  // namespace

bool ReplaySection::is_default() const { return *this == ReplaySection{}; }

std::optional<std::string> ReplaySection::error() const {
  if (keep_shots < 1 || keep_shots > kKeepShotsMax) {
    return "keep_shots " + std::to_string(keep_shots) + " is outside 1 to " + std::to_string(kKeepShotsMax);
  }
  if (auto e = seconds_error("pre_roll_s", pre_roll_s, kRollMaxS)) return e;
  if (auto e = seconds_error("post_roll_s", post_roll_s, kRollMaxS)) return e;
  return seconds_error("start_before_impact_s", start_before_impact_s, kReplayStartMaxS);
}

// A stored 0 becomes 1, so at least one shot is kept.
std::uint32_t ReplaySection::held_keep_shots() const { return std::clamp<std::uint32_t>(keep_shots, 1, kKeepShotsMax); }

double ReplaySection::held_pre_roll_s() const { return held_seconds(pre_roll_s, kRollMaxS, 0.0); }

double ReplaySection::held_post_roll_s() const { return held_seconds(post_roll_s, kRollMaxS, 0.0); }

double ReplaySection::held_start_before_impact_s() const {
  // A non-finite start falls back to 2 seconds, whereas the two rolls fall back to 0.
  return held_seconds(start_before_impact_s, kReplayStartMaxS, 2.0);
}

}  // namespace brivane::config
