// The fake game's WebSocket server over Beast.
#include "accessory_fake_game.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace accessory_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Everything touching the socket, `conn` and the outgoing queue runs on the one thread that runs
// `io`. The public methods post work there, and only the recorded lists and counters, which
// callers read directly, go under `mutex`.
struct FakeGame::Impl {
  struct Out {
    std::optional<std::string> text;
    std::optional<websocket::close_reason> close;
  };
  struct Conn {
    explicit Conn(asio::ip::tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<asio::ip::tcp::socket> ws;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    // The front entry stays here until its write or close completes, because the async operation
    // reads from its text.
    std::deque<Out> out;
    bool writing = false;
    bool open = false;
  };

  // Port 0 lets the system pick a free port, which `port()` reads back from the acceptor.
  explicit Impl(FakeGame& game)
      : game(game), acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto c = std::make_shared<Conn>(std::move(socket));
      // A newer connection replaces this one as the target of `send`, `close` and `drop`. The
      // older one lives on through the pointer its handlers hold.
      conn = c;
      // The upgrade request is read separately so that its headers can be recorded before the
      // WebSocket handshake answers it.
      beast::http::async_read(c->ws.next_layer(), c->buffer, c->request, [this, c](beast::error_code e, std::size_t) {
        if (e) return;
        {
          std::lock_guard lock(mutex);
          // A missing header gives an empty string, so `protocols` gains one entry per counted
          // connection.
          protocols.emplace_back(c->request[beast::http::field::sec_websocket_protocol]);
          ++connections;
        }
        c->ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
          res.set(beast::http::field::sec_websocket_protocol, "binary");
        }));
        // Beast runs this callback only while a read is in progress, and answers the ping itself.
        c->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
          if (kind == websocket::frame_type::ping) {
            std::lock_guard lock(mutex);
            ++pings;
          }
        });
        c->ws.async_accept(c->request, [this, c](beast::error_code e2) {
          if (e2) return;
          c->open = true;
          c->buffer.clear();
          if (game.on_open) game.on_open(game);
          read(c);
        });
      });
      accept();
    });
  }

  void read(const std::shared_ptr<Conn>& c) {
    c->ws.async_read(c->buffer, [this, c](beast::error_code ec, std::size_t) {
      if (ec) {
        c->open = false;
        std::lock_guard lock(mutex);
        // `closed` means a finished closing handshake; a connection that merely breaks off ends
        // with another error and is not counted.
        if (ec == websocket::error::closed) ++peer_closes;
        return;
      }
      std::string text = beast::buffers_to_string(c->buffer.data());
      c->buffer.consume(c->buffer.size());
      {
        std::lock_guard lock(mutex);
        received.push_back(text);
      }
      // Called after the lock is released, so the callback may call `received()`, which takes the
      // same mutex and already includes this text.
      if (game.on_text) game.on_text(game, text);
      read(c);
    });
  }

  void queue(Out out) {
    // Without an open connection the item is discarded, not kept for a later one.
    if (!conn || !conn->open) return;
    conn->out.push_back(std::move(out));
    pump(conn);
  }

  // Beast allows one write at a time, so `writing` holds back the rest. With "a" and "b" queued,
  // "b" starts only when the completion of "a" has popped it and called `pump` again. A failed
  // write is popped too.
  void pump(const std::shared_ptr<Conn>& c) {
    if (c->writing || c->out.empty()) return;
    c->writing = true;
    Out& next = c->out.front();
    auto done = [this, c](beast::error_code, auto&&...) {
      c->writing = false;
      c->out.pop_front();
      pump(c);
    };
    if (next.text) {
      c->ws.text(true);
      c->ws.async_write(asio::buffer(*next.text), done);
    } else {
      c->ws.async_close(*next.close, done);
    }
  }

  FakeGame& game;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
  std::shared_ptr<Conn> conn;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> received;
  std::vector<std::string> protocols;
  int pings = 0;
  int connections = 0;
  int peer_closes = 0;
};

FakeGame::FakeGame() : impl_(std::make_unique<Impl>(*this)) {
  // Started before the thread, since `run()` returns at once when there is no work.
  impl_->accept();
  impl_->thread = std::thread([m = impl_.get()] { m->io.run(); });
}

FakeGame::~FakeGame() {
  asio::post(impl_->io, [m = impl_.get()] {
    beast::error_code ec;
    m->acceptor.close(ec);
    if (m->conn) m->conn->ws.next_layer().close(ec);
    m->io.stop();
  });
  // The posted handler uses the raw `Impl` pointer, so the thread must end before `impl_` is
  // destroyed.
  impl_->thread.join();
}

unsigned short FakeGame::port() const { return impl_->acceptor.local_endpoint().port(); }

void FakeGame::send(std::string text) {
  asio::post(impl_->io, [m = impl_.get(), t = std::move(text)]() mutable { m->queue(Impl::Out{std::move(t), std::nullopt}); });
}

// Goes through the same queue as `send`, so texts sent earlier go out first. Without a code the
// close frame is empty and `reason` is ignored.
void FakeGame::close(std::optional<std::uint16_t> code, std::string reason) {
  asio::post(impl_->io, [m = impl_.get(), code, reason]() mutable {
    websocket::close_reason cr;
    if (code) {
      cr.code = *code;
      cr.reason = reason;
    }
    m->queue(Impl::Out{std::nullopt, cr});
  });
}

// Closes the TCP socket at once, bypassing the queue and sending no close frame.
void FakeGame::drop() {
  asio::post(impl_->io, [m = impl_.get()] {
    if (m->conn) {
      beast::error_code ec;
      m->conn->ws.next_layer().close(ec);
    }
  });
}

std::vector<std::string> FakeGame::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::vector<std::string> FakeGame::protocols() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->protocols;
}

int FakeGame::pings() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pings;
}

int FakeGame::peer_closes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->peer_closes;
}

int FakeGame::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

}  // namespace accessory_test
