#pragma once
// A WebSocket client for the socket tests: connects to 127.0.0.1, reads with
// a generous limit so a missing frame fails the test instead of hanging it.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace brivane::testing {

class WsClient {
 public:
  // Connects and shakes hands; `receive_buffer` > 0 sets a small socket
  // receive buffer first (a client that stops reading then stalls the
  // server quickly); a non-empty `origin` is sent as the Origin header, as
  // a browser page does.
  WsClient(unsigned short port, std::string_view target, int receive_buffer = 0, std::string origin = {})
      : ws_(io_) {
    namespace asio = boost::asio;
    auto& socket = boost::beast::get_lowest_layer(ws_).socket();
    socket.open(asio::ip::tcp::v4());
    if (receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    if (!origin.empty()) {
      ws_.set_option(boost::beast::websocket::stream_base::decorator(
          [origin](boost::beast::websocket::request_type& req) { req.set(boost::beast::http::field::origin, origin); }));
    }
    ws_.handshake("127.0.0.1:" + std::to_string(port), std::string(target));
  }

  void send(std::string_view text) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(text.data(), text.size()));
  }
  void send_binary(std::string_view bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes.data(), bytes.size()));
  }

  // The next frame's text; none when the connection ended or nothing came
  // within the limit.
  std::optional<std::string> read(std::chrono::seconds limit = std::chrono::seconds(20)) {
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::error_code> result;
    ws_.async_read(buffer, [&](const boost::beast::error_code& ec, std::size_t) { result = ec; });
    io_.restart();
    io_.run_for(limit);
    if (!result) {
      boost::beast::get_lowest_layer(ws_).socket().close();
      io_.restart();
      io_.run();
      return std::nullopt;
    }
    if (*result) return std::nullopt;
    return boost::beast::buffers_to_string(buffer.data());
  }

  void close() {
    boost::beast::error_code ec;
    ws_.close(boost::beast::websocket::close_code::normal, ec);
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

}  // namespace brivane::testing
