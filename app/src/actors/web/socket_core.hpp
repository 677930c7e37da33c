#pragma once
// What the server's two socket endpoints (the dashboard feed and the bus
// socket) do alike for one connection: the handshake, going live once the
// first frames are out, the read loop, and the end that stops both loops,
// closes the socket and counts the connection gone.
//
// A connection class derives from `SocketCore<Connection, Receiver>` and
// gives it:
//   void start();                     subscribes `rx_`, sends its first
//                                     frames, then calls `greeted`
//   void send_next();                 the next step of its send loop
//   void on_text(std::string text);   a text frame the peer sent
//   void left();                      (optional) more to undo when a live
//                                     connection ends
// Every member is touched on the socket's strand only.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/actors/web/status.hpp"

namespace brivane::actors::web::detail {

template <class Connection, class Receiver>
class SocketCore : public std::enable_shared_from_this<Connection> {
 public:
  SocketCore(const SocketCore&) = delete;
  SocketCore& operator=(const SocketCore&) = delete;

 protected:
  // `logger` takes the connection's lines; set `label_` (how the lines name
  // the connection, e.g. "skp: peer") before the connection goes live.
  SocketCore(std::shared_ptr<http::WebSocket> ws, std::shared_ptr<WebState> state,
             std::shared_ptr<spdlog::logger> logger)
      : ws_(std::move(ws)), state_(std::move(state)), logger_(std::move(logger)) {}
  ~SocketCore() = default;

  // The first frames were sent (or not): a connection that could not be
  // greeted is closed without ever counting; a greeted one goes live.
  void greeted(bool sent) {
    if (!sent) {
      close_socket();
      return;
    }
    state_->websockets.fetch_add(1, std::memory_order_relaxed);
    emit_status(records::ActorStatus::Connected, *state_);
    logger_->info("{} connected", label_);
    live_ = true;
    connection().send_next();
    read_next();
  }

  // A frame of the send loop was sent (or not): the loop goes on, or the
  // connection ends.
  void sent(bool ok) {
    if (ended_) return;
    if (!ok) {
      end();
      return;
    }
    connection().send_next();
  }

  // The first loop to end stops the other and closes the connection.
  void end() {
    if (ended_) return;
    ended_ = true;
    rx_->cancel();
    close_socket();
    if (!live_) return;
    state_->websockets.fetch_sub(1, std::memory_order_relaxed);
    connection().left();
    emit_status(records::ActorStatus::Connected, *state_);
    logger_->info("{} disconnected", label_);
  }

  void left() {}

  std::shared_ptr<http::WebSocket> ws_;
  std::shared_ptr<WebState> state_;
  std::shared_ptr<spdlog::logger> logger_;
  std::string label_;
  std::optional<Receiver> rx_;
  bool ended_ = false;

 private:
  Connection& connection() { return static_cast<Connection&>(*this); }

  void read_next() {
    if (ended_) return;
    ws_->async_read(in_, [self = this->shared_from_this()](const boost::beast::error_code& ec, std::size_t) {
      SocketCore& core = *self;
      if (core.ended_) return;
      if (ec) {
        core.end();
        return;
      }
      if (core.ws_->got_text()) self->on_text(boost::beast::buffers_to_string(core.in_.data()));
      core.in_.consume(core.in_.size());
      core.read_next();
    });
  }

  void close_socket() {
    boost::beast::error_code ec;
    boost::beast::get_lowest_layer(*ws_).socket().close(ec);
  }

  boost::beast::flat_buffer in_;
  bool live_ = false;
};

// Runs a new connection on an upgraded socket, on the socket's strand.
template <class Connection>
void run_connection(std::shared_ptr<http::WebSocket> socket, std::shared_ptr<WebState> state, bool listen_only) {
  auto connection = std::make_shared<Connection>(socket, std::move(state), listen_only);
  boost::asio::dispatch(socket->get_executor(), [connection] { connection->start(); });
}

// Accepts the handshake of an upgrade and hands the open socket to `serve`;
// a page of another site gets a listen-only connection, a failed handshake
// ends without a trace.
using ServeSocket = void (*)(std::shared_ptr<http::WebSocket>, std::shared_ptr<WebState>, bool listen_only);
inline void accept_socket(std::shared_ptr<WebState> state, http::Upgrade upgrade, ServeSocket serve) {
  const bool listen_only = http::from_other_origin(upgrade.request);
  http::accept_websocket(std::move(upgrade), [state = std::move(state), listen_only, serve](
                                                 boost::beast::error_code ec, std::shared_ptr<http::WebSocket> ws) {
    if (!ec && ws) serve(std::move(ws), state, listen_only);
  });
}

}  // namespace brivane::actors::web::detail
