/*
 * Builds the web card's status rows and puts two kinds of message on the bus: a local card status
 * carrying those rows, and a new-block command made under the system's own id. Both read WebState
 * and keep nothing of their own.
 */
#include "brivane/app/actors/web/status.hpp"

#include "brivane/app/state/state.hpp"

namespace brivane::actors::web {

records::StatusRows web_rows(const WebState& state, records::ActorStatus status) {
  records::StatusRows rows;
  rows["bind"] = state.bind.to_string();  // as a settings `bind` is written
  rows["websockets"] = std::to_string(state.websockets.load(std::memory_order_relaxed));
  rows["requests"] = std::to_string(state.requests->load(std::memory_order_relaxed));
  // The bind failure wins: a relay loop is reported only while the status is something other than
  // Disconnected.
  if (status == records::ActorStatus::Disconnected) {
    rows["error"] = "bind failed";
  } else if (state.relay_loop()) {
    rows["error"] = std::string(kRelayLoopText);
  } else {
    rows["error"] = "none";
  }
  return rows;
}

void emit_status(records::ActorStatus status, const WebState& state) {
  bus::LocalEvent::CardStatus event{web_rows(state, status), status};
  state.bus.put(std::make_shared<const bus::BusMsg>(bus::BusMsg::local(state.card_key, std::move(event))));
}

void send_new_block(const WebState& state, bool new_session) {
  skelder::kinds::PracticeNewBlock command;
  command.ref = web_ref();
  command.new_session = new_session;
  state.bus.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::own(skelder::message::SkpMessage::make(state.system->brivane_id(), std::move(command)))));
}

}  // namespace brivane::actors::web
