#include "skelder/bus.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace skelder::bus {

namespace {

using message::SkpMessage;
using message::StateKey;
using message::StateKind;
using message::StateRemoval;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

constexpr std::array kStateKinds{StateKind::BusActor,      StateKind::GolferProfile, StateKind::GolferTurn,
                                 StateKind::PracticeBlock, StateKind::GameRound,     StateKind::GameScores,
                                 StateKind::GameBall};

// Whether more than `limit` has passed from `since` to `now`; an instant
// before `since` counts as no time at all.
bool older_than(Instant since, Instant now, Duration limit) {
  const auto a = since.time_since_epoch().count();
  const auto b = now.time_since_epoch().count();
  if (b <= a) return false;
  const auto elapsed = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  return elapsed > static_cast<std::uint64_t>(limit.count());
}

}  // namespace

std::optional<Duration> heartbeat_timeout(double heartbeat_s) {
  // 2^64 seconds and more do not fit a duration; NaN fails the first test.
  if (!(heartbeat_s >= 0.0) || !std::isfinite(heartbeat_s) || heartbeat_s >= 18446744073709551616.0) {
    return std::nullopt;
  }
  const double whole = std::floor(heartbeat_s);
  std::uint64_t secs = static_cast<std::uint64_t>(whole);
  // The fraction of a double is exact; scaling it in extended precision
  // keeps the rounding to the nearest nanosecond honest.
  const long double frac = static_cast<long double>(heartbeat_s - whole);
  auto nanos = static_cast<std::uint64_t>(std::round(frac * static_cast<long double>(kNanosPerSecond)));
  if (nanos >= kNanosPerSecond) {  // only below 2^53 s, where the carry cannot overflow
    secs += 1;
    nanos -= kNanosPerSecond;
  }
  if (secs == 0 && nanos == 0) return std::nullopt;

  std::uint64_t nanos3 = nanos * 3;
  const std::uint64_t carry = nanos3 / kNanosPerSecond;
  nanos3 %= kNanosPerSecond;
  std::uint64_t secs3 = 0;
  if (__builtin_mul_overflow(secs, std::uint64_t{3}, &secs3) || __builtin_add_overflow(secs3, carry, &secs3)) {
    return std::nullopt;
  }

  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max());
  if (secs3 > (kMax - nanos3) / kNanosPerSecond) return Duration::max();
  return Duration(static_cast<Duration::rep>(secs3 * kNanosPerSecond + nanos3));
}

bool BusState::apply(const SkpMessage& msg) { return apply_at(msg, std::chrono::steady_clock::now()); }

bool BusState::apply_at(const SkpMessage& msg, Instant now) {
  std::optional<StateKey> key = msg.state_key();
  if (!key) return false;

  if (const auto* actor = msg.body.get_if<kinds::BusActor>()) {
    actors_.insert_or_assign(msg.from, ActorEntry{now, heartbeat_timeout(actor->heartbeat)});
  }

  if (const auto* removal = msg.body.get_if<StateRemoval>()) {
    if (removal->kind == StateKind::BusActor) return forget_actor(msg.from);
    return states_.erase(*key) > 0;
  }

  const auto it = states_.find(*key);
  if (it != states_.end()) {
    // Defaulted equality throughout: a NaN field never compares equal, so
    // a message carrying one always counts as a change.
    if (it->second == msg) return false;
    it->second = msg;
    return true;
  }
  states_.emplace(std::move(*key), msg);
  return true;
}

std::vector<std::string> BusState::expire() { return expire_at(std::chrono::steady_clock::now()); }

std::vector<std::string> BusState::expire_at(Instant now) {
  std::vector<std::string> gone;
  for (const auto& [id, entry] : actors_) {
    if (entry.timeout && older_than(entry.heard, now, *entry.timeout)) gone.push_back(id);
  }
  for (const auto& id : gone) forget_actor(id);
  return gone;
}

bool BusState::forget_actor(std::string_view actor) {
  if (const auto it = actors_.find(actor); it != actors_.end()) actors_.erase(it);
  // States order by kind first, so each kind holds the actor's states in
  // one run starting at its key without an id.
  bool removed = false;
  StateKey probe{StateKind::BusActor, std::string(actor), std::nullopt};
  for (const StateKind kind : kStateKinds) {
    probe.kind = kind;
    auto it = states_.lower_bound(probe);
    while (it != states_.end() && it->first.kind == kind && it->first.actor == actor) {
      it = states_.erase(it);
      removed = true;
    }
  }
  return removed;
}

const SkpMessage* BusState::get(const StateKey& key) const {
  const auto it = states_.find(key);
  return it == states_.end() ? nullptr : &it->second;
}

const kinds::BusActor* BusState::actor(std::string_view actor) const {
  const SkpMessage* m = get(StateKey{StateKind::BusActor, std::string(actor), std::nullopt});
  return m ? m->body.get_if<kinds::BusActor>() : nullptr;
}

const BusState::ActorEntry* BusState::actor_entry(std::string_view actor) const {
  const auto it = actors_.find(actor);
  return it == actors_.end() ? nullptr : &it->second;
}

}  // namespace skelder::bus
