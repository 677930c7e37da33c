/*
 * Runs one WebSocket client connection on its own thread and hands its events to the receiver
 * through a queue. start_ws queues the run coroutine, then starts the thread that drives it; run
 * connects, shakes hands and reads until something fails. Outgoing text takes the other way:
 * send_text posts it to that thread, where write_next sends one message at a time. Stream,
 * outgoing queue and flags need no lock because only that thread uses them once it runs.
 */
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <pthread.h>

#include <deque>
#include <mutex>
#include <thread>

#include "brivane/ui/http.hpp"
#include "brivane/ui/ws.hpp"

namespace brivane::ui::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The connection: its thread, its stream and the two queues. Owned by the
// handles; the last one to go closes the socket and joins the thread.
struct WsShared {
  // Declared first so that it is destroyed last, after the stream built on it.
  asio::io_context io;
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  std::thread thread;

  // The one member used from both sides while the thread runs; its own mutex guards it.
  WsEvents events;

  // Touched on the connection's thread only.
  std::deque<std::string> outgoing;
  bool open = false;
  bool writing = false;

  void push(WsEvent::Kind kind, std::string data = {}) { events.push(WsEvent{kind, std::move(data)}); }

  void write_next() {
    // Beast allows one outstanding write per stream, so a call during a write does nothing and the
    // completion handler starts the next.
    if (!open || writing || outgoing.empty()) return;
    writing = true;
    ws->text(true);
    // The buffer only points at the front string, which must stay in the deque until the handler
    // pops it. Appending to a deque leaves that reference valid.
    ws->async_write(asio::buffer(outgoing.front()), [this](beast::error_code ec, std::size_t) {
      writing = false;
      outgoing.pop_front();
      if (ec) {
        outgoing.clear();
        return;  // the read loop reports the failure
      }
      write_next();
    });
  }

  asio::awaitable<void> run(UrlParts parts, std::size_t max_frame) {
    try {
      tcp::resolver resolver(io);
      auto endpoints = co_await resolver.async_resolve(parts.host, parts.port, asio::use_awaitable);
      beast::get_lowest_layer(*ws).expires_after(std::chrono::seconds(10));
      co_await beast::get_lowest_layer(*ws).async_connect(endpoints, asio::use_awaitable);
      // The 10 second limit covers the TCP connect alone. It is switched off here because the
      // websocket stream has its own timeouts, set next.
      beast::get_lowest_layer(*ws).expires_never();
      ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      ws->read_message_max(max_frame);
      ws->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::ping) push(WsEvent::Kind::Ping, std::string(payload));
        if (kind == websocket::frame_type::pong) push(WsEvent::Kind::Pong, std::string(payload));
      });
      co_await ws->async_handshake(parts.host + ":" + parts.port, parts.target, asio::use_awaitable);
      open = true;
      push(WsEvent::Kind::Opened);
      write_next();
      for (;;) {
        beast::flat_buffer buffer;
        co_await ws->async_read(buffer, asio::use_awaitable);
        push(ws->got_text() ? WsEvent::Kind::Text : WsEvent::Kind::Binary, beast::buffers_to_string(buffer.data()));
      }
    } catch (const boost::system::system_error& e) {
      open = false;
      // A regular close is reported as Closed only; other failures give Error first, then the
      // Closed below.
      if (e.code() != websocket::error::closed) push(WsEvent::Kind::Error, e.code().message());
    } catch (const std::exception& e) {
      open = false;
      push(WsEvent::Kind::Error, e.what());
    }
    push(WsEvent::Kind::Closed);
  }

  ~WsShared() {
    // Stopping makes io.run return so that the join can finish, and the join comes before any
    // member is destroyed. The thread must never own the last reference, or it would join itself.
    io.stop();
    if (thread.joinable()) thread.join();
  }
};

void WsSender::send_text(std::string text) const {
  asio::post(s_->io, [s = s_.get(), text = std::move(text)]() mutable {
    // Text sent before the handshake or after a failure is dropped, not kept for later.
    if (!s->open) return;
    s->outgoing.push_back(std::move(text));
    s->write_next();
  });
}

std::expected<WsHandles, std::string> start_ws(const std::string& url, const WsOptions& options) {
  std::string as_http = url;
  if (as_http.starts_with("ws://")) {
    as_http.replace(0, 2, "http");
  } else {
    return std::unexpected("unsupported URL: " + url);
  }
  auto parts = split_http_url(as_http);
  if (!parts) return std::unexpected("unsupported URL: " + url);

  // The handles share one owner; the thread holds none, so dropping both
  // handles ends the connection.
  auto shared = std::make_shared<WsShared>();
  shared->ws.emplace(shared->io);
  // Queued before the thread starts, since io.run would return at once if it found no work.
  asio::co_spawn(shared->io, shared->run(std::move(*parts), options.max_frame), asio::detached);
  shared->thread = std::thread([s = shared.get()] {
    pthread_setname_np(pthread_self(), "ui-socket");
    try {
      s->io.run();
    } catch (...) {
      s->push(WsEvent::Kind::Error, "the socket's thread failed");
      s->push(WsEvent::Kind::Closed);
    }
  });
  // Points at the events but shares ownership of the whole connection, so a receiver alone keeps
  // it alive. It has to be made before shared is moved away.
  std::shared_ptr<WsEvents> events(shared, &shared->events);
  return WsHandles{WsSender(std::move(shared)), WsReceiver(std::move(events))};
}

}  // namespace brivane::ui::net
