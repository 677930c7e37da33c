/*
 * Judges shot bodies against the limits and keeps the sender and shot id of a refused one in a
 * bounded list, so that later bodies of that shot are dropped by the list alone, with no second
 * alert.
 */
#include "shot_gate.hpp"

#include <algorithm>
#include <memory>

#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/log.hpp"
#include "skelder/shot_limits.hpp"

namespace brivane::actors::web {

bool ShotGate::refuses(const skelder::message::SkpMessage& msg, const WebState& state) {
  const skelder::types::ShotKey* key = msg.body.shot_key();
  if (key == nullptr) return false;
  const auto held = std::find_if(refused_.begin(), refused_.end(), [&](const auto& entry) {
    return entry.second == key->shot_id && entry.first == msg.from;
  });
  if (held != refused_.end()) {
    if (msg.body.is<skelder::kinds::ShotFinished>()) refused_.erase(held);
    return true;
  }
  const auto fault = skelder::shot_limits::first_fault(msg.body);
  if (!fault) return false;
  // Evicting before the insert keeps the list within kHeld: with 64 held, the next refusal pushes
  // out the oldest first.
  if (refused_.size() >= kHeld) refused_.pop_front();
  refused_.emplace_back(msg.from, key->shot_id);
  std::string text = "shot #" + std::to_string(key->shot_number) + " of " + msg.from + " refused: " + fault->to_string();
  // The text is logged before the alert moves it away.
  skelder::log::get(ws::kLogTarget)->warn("skp: {}", text);
  state.bus.put(std::make_shared<const bus::BusMsg>(bus::BusMsg::own(skelder::message::SkpMessage::make(
      state.system->brivane_id(), skelder::kinds::BusAlert{skelder::types::Severity::Warn, std::move(text)}))));
  return true;
}

}  // namespace brivane::actors::web
