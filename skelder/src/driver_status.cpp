/*
 * Holds the device status, the rules for updating it, and the host flags. Events sends
 * StatusChange values and DeviceStatus::apply() folds them in: blockers are replaced whole,
 * telemetry rows are merged by name, a flag is added or removed, and the battery is set or
 * cleared.
 */
#include "skelder/driver/status.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace skelder::driver::events {

std::string_view to_text(Level level) {
  switch (level) {
    case Level::Trace:
      return "trace";
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    // Warn shares the final return, so a value outside the enum also reads as warn.
    case Level::Warn:
      break;
  }
  return "warn";
}

std::optional<Level> level_from_text(std::string_view text) {
  // Compares with to_text(), so the two stay inverse; the match is exact and case-sensitive.
  for (Level l : {Level::Trace, Level::Debug, Level::Info, Level::Warn}) {
    if (to_text(l) == text) {
      return l;
    }
  }
  return std::nullopt;
}

Level HostFlags::min_level() const {
  const std::uint8_t raw = min_level_.load(std::memory_order_relaxed);
  // A stored byte above Warn is read as Warn. This needs Warn to remain the highest enumerator.
  return static_cast<Level>(std::min(raw, static_cast<std::uint8_t>(Level::Warn)));
}

std::string HostFlags::debug_string() const {
  std::string out = "HostFlags { wants_raw: ";
  out += wants_raw() ? "true" : "false";
  out += ", shots_allowed: ";
  out += shots_allowed() ? "true" : "false";
  out += ", min_level: ";
  out += to_text(min_level());
  out += " }";
  return out;
}

DeviceStatus DeviceStatus::not_armed() {
  DeviceStatus s;
  s.blockers.emplace_back(kNotArmed);
  return s;
}

DeviceStatus DeviceStatus::with_telemetry(std::string_view name, std::string_view value) && {
  telemetry.insert_or_assign(std::string(name), std::string(value));
  return std::move(*this);
}

DeviceStatus DeviceStatus::with_telemetry(std::string_view name, std::string_view value) const& {
  return DeviceStatus(*this).with_telemetry(name, value);
}

// Telemetry and the other flags survive the session; the battery level and its flag do not, and
// the blockers shrink to kNotArmed.
DeviceStatus DeviceStatus::off_session() const {
  DeviceStatus s;
  s.blockers.emplace_back(kNotArmed);
  s.telemetry = telemetry;
  s.flags = flags;
  s.flags.erase(std::string(kBatteryFlag));
  return s;
}

void DeviceStatus::apply(StatusChange change) {
  std::visit(
      [this](auto&& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, StatusChange::Blockers>) {
          blockers = std::move(c.blockers);
        } else if constexpr (std::is_same_v<C, StatusChange::Battery>) {
          // Clamped here as well, since a change need not come from Events::battery().
          battery = c.percent ? std::optional<std::uint8_t>(std::min(*c.percent, kMaxBatteryPct))
                              : std::nullopt;
        } else if constexpr (std::is_same_v<C, StatusChange::Telemetry>) {
          for (auto& [name, value] : c.rows) {
            // Keys of a map are const, so name is copied while value can be moved.
            telemetry.insert_or_assign(name, std::move(value));
          }
        } else {
          if (c.on) {
            flags.insert(std::move(c.name));
          } else {
            flags.erase(c.name);
          }
        }
      },
      std::move(change.change));
}

}  // namespace skelder::driver::events
