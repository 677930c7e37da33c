#pragma once
// The connection an upgrade request came on, as the server hands it over.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

// The address of the connection's peer, as the server's budgets name a
// client ("127.0.0.1", "::1"; an IPv4 address mapped into IPv6 as IPv4);
// empty when it cannot be known.
std::string client_address(const boost::asio::ip::tcp::socket& socket);

struct UpgradedSocket {
  boost::beast::tcp_stream stream;
  // The connection's place in the server's count; the upgraded connection
  // holds it for as long as it lives.
  std::shared_ptr<void> place;
};

}  // namespace brivane::actors::web::http
