// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include "pureplay/accessory/link.hpp"

#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace brivane::pureplay::accessory::link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

std::string OpenError::to_string() const {
  switch (kind) {
    case Kind::Request: return "WebSocket request: " + detail;
    case Kind::Handshake: return "WebSocket handshake failed: " + detail;
    case Kind::NoReply: return "no WebSocket handshake reply";
    case Kind::Stopped: return "stopped";
  }
  return "stopped";
}

// Handlers capture the address of this object. It lives behind a unique_ptr, so moving a WsLink
// leaves those pointers valid.
struct WsLink::Impl {
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};
  beast::flat_buffer in;
  // Holds the outgoing text for as long as async_write may read it.
  std::string out;
  // True while an async_read is outstanding, which can span many recv calls.
  bool reading = false;
  bool read_done = false;
  bool control_seen = false;
  beast::error_code read_ec;
  // One write (a message, a ping or the close) at a time; one that timed
  // out blocks every later one.
  bool writing = false;
  bool write_done = false;
  beast::error_code write_ec;

  template <class Start>
  std::expected<void, std::error_code> write(Start&& start, Clock::duration limit) {
    // After a timeout the operation is still pending, and writing goes back to false only if a
    // later drive happens to run its handler.
    if (writing) return std::unexpected(std::make_error_code(std::errc::timed_out));
    writing = true;
    write_done = false;
    // The trailing pack lets one handler serve async_write, which also passes a byte count, and
    // ping and close, which pass only the error.
    start([this](beast::error_code e, auto&&...) {
      write_ec = e;
      write_done = true;
      writing = false;
    });
    if (!drive(write_done, limit)) return std::unexpected(std::make_error_code(std::errc::timed_out));
    if (write_ec) return std::unexpected(std::error_code(write_ec));
    return {};
  }

  // Runs handlers until the flag is set or the time is up; true when set.
  bool drive(const bool& flag, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    // An io_context that ran out of work stays stopped, and run_one_until would return 0 at once
    // without this restart.
    if (io.stopped()) io.restart();
    while (!flag) {
      if (io.run_one_until(end) == 0) break;
    }
    return flag;
  }
};

WsLink::WsLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsLink::WsLink(WsLink&&) noexcept = default;
WsLink& WsLink::operator=(WsLink&&) noexcept = default;
WsLink::~WsLink() = default;

std::expected<WsLink, OpenError> WsLink::open(skelder::net::TcpStream stream, const skelder::net::SocketAddr& address,
                                              std::chrono::nanoseconds limit, skelder::driver::ConnectCtx& ctx) {
  auto impl = std::make_unique<Impl>();
  auto& socket = impl->ws.next_layer();
  beast::error_code ec;
  const int fd = stream.release();
  // release has given up the descriptor, so it belongs to the socket on success and has to be
  // closed by hand on failure.
  socket.assign(address.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(OpenError{OpenError::Kind::Request, ec.message()});
  }
  impl->ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::sec_websocket_protocol, "binary"); }));
  impl->ws.control_callback([raw = impl.get()](websocket::frame_type, beast::string_view) { raw->control_seen = true; });

  const auto deadline = ctx.now() + limit;
  websocket::response_type response;
  bool done = false;
  beast::error_code result;
  // The handler writes to locals of this function, so it may only run inside the loop below.
  impl->ws.async_handshake(response, address.to_string(), "/", [&](beast::error_code e) {
    result = e;
    done = true;
  });
  // Waits in short passes so that a stop request is noticed between them; when both apply, Stopped
  // is reported rather than NoReply.
  while (!impl->drive(done, kReadPass)) {
    if (!ctx.tick()) return std::unexpected(OpenError{OpenError::Kind::Stopped, {}});
    if (ctx.now() >= deadline) return std::unexpected(OpenError{OpenError::Kind::NoReply, {}});
  }
  if (result) return std::unexpected(OpenError{OpenError::Kind::Handshake, result.message()});
  const auto proto = response.find(beast::http::field::sec_websocket_protocol);
  // A server that names no subprotocol is accepted; only a different choice is an error.
  if (proto != response.end() && proto->value() != "binary") {
    return std::unexpected(OpenError{OpenError::Kind::Handshake,
                                     "the server chose the subprotocol " + std::string(proto->value())});
  }
  return WsLink(std::move(impl));
}

std::expected<void, std::error_code> WsLink::send(std::string_view text) {
  Impl& m = *impl_;
  // Checked before out is touched, because a write that timed out may still be reading that
  // buffer.
  if (m.writing) return std::unexpected(std::make_error_code(std::errc::timed_out));
  m.out.assign(text);
  m.ws.text(true);
  return m.write([&m](auto handler) { m.ws.async_write(asio::buffer(m.out), std::move(handler)); }, kWriteLimit);
}

// Waits for at most one kReadPass. Idle and Control leave the read running, and the next call
// picks it up again instead of starting a second one.
std::expected<Received, std::error_code> WsLink::recv() {
  Impl& m = *impl_;
  if (!m.reading) {
    m.reading = true;
    m.read_done = false;
    m.ws.async_read(m.in, [raw = &m](beast::error_code e, std::size_t) {
      raw->read_ec = e;
      raw->read_done = true;
    });
  }
  if (!m.drive(m.read_done, kReadPass)) {
    if (m.control_seen) {
      m.control_seen = false;
      return Received(Control{});
    }
    return Received(Idle{});
  }
  m.control_seen = false;
  m.reading = false;
  m.read_done = false;
  // A close by the peer is a normal result, not an error; code stays unset when the close frame
  // carried none.
  if (m.read_ec == websocket::error::closed) {
    const auto& reason = m.ws.reason();
    Closed c;
    if (reason.code != websocket::close_code::none) c.code = static_cast<std::uint16_t>(reason.code);
    c.reason = std::string(reason.reason.data(), reason.reason.size());
    return Received(std::move(c));
  }
  if (m.read_ec) return std::unexpected(std::error_code(m.read_ec));
  const auto data = m.in.data();
  const auto* bytes = static_cast<const char*>(data.data());
  std::string payload(bytes, bytes + data.size());
  // Without this the next message would be appended to the one just returned.
  m.in.consume(m.in.size());
  if (m.ws.got_text()) return Received(Text{std::move(payload)});
  return Received(Binary{std::vector<std::uint8_t>(payload.begin(), payload.end())});
}

std::expected<void, std::error_code> WsLink::ping() {
  Impl& m = *impl_;
  return m.write([&m](auto handler) { m.ws.async_ping({}, std::move(handler)); }, kWriteLimit);
}

// Best effort: the outcome of the close is ignored. If an earlier write is stuck, write returns at
// once and only the sending side of the socket is shut down.
void WsLink::close() {
  Impl& m = *impl_;
  if (!m.ws.is_open()) return;
  (void)m.write([&m](auto handler) { m.ws.async_close(websocket::close_reason{}, std::move(handler)); }, kCloseLimit);
  beast::error_code ignored;
  m.ws.next_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace brivane::pureplay::accessory::link
