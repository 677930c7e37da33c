#pragma once
// The dashboard socket, GET /api/ws: the live channel between the hub and
// its own dashboards.
//
// A connection first gets a snapshot, then everything the dashboard feed
// carries (see ui_feed.hpp), each message one JSON text frame; a `bus.reply`
// to a command of another connection is held back. The dashboard sends
// `golfer.select` and `practice.new_block` commands, which go onto the bus
// in the hub's name with the connection's tag in front of their `ref`, and
// the local commands that clear the shot history or set the shot grouping.
//
// Each connection runs on the strand of its socket: a send loop that writes
// one frame at a time from its own receiver of the feed, and a read loop.
// When either ends the other is cancelled and the connection is closed. A
// dashboard that falls behind loses the backlog and starts over from a new
// snapshot; it never holds up the feed or the other dashboards. Dashboards
// that open while nothing moves on the feed are sent one snapshot text
// between them; a new one is made within what the hub may have queued for
// its clients (queued.hpp), and a dashboard whose snapshot finds no room
// waits for it.
//
// Log lines go to the target "brivane::actors::web::ui_socket".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/websocket.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/actors/web/ui_feed.hpp"

namespace brivane::actors::web::ui_socket {

inline constexpr std::string_view kLogTarget = "brivane::actors::web::ui_socket";

// The largest command a dashboard may send: its commands are a few hundred
// bytes; a longer one closes the connection (1009).
inline constexpr std::size_t kMaxCommand = 16 * 1024;

// The handler of GET /api/ws: accepts the WebSocket handshake and serves the
// connection. A failed handshake ends it without a trace. A connection
// opened by a page of another site (its Origin names another server) may
// listen but not command: its frames are ignored.
void upgrade(std::shared_ptr<WebState> state, http::Upgrade upgrade);

// Runs one upgraded connection on its socket's strand until it ends;
// returns at once. A listen-only connection ignores what it reads.
void serve(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only = false);

// The message as this connection gets it: unchanged (the same shared
// value), a `bus.reply` whose `ref` begins with the tag as a copy without
// the tag, or none for a reply meant for another connection ("ui." ... ":").
// A reply is routed so whoever sent it, the hub or a `/skp` peer, and also
// when it lacks one of its fields.
std::optional<UiPtr> for_connection(const UiPtr& msg, std::string_view tag);

// Acts on one text frame of a dashboard: a bus command goes on the bus in
// the hub's name with a tagged `ref`, a local command as a local event from
// the web card, each handed to `send` (the connection's share of the bus);
// anything else is logged at debug level and dropped.
void handle_command(std::string_view text, std::string_view tag, const WebState& state,
                    const std::function<void(bus::MsgPtr)>& send);

// A new connection tag: "ui.", eight lowercase hexadecimal digits of a new
// settings id, and ":".
std::string connection_tag();

}  // namespace brivane::actors::web::ui_socket
