#pragma once
// What a driver reports about its device (blockers, telemetry rows, flags,
// battery) and what its host tells every driver (HostFlags): the status the
// host keeps per actor and builds the actor's announcement from.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace skelder::driver::events {

// The level of a driver's log line, least severe first. There is no error
// level: failures are errors of the operations or alerts on the bus.
enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3 };

// "trace", "debug", "info", "warn"; a value above Warn displays as "warn".
std::string_view to_text(Level level);
// The level of one of those texts (exactly as written).
std::optional<Level> level_from_text(std::string_view text);

// What the host wants from its driver, as three bytes that the host may
// change while the driver reads them. Each is read and written atomically,
// independently of the others.
class HostFlags {
 public:
  HostFlags() = default;
  HostFlags(const HostFlags&) = delete;
  HostFlags& operator=(const HostFlags&) = delete;

  // Raw device frames wanted as shot.raw bodies; false when made.
  bool wants_raw() const { return wants_raw_.load(std::memory_order_relaxed); }
  void set_wants_raw(bool on) { wants_raw_.store(on, std::memory_order_relaxed); }

  // Shots accepted now; false while the host holds shots back. True when made.
  bool shots_allowed() const { return shots_allowed_.load(std::memory_order_relaxed); }
  void set_shots_allowed(bool on) { shots_allowed_.store(on, std::memory_order_relaxed); }

  // The lowest log level wanted; Trace when made. A stored value above Warn
  // reads as Warn.
  Level min_level() const;
  void set_min_level(Level level) {
    min_level_.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
  }

  // "HostFlags { wants_raw: false, shots_allowed: true, min_level: trace }"
  std::string debug_string() const;

 private:
  std::atomic<bool> wants_raw_{false};
  std::atomic<bool> shots_allowed_{true};
  std::atomic<std::uint8_t> min_level_{static_cast<std::uint8_t>(Level::Trace)};
};

// The blocker that means "the device is not ready to measure a shot".
inline constexpr std::string_view kNotArmed = "not_armed";
// The flag name that marks the battery as needing attention.
inline constexpr std::string_view kBatteryFlag = "battery_pct";
// A battery's fullest reading; a higher one is taken as full.
inline constexpr std::uint8_t kMaxBatteryPct = 100;

// One change to a DeviceStatus.
struct StatusChange {
  // Replaces the blocker list.
  struct Blockers {
    std::vector<std::string> blockers;
    bool operator==(const Blockers&) const = default;
  };
  // Sets the battery (above 100 stored as 100), or clears it.
  struct Battery {
    std::optional<std::uint8_t> percent;
    bool operator==(const Battery&) const = default;
  };
  // Sets each given row, replacing a row of the same name; others stay.
  struct Telemetry {
    std::map<std::string, std::string> rows;
    bool operator==(const Telemetry&) const = default;
  };
  // On: adds the name to the flags; off: removes it.
  struct Flag {
    std::string name;
    bool on = false;
    bool operator==(const Flag&) const = default;
  };

  using Variant = std::variant<Blockers, Battery, Telemetry, Flag>;

  StatusChange(Blockers c) : change(std::move(c)) {}
  StatusChange(Battery c) : change(std::move(c)) {}
  StatusChange(Telemetry c) : change(std::move(c)) {}
  StatusChange(Flag c) : change(std::move(c)) {}

  bool operator==(const StatusChange&) const = default;

  Variant change;
};

// A driver's status as its host keeps it. New: all parts empty.
struct DeviceStatus {
  // What keeps the device from being ready, in the order reported; empty
  // means ready.
  std::vector<std::string> blockers;
  // Status rows by name, in ascending byte order of the names.
  std::map<std::string, std::string> telemetry;
  // Names of telemetry rows that need attention now; kBatteryFlag flags the
  // battery.
  std::set<std::string> flags;
  // Battery charge in percent, never above 100 once applied.
  std::optional<std::uint8_t> battery;

  // A status whose only content is the blocker kNotArmed.
  static DeviceStatus not_armed();

  // The status with the telemetry row set (replacing one of that name).
  [[nodiscard]] DeviceStatus with_telemetry(std::string_view name, std::string_view value) &&;
  [[nodiscard]] DeviceStatus with_telemetry(std::string_view name, std::string_view value) const&;

  // What to announce while the driver has no session: blocked by kNotArmed,
  // the same rows, the flags without kBatteryFlag, no battery.
  [[nodiscard]] DeviceStatus off_session() const;

  void apply(StatusChange change);

  bool operator==(const DeviceStatus&) const = default;
};

}  // namespace skelder::driver::events
