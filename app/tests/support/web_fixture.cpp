// The web fixture's runtime and its HTTP client.
#include "web_fixture.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/actors/web/http/server.hpp"

namespace brivane::testing {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

struct WebFixture::Runtime {
  Runtime() : work(asio::make_work_guard(io)) {}

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> threads;
  std::shared_ptr<brivane::actors::web::http::Server> server;
};

WebFixture::WebFixture(const char* settings, std::string_view prefix)
    : dir_(prefix), runtime_(std::make_unique<Runtime>()) {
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
  web->executor = brivane::actors::web::wrap(runtime_->io.get_executor());
  web->blocking = web->executor;
  for (int i = 0; i < 2; ++i) runtime_->threads.emplace_back([this] { runtime_->io.run(); });
}

WebFixture::~WebFixture() {
  if (runtime_->server) {
    std::promise<void> down;
    runtime_->server->shutdown([&] { down.set_value(); });
    down.get_future().wait_for(std::chrono::seconds(10));
  }
  runtime_->work.reset();
  runtime_->io.stop();
  for (auto& t : runtime_->threads) t.join();
}

void WebFixture::serve(std::shared_ptr<const brivane::actors::web::http::Router> router) {
  auto acceptor = brivane::actors::web::http::bind(
      runtime_->io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  ASSERT_TRUE(acceptor) << acceptor.error();
  runtime_->server = brivane::actors::web::http::Server::create(runtime_->io, std::move(*acceptor), std::move(router));
  port_ = runtime_->server->local_endpoint().port();
  runtime_->server->start();
}

ClientResponse http_call(unsigned short port, bhttp::verb method, std::string target,
                         std::map<std::string, std::string> headers, std::string body) {
  asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> req{method, target, 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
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
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return parser.release();
}

std::vector<brivane::bus::MsgPtr> WebFixture::drain() {
  std::vector<brivane::bus::MsgPtr> out;
  for (auto r = tap->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap->try_recv()) {
    out.push_back(r.msg);
  }
  return out;
}

bool WebFixture::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace brivane::testing
