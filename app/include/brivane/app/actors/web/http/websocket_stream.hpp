#pragma once
// Beast's side of the server's WebSocket connections, for the units that
// run them through Beast themselves.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "brivane/app/actors/web/http/websocket.hpp"

namespace brivane::actors::web::http {

class WebSocket : public boost::beast::websocket::stream<boost::beast::tcp_stream> {
 public:
  explicit WebSocket(boost::beast::tcp_stream&& tcp)
      : stream(std::move(tcp)), read_timer(get_executor()), write_timer(get_executor()), cut_timer(get_executor()) {}

  // The frames `read_frame` reads.
  boost::beast::flat_buffer in;
  SocketLimits limits;
  // The deadline of an unfinished message, of the frame being sent, and of
  // the closing handshake after a broken limit.
  boost::asio::steady_timer read_timer;
  boost::asio::steady_timer write_timer;
  boost::asio::steady_timer cut_timer;
  bool closing = false;  // a limit was broken; the close is on its way
  // The frame being sent, for the write deadline: whether one is, since
  // when, and whether the timer that checks it is set.
  bool writing = false;
  std::chrono::steady_clock::time_point write_started;
  bool write_check_set = false;
  // The server's hold on one of its connection places, let go with the
  // socket.
  std::shared_ptr<void> place;
};

}  // namespace brivane::actors::web::http
