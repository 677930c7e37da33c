#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the client tests: each request
// is answered by the test's handler; a handler may also hold a request
// unanswered until the server stops.

#include <utility>  // before Asio

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brivane::ui::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class TestHttpServer {
 public:
  // None: keep the connection open and never answer.
  using Handler = std::function<std::optional<Response>(const Request&)>;

  explicit TestHttpServer(Handler handler)
      : handler_(std::move(handler)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestHttpServer() {
    io_.stop();
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }
  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    try {
      beast::flat_buffer buffer;
      Request req;
      co_await http::async_read(socket, buffer, req, asio::use_awaitable);
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(req);
      }
      auto res = handler_(req);
      if (!res) {
        held_.push_back(std::move(socket));
        co_return;
      }
      res->prepare_payload();
      co_await http::async_write(socket, *res, asio::use_awaitable);
      beast::error_code ec;
      socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    } catch (const std::exception&) {
    }
  }

  Handler handler_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> seen_;
  std::vector<asio::ip::tcp::socket> held_;
};

inline Response reply(unsigned status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Response r{static_cast<http::status>(status), 11};
  r.body() = std::move(body);
  for (auto& [k, v] : headers) r.set(k, v);
  return r;
}

}  // namespace brivane::ui::testing
