#pragma once
// A WebSocket client for the socket tests: connects to 127.0.0.1, reads with
// a generous limit so a missing frame fails the test instead of hanging it.
// Beast's client is in support/ws_client.cpp.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brivane::testing {

class WsClient {
 public:
  // Connects and shakes hands; `receive_buffer` > 0 sets a small socket
  // receive buffer first (a client that stops reading then stalls the
  // server quickly); a non-empty `origin` is sent as the Origin header, as
  // a browser page does; a non-empty `from` is the loopback address it
  // connects from (127.0.0.2 is another client to the server).
  WsClient(unsigned short port, std::string_view target, int receive_buffer = 0, std::string origin = {},
           std::string from = {});
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  void send(std::string_view text);

  // The bytes the server sent that wait in the socket, unread.
  std::size_t waiting_bytes();
  void send_binary(std::string_view bytes);

  // The next frame's text; none when the connection ended or nothing came
  // within the limit.
  std::optional<std::string> read(std::chrono::seconds limit = std::chrono::seconds(20));

  void close();
  // Ends the connection from any thread, as a peer that goes away does: a
  // send blocked on another thread fails, and once the client is gone what
  // the connection had not delivered is dropped (it is reset).
  void abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brivane::testing
