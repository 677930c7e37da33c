/*
 * Builds what a driver shows of itself on the bus from its fixed description in DriverInfo plus
 * the identity and status a device reports. Reported identity wins over the description, while
 * reported telemetry and flags pass only if declared, with the battery flag as the exception.
 * has_role() feeds both the blocker filter in bus_actor() and the message rules in sends_kind().
 */
#include "skelder/driver/contract.hpp"

#include <algorithm>
#include <map>

namespace skelder::driver {
namespace {

constexpr std::string_view kLaunchMonitor = "launch_monitor";
constexpr std::string_view kGame = "game";

template <class E>
void append_hint(std::string& out, std::string_view name, const std::optional<E>& value) {
  out += name;
  out += ": ";
  if (value) {
    out += "Some(";
    out += types::to_text(*value);
    out += ')';
  } else {
    out += "None";
  }
}

}  // namespace

std::string TurnHints::debug_string() const {
  std::string out = "TurnHints { ";
  append_hint(out, "handedness", handedness);
  out += ", ";
  append_hint(out, "club", club);
  out += ", ";
  append_hint(out, "mode", mode);
  out += " }";
  return out;
}

bool DriverInfo::has_role(std::string_view role) const {
  return std::ranges::find(roles, role) != roles.end();
}

kinds::BusActor DriverInfo::bus_actor(std::string display_name, std::chrono::nanoseconds heartbeat,
                                      const std::optional<DeviceIdentity>& identity,
                                      const events::DeviceStatus& status) const {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(heartbeat);
  // Whole seconds and the nanosecond rest are converted separately: 2.5 s gives 2 + 500000000 /
  // 1e9.
  const double heartbeat_s =
      static_cast<double>(whole.count()) + static_cast<double>((heartbeat - whole).count()) / 1e9;
  kinds::BusActor actor = kinds::BusActor::make(std::move(display_name), heartbeat_s);
  for (const auto& role : roles) {
    actor = std::move(actor).with_role(role);
  }
  for (const auto& ns : namespaces) {
    actor = std::move(actor).with_namespace(ns);
  }

  kinds::DeviceInfo device;
  if (identity && identity->manufacturer) {
    device.manufacturer = identity->manufacturer;
  } else {
    device.manufacturer = manufacturer;
  }
  // Model and firmware have no fallback in the description, so they keep their defaults without an
  // identity.
  if (identity) {
    device.model = identity->model;
    device.firmware = identity->firmware;
  }
  device.source = source;
  if (status.battery) {
    device.battery_pct = std::min(*status.battery, events::kMaxBatteryPct);
  }
  actor = std::move(actor).with_device(std::move(device));

  // Without the launch monitor role kNotArmed is dropped, so a status that starts from
  // DeviceStatus::not_armed() does not show such a driver as blocked by it.
  const bool launch_monitor = has_role(kLaunchMonitor);
  for (const auto& blocker : status.blockers) {
    if (launch_monitor || blocker != events::kNotArmed) {
      actor.blockers.push_back(blocker);
    }
  }

  // Goes by the declared rows, not the reported ones: a missing report shows default_value and an
  // undeclared report is dropped. With no rows declared, actor.telemetry is not assigned.
  if (!telemetry.empty()) {
    std::map<std::string, std::string> rows;
    for (const auto& row : telemetry) {
      const auto reported = status.telemetry.find(row.name);
      rows.insert_or_assign(row.name, reported != status.telemetry.end() ? reported->second
                                                                         : row.default_value);
    }
    actor.telemetry = std::move(rows);
  }

  for (const auto& flag : status.flags) {  // ascending byte order
    const bool declared = std::ranges::any_of(
        telemetry, [&](const TelemetryRow& row) { return row.name == flag; });
    if (flag == events::kBatteryFlag || declared) {
      actor.flagged.push_back(flag);
    }
  }
  return actor;
}

bool DriverInfo::sends_kind(std::string_view kind) const {
  if (kind == "bus.alert" || kind == "bus.reply" || kind == "golfer.select") {
    return true;
  }
  // A driver with a namespace may send these even without the game role.
  if (kind.starts_with("game.") || kind == "golfer.profile") {
    return has_role(kGame) || !namespaces.empty();
  }
  if (kind.starts_with("shot.")) {
    return has_role(kLaunchMonitor);
  }
  return false;
}

std::string DriverInfo::actor_name(const std::optional<DeviceIdentity>& identity) const {
  if (!identity) {
    return name;
  }
  // Unlike DeviceIdentity::label(), this falls back on the description's manufacturer, so a device
  // that reports just its model can still show both parts.
  const std::optional<std::string>& maker =
      identity->manufacturer ? identity->manufacturer : manufacturer;
  if (maker && identity->model) {
    return *maker + ' ' + *identity->model;
  }
  if (maker) {
    return *maker;
  }
  if (identity->model) {
    return *identity->model;
  }
  return name;
}

}  // namespace skelder::driver
