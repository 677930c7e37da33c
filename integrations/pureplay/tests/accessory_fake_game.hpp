#pragma once
// A fake Pureplay game for the Accessory tests: a WebSocket server on
// 127.0.0.1 that runs on its own thread, answers what the hub sends through
// a script, and takes frames and closes from the test thread.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

class FakeGame {
 public:
  // Called on the server thread: when a connection opens, and for every text
  // the hub sends. They answer through send() and close().
  std::function<void(FakeGame&)> on_open;
  std::function<void(FakeGame&, const std::string&)> on_text;

  FakeGame() : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeGame() {
    asio::post(io_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      if (conn_) conn_->ws.next_layer().close(ec);
      io_.stop();
    });
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  // Queues a text frame (any thread).
  void send(std::string text) {
    asio::post(io_, [this, t = std::move(text)]() mutable { queue(Out{std::move(t), std::nullopt}); });
  }
  // Closes after what is queued; no code: a close frame without status.
  void close(std::optional<std::uint16_t> code, std::string reason = {}) {
    asio::post(io_, [this, code, reason]() mutable {
      websocket::close_reason cr;
      if (code) {
        cr.code = *code;
        cr.reason = reason;
      }
      queue(Out{std::nullopt, cr});
    });
  }
  // Drops the TCP connection without a close frame.
  void drop() {
    asio::post(io_, [this] {
      if (conn_) {
        beast::error_code ec;
        conn_->ws.next_layer().close(ec);
      }
    });
  }

  // Everything the hub sent so far, and the requests' subprotocol headers.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> protocols() const {
    std::lock_guard lock(mutex_);
    return protocols_;
  }
  int pings() const {
    std::lock_guard lock(mutex_);
    return pings_;
  }
  // Close frames the hub sent.
  int peer_closes() const {
    std::lock_guard lock(mutex_);
    return peer_closes_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  struct Out {
    std::optional<std::string> text;
    std::optional<websocket::close_reason> close;
  };
  struct Conn {
    explicit Conn(asio::ip::tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<asio::ip::tcp::socket> ws;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    std::deque<Out> out;
    bool writing = false;
    bool open = false;
  };

  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto conn = std::make_shared<Conn>(std::move(socket));
      conn_ = conn;
      beast::http::async_read(conn->ws.next_layer(), conn->buffer, conn->request, [this, conn](beast::error_code e, std::size_t) {
        if (e) return;
        {
          std::lock_guard lock(mutex_);
          protocols_.emplace_back(conn->request[beast::http::field::sec_websocket_protocol]);
          ++connections_;
        }
        conn->ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
          res.set(beast::http::field::sec_websocket_protocol, "binary");
        }));
        conn->ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
          if (kind == websocket::frame_type::ping) {
            std::lock_guard lock(mutex_);
            ++pings_;
          }
        });
        conn->ws.async_accept(conn->request, [this, conn](beast::error_code e2) {
          if (e2) return;
          conn->open = true;
          conn->buffer.clear();
          if (on_open) on_open(*this);
          read(conn);
        });
      });
      accept();
    });
  }

  void read(const std::shared_ptr<Conn>& conn) {
    conn->ws.async_read(conn->buffer, [this, conn](beast::error_code ec, std::size_t) {
      if (ec) {
        conn->open = false;
        std::lock_guard lock(mutex_);
        if (ec == websocket::error::closed) ++peer_closes_;
        return;
      }
      std::string text = beast::buffers_to_string(conn->buffer.data());
      conn->buffer.consume(conn->buffer.size());
      {
        std::lock_guard lock(mutex_);
        received_.push_back(text);
      }
      if (on_text) on_text(*this, text);
      read(conn);
    });
  }

  void queue(Out out) {
    if (!conn_ || !conn_->open) return;
    conn_->out.push_back(std::move(out));
    pump(conn_);
  }

  void pump(const std::shared_ptr<Conn>& conn) {
    if (conn->writing || conn->out.empty()) return;
    conn->writing = true;
    Out& next = conn->out.front();
    auto done = [this, conn](beast::error_code, auto&&...) {
      conn->writing = false;
      conn->out.pop_front();
      pump(conn);
    };
    if (next.text) {
      conn->ws.text(true);
      conn->ws.async_write(asio::buffer(*next.text), done);
    } else {
      conn->ws.async_close(*next.close, done);
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<Conn> conn_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<std::string> protocols_;
  int pings_ = 0;
  int connections_ = 0;
  int peer_closes_ = 0;
};

}  // namespace accessory_test
