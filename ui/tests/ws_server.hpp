#pragma once
// A WebSocket server on 127.0.0.1 for the socket tests: it sends the given
// frames, then reads one frame from the client, then closes. It can also
// close or go away right after its frames, without waiting for the client.
// Beast's server is in support/ws_server.cpp.

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brivane/testing/ports.hpp"

namespace brivane::ui::net {

class TestWsServer {
 public:
  // After the frames: read the client's frame, then close (the default);
  // close at once; or drop the connection without a close, as a hub that
  // stops running does.
  enum class End { AfterReply, Close, Vanish };

  // The frames as (text?, data). With `big` > 0, after the client's frame
  // one text frame of that many bytes goes out instead of the close.
  explicit TestWsServer(std::vector<std::pair<bool, std::string>> frames, std::size_t big = 0,
                        End end = End::AfterReply);
  ~TestWsServer();
  TestWsServer(const TestWsServer&) = delete;
  TestWsServer& operator=(const TestWsServer&) = delete;

  std::string url() const;

  // The client's frame (empty when the server does not wait for one), or
  // the server's failure.
  std::promise<std::string> received;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using brivane::testing::refused_port;

}  // namespace brivane::ui::net
