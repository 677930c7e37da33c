#pragma once
// The text of the server's address, the same in the web card's `bind` row
// and in the log: "127.0.0.1:5880", "[::1]:5880", "[fe80::1%2]:5880" (the
// form a settings `bind` is written in).

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "skelder/net.hpp"

namespace brivane::actors::web {

inline std::string address_text(const boost::asio::ip::tcp::endpoint& endpoint) {
  if (auto address = skelder::net::SocketAddr::from_native(endpoint.data(), endpoint.size())) {
    return address->to_string();
  }
  // Not an IPv4 or IPv6 address of the system; a TCP endpoint is always one.
  const auto ip = endpoint.address();
  if (ip.is_v6()) return fmt::format("[{}]:{}", ip.to_string(), endpoint.port());
  return fmt::format("{}:{}", ip.to_string(), endpoint.port());
}

}  // namespace brivane::actors::web
