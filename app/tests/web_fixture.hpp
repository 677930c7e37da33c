#pragma once
// A web server state for tests: a hub built from a settings text in a
// temporary folder, its bus with a reader that sees everything the server
// puts there, a `WebState` on it, and an io_context running on two threads
// as the server's runtime and blocking pool (support/web_fixture.cpp).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "http_client.hpp"

namespace brivane::testing {

// A settings file with nothing but the web server section.
inline constexpr const char* kWebOnlySettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"
)";

class WebFixture {
 public:
  explicit WebFixture(const char* settings = kWebOnlySettings, std::string_view prefix = "brivane-web");
  ~WebFixture();
  WebFixture(const WebFixture&) = delete;
  WebFixture& operator=(const WebFixture&) = delete;

  const TempDir& dir() const { return dir_; }

  // Serves the router on 127.0.0.1, on a free port, on the fixture's
  // runtime, with the limits given.
  void serve(std::shared_ptr<const brivane::actors::web::http::Router> router,
             brivane::actors::web::http::Limits limits = {});
  unsigned short port() const { return port_; }

  using ClientResponse = testing::ClientResponse;
  // One request to the served router on its own connection.
  ClientResponse call(brivane::actors::web::http::Verb method, std::string target,
                      std::map<std::string, std::string> headers = {}, std::string body = {}) {
    return http_call(port_, method, std::move(target), std::move(headers), std::move(body));
  }

  // Everything put on the bus since the last look.
  std::vector<brivane::bus::MsgPtr> drain();

  // Waits (up to 20 s) until `done` holds.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::shared_ptr<brivane::state::SystemState> system;
  // The session's writer, for a test that runs the system actor.
  std::optional<brivane::state::SessionWriter> session;
  std::unique_ptr<brivane::bus::QueueReceiver> tap;  // reads everything on the bus
  std::shared_ptr<brivane::actors::web::WebState> web;

 private:
  struct Runtime;

  TempDir dir_;
  std::unique_ptr<Runtime> runtime_;
  unsigned short port_ = 0;
};

}  // namespace brivane::testing
