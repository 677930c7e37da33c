/*
 * Keeps the newest own announcement of an actor and puts it on the bus again as a heartbeat.
 * `send_through` changes the table (`records_` by actor id, `cards_` from card to actor id) and
 * enqueues the message under one hold of `mutex_`; `beat` and `send_again` enqueue their repeats
 * under the same mutex, so the queue's order agrees with the table's. The directory is asked about
 * actors while the mutex is free, and readers are woken after it is released.
 */
#include <utility>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/config/rules_ids.hpp"

namespace brivane::bus {

namespace {

using skelder::message::StateKind;
using skelder::message::StateRemoval;

// The message as a heartbeat repeats it: from this hub, without a cause.
MsgPtr as_record(const MsgPtr& msg, const BusMsg::Skp& skp) {
  // With no cause to strip, the record shares the sent message instead of building a second one.
  if (!skp.cause) {
    return msg;
  }
  return std::make_shared<const BusMsg>(BusMsg::own(skp.msg));
}

// A removal of another kind of state leaves the actor announced, so its record must stay.
bool is_actor_removal(const BusMsg::Skp& skp) {
  const auto* removal = skp.msg.body.get_if<StateRemoval>();
  return removal != nullptr && removal->kind == StateKind::BusActor;
}

}  // namespace

void Beats::send_through(const QueueSender& tx, std::string_view card, MsgPtr msg) {
  // `skp`, and `from` further down, point into the message: `msg` may be moved away only after
  // their last use.
  const auto* skp = msg->as_skp();
  const bool own = skp != nullptr && !skp->peer;
  const bool announcement = own && skp->msg.body.is<skelder::kinds::BusActor>();
  if (!announcement && !(own && is_actor_removal(*skp))) {
    // Leaves the table alone: nothing to keep in order with the heartbeat.
    tx.put(std::move(msg));
    return;
  }
  const MsgPtr record = announcement ? as_record(msg, *skp) : nullptr;
  QueueWakeups wakeups;
  {
    // If the table change and the enqueue were separate steps, a beat could slip between them and
    // queue an old announcement behind the actor's removal.
    std::lock_guard lock(mutex_);
    const auto& from = skp->msg.from;
    if (announcement) {
      records_.insert_or_assign(from, record);
      // A card that announces x and then y now maps to y, while x keeps its record until it is
      // removed or a beat finds it no longer live.
      cards_.insert_or_assign(std::string(card), from);
    } else {
      if (auto it = records_.find(from); it != records_.end()) {
        records_.erase(it);
      }
      if (auto it = cards_.find(card); it != cards_.end()) {
        cards_.erase(it);
      }
    }
    wakeups = tx.enqueue(std::move(msg));
  }
  wakeups.run();
}

std::vector<std::pair<std::string, MsgPtr>> Beats::entries() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

// Works in two passes: liveness is asked for a snapshot, then each entry is looked up again under
// the lock, since the table may have changed in between. `live[i]` belongs to `seen[i]`.
std::size_t Beats::beat(const QueueSender& tx, const ActorDirectory& actors) {
  const auto seen = entries();
  std::vector<bool> live;
  live.reserve(seen.size());
  for (const auto& [id, record] : seen) {
    live.push_back(actors.is_live_local(id));
  }
  std::vector<MsgPtr> repeated;
  repeated.reserve(seen.size());
  QueueWakeups wakeups;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const auto it = records_.find(seen[i].first);
      if (it == records_.end()) {
        continue;  // removed meanwhile
      }
      if (live[i]) {
        // Its newest
        repeated.push_back(it->second);  // its newest
      } else if (it->second == seen[i].second) {
        // Pointers are compared here, not contents.
        records_.erase(it);  // a record sent meanwhile waits for the next beat
      }
    }
    wakeups = tx.enqueue(repeated);
  }
  wakeups.run();
  return repeated.size();
}

// Unlike `beat`, this erases nothing and repeats only live actors on output cards.
void Beats::send_again(const QueueSender& tx, const ActorDirectory& actors) {
  std::vector<std::string> outputs;
  for (const auto& [id, record] : entries()) {
    const auto card = actors.card_of_actor(id);
    if (card && config::rules::is_output_card(*card) && actors.is_live_local(id)) {
      outputs.push_back(id);
    }
  }
  std::vector<MsgPtr> repeated;
  repeated.reserve(outputs.size());
  QueueWakeups wakeups;
  {
    std::lock_guard lock(mutex_);
    for (const auto& id : outputs) {
      if (const auto it = records_.find(id); it != records_.end()) {
        repeated.push_back(it->second);
      }
    }
    wakeups = tx.enqueue(repeated);
  }
  wakeups.run();
}

std::optional<std::string> Beats::forget_card(std::string_view card) {
  std::lock_guard lock(mutex_);
  auto it = cards_.find(card);
  if (it == cards_.end()) {
    return std::nullopt;
  }
  // Taken out before the erase, which destroys the string. Nothing is sent on the bus here.
  std::string id = std::move(it->second);
  cards_.erase(it);
  if (auto rec = records_.find(id); rec != records_.end()) {
    records_.erase(rec);
  }
  return id;
}

std::optional<std::string> Beats::actor_of_card(std::string_view card) const {
  std::lock_guard lock(mutex_);
  if (auto it = cards_.find(card); it != cards_.end()) {
    return it->second;
  }
  return std::nullopt;
}

std::optional<SkpMessage> Beats::record(std::string_view actor) const {
  std::lock_guard lock(mutex_);
  if (auto it = records_.find(actor); it != records_.end()) {
    // `send_through` records protocol messages only, so `as_skp()` is not null.
    return it->second->as_skp()->msg;
  }
  return std::nullopt;
}

std::size_t Beats::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace brivane::bus
