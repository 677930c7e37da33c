#pragma once

// The game's end of the link for tests: a listener on 127.0.0.1 that
// accepts one host and reads and writes its frames.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "quorlin/json.hpp"

namespace qrl::testing {

class GameServer {
 public:
  GameServer();
  ~GameServer();
  int Port() const { return port_; }

  bool Accept(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The next frame's payload, none on close or time-out.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The next event whose type is `type`, skipping others.
  std::optional<Json> WaitEvent(std::string_view type, std::chrono::milliseconds limit = std::chrono::seconds(5));
  bool SendRaw(std::string_view bytes);
  bool SendCommand(const Json& command);
  // Whether the host closed its end within the limit (reads and drops frames).
  bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void CloseClient();

 private:
  bool ReadExact(char* buffer, std::size_t n, std::chrono::steady_clock::time_point deadline);
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

}  // namespace qrl::testing
