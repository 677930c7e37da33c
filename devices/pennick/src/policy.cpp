/*
 * Holds the timing rules of the driver: when a mat search may go out, when silence or idleness has
 * lasted too long, and how long to wait before a retry. Callers pass in the current time, so the
 * rules read no clock. Memory can outlive a session, and its mutex guards the state that sessions
 * share.
 */
#include "pennick/driver/policy.hpp"

#include <algorithm>

namespace pennick::driver::policy {

std::optional<ResyncGate::Due> ResyncGate::due(Instant now) {
  if (!wants_search() || now - last < hold_time) return std::nullopt;
  last = now;
  pending = false;
  if (wanted == current) return Due{current, false};
  current = wanted;
  return Due{current, true};
}

std::optional<Duration> ResyncGate::hold(Instant now) const {
  if (!wants_search()) return std::nullopt;
  // With a hold_time of 10 s and the last search 4 s ago, 6 s are left.
  const Duration left = hold_time - (now - last);
  if (left <= Duration::zero()) return std::nullopt;
  return left;
}

std::optional<Duration> Unanswered::no_answer(Instant now) {
  if (!since) since = now;
  const Duration elapsed = now - *since;
  if (!fired && elapsed >= after) {
    fired = true;
    return elapsed;
  }
  return std::nullopt;
}

bool Idle::due(Instant now) {
  if (now - last < after) return false;
  last = now;
  return true;
}

// A session that took place grants three delays of at most 1 s. The floor is applied after that
// cap and wins: a backoff of 8 s is cut to 1 s, then raised to 5 s if slow is set and floor is 5
// s.
Duration Retry::delay(skelder::driver::util::Backoff& backoff, std::optional<Duration> session, bool slow_error,
                      Duration floor) {
  if (session) {
    fast = 3;
    slow = slow_error;
  } else if (slow_error) {
    slow = true;
  }
  Duration d = backoff.delay(session);
  if (fast > 0) {
    --fast;
    d = std::min<Duration>(d, 1s);
  }
  if (slow) d = std::max(d, floor);
  return d;
}

Watchdog::Check Watchdog::check(Instant now) {
  const Duration s = now - last;
  if (s >= limit()) return Check{Check::Kind::GiveUp, s};
  if (s < warn_after || warned) return Check{Check::Kind::Quiet, s};
  warned = true;
  return Check{Check::Kind::Warn, s};
}

std::optional<Duration> Watchdog::event(const event::Event& ev, Instant now) {
  if (ev.is<event::PuttResult>() || ev.is<event::Event::PuttReady>()) {
    index = 0;
  } else if (ev.is<event::Event::BallDetected>()) {
    index = 1;
  }
  const Duration gap = now - last;
  last = now;
  // Only a silence that check() has warned about is reported, and only once.
  if (!warned) return std::nullopt;
  warned = false;
  return gap;
}

std::shared_ptr<Memory> Memory::process() {
  static const std::shared_ptr<Memory> memory = std::make_shared<Memory>();
  return memory;
}

// Uses up the stored close time, so a second call finds none. With a grace of 5 s and a close 2 s
// ago it returns 3 s.
std::optional<Duration> Memory::take_grace(Instant now, Duration grace) {
  std::lock_guard lock(mutex_);
  state_.waited = false;
  const auto closed = state_.closed_at;
  state_.closed_at.reset();
  if (!closed) return std::nullopt;
  const Duration elapsed = now - *closed;
  if (elapsed >= grace) return std::nullopt;
  state_.waited = true;
  return grace - elapsed;
}

bool Memory::take_graced() {
  std::lock_guard lock(mutex_);
  return std::exchange(state_.waited, false);
}

void Memory::closed(Instant at) {
  std::lock_guard lock(mutex_);
  state_.closed_at = at;
}

void Memory::set_address(const skelder::net::SocketAddr& address) {
  std::lock_guard lock(mutex_);
  state_.address = address;
}

std::optional<skelder::net::SocketAddr> Memory::address() const {
  std::lock_guard lock(mutex_);
  return state_.address;
}

}  // namespace pennick::driver::policy
