#include <utility>

#include "brivane/app/bus.hpp"
#include "brivane/config/rules_ids.hpp"

namespace brivane::bus {

namespace {

using skelder::message::StateKind;
using skelder::message::StateRemoval;

// The message as a heartbeat repeats it: from this hub, without a cause.
MsgPtr as_record(MsgPtr msg, const BusMsg::Skp& skp) {
  if (!skp.cause) {
    return msg;
  }
  return std::make_shared<const BusMsg>(BusMsg::own(skp.msg));
}

}  // namespace

void Beats::send_through(const QueueSender& tx, std::string_view card, MsgPtr msg) {
  std::lock_guard lock(mutex_);
  if (const auto* skp = msg->as_skp(); skp != nullptr && !skp->peer) {
    const auto& from = skp->msg.from;
    if (skp->msg.body.is<skelder::kinds::BusActor>()) {
      records_.insert_or_assign(from, as_record(msg, *skp));
      cards_.insert_or_assign(std::string(card), from);
    } else if (const auto* removal = skp->msg.body.get_if<StateRemoval>();
               removal != nullptr && removal->kind == StateKind::BusActor) {
      if (auto it = records_.find(from); it != records_.end()) {
        records_.erase(it);
      }
      if (auto it = cards_.find(card); it != cards_.end()) {
        cards_.erase(it);
      }
    }
  }
  tx.put(std::move(msg));
}

std::size_t Beats::beat(const QueueSender& tx, const ActorDirectory& actors) {
  std::lock_guard lock(mutex_);
  std::erase_if(records_, [&](const auto& entry) { return !actors.is_live_local(entry.first); });
  for (const auto& [id, record] : records_) {
    tx.put(record);
  }
  return records_.size();
}

void Beats::send_again(const QueueSender& tx, const ActorDirectory& actors) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, record] : records_) {
    const auto card = actors.card_of_actor(id);
    if (card && config::rules::is_output_card(*card) && actors.is_live_local(id)) {
      tx.put(record);
    }
  }
}

std::optional<std::string> Beats::forget_card(std::string_view card) {
  std::lock_guard lock(mutex_);
  auto it = cards_.find(card);
  if (it == cards_.end()) {
    return std::nullopt;
  }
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
    return it->second->as_skp()->msg;
  }
  return std::nullopt;
}

std::size_t Beats::size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

}  // namespace brivane::bus
