// The hub's bus under `/skp` peers that ask too much of it, on loopback: a
// peer's floods of `bus.sync` beside another peer's shots on a hub of 1,000
// golfers, and peers that fill the bus state with their states, alone or
// handing an actor from socket to socket.

#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/system/system_actor.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/store/updater.hpp"
#include "brivane/app/actors/web/ui_socket.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/channel.hpp"
#include "web_fixture.hpp"
#include "ws_client.hpp"

namespace web_peer_floods {

namespace web = brivane::actors::web;
namespace kinds = skelder::kinds;
using brivane::testing::LogCapture;
using brivane::testing::WebFixture;
using brivane::testing::WsClient;
using skelder::message::SkpMessage;
using namespace std::chrono_literals;

std::string settings_with_golfers(int golfers) {
  std::string text = "[skp]\nactor_id = \"hub\"\n\n[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:0\"\n";
  for (int i = 0; i < golfers; ++i) {
    const auto n = std::to_string(i);
    text += "\n[[golfers]]\nidentifiers = [\"brivane.g" + n + "\"]\nname = \"Golfer " + n + "\"\n";
  }
  return text;
}

std::string json_of(const SkpMessage& m) { return m.to_json().value(); }

// A web server on loopback with both sockets and the state updater, on a
// hub of the given golfers; `run_system` starts the system actor too.
class Floods {
 public:
  explicit Floods(int golfers) : settings_(settings_with_golfers(golfers)), f(settings_.c_str(), "brivane-floods") {
    // The peers of these tests do not read what the hub sends them.
    f.web->socket_limits.write_time = 120s;
    auto router = std::make_shared<web::http::Router>();
    EXPECT_TRUE(router->upgrade("/skp", [state = f.web](web::http::Upgrade up) { web::ws::ws_upgrade(state, std::move(up)); }));
    EXPECT_TRUE(router->upgrade("/api/ws", [state = f.web](web::http::Upgrade up) {
      web::ui_socket::upgrade(state, std::move(up));
    }));
    web::store::state_updater(f.web, f.web->bus.subscribe());
    f.serve(router);
  }
  ~Floods() {
    if (system_thread_) {
      stop_->store(true);
      system_thread_->join();
    }
  }
  Floods(const Floods&) = delete;
  Floods& operator=(const Floods&) = delete;

  void run_system() {
    auto [ready_tx, ready_rx] = skelder::channel::make<brivane::actors::system::Ready>(0);
    system_ = std::make_shared<brivane::actors::system::SystemActor>(f.system, f.web->bus, std::move(*f.session),
                                                                     std::move(ready_tx));
    brivane::bus::BusSender tx("system", f.web->bus, stop_);
    tx = std::move(tx).with_skp_id(f.system->brivane_id()).with_beats(f.system->beats());
    system_thread_.emplace(system_->start(f.system, tx, tx.subscribe()));
    ASSERT_TRUE(ready_rx.recv());
  }

  // A peer past its greeting.
  std::unique_ptr<WsClient> peer() {
    auto c = std::make_unique<WsClient>(f.port(), "/skp");
    for (auto text = c->read(); text; text = c->read()) {
      if (text->find("\"bus.sync\"") != std::string::npos) break;
    }
    return c;
  }

  // The states of outside actors ("ext-...") in the bus state: how many,
  // and what they weigh on the bus.
  std::pair<std::size_t, std::size_t> outside_states() const {
    std::lock_guard lock(f.web->bus_state_mutex);
    std::pair<std::size_t, std::size_t> held{0, 0};
    for (const auto& [key, msg] : f.web->bus_state.states()) {
      if (!msg.from.starts_with("ext-")) continue;
      held.first += 1;
      held.second += brivane::bus::peer_message_bytes(json_of(msg));
    }
    return held;
  }

  // The same of the snapshot a new dashboard gets.
  std::pair<std::size_t, std::size_t> snapshot_states() const {
    WsClient dashboard(f.port(), "/api/ws");
    const auto text = dashboard.read();
    std::pair<std::size_t, std::size_t> held{0, 0};
    if (!text) return held;
    const auto snapshot = nlohmann::json::parse(*text);
    for (const auto& state : snapshot.at("snapshot").at("states")) {
      if (!state.value("from", std::string()).starts_with("ext-")) continue;
      held.first += 1;
      held.second += brivane::bus::peer_message_bytes(state.dump());
    }
    return held;
  }

 private:
  std::string settings_;

 public:
  WebFixture f;

 private:
  brivane::bus::Flag stop_ = brivane::bus::make_flag();
  std::shared_ptr<brivane::actors::system::SystemActor> system_;
  std::optional<skelder::thread::JoinHandle> system_thread_;
};

// Reads a dashboard socket on a thread of its own until told to stop.
class Dashboard {
 public:
  explicit Dashboard(unsigned short port) : client_(port, "/api/ws"), thread_([this] {
    while (!stop_ && client_.read(2s)) {
    }
  }) {}
  ~Dashboard() {
    stop_ = true;
    thread_.join();
  }
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

 private:
  WsClient client_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A sync asks the hub's actors for their states once: a peer's bursts of
// syncs on a hub of 1,000 golfers, with two dashboards open, make no reader
// of the bus fall behind, and another peer's shots are all stored.
TEST(PeerSyncFlood, ABurstOfSyncsOnAHubOfAThousandGolfersLosesNoShotOfAnotherPeer) {
  Floods hub(1000);
  hub.run_system();
  LogCapture bus_log("brivane::bus");
  LogCapture updater_log(web::store::kLogTarget);
  Dashboard first(hub.f.port());
  Dashboard second(hub.f.port());
  auto shooter = hub.peer();
  auto syncer = hub.peer();
  ASSERT_TRUE(WebFixture::wait_until([&] { return hub.f.web->websockets.load() == 4; }));
  shooter->send(json_of(SkpMessage::make("ext-lm", kinds::BusActor::make("outside monitor", 100.0))));

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    const std::string sync = json_of(SkpMessage::make("ext-sync", kinds::BusSync{}));
    while (flooding) {
      for (int i = 0; i < 10; ++i) syncer->send(sync);
      std::this_thread::sleep_for(50ms);
    }
  });
  constexpr int kShots = 20;
  const auto id = [](int i) { return "flood-shot-" + std::to_string(i); };
  for (int i = 0; i < kShots; ++i) {
    const skelder::types::ShotKey key{id(i), static_cast<std::uint32_t>(i + 1)};
    kinds::ShotLaunch launch;
    launch.key = key;
    launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(50);
    shooter->send(json_of(SkpMessage::make("ext-lm", kinds::ShotTrigger{key, std::nullopt})));
    shooter->send(json_of(SkpMessage::make("ext-lm", launch)));
    shooter->send(json_of(SkpMessage::make("ext-lm", kinds::ShotFinished{key})));
    std::this_thread::sleep_for(100ms);
  }
  const auto stored = [&] {
    int n = 0;
    for (int i = 0; i < kShots; ++i) n += web::store::stored(*hub.f.web, id(i)) ? 1 : 0;
    return n;
  };
  WebFixture::wait_until([&] { return stored() == kShots; }, 10s);
  flooding = false;
  flood.join();
  EXPECT_EQ(stored(), kShots);
  EXPECT_FALSE(updater_log.contains("web state updater: lagged"));
  EXPECT_FALSE(bus_log.contains("lagged"));
}

// What peers' states hold in the bus state is the actor's, whichever
// sockets speak for it, and bounded in all; a new dashboard's snapshot
// holds no more.
TEST(PeerStateBounds, AnActorHandedFromSocketToSocketKeepsItsBoundWithOneWarning) {
  Floods hub(0);
  LogCapture log(web::ws::kLogTarget);
  const auto& bounds = web::ws::kPeerStateBounds;
  auto stays = hub.peer();
  stays->send(json_of(SkpMessage::make("ext-x", kinds::BusActor::make("handed over", 100.0))));
  // Short-lived sockets each add 130 profiles of the actor and close once
  // the last is in the bus state or refused (the next socket's first
  // profile follows it on the bus).
  constexpr int kSockets = 20;
  constexpr int kEach = 130;
  for (int s = 0; s < kSockets; ++s) {
    auto brief = hub.peer();
    for (int i = 0; i < kEach; ++i) {
      const auto n = std::to_string(s * kEach + i);
      brief->send(json_of(SkpMessage::make(
          "ext-x", kinds::GolferProfile::make(skelder::types::GolferId::from_str("ext.g" + n).value(), "G " + n))));
    }
    // Its own actor's announcement, the last of its messages, marks when
    // the socket's messages are all on the bus.
    const std::string marker = "ext-brief" + std::to_string(s);
    brief->send(json_of(SkpMessage::make(marker, kinds::BusActor::make("brief", 100.0))));
    ASSERT_TRUE(WebFixture::wait_until([&] {
      std::lock_guard lock(hub.f.web->bus_state_mutex);
      return hub.f.web->bus_state.actor(marker) != nullptr;
    }));
    brief->close();
  }
  // The brief sockets' own actors went with them; the actor stays at its
  // bound.
  ASSERT_TRUE(WebFixture::wait_until([&] { return hub.outside_states().first <= bounds.actor_states; }, 5s))
      << hub.outside_states().first;
  EXPECT_EQ(hub.outside_states().first, bounds.actor_states);
  EXPECT_LE(hub.snapshot_states().first, bounds.actor_states);
  std::size_t warnings = 0;
  for (const auto& line : log.lines()) warnings += line.find("holds as many states in the hub") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  stays->close();
}

TEST(PeerStateBounds, ManyPeersAtTheirBoundsHoldNoMoreThanTheBoundInAll) {
  const auto& bounds = web::ws::kPeerStateBounds;
  struct Case {
    const char* what;
    std::size_t name_length;  // of each profile's name
    std::size_t states;       // a peer sends, spread over two actors
  };
  // Light states up to the count of a connection, and heavy ones up to its
  // bytes, from three peers each.
  const std::vector<Case> cases = {
      {"by count", 8, bounds.peer_states},
      {"by bytes", 30000, bounds.peer_bytes / 60000 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Floods hub(0);
    std::vector<std::unique_ptr<WsClient>> peers;
    for (int p = 0; p < 3; ++p) {
      peers.push_back(hub.peer());
      const std::string prefix = "ext-p" + std::to_string(p) + "-";
      for (int a = 0; a < 2; ++a) {
        peers.back()->send(json_of(SkpMessage::make(prefix + std::to_string(a), kinds::BusActor::make("full", 100.0))));
      }
      for (std::size_t i = 0; i < c.states; ++i) {
        const auto n = std::to_string(i);
        auto profile = kinds::GolferProfile::make(skelder::types::GolferId::from_str("ext.g" + n).value(),
                                                  std::string(c.name_length, 'n'));
        peers.back()->send(json_of(SkpMessage::make(prefix + std::to_string(i % 2), profile)));
        // A pause now and then, so that the state updater keeps up.
        if (i % 256 == 255) std::this_thread::sleep_for(20ms);
      }
    }
    // Until the bus state holds still: whatever it holds then is under the
    // bound in all (a peer at its own bound fills half of it).
    std::pair<std::size_t, std::size_t> held;
    for (int still = 0; still < 3;) {
      std::this_thread::sleep_for(200ms);
      const auto now = hub.outside_states();
      still = now == held ? still + 1 : 0;
      held = now;
    }
    EXPECT_LE(held.first, bounds.total_states);
    EXPECT_LE(held.second, bounds.total_bytes);
    EXPECT_TRUE(held.first >= bounds.peer_states || held.second >= bounds.peer_bytes / 2) << held.first;
    const auto snapshot = hub.snapshot_states();
    EXPECT_LE(snapshot.first, bounds.total_states);
    EXPECT_LE(snapshot.second, bounds.total_bytes);
  }
}

}  // namespace web_peer_floods
