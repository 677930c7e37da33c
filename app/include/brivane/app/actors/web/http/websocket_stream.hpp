#pragma once
// Beast's side of the server's WebSocket connections, for the units that
// run them through Beast themselves.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "brivane/app/actors/web/http/websocket.hpp"

namespace brivane::actors::web::http {

class WebSocket : public boost::beast::websocket::stream<boost::beast::tcp_stream> {
 public:
  explicit WebSocket(boost::beast::tcp_stream&& tcp) : stream(std::move(tcp)) {}

  // The frames `read_frame` reads.
  boost::beast::flat_buffer in;
};

}  // namespace brivane::actors::web::http
