#pragma once
// The connection an upgrade request came on, as the server hands it over.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

struct UpgradedSocket {
  boost::beast::tcp_stream stream;
};

}  // namespace brivane::actors::web::http
