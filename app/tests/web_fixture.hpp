#pragma once
// A web server state for tests: a hub built from a settings text in a
// temporary folder, its bus with a reader that sees everything the server
// puts there, a `WebState` on it, and an io_context running on two threads
// as the server's runtime and blocking pool.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <map>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"

namespace brivane::testing {

// A settings file with nothing but the web server section.
inline constexpr const char* kWebOnlySettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"
)";

class WebFixture {
 public:
  explicit WebFixture(const char* settings = kWebOnlySettings, std::string_view prefix = "brivane-web")
      : dir_(prefix), work_(boost::asio::make_work_guard(io_)) {
    write_text(dir_ / "config.toml", settings);
    system = brivane::state::SystemState::create(dir_ / "config.toml").first;
    auto [tx, rx] = brivane::bus::make_queue();
    tap = std::make_unique<brivane::bus::QueueReceiver>(std::move(rx));
    brivane::actors::web::CardTable cards;
    for (const auto& [key, name] : brivane::actors::actor_names(*system->config().snapshot())) {
      cards.emplace(key, brivane::actors::web::new_actor(name));
    }
    web = std::make_shared<brivane::actors::web::WebState>("webserver.0", skelder::net::SocketAddr::loopback_v4(0),
                                                           system, std::move(tx), std::move(cards));
    web->executor = brivane::actors::web::wrap(io_.get_executor());
    web->blocking = web->executor;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~WebFixture() {
    if (server_) {
      std::promise<void> down;
      server_->shutdown([&] { down.set_value(); });
      down.get_future().wait_for(std::chrono::seconds(10));
    }
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  WebFixture(const WebFixture&) = delete;
  WebFixture& operator=(const WebFixture&) = delete;

  const TempDir& dir() const { return dir_; }

  // Serves the router on 127.0.0.1, on a free port, on the fixture's
  // runtime.
  void serve(std::shared_ptr<const brivane::actors::web::http::Router> router) {
    auto acceptor = brivane::actors::web::http::bind(
        io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    ASSERT_TRUE(acceptor) << acceptor.error();
    server_ = brivane::actors::web::http::Server::create(io_, std::move(*acceptor), std::move(router));
    port_ = server_->local_endpoint().port();
    server_->start();
  }
  unsigned short port() const { return port_; }

  using ClientResponse = boost::beast::http::response<boost::beast::http::string_body>;
  // One request to the served router on its own connection.
  ClientResponse call(boost::beast::http::verb method, std::string target,
                      std::map<std::string, std::string> headers = {}, std::string body = {}) {
    namespace bhttp = boost::beast::http;
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    bhttp::request<bhttp::string_body> req{method, target, 11};
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port_));
    for (const auto& [k, v] : headers) req.set(k, v);
    if (!body.empty()) req.body() = std::move(body);
    req.prepare_payload();
    stream.expires_after(std::chrono::seconds(30));
    bhttp::write(stream, req);
    boost::beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    parser.skip(method == bhttp::verb::head);
    bhttp::read(stream, buffer, parser);
    boost::beast::error_code ec;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    return parser.release();
  }
  boost::asio::io_context& io() { return io_; }

  // Everything put on the bus since the last look.
  std::vector<brivane::bus::MsgPtr> drain() {
    std::vector<brivane::bus::MsgPtr> out;
    for (auto r = tap->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap->try_recv()) {
      out.push_back(r.msg);
    }
    return out;
  }

  // Waits (up to 20 s) until `done` holds.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::shared_ptr<brivane::state::SystemState> system;
  std::unique_ptr<brivane::bus::QueueReceiver> tap;  // reads everything on the bus
  std::shared_ptr<brivane::actors::web::WebState> web;

 private:
  TempDir dir_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::shared_ptr<brivane::actors::web::http::Server> server_;
  unsigned short port_ = 0;
};

}  // namespace brivane::testing
