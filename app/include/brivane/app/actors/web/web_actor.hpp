#pragma once
// The web actor: the hub actor that owns the HTTP server. Each start runs a
// server on a thread of its own (named with the card key) with a runtime of
// its own, and builds a new `WebState`, so a restart of the web actor
// empties the shot history.
//
// Log lines go to the target "brivane::actors::web".

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "skelder/net.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors::web {

inline constexpr std::string_view kWebLogTarget = "brivane::actors::web";

// The wait after a failed bind, cut short by a stop.
inline constexpr std::chrono::seconds kBindRetry{3};
inline constexpr std::chrono::seconds kHeartbeatPeriod{2};
inline constexpr std::chrono::seconds kStatusPeriod{5};

// A one-shot signal carrying nothing: fired by a send or by dropping the
// sending side; whoever waits learns of it once.
class ShutdownSignal {
 public:
  // Fires the signal; later calls do nothing.
  void fire();
  // Calls `f` once the signal fires (at once, on this thread, when it
  // already has). One waiter.
  void when_fired(std::function<void()> f);
  bool fired() const;

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> waiter_;
};

class WebActor final : public Actor {
 public:
  explicit WebActor(skelder::net::SocketAddr bind);

  skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                    bus::BusReceiver rx) override;
  void stop() override;
  std::chrono::milliseconds stop_wait() const override { return std::chrono::milliseconds::zero(); }
  bool replaceable_while_stopping() const override { return true; }
  bool reconfigure(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& tx) override;

  const skelder::net::SocketAddr& bind() const { return bind_; }

 private:
  skelder::net::SocketAddr bind_;
  std::mutex shutdown_mutex_;
  std::shared_ptr<ShutdownSignal> shutdown_;
};

// The section id of a web card key: what follows "webserver." in a key
// longer than that prefix's nine characters, else "0".
std::string web_section_id(std::string_view card_key);

// Whether the settings' web server section of that card still binds `bind`.
bool same_bind(const config::BrivaneConfig& settings, std::string_view card_key, const skelder::net::SocketAddr& bind);

// The server's whole life on the calling thread: builds the state, starts
// the heartbeat, the state updater and the status report, binds (retrying
// every 3 s) and serves until the signal fires, then lets the open HTTP
// exchanges finish. `threads` is the size of the runtime (at least 1).
void run(std::string card_key, skelder::net::SocketAddr bind, std::shared_ptr<state::SystemState> system,
         bus::QueueSender bus, bus::QueueReceiver rx, std::shared_ptr<ShutdownSignal> shutdown,
         unsigned threads);

// The server's routes in the order they are registered, with the request
// counting and cross-origin layers.
std::shared_ptr<http::Router> build_router(const std::shared_ptr<WebState>& state);

}  // namespace brivane::actors::web
