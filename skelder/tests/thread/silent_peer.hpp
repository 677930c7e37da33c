// A loopback listener that never answers a connect, for the tests of
// connects that hang.
#pragma once

#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include "skelder/net.hpp"

namespace skelder::test_support {

// It listens with a queue of length 0 and never accepts, and the queue is
// filled with connections until one of them hangs; later connects hang too
// until they time out.
struct SilentPeer {
  net::TcpListener listener;
  std::vector<net::TcpStream> fillers;
  net::SocketAddr addr;
};

// None where the system answers every connect at once (so no connect can
// be made to hang).
inline std::optional<SilentPeer> make_silent_peer() {
  using namespace std::chrono_literals;
  auto listener = net::TcpListener::bind(net::SocketAddr::loopback_v4(0), 0);
  if (!listener) {
    return std::nullopt;
  }
  SilentPeer peer{std::move(*listener), {}, {}};
  peer.addr = *peer.listener.local();
  for (int i = 0; i < 32; ++i) {
    auto s = net::TcpStream::connect(peer.addr, 200ms);
    if (!s) {
      if (s.error() == std::errc::timed_out) {
        return peer;
      }
      return std::nullopt;
    }
    peer.fillers.push_back(std::move(*s));
  }
  return std::nullopt;
}

}  // namespace skelder::test_support
