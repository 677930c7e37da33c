#pragma once
// The server's WebSocket connections as the socket endpoints use them: the
// handshake of an upgrade, then text frames out and frames in, one send and
// one read at a time. Beast's stream behind `WebSocket` is seen only by the
// units that include http/websocket_stream.hpp.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brivane/app/actors/web/executor.hpp"
#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

// A WebSocket connection of the server (defined in http/websocket_stream.hpp).
class WebSocket;

// What one connection may cost the server. A peer that breaks a limit is
// closed with a close code that says why: 1009 for a message over the size
// limit, 1008 for a message left unfinished past its time or for a peer that
// takes no frame for the write time. A peer that cannot even take the close
// frame is cut off a moment later.
struct SocketLimits {
  // The largest message the peer may send, in bytes.
  std::size_t message_bytes = 64 * 1024;
  // Once a message began, it must be complete within this time.
  std::chrono::milliseconds message_time{10'000};
  // A frame being sent must be taken by the peer within this time.
  std::chrono::milliseconds write_time{10'000};
  // The peer may only listen: its messages are read past and dropped as they
  // arrive, never held; control frames are still answered.
  bool listen_only = false;
};

// Accepts the WebSocket handshake of an upgrade and gives the open socket,
// or null when the handshake failed.
void accept_websocket(Upgrade upgrade, SocketLimits limits, std::function<void(std::shared_ptr<WebSocket>)> done);

// The socket's executor: the strand its connection runs on.
Executor executor_of(WebSocket& socket);

// The address of the socket's peer, as the server's budgets name a client
// ("127.0.0.1", "::1"); empty when it cannot be known.
std::string client_of(WebSocket& socket);

// Sends each text as one text frame, all of them in one write, then calls
// `done` on the socket's executor: true when they were sent. The socket
// holds on to the texts until then. A peer that does not take them within
// the write time is closed (1008). One send at a time; none once the
// connection is closing.
using Texts = std::vector<std::shared_ptr<const std::string>>;
void send_texts(const std::shared_ptr<WebSocket>& socket, Texts texts, std::function<void(bool)> done);
void send_text(const std::shared_ptr<WebSocket>& socket, std::shared_ptr<const std::string> text,
               std::function<void(bool)> done);

// One frame the peer sent: its text, or a binary frame (whose bytes the
// server has no use for).
struct Frame {
  bool text = false;
  std::string data;  // a text frame's text
};

// Reads the next message, then calls `done` on the socket's executor with it,
// or with none when the connection failed or was closed. A listen-only
// peer's messages come as binary frames without bytes.
void read_frame(const std::shared_ptr<WebSocket>& socket, std::function<void(std::optional<Frame>)> done);

// Closes the connection at once, without a closing handshake; what is in
// progress on it ends with an error.
void close_now(WebSocket& socket);

}  // namespace brivane::actors::web::http
