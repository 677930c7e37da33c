#pragma once
// The bus socket, GET /skp: joins an outside program to the hub's bus as a
// peer of the bus protocol. One bus message per text frame, as JSON, in
// both directions; no handshake, no authentication.
//
// A new peer is greeted with the states of the hub's own actors and a
// `bus.sync`, then gets every message of the hub's bus except its own,
// `shot.raw` and local events. What it sends goes on the bus as that peer's
// message, except `shot.raw` and messages that claim to come from one of
// this hub's own actors (a relay loop or copied settings), which are
// dropped; the first of those on a connection is warned about and shown on
// the web card. A connection speaks for at most kMaxPeerActors actors, and
// what peers' states hold in the bus state is bounded a connection, an
// actor and in all (kPeerStateBounds).
//
// Each connection runs on the strand of its socket: a send loop that writes
// one frame at a time from its own bus receiver, and a read loop. When
// either ends the other is cancelled and the connection is closed. A peer
// that falls behind loses the backlog and is greeted again. A greeting is
// sent within what the hub may have queued for its clients (queued.hpp);
// one that finds no room waits for it.
//
// Log lines go to the target "brivane::actors::web::ws".

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus/message.hpp"
#include "skelder/message.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::web::ws {

inline constexpr std::string_view kLogTarget = "brivane::actors::web::ws";

// A new peer number from the process-wide counter: 1 for the first
// connection of the process, then 2, 3 and on, never reused.
bus::PeerId next_peer_id();

// The handler of GET /skp: accepts the WebSocket handshake and runs the
// connection. A failed handshake ends it without a trace. A connection
// opened by a page of another site (its Origin names another server) may
// listen but not publish: its frames are ignored.
void ws_upgrade(std::shared_ptr<WebState> state, http::Upgrade upgrade);

// Runs one upgraded connection on its socket's strand until it ends;
// returns at once. A listen-only connection ignores what it reads.
void handle_ws(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only = false);

// The messages that greet a new or resynchronised peer: for each own actor
// holding a `bus.actor` state, in byte order of the actor ids, that
// `bus.actor` and then the actor's other states; then a `bus.sync` from the
// hub's own id. Outside peers' states are left out.
std::vector<skelder::message::SkpMessage> greeting(const WebState& state);

// The message of the bus to send to this peer, or null: nothing of a local
// event, of the peer's own messages or of `shot.raw`.
const skelder::message::SkpMessage* outbound(const bus::BusMsg& msg, bus::PeerId peer);

// The most distinct senders one peer connection may speak for.
inline constexpr std::size_t kMaxPeerActors = 64;

// What peers' states may hold in the bus state (which every new dashboard's
// snapshot carries whole), weighed as on the bus (`peer_message_bytes`):
// - an actor, whichever connections speak for it: room for what a hub of
//   1,000 golfers announces (1,000 profiles with full bags and at most as
//   many open blocks);
// - a connection: as much as the bus ring holds of peers' messages;
// - all peers together: two connections at their bound, so that a
//   legitimate peer still finds room beside one at its bound, and a hub on
//   a small computer carries it and the snapshots of a few dashboards
//   opening at once.
// Past a bound a state message that would add a state or weigh more is
// dropped, with one warning for the connection; withdrawals always pass.
// An actor's first 8 states (of 1 MiB at most: its announcement and a few
// golfers) are not refused for the bound of all peers alone while another
// connection holds more states than its own: states of the connection
// that holds the most give way to them (of the connections that closed
// counted as one), never an announcement, so that no open connection's
// actor is withdrawn and no open shot goes with it; one warning for each
// run of one holder's give-ways, and its count when it ends.
inline constexpr StateBounds kPeerStateBounds{.peer_states = 4096,
                                              .peer_bytes = 8 * 1024 * 1024,
                                              .actor_states = 2048,
                                              .actor_bytes = 8 * 1024 * 1024,
                                              .total_states = 8192,
                                              .total_bytes = 16 * 1024 * 1024,
                                              .first_states = 8,
                                              .first_bytes = 1024 * 1024};

// The largest message a peer may send: a bus message is a few hundred bytes
// to a few kilobytes; a longer one closes the connection (1009).
inline constexpr std::size_t kMaxPeerMessage = 64 * 1024;

// What one frame of a peer comes to.
struct Publish {
  bus::BusMsg msg;  // the peer's message, to put on the bus
};
struct OwnActor {
  std::string from;  // the own actor the message claims to come from
};
struct Ignore {};
using Inbound = std::variant<Publish, OwnActor, Ignore>;

// Reads one text frame of a peer: not a bus message (logged at debug level)
// and `shot.raw` are ignored; a message from one of this hub's actors or
// card keys is refused as own; anything else is published as the peer's,
// counted as holding what `bus::peer_message_bytes` makes of the text.
Inbound inbound(const state::SystemState& system, std::string_view text, bus::PeerId peer);

}  // namespace brivane::actors::web::ws
