#pragma once
// The ExPutt driver's timing decisions, each a small value with pure
// operations on the runner's monotonic instants: when a mat search may start
// (ResyncGate), when the device counts as unreachable (Unanswered), when to
// re-find the mat to keep the device awake (Idle), how long to wait before
// reconnecting (Retry), when silence ends a session (Watchdog), and what the
// process remembers between sessions (Memory).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "pennick/event.hpp"
#include "pennick/packet.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/driver/values.hpp"
#include "skelder/net.hpp"

namespace pennick::driver::policy {

using namespace std::chrono_literals;
using Duration = std::chrono::nanoseconds;
using packet::Hand;
using skelder::driver::Instant;

// At most one mat search per `hold_time`; a hand change and a request that
// fall in one hold give one search.
struct ResyncGate {
  // A search that may start now, and the hand it is for.
  struct Due {
    Hand hand = Hand::Right;
    bool new_hand = false;  // the hand changed with this search
    bool operator==(const Due&) const = default;
  };

  ResyncGate(Instant start, Hand hand) : last(start), current(hand), wanted(hand) {}

  Duration hold_time = 10s;
  Instant last;  // the last search's start
  Hand current;
  Hand wanted;
  bool pending = false;

  // A search is wanted: requested, or for another hand.
  bool wants_search() const { return pending || wanted != current; }
  std::optional<Due> due(Instant now);
  // How long a wanted search is still held back; none when none is wanted
  // or it may start.
  std::optional<Duration> hold(Instant now) const;
};

// Fires once when connect failures have gone on for `after`.
struct Unanswered {
  Duration after = 120s;
  std::optional<Instant> since;
  bool fired = false;

  // The time since the first failure when the limit has just been reached.
  std::optional<Duration> no_answer(Instant now);
  void reset() {
    since.reset();
    fired = false;
  }
};

// The keep-awake mat search after `after` without a search or a putt.
struct Idle {
  explicit Idle(Instant start) : last(start) {}
  Duration after = 300s;
  Instant last;

  bool due(Instant now);
  void reset(Instant now) { last = now; }
};

// The reconnect delay over the framework's back-off: three quick retries
// after a session ended, and a slow floor once a session ended in silence.
struct Retry {
  std::uint32_t fast = 0;
  bool slow = false;

  // `session`: the length of the session that just ended, none after a
  // failed connect; `slow_error`: this failure counts as slow.
  Duration delay(skelder::driver::util::Backoff& backoff, std::optional<Duration> session, bool slow_error,
                 Duration floor);
};

// Silence from a connected device: a warning after `warn_after`, the end at
// the limit in force (the longer one while a ball is on its way).
struct Watchdog {
  struct Check {
    enum class Kind : std::uint8_t { Quiet, Warn, GiveUp };
    Kind kind = Kind::Quiet;
    Duration silence{0};
    bool operator==(const Check&) const = default;
  };

  explicit Watchdog(Instant start) : last(start) {}

  Instant last;
  std::array<Duration, 2> limits{90s, 120s};
  Duration warn_after = 10s;
  std::size_t index = 0;
  bool warned = false;

  Duration limit() const { return limits[index]; }
  Check check(Instant now);
  // Notes an event; the silence it ended when a warning had gone out.
  std::optional<Duration> event(const event::Event& ev, Instant now);
};

// What the process remembers across sessions and card restarts: when the
// last session closed, whether the last connect waited for that, and the
// device's last address. Every operation holds the lock for itself only.
class Memory {
 public:
  // The one memory of the process.
  static std::shared_ptr<Memory> process();

  // The time still to wait after the last close, taking the close (and
  // noting whether there was a wait).
  std::optional<Duration> take_grace(Instant now, Duration grace);
  // Whether the last connect waited after a close; forgets it.
  bool take_graced();
  void closed(Instant at);
  void set_address(const skelder::net::SocketAddr& address);
  std::optional<skelder::net::SocketAddr> address() const;

 private:
  struct Remembered {
    std::optional<Instant> closed_at;
    bool waited = false;
    std::optional<skelder::net::SocketAddr> address;
  };
  mutable std::mutex mutex_;
  Remembered state_;
};

}  // namespace pennick::driver::policy
