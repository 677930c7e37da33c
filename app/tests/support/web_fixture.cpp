// The web fixture's runtime.
#include "web_fixture.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/blocking.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/runtime.hpp"

namespace brivane::testing {

// Members are destroyed from the last to the first, so the server goes before the runtime it was
// listening on.
struct WebFixture::Runtime {
  // Two threads run the runtime, beside the blocking pool.
  brivane::actors::web::Runtime runtime{2};
  std::thread runner;
  std::shared_ptr<brivane::actors::web::http::Server> server;
};

WebFixture::WebFixture(const char* settings, std::string_view prefix)
    : dir_(prefix), runtime_(std::make_unique<Runtime>()) {
  // The settings must be on disk before the state is created from that path.
  write_text(dir_ / "config.toml", settings);
  auto [created, writer] = brivane::state::SystemState::create(dir_ / "config.toml");
  system = std::move(created);
  session.emplace(std::move(writer));
  // The web state gets the sending end and the fixture keeps the receiving one, so drain() can
  // show what the web code put on the bus.
  auto [tx, rx] = brivane::bus::make_queue();
  tap = std::make_unique<brivane::bus::QueueReceiver>(std::move(rx));
  brivane::actors::web::CardTable cards;
  for (const auto& [key, name] : brivane::actors::actor_names(*system->config().snapshot())) {
    cards.emplace(key, brivane::actors::web::new_actor(name));
  }
  web = std::make_shared<brivane::actors::web::WebState>("webserver.0", skelder::net::SocketAddr::loopback_v4(0),
                                                         system, std::move(tx), std::move(cards));
  // Both are set before the runner starts, so nothing run by it finds the web state without them.
  web->executor = runtime_->runtime.executor();
  web->blocking = runtime_->runtime.blocking();
  runtime_->runner = std::thread([this] { runtime_->runtime.run("web-fixture"); });
}

WebFixture::~WebFixture() {
  if (runtime_->server) {
    // Shutdown reports through a callback, which the promise turns into a wait of at most ten
    // seconds. It comes before the runtime is stopped, because the runtime is still needed to
    // carry it out.
    std::promise<void> down;
    runtime_->server->shutdown([&] { down.set_value(); });
    down.get_future().wait_for(std::chrono::seconds(10));
  }
  // Blocking work still running holds its exchange, and with it a
  // connection of the context: it ends while the context is there (also the
  // work of a pool a test put in place of the runtime's).
  if (web && web->blocking) web->blocking->stop();
  // Stopping lets the runner's run() return; joining first would wait for ever.
  runtime_->runtime.stop();
  runtime_->runner.join();
}

void WebFixture::serve(std::shared_ptr<const brivane::actors::web::http::Router> router,
                       brivane::actors::web::http::Limits limits) {
  // Port 0 lets the system pick a free port, so the real one is read back below once the server
  // listens.
  auto server = brivane::actors::web::http::Server::listen(web->executor, skelder::net::SocketAddr::loopback_v4(0),
                                                           std::move(router), limits);
  // A failed assertion returns only from this function: the test goes on with no server and no new
  // port unless it checks for the failure.
  ASSERT_TRUE(server) << server.error();
  runtime_->server = std::move(*server);
  port_ = runtime_->server->local_address().port();
  runtime_->server->start();
}

std::vector<brivane::bus::MsgPtr> WebFixture::drain() {
  std::vector<brivane::bus::MsgPtr> out;
  // Takes only what is queued now and does not wait; any status other than a message ends the
  // loop.
  for (auto r = tap->try_recv(); r.status == brivane::bus::QueueRead::Status::Msg; r = tap->try_recv()) {
    out.push_back(r.msg);
  }
  return out;
}

bool WebFixture::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tried before the clock, so it is called at least once even with a limit of
  // zero. It runs on the calling thread.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace brivane::testing
