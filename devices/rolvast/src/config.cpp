/*
 * Validates the detector and tuning settings, decides which changes need a restart, and renders a
 * config as debug text. The checks yield the first bad setting as a dotted path with a message,
 * detector before tuning, and Config::validate converts that into a ConfigError. The debug text is
 * built by small overloads that nest one record inside another.
 */
#include "rolvast/config.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "brivane/loose.hpp"
#include "skelder/textfmt.hpp"

namespace rolvast::config {

namespace {

Check fail(std::string_view path, std::string message) {
  return std::unexpected(InvalidSetting{std::string(path), std::move(message)});
}

Check at_least_one(std::string_view path, std::int64_t value) {
  if (value >= 1) return {};
  return fail(path, "must be at least 1");
}

// The first failure of checks that run in the order given.
Check first_failure(std::initializer_list<Check> checks) {
  // The whole list has been evaluated by the time this runs, so the order decides only which
  // failure is reported, and no check may rely on an earlier one having passed. With a bad cpi and
  // a bad v_start, the caller hears about cpi alone.
  for (const auto& c : checks) {
    if (!c) return c;
  }
  return {};
}

}  // namespace

std::string_view debug_name(CurveSense sense) { return sense == CurveSense::Physical ? "Physical" : "Arcade"; }

// Refuses infinity as well as NaN. Zero fails here but passes non_negative, which is the whole
// difference between the two.
Check positive(std::string_view path, double value) {
  // NaN fails every comparison.
  if (std::isfinite(value) && value > 0) return {};
  return fail(path, "must be greater than 0");
}

Check non_negative(std::string_view path, double value) {
  if (std::isfinite(value) && value >= 0) return {};
  return fail(path, "must be 0 or more");
}

// Both ends are allowed. NaN fails the comparisons and infinities lie outside finite bounds, so no
// isfinite test is needed: for 1 to 180, the values 1 and 180 pass and 0.5 is refused.
Check between(std::string_view path, double value, double low, double high) {
  if (low <= value && value <= high) return {};
  return fail(path, "must be " + skelder::textfmt::format_plain(low) + " to " + skelder::textfmt::format_plain(high));
}

ConfigError to_config_error(const InvalidSetting& invalid) {
  return ConfigError::of_field(invalid.path, invalid.message);
}

Check DetectorConfig::validate() const {
  const Thresholds& t = thresholds;
  // Checks single values first, so the comparison of two thresholds below works on finite,
  // positive numbers. dwell_min_ms and idle_settle_ms are not in the list, so 0 is accepted for
  // them.
  if (auto c = first_failure({
          positive("cpi", cpi),
          at_least_one("report_limit", report_limit),
          at_least_one("thresholds.speed_window_ms", t.speed_window_ms),
          at_least_one("thresholds.gap_ms", t.gap_ms),
          positive("thresholds.v_start", t.v_start),
          positive("thresholds.v_stop", t.v_stop),
          positive("thresholds.v_min_swing", t.v_min_swing),
          non_negative("thresholds.back_min", t.back_min),
          positive("thresholds.full_cock", t.full_cock),
          positive("thresholds.fwd_min", t.fwd_min),
          positive("thresholds.back_max_s", t.back_max_s),
          positive("thresholds.coil_timeout_s", t.coil_timeout_s),
          at_least_one("thresholds.fwd_window_ms", t.fwd_window_ms),
          positive("thresholds.cooldown_max_s", t.cooldown_max_s),
          between("thresholds.pull_cone_deg", t.pull_cone_deg, 1, 180),
      });
      !c) {
    return c;
  }
  // Equal values are refused too: the stop speed has to lie strictly under the start speed, so 2
  // and 2 fail while 1.9 and 2 pass.
  if (!(t.v_stop < t.v_start)) {
    return fail("thresholds.v_stop",
                "must be below thresholds.v_start (" + skelder::textfmt::format_plain(t.v_start) + ")");
  }
  return {};
}

// Speeds and the gamma must be above zero, whereas gains and face limits may be 0. backswing_power
// is a share from 0 to 1.
Check Tuning::validate() const {
  return first_failure({
      positive("tuning.full_power_speed", full_power_speed),
      positive("tuning.max_club_speed", max_club_speed),
      positive("tuning.max_putt_speed", max_putt_speed),
      non_negative("tuning.angle_gain", angle_gain),
      non_negative("tuning.putt_angle_gain", putt_angle_gain),
      non_negative("tuning.curve_gain", curve_gain),
      between("tuning.backswing_power", backswing_power, 0, 1),
      positive("tuning.power_gamma", power_gamma),
      non_negative("tuning.face_max", face_max),
      non_negative("tuning.face_to_path_max", face_to_path_max),
  });
}

// The device setting after trimming. An absent or blank setting gives nullopt, which callers take
// as a request for automatic choice.
std::optional<std::string> Config::device() const {
  if (!device_text) return std::nullopt;
  const std::string_view trimmed = brivane::records::trim_white(*device_text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Check Config::check() const {
  if (auto c = detector.validate(); !c) return c;
  return tuning.validate();
}

std::expected<void, ConfigError> Config::validate() const {
  if (auto c = check(); !c) return std::unexpected(to_config_error(c.error()));
  return {};
}

// True when a change touches something fixed while the input is open: the device, cpi,
// report_limit or grab. Club, hand, tuning and thresholds are left out because a running session
// picks them up in its next step. Devices are compared after trimming, so added spaces alone do
// not force a restart.
bool Config::restart_needed(const Config& next) const {
  // Comparing bit patterns makes a NaN cpi equal to itself, which == would not; on the other hand
  // 0.0 and -0.0 count as different.
  return device() != next.device() ||
         std::bit_cast<std::uint64_t>(detector.cpi) != std::bit_cast<std::uint64_t>(next.detector.cpi) ||
         detector.report_limit != next.detector.report_limit || detector.grab != next.detector.grab;
}

Config Config::example() {
  Config c;
  c.device_text = "";
  return c;
}

void Config::serialize(skelder::json::Writer& w) const { skelder::json::Codec<Config>::write_members(w, *this); }

namespace {

// name: value pairs of a debug form.
struct Fields {
  std::string text;
  // Puts the separator before a pair unless the text is still empty, and returns itself so calls
  // can be chained. Adding a = 1 and b = true and then calling record("T") gives "T { a: 1, b:
  // true }".
  Fields& add(std::string_view name, const std::string& value) {
    if (!text.empty()) text += ", ";
    text += std::string(name) + ": " + value;
    return *this;
  }
  Fields& add(std::string_view name, double value) { return add(name, skelder::textfmt::format_found_float(value)); }
  Fields& add(std::string_view name, std::uint32_t value) { return add(name, std::to_string(value)); }
  // The explicit std::string is needed: a bare literal converts to bool in preference to
  // std::string, so the call would pick this same overload again and recurse without end.
  Fields& add(std::string_view name, bool value) { return add(name, std::string(value ? "true" : "false")); }
  std::string record(std::string_view type) const { return std::string(type) + " { " + text + " }"; }
};

std::string debug_form(const Thresholds& t) {
  return Fields{}
      .add("speed_window_ms", t.speed_window_ms)
      .add("gap_ms", t.gap_ms)
      .add("v_start", t.v_start)
      .add("v_stop", t.v_stop)
      .add("v_min_swing", t.v_min_swing)
      .add("dwell_min_ms", t.dwell_min_ms)
      .add("back_min", t.back_min)
      .add("full_cock", t.full_cock)
      .add("fwd_min", t.fwd_min)
      .add("back_max_s", t.back_max_s)
      .add("coil_timeout_s", t.coil_timeout_s)
      .add("fwd_window_ms", t.fwd_window_ms)
      .add("idle_settle_ms", t.idle_settle_ms)
      .add("cooldown_max_s", t.cooldown_max_s)
      .add("pull_cone_deg", t.pull_cone_deg)
      .record("Thresholds");
}

std::string debug_form(const Tuning& t) {
  return Fields{}
      .add("full_power_speed", t.full_power_speed)
      .add("max_club_speed", t.max_club_speed)
      .add("max_putt_speed", t.max_putt_speed)
      .add("angle_gain", t.angle_gain)
      .add("putt_angle_gain", t.putt_angle_gain)
      .add("curve_gain", t.curve_gain)
      .add("curve_sense", std::string(debug_name(t.curve_sense)))
      .add("backswing_power", t.backswing_power)
      .add("power_gamma", t.power_gamma)
      .add("mirror_for_left_hand", t.mirror_for_left_hand)
      .add("face_max", t.face_max)
      .add("face_to_path_max", t.face_to_path_max)
      .record("Tuning");
}

// report_limit is passed as finished text, so none of the numeric overloads has to fit its type.
// The thresholds arrive as a complete record and appear nested.
std::string debug_form(const DetectorConfig& d) {
  return Fields{}
      .add("cpi", d.cpi)
      .add("report_limit", std::to_string(d.report_limit))
      .add("grab", d.grab)
      .add("thresholds", debug_form(d.thresholds))
      .record("DetectorConfig");
}

}  // namespace

// Prints the raw device text, not the trimmed device(), so a blank setting can be told from an
// absent one, which shows as None.
std::string Config::debug_string() const {
  return Fields{}
      .add("device", device_text ? "Some(" + skelder::textfmt::quoted(*device_text) + ")" : std::string("None"))
      .add("club", std::string(rolvast::debug_name(club)))
      .add("hand", std::string(rolvast::debug_name(hand)))
      .add("detector", debug_form(detector))
      .add("tuning", debug_form(tuning))
      .record("Config");
}

}  // namespace rolvast::config
