#pragma once
// The web server's own card and the commands it sends in the hub's name
// without waiting: the web card's status event with its `bind`,
// `websockets`, `requests` and `error` rows, and a new practice block.
#include "brivane/app/actors/web/state.hpp"
#include "brivane/status.hpp"

namespace brivane::actors::web {

// The web card's rows for a status: `bind`, `websockets`, `requests`, and
// `error` ("bind failed" while disconnected, else the relay-loop text while
// a peer echoes this hub's messages, else "none").
records::StatusRows web_rows(const WebState& state, records::ActorStatus status);

// Publishes the web card's status and rows as a card-status local event
// from the web state's card key. Never fails.
void emit_status(records::ActorStatus status, const WebState& state);

// Puts a `practice.new_block` with a new web command reference, no golfer
// and the given new-session flag on the bus from the hub's own id, without
// waiting for the answer.
void send_new_block(const WebState& state, bool new_session);

}  // namespace brivane::actors::web
