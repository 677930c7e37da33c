#pragma once
// A fake Pureplay game for the Accessory tests: a WebSocket server on
// 127.0.0.1 that runs on its own thread, answers what the hub sends through
// a script, and takes frames and closes from the test thread. The server is
// in support/accessory_fake_game.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace accessory_test {

class FakeGame {
 public:
  // Called on the server thread: when a connection opens, and for every text
  // the hub sends. They answer through send() and close().
  std::function<void(FakeGame&)> on_open;
  std::function<void(FakeGame&, const std::string&)> on_text;

  FakeGame();
  ~FakeGame();
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;

  unsigned short port() const;
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  // Queues a text frame (any thread).
  void send(std::string text);
  // Closes after what is queued; no code: a close frame without status.
  void close(std::optional<std::uint16_t> code, std::string reason = {});
  // Drops the TCP connection without a close frame.
  void drop();

  // Everything the hub sent so far, and the requests' subprotocol headers.
  std::vector<std::string> received() const;
  std::vector<std::string> protocols() const;
  int pings() const;
  // Close frames the hub sent.
  int peer_closes() const;
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace accessory_test
