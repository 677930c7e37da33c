// The socket tests' WebSocket client over Beast.
#include "ws_client.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace brivane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The stream is built on the context, so the context is declared first and outlives it.
struct WsClient::Impl {
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws{io};
};

WsClient::WsClient(unsigned short port, std::string_view target, int receive_buffer, std::string origin,
                   std::string from)
    : impl_(std::make_unique<Impl>()) {
  auto& ws = impl_->ws;
  auto& socket = beast::get_lowest_layer(ws).socket();
  // Opened by hand, because the source address and the receive buffer size have to be set before
  // connecting.
  socket.open(asio::ip::tcp::v4());
  if (!from.empty()) socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
  if (receive_buffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  if (!origin.empty()) {
    // The decorator runs while the handshake request is being built, so it has to be in place
    // before the handshake.
    ws.set_option(beast::websocket::stream_base::decorator(
        [origin](beast::websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
  }
  ws.handshake("127.0.0.1:" + std::to_string(port), std::string(target));
}

WsClient::~WsClient() = default;

void WsClient::send(std::string_view text) {
  // The message type stays set on the stream, so both send methods set it every time.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text.data(), text.size()));
}

std::size_t WsClient::waiting_bytes() {
  beast::error_code ec;
  // Counts what the system holds unread for this socket, not bytes the stream has already taken
  // in. An error counts as zero.
  return beast::get_lowest_layer(impl_->ws).socket().available(ec);
}

void WsClient::send_binary(std::string_view bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes.data(), bytes.size()));
}

std::optional<std::string> WsClient::read(std::chrono::seconds limit) {
  auto& ws = impl_->ws;
  auto& io = impl_->io;
  beast::flat_buffer buffer;
  std::optional<beast::error_code> result;
  // The handler writes to locals of this call, so no path may return while the read is still
  // pending.
  ws.async_read(buffer, [&](const beast::error_code& ec, std::size_t) { result = ec; });
  // A context that has run out of work stays stopped, and without this a second read would return
  // at once.
  io.restart();
  io.run_for(limit);
  if (!result) {
    // Closing the socket cancels the read, and the second run lets its handler finish while the
    // buffer still exists. A timeout therefore costs the connection: later reads fail.
    beast::get_lowest_layer(ws).socket().close();
    io.restart();
    io.run();
    return std::nullopt;
  }
  // A closed or failed connection also gives nullopt, so the caller cannot tell it from a timeout.
  if (*result) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

void WsClient::abort() {
  const int fd = beast::get_lowest_layer(impl_->ws).socket().native_handle();
  // Linger switched on with zero seconds makes closing the socket drop unsent data and reset the
  // connection.
  const ::linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::shutdown(fd, SHUT_RDWR);
}

void WsClient::close() {
  beast::error_code ec;
  // The error is ignored, since the peer may already have gone.
  impl_->ws.close(beast::websocket::close_code::normal, ec);
}

}  // namespace brivane::testing
