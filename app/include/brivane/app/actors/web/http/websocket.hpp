#pragma once
// The server's WebSocket connections as the socket endpoints use them: the
// handshake of an upgrade, then text frames out and frames in, one send and
// one read at a time. Beast's stream behind `WebSocket` is seen only by the
// units that include http/websocket_stream.hpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brivane/app/actors/web/executor.hpp"
#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

// A WebSocket connection of the server (defined in http/websocket_stream.hpp).
class WebSocket;

// Accepts the WebSocket handshake of an upgrade and gives the open socket,
// or null when the handshake failed.
void accept_websocket(Upgrade upgrade, std::function<void(std::shared_ptr<WebSocket>)> done);

// The socket's executor: the strand its connection runs on.
Executor executor_of(WebSocket& socket);

// Sends the text as one text frame, then calls `done` on the socket's
// executor: true when it was sent. The socket holds on to the text until then.
void send_text(const std::shared_ptr<WebSocket>& socket, std::shared_ptr<const std::string> text,
               std::function<void(bool)> done);

// One frame the peer sent: its text, or a binary frame (whose bytes the
// server has no use for).
struct Frame {
  bool text = false;
  std::string data;  // a text frame's text
};

// Reads the next frame, then calls `done` on the socket's executor with it,
// or with none when the connection failed or was closed.
void read_frame(const std::shared_ptr<WebSocket>& socket, std::function<void(std::optional<Frame>)> done);

// Closes the connection at once, without a closing handshake; what is in
// progress on it ends with an error.
void close_now(WebSocket& socket);

}  // namespace brivane::actors::web::http
