#include "brivane/app/state/sources.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brivane::state {

// --- Sources -----------------------------------------------------------------

void Sources::register_source(std::string_view actor_id, SourceKind kind) {
  std::lock_guard lock(mutex_);
  by_actor_.insert_or_assign(std::string(actor_id), kind);
}

void Sources::register_card_source(std::string_view card_key, std::string_view actor_id, SourceKind kind) {
  std::lock_guard lock(mutex_);
  if (const auto it = by_card_.find(card_key); it != by_card_.end()) {
    if (it->second != actor_id) {
      // The card restarted under another actor id: its old id no longer
      // speaks for it.
      by_actor_.erase(it->second);
      it->second = std::string(actor_id);
    }
  } else {
    by_card_.emplace(std::string(card_key), std::string(actor_id));
  }
  by_actor_.insert_or_assign(std::string(actor_id), kind);
}

std::optional<std::string> Sources::forget_card(std::string_view card_key) {
  std::lock_guard lock(mutex_);
  const auto it = by_card_.find(card_key);
  if (it == by_card_.end()) return std::nullopt;
  std::string actor_id = std::move(it->second);
  by_card_.erase(it);
  by_actor_.erase(actor_id);
  return actor_id;
}

SourceKind Sources::source(std::string_view actor_id) const {
  std::lock_guard lock(mutex_);
  const auto it = by_actor_.find(actor_id);
  return it == by_actor_.end() ? SourceKind::None : it->second;
}

// --- SimAddr -----------------------------------------------------------------

SimAddr SimAddr::of(const SocketAddr& addr) {
  SimAddr key;
  key.family = addr.family();
  const auto bytes = addr.ip();
  std::ranges::copy(bytes, key.ip.begin());
  const bool unspecified = std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
  key.local = addr.is_loopback() || unspecified;
  return key;
}

std::optional<SimAddr> SimAddr::parse(std::string_view text) {
  const auto addr = SocketAddr::parse(text);
  if (!addr) return std::nullopt;
  return of(*addr);
}

bool SimAddr::matches(const SimAddr& other) const {
  if (local && other.local) return true;
  if (family != other.family) return false;
  const std::size_t n = family == Family::V4 ? 4 : 16;
  return std::equal(ip.begin(), ip.begin() + n, other.ip.begin());
}

// --- SentShots ---------------------------------------------------------------

void SentShots::expire(std::deque<Sent>& queue, Instant now) {
  while (!queue.empty() && now - queue.front().sent_at >= kWindow) queue.pop_front();
}

void SentShots::record(ShotKey key, SimAddr addr, Instant now) {
  std::lock_guard lock(mutex_);
  expire(queue_, now);
  while (queue_.size() >= kCapacity) queue_.pop_front();
  queue_.push_back(Sent{std::move(key), now, addr});
}

std::optional<ShotKey> SentShots::take_echo(const SimAddr& addr, Instant now) {
  std::lock_guard lock(mutex_);
  expire(queue_, now);
  if (queue_.empty()) return std::nullopt;
  auto picked = std::ranges::find_if(queue_, [&](const Sent& s) { return s.addr.matches(addr); });
  if (picked == queue_.end()) picked = queue_.begin();
  ShotKey key = std::move(picked->key);
  queue_.erase(picked);
  // The same shot delivered to other simulators is taken back with it.
  std::erase_if(queue_, [&](const Sent& s) { return s.key.shot_id == key.shot_id; });
  return key;
}

std::size_t SentShots::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// --- Remotes -----------------------------------------------------------------

std::chrono::nanoseconds Remotes::window_for(double heartbeat_s) {
  using std::chrono::duration;
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  // No duration holds 2^64 seconds or more; such an interval is as unusable
  // as a missing one.
  constexpr double kTooLarge = 18446744073709551616.0;
  double interval = 2.0;
  if (std::isfinite(heartbeat_s) && heartbeat_s > 0 && heartbeat_s < kTooLarge) {
    interval = std::clamp(heartbeat_s, 0.5, 60.0);
  }
  return duration_cast<nanoseconds>(duration<double>(3.0 * interval));
}

void Remotes::hear(const SkpMessage& message, Instant now) {
  if (const auto* actor = message.body.get_if<skelder::kinds::BusActor>()) {
    remotes_.insert_or_assign(message.from, Remote{now, window_for(actor->heartbeat), true});
    return;
  }
  if (const auto* removal = message.body.get_if<skelder::message::StateRemoval>();
      removal != nullptr && removal->kind == skelder::message::StateKind::BusActor) {
    // The sender leaves the bus.
    if (const auto it = remotes_.find(message.from); it != remotes_.end()) remotes_.erase(it);
    return;
  }
  // Only an announcement extends an announced actor's window; for the others
  // any message counts as a sign of life.
  const auto it = remotes_.find(message.from);
  if (it == remotes_.end()) {
    remotes_.emplace(message.from, Remote{now, kUnannouncedWindow, false});
  } else if (!it->second.announced) {
    it->second = Remote{now, kUnannouncedWindow, false};
  }
}

std::vector<std::string> Remotes::check(Instant now, Instant due) {
  std::vector<std::string> gone;
  if (now - due > kStallLimit) {
    // The thread stalled (a suspended machine, a long block): the silence
    // measured includes our own, so nobody is declared silent.
    for (auto& [id, remote] : remotes_) remote.heard = now;
    return gone;
  }
  // The table is ordered by id, so the ids come out in byte order.
  for (auto it = remotes_.begin(); it != remotes_.end();) {
    if (now - it->second.heard > it->second.window) {
      gone.push_back(it->first);
      it = remotes_.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

}  // namespace brivane::state
