#pragma once
// Small services of the device cards: the text of one raw device frame for
// the audit log, the pairing of a device's wall-clock times with the local
// monotonic clock, and the lowest driver log level worth producing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "skelder/driver/status.hpp"
#include "skelder/types.hpp"

namespace brivane::actors::driver {

// The device actors' own log target; the runner's lines go here too.
inline constexpr std::string_view kLogTarget = "brivane::actors::driver";
// Raw device frames and the drivers' own wire traces.
inline constexpr std::string_view kAuditTarget = "audit";

using Instant = std::chrono::steady_clock::time_point;

// "<name> <dir> #<seq> <label> <payload>": the payload as text (invalid
// UTF-8 replaced) when `as_text` is set, else as lower-case hexadecimal; an
// absent label leaves the text between the two blanks empty.
std::string audit_line(std::string_view name, const skelder::types::RawFrame& frame, bool as_text);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Places a device's wall-clock time (UTC milliseconds since 1970) on the
// local monotonic clock. The clock pairs the two at its first use and pairs
// them again whenever the pairing has drifted by more than 20 ms.
class UtcClock {
 public:
  using MonoFn = std::function<Instant()>;
  using WallFn = std::function<std::optional<std::uint64_t>()>;

  // One monotonic instant and the wall-clock time read at the same moment.
  struct Anchor {
    Instant at;
    std::uint64_t utc_ms = 0;
  };

  // The steady clock and the system clock.
  UtcClock();
  // Other clock sources (tests); a null source stands for the real one.
  UtcClock(MonoFn mono, WallFn wall);

  // The local instant of a device time; the current instant when the wall
  // clock cannot be read. May move the anchor.
  Instant instant_of(std::uint64_t utc_ms);

  const std::optional<Anchor>& anchor() const { return anchor_; }

 private:
  MonoFn mono_;
  WallFn wall_;
  std::optional<Anchor> anchor_;
};

// The lowest level a driver should produce log events at, from the log
// filter now: trace when trace is on for "audit", else debug when debug is
// on for the device actors' target, else info.
skelder::driver::events::Level min_level();

}  // namespace brivane::actors::driver
