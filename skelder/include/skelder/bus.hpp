#pragma once
// A passive mirror of a bus: fed every message seen on it, BusState keeps the
// latest message of each state (one per state key) and the actors that
// announced themselves, each with the silence after which it counts as gone.
//
// No lock and no thread: whoever shares one must serialise access. Every
// timed operation has an `_at` form that takes the current monotonic
// instant; the plain form reads the steady clock.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "skelder/driver/values.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace skelder::bus {

using driver::Instant;
using Duration = std::chrono::nanoseconds;

// The silence after which an actor that announces `heartbeat_s` counts as
// gone: three heartbeats, the heartbeat rounded to the nanosecond. None for
// a heartbeat that is negative, zero, not finite, or of 2^64 s or more, and
// when three heartbeats overflow 2^64 s. A timeout beyond the nanosecond
// range (about 292 years) is held as Duration::max(), which the monotonic
// clock never reaches, so such an actor never expires either.
std::optional<Duration> heartbeat_timeout(double heartbeat_s);

class BusState {
 public:
  // What the state knows of an actor that sent `bus.actor`.
  struct ActorEntry {
    Instant heard;                    // when its latest `bus.actor` was applied
    std::optional<Duration> timeout;  // none: it never expires
  };

  using States = std::map<message::StateKey, message::SkpMessage>;

  BusState() = default;

  // Applies one message (read, not kept); true when the stored states
  // changed. Every `bus.actor` refreshes its sender's last-heard instant,
  // also one that repeats the stored announcement.
  bool apply(const message::SkpMessage& msg);
  bool apply_at(const message::SkpMessage& msg, Instant now);

  // Forgets every actor silent for longer than its timeout (an actor heard
  // exactly one timeout ago stays) with all its states; their ids.
  std::vector<std::string> expire();
  std::vector<std::string> expire_at(Instant now);

  // Removes every state of the actor, of any kind, and its actor entry;
  // true when at least one state was removed.
  bool forget_actor(std::string_view actor);

  // The stored message under the key; null when there is none.
  const message::SkpMessage* get(const message::StateKey& key) const;
  // The actor's stored announcement; null when there is none.
  const kinds::BusActor* actor(std::string_view actor) const;
  // The actor's entry; null for an actor that sent no `bus.actor` or was
  // forgotten.
  const ActorEntry* actor_entry(std::string_view actor) const;

  // Every stored state, in state-key order.
  const States& states() const { return states_; }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  std::unordered_map<std::string, ActorEntry, TextHash, std::equal_to<>> actors_;
  States states_;
};

}  // namespace skelder::bus
