// The hub's bus under `/skp` peers and dashboards that ask too much of it,
// on loopback: a peer's floods of `bus.sync` beside another peer's shots on
// a hub of 1,000 golfers; floods of ordinary messages (state changes,
// dashboard commands, shots that never finish) beside another peer's shots;
// peers that fill the bus state with their states, alone or handing an
// actor from socket to socket; and a peer's flood of whole shots beside a
// monitor whose shots an Open Connect card sends to a simulator, also
// beside hundreds of sources that each hold one open shot.

#include <utility>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/actors/system/system_actor.hpp"
#include "brivane/app/sim/flight_model.hpp"
#include "brivane/app/sim/path.hpp"
#include "brivane/app/actors/web/store/updater.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/actors/web/ui_socket.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/channel.hpp"
#include "skelder/net.hpp"
#include "web_fixture.hpp"
#include "web_routes_support.hpp"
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
// hub of the given golfers and the cards of `cards` (settings text);
// `run_system` starts the system actor too.
class Floods {
 public:
  explicit Floods(int golfers, const std::string& cards = {})
      : settings_(settings_with_golfers(golfers) + cards), f(settings_.c_str(), "brivane-floods") {
    // The peers of these tests do not read what the hub sends them.
    f.web->socket_limits.write_time = 120s;
    web::store::state_updater(f.web, f.web->bus.subscribe());
    f.serve(web::build_router(f.web));
  }
  ~Floods() {
    if (system_thread_) {
      stop_->store(true);
      system_thread_->join();
    }
  }
  Floods(const Floods&) = delete;
  Floods& operator=(const Floods&) = delete;

  // With `flights`, the flight model runs beside it, as in the hub.
  void run_system(bool flights = false) {
    auto [ready_tx, ready_rx] = skelder::channel::make<brivane::actors::system::Ready>(0);
    std::optional<brivane::actors::system::FlightModel> model;
    if (flights) model.emplace(brivane::sim::run_flight_model);
    system_ = std::make_shared<brivane::actors::system::SystemActor>(f.system, f.web->bus, std::move(*f.session),
                                                                     std::move(ready_tx), std::move(model));
    brivane::bus::BusSender tx("system", f.web->bus, stop_);
    tx = std::move(tx).with_skp_id(f.system->brivane_id()).with_beats(f.system->beats());
    system_thread_.emplace(system_->start(f.system, tx, tx.subscribe()));
    ASSERT_TRUE(ready_rx.recv());
  }

  // A peer past its greeting, connected from the loopback address `from`
  // (127.0.0.1 when empty).
  std::unique_ptr<WsClient> peer(const std::string& from = {}) {
    auto c = std::make_unique<WsClient>(f.port(), "/skp", 0, std::string(), from);
    for (auto text = c->read(); text; text = c->read()) {
      if (text->find("\"bus.sync\"") != std::string::npos) break;
    }
    return c;
  }

  // A peer that announces the outside monitor "ext-monitor" and its
  // golfers "ext.m0" and on.
  std::unique_ptr<WsClient> monitor(int golfers) {
    auto c = peer();
    c->send(json_of(SkpMessage::make("ext-monitor", kinds::BusActor::make("monitor", 100.0))));
    for (int g = 0; g < golfers; ++g) {
      const auto id = skelder::types::GolferId::from_str("ext.m" + std::to_string(g)).value();
      c->send(json_of(SkpMessage::make("ext-monitor", kinds::GolferProfile::make(id, "M"))));
    }
    return c;
  }

  // How many states of the actor the bus state holds.
  std::ptrdiff_t states_of(std::string_view actor) const {
    std::lock_guard lock(f.web->bus_state_mutex);
    return std::ranges::count_if(f.web->bus_state.states(), [&](const auto& e) { return e.first.actor == actor; });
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

// The launch of a monitor's shot: 50 m/s (111 mph), with all the flight
// model needs.
kinds::ShotLaunch monitor_launch(const skelder::types::ShotKey& key) {
  kinds::ShotLaunch launch;
  launch.key = key;
  launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(50);
  launch.launch.launch_elevation = 14.0;
  launch.launch.launch_azimuth = 1.0;
  launch.launch.backspin_rpm = 3000;
  launch.launch.sidespin_rpm = -200;
  return launch;
}

// A peer's shots, one every `gap`, each a trigger, a launch and a finish
// of the outside monitor "ext-lm" (announced first); their shot ids.
std::vector<std::string> send_shots(WsClient& shooter, int shots, std::chrono::milliseconds gap,
                                    const std::string& prefix,
                                    std::chrono::milliseconds data_after = std::chrono::milliseconds(0)) {
  shooter.send(json_of(SkpMessage::make("ext-lm", kinds::BusActor::make("outside monitor", 100.0))));
  std::vector<std::string> ids;
  for (int i = 0; i < shots; ++i) {
    ids.push_back(prefix + std::to_string(i));
    const skelder::types::ShotKey key{ids.back(), static_cast<std::uint32_t>(i + 1)};
    shooter.send(json_of(SkpMessage::make("ext-lm", kinds::ShotTrigger{key, std::nullopt})));
    std::this_thread::sleep_for(data_after);
    shooter.send(json_of(SkpMessage::make("ext-lm", monitor_launch(key))));
    shooter.send(json_of(SkpMessage::make("ext-lm", kinds::ShotFinished{key})));
    std::this_thread::sleep_for(gap);
  }
  return ids;
}

// Of the shots, how many are stored, and how many of them with the flight
// the flight model made for them.
std::pair<int, int> stored_with_flights(const web::WebState& state, const std::vector<std::string>& ids) {
  return state.shots.read([&](const web::ShotHistory& history) {
    std::pair<int, int> n{0, 0};
    for (const auto& id : ids) {
      const auto it = std::ranges::find_if(history, [&](const auto& s) { return s.key.shot_id == id; });
      if (it == history.end()) continue;
      n.first += 1;
      n.second += it->data.flights.empty() ? 0 : 1;
    }
    return n;
  });
}

// Sends the message again and again on a thread of its own until told to
// stop: a peer or a dashboard that floods the hub as fast as it takes.
class Flooder {
 public:
  Flooder(std::unique_ptr<WsClient> client, std::function<std::string(std::uint64_t)> message)
      : client_(std::move(client)), thread_([this, message = std::move(message)] {
          // The hub may close a socket that floods it.
          try {
            for (std::uint64_t n = 0; !stop_; ++n) client_->send(message(n));
          } catch (const std::exception&) {
          }
        }) {}
  ~Flooder() {
    stop();
    thread_.join();
  }
  // Stops at once: what its socket still holds is dropped.
  void stop() {
    stop_ = true;
    client_->abort();
  }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

 private:
  std::unique_ptr<WsClient> client_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Floods of ordinary messages, each from many sockets at once, beside a
// peer's shots and two dashboards (beside shots that never finish, the
// peer's data comes a second after its trigger, so each of its shots is
// open through the flood): every shot is stored with its flight,
// the readers that must read everything never fall behind, and the
// flooders are read only as fast as the hub reads (with a warning that
// names one). The state updater and the system actor keep their lines.
TEST(BusShares, FloodsOfOrdinaryMessagesFromManySocketsLoseNoShotOfAnotherPeer) {
  const auto profile = [](const std::string& actor, int golfer, std::uint64_t n) {
    const auto id = skelder::types::GolferId::from_str("ext.g" + std::to_string(golfer)).value();
    return json_of(SkpMessage::make(actor, kinds::GolferProfile::make(id, "Golfer " + std::to_string(n))));
  };
  struct Case {
    const char* what;
    const char* target;
    int sockets;
    // What each socket says before it floods (a peer's announcement and
    // its golfers), and what it floods with.
    std::function<std::vector<std::string>(int)> first;
    std::function<std::string(int, std::uint64_t)> flood;
    // The peer's shots, and how long after its trigger each one's data
    // comes (a radar's comes a second after).
    int shots = 20;
    std::chrono::milliseconds data_after{0};
  };
  const std::vector<Case> cases = {
      {"peers flipping a golfer's name", "/skp", 16,
       [&](int p) {
         const std::string actor = "ext-f" + std::to_string(p);
         std::vector<std::string> first{json_of(SkpMessage::make(actor, kinds::BusActor::make("flooder", 100.0)))};
         for (int g = 0; g < 200; ++g) first.push_back(profile(actor, g, 0));
         return first;
       },
       [&](int p, std::uint64_t n) { return profile("ext-f" + std::to_string(p), 0, n); }},
      {"dashboards asking for new practice sets", "/api/ws", 20, [](int) { return std::vector<std::string>{}; },
       [](int, std::uint64_t n) {
         return R"({"skp":{"kind":"practice.new_block","from":"ui","ref":"b-)" + std::to_string(n) + R"("}})";
       }},
      // Shots that never finish, of 64 actors a socket (as many as one may
      // speak for), each a new shot.
      {"peers opening shots they never finish", "/skp", 8, [](int) { return std::vector<std::string>{}; },
       [](int p, std::uint64_t n) {
         const std::string actor = "ext-o" + std::to_string(p) + "-" + std::to_string(n % 64);
         const skelder::types::ShotKey key{actor + "-" + std::to_string(n), static_cast<std::uint32_t>(n % 1000 + 1)};
         return json_of(SkpMessage::make(actor, kinds::ShotTrigger{key, std::nullopt}));
       },
       8, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hub = std::make_unique<Floods>(0);
    hub->run_system(true);
    LogCapture bus_log("brivane::bus");
    LogCapture updater_log(web::store::kLogTarget);
    Dashboard first(hub->f.port());
    Dashboard second(hub->f.port());
    auto shooter = hub->peer();
    std::vector<std::unique_ptr<Flooder>> flooders;
    for (int i = 0; i < c.sockets; ++i) {
      auto client = std::string_view(c.target) == "/skp" ? hub->peer() : std::make_unique<WsClient>(hub->f.port(), c.target);
      for (const auto& text : c.first(i)) client->send(text);
      flooders.push_back(
          std::make_unique<Flooder>(std::move(client), [&c, i](std::uint64_t n) { return c.flood(i, n); }));
    }
    const auto ids = send_shots(*shooter, c.shots, 250ms, std::string("shares-") + c.target + "-", c.data_after);
    WebFixture::wait_until([&] { return stored_with_flights(*hub->f.web, ids).first == c.shots; }, 20s);
    EXPECT_EQ(stored_with_flights(*hub->f.web, ids).first, c.shots);
    for (auto& flooder : flooders) flooder->stop();
    flooders.clear();
    // The flight model runs behind every other thread: on one core a flood
    // may hold it up until it ends, but it lost no shot.
    WebFixture::wait_until([&] { return stored_with_flights(*hub->f.web, ids).second == c.shots; }, 20s);
    EXPECT_EQ(stored_with_flights(*hub->f.web, ids), std::pair(c.shots, c.shots));
    EXPECT_FALSE(updater_log.contains("lagged"));
    EXPECT_FALSE(bus_log.contains("(reader system)"));
  }
}

// A golfer of an outside actor "ext-zN" that flips its name as fast as a
// thread can put it on the bus, as if a socket had read it: through an
// outside source's share as the sockets put, or straight.
class MemoryFlood {
 public:
  MemoryFlood(web::WebState& state, int n, bool through_share)
      : peer_(999990 + static_cast<brivane::bus::PeerId>(n)), actor_("ext-z" + std::to_string(n)) {
    EXPECT_EQ(state.peer_actors.speak(peer_, actor_, web::ws::kMaxPeerActors), web::PeerActors::Speak::Taken);
    thread_ = std::thread([this, &state, through_share] {
      auto source = state.shares->join("a test's flood " + actor_);
      const auto id = skelder::types::GolferId::from_str("ext.z").value();
      for (std::uint64_t n = 0; flooding_; ++n) {
        auto msg = SkpMessage::make(actor_, kinds::GolferProfile::make(id, "Golfer " + std::to_string(n)));
        const auto bytes = brivane::bus::peer_message_bytes(json_of(msg));
        auto bus_msg =
            std::make_shared<const brivane::bus::BusMsg>(brivane::bus::BusMsg::from_peer(peer_, std::move(msg), bytes));
        if (!through_share) {
          state.bus.put(std::move(bus_msg));
        } else {
          while (flooding_ && !source->room()) std::this_thread::yield();
          source->put(std::move(bus_msg));
        }
        put_ += 1;
      }
    });
  }
  ~MemoryFlood() { stop(); }
  MemoryFlood(const MemoryFlood&) = delete;
  MemoryFlood& operator=(const MemoryFlood&) = delete;

  // Ends the flood; how many it put.
  std::uint64_t stop() {
    flooding_ = false;
    if (thread_.joinable()) thread_.join();
    return put_;
  }

 private:
  const brivane::bus::PeerId peer_;
  const std::string actor_;
  std::atomic<bool> flooding_{true};
  std::uint64_t put_ = 0;
  std::thread thread_;
};

// The same floods put on the bus at once, as fast as threads can: through
// an outside source's share, as the sockets put, and straight (a burst of
// the hub's own). Through the share the readers that must read everything
// never fall behind; straight they do, and still no shot or flight of the
// peer, nor the answer to a dashboard's grouping, is lost to it.
TEST(BusShares, AFloodAtTheSpeedOfMemoryLosesNoShotThroughItsShareOrStraight) {
  for (const bool through_share : {true, false}) {
    SCOPED_TRACE(through_share ? "through its share" : "straight");
    Floods hub(0);
    hub.run_system(true);
    LogCapture bus_log("brivane::bus");
    LogCapture updater_log(web::store::kLogTarget);
    Dashboard dashboard(hub.f.port());
    auto shooter = hub.peer();
    // Peers' golfers flipping their names, as if sockets had read them, on
    // four threads.
    std::vector<std::unique_ptr<MemoryFlood>> floods;
    for (int t = 0; t < 4; ++t) floods.push_back(std::make_unique<MemoryFlood>(*hub.f.web, t, through_share));
    const auto ids = send_shots(*shooter, 20, 250ms, through_share ? "memory-share-" : "memory-straight-");
    WebFixture::wait_until([&] { return stored_with_flights(*hub.f.web, ids).first == 20; }, 20s);
    // A dashboard's grouping is answered once it took effect, however far
    // the readers fell behind meanwhile.
    for (const char* mode : {"by_club", "by_set"}) {
      const auto grouping = hub.f.call(web::http::Verb::post, "/api/shots/grouping", brivane::testing::kJsonHeaders,
                                       std::string(R"({"mode":")") + mode + R"("})");
      EXPECT_EQ(grouping.result_int(), 200) << grouping.body();
    }
    std::uint64_t put = 0;
    for (auto& flood : floods) put += flood->stop();
    // The flight model runs behind every other thread, so a flood at the
    // speed of memory may hold it up until it ends; it kept every shot.
    WebFixture::wait_until([&] { return stored_with_flights(*hub.f.web, ids).second == 20; }, 20s);
    EXPECT_EQ(stored_with_flights(*hub.f.web, ids), std::pair(20, 20));
    EXPECT_GT(put, 1000u);
    if (through_share) {
      EXPECT_FALSE(updater_log.contains("lagged"));
      EXPECT_FALSE(bus_log.contains("(reader system)"));
    }
  }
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

// Peers that leave while the bus is flooded leave nothing of theirs in the
// bus state, in a new dashboard's snapshot or in the tally of peers'
// states, whatever the readers of the bus dropped.
TEST(PeerStateBounds, DepartedPeersLeaveNothingBehindWhateverTheBusDropped) {
  Floods hub(0);
  constexpr int kPeers = 8;
  constexpr int kProfiles = 50;
  std::vector<std::unique_ptr<WsClient>> peers;
  for (int p = 0; p < kPeers; ++p) {
    peers.push_back(hub.peer());
    const std::string actor = "ext-d" + std::to_string(p);
    peers.back()->send(json_of(SkpMessage::make(actor, kinds::BusActor::make("leaving", 100.0))));
    for (int g = 0; g < kProfiles; ++g) {
      const auto id = skelder::types::GolferId::from_str("ext.g" + std::to_string(g)).value();
      peers.back()->send(json_of(SkpMessage::make(actor, kinds::GolferProfile::make(id, "G"))));
    }
  }
  const auto departed = [&] {
    std::lock_guard lock(hub.f.web->bus_state_mutex);
    return std::ranges::count_if(hub.f.web->bus_state.states(),
                                 [](const auto& e) { return e.first.actor.starts_with("ext-d"); });
  };
  ASSERT_TRUE(WebFixture::wait_until([&] { return departed() == kPeers * (kProfiles + 1); }));

  // A flood that the state updater cannot keep up with, as they close.
  std::vector<std::unique_ptr<MemoryFlood>> floods;
  for (int t = 0; t < 4; ++t) floods.push_back(std::make_unique<MemoryFlood>(*hub.f.web, t, false));
  std::this_thread::sleep_for(500ms);
  for (auto& peer : peers) peer->close();
  EXPECT_TRUE(WebFixture::wait_until([&] { return hub.f.web->websockets.load() == 0; }));
  std::this_thread::sleep_for(1s);
  floods.clear();
  EXPECT_TRUE(WebFixture::wait_until([&] { return departed() == 0; }, 10s)) << departed();
  const auto snapshot = [&] {
    WsClient dashboard(hub.f.port(), "/api/ws");
    const auto text = dashboard.read();
    EXPECT_TRUE(text);
    const auto parsed = nlohmann::json::parse(text.value_or("{}"));
    int n = 0;
    for (const auto& state : parsed.at("snapshot").at("states")) {
      n += state.value("from", std::string()).starts_with("ext-d") ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(snapshot(), 0);
  EXPECT_EQ(hub.f.web->peer_actors.held(), (std::pair<std::size_t, std::size_t>(0, 0)));
}

// Peers at the bound of all peers' states together do not lock a monitor
// that comes later out: its announcement and golfers find room, the states
// of the largest holders give way (one warning), and it stays after one of
// them leaves.
TEST(PeerStateBounds, ALatecomerFindsRoomBesidePeersThatFillTheBoundInAll) {
  Floods hub(0);
  LogCapture log(web::ws::kLogTarget);
  const auto& bounds = web::ws::kPeerStateBounds;
  const std::size_t each = bounds.actor_states;
  std::vector<std::unique_ptr<WsClient>> holders;
  for (int p = 0; p < 4; ++p) {
    holders.push_back(hub.peer());
    const std::string actor = "ext-h" + std::to_string(p);
    holders.back()->send(json_of(SkpMessage::make(actor, kinds::BusActor::make("holder", 100.0))));
    for (std::size_t g = 1; g < each; ++g) {
      const auto id = skelder::types::GolferId::from_str("ext.g" + std::to_string(g)).value();
      holders.back()->send(json_of(SkpMessage::make(actor, kinds::GolferProfile::make(id, "G"))));
      if (g % 256 == 0) std::this_thread::sleep_for(20ms);
    }
  }
  // Until the bus state holds still: the bound of all peers in bytes
  // stops them first.
  std::pair<std::size_t, std::size_t> held;
  for (int still = 0; still < 3;) {
    std::this_thread::sleep_for(300ms);
    const auto now = hub.f.web->peer_actors.held();
    still = now == held ? still + 1 : 0;
    held = now;
  }
  ASSERT_GT(held.second + 8 * 1024, bounds.total_bytes) << held.first;
  ASSERT_EQ(hub.outside_states().first, held.first);

  auto monitor = hub.monitor(2);
  const auto monitor_states = [&] { return hub.states_of("ext-monitor"); };
  EXPECT_TRUE(WebFixture::wait_until([&] { return monitor_states() == 3; }));
  EXPECT_LE(hub.f.web->peer_actors.held().second, bounds.total_bytes);
  EXPECT_EQ(hub.outside_states().first, hub.f.web->peer_actors.held().first);
  EXPECT_TRUE(log.contains("gave way to the first states of ext-monitor"));

  holders.front()->close();
  ASSERT_TRUE(WebFixture::wait_until([&] { return hub.outside_states().first < held.first - 1000; }));
  EXPECT_EQ(monitor_states(), 3);
  EXPECT_GT(hub.snapshot_states().first, 3u);
}

// Sockets that each open as many actors as they may, each with a minimal
// announcement, past the bound of all peers: a monitor that came before
// them keeps its announcement and golfers, and the shot it had begun is
// stored once it finishes. The flooders' newcomers are refused instead, as
// the connection that holds the most holds announcements only; nothing of
// them is logged line by line.
TEST(PeerStateBounds, MinimalActorsPastTheBoundInAllWithdrawNothingOfAWorkingMonitor) {
  Floods hub(0);
  LogCapture log(web::ws::kLogTarget);
  const auto& bounds = web::ws::kPeerStateBounds;
  auto monitor = hub.monitor(3);
  const skelder::types::ShotKey key{"open-shot", 1};
  monitor->send(json_of(SkpMessage::make("ext-monitor", kinds::ShotTrigger{key, std::nullopt})));
  const auto monitor_states = [&] { return hub.states_of("ext-monitor"); };
  ASSERT_TRUE(WebFixture::wait_until([&] { return monitor_states() == 4; }));

  // Enough sockets of 64 actors to pass the bound of all peers by two.
  const std::size_t sockets = bounds.total_states / web::ws::kMaxPeerActors + 2;
  std::vector<std::unique_ptr<WsClient>> flooders;
  for (std::size_t s = 0; s < sockets; ++s) {
    flooders.push_back(hub.peer());
    for (std::size_t a = 0; a < web::ws::kMaxPeerActors; ++a) {
      const std::string actor = "ext-f" + std::to_string(s) + "-" + std::to_string(a);
      flooders.back()->send(json_of(SkpMessage::make(actor, kinds::BusActor::make("f", 1.0))));
    }
  }
  // Until the bus state is full (by count or by bytes) and the last socket
  // was refused.
  const std::string last = "dropping the states of ext-f" + std::to_string(sockets - 1) + "-";
  const auto one = brivane::bus::peer_message_bytes(json_of(SkpMessage::make("ext-f", kinds::BusActor::make("f", 1.0))));
  const auto full = [&] {
    const auto [states, bytes] = hub.f.web->peer_actors.held();
    return states == bounds.total_states || bytes + one > bounds.total_bytes;
  };
  EXPECT_TRUE(WebFixture::wait_until([&] { return full() && log.contains(last); }, 120s))
      << hub.f.web->peer_actors.held().first;
  EXPECT_EQ(monitor_states(), 4);

  kinds::ShotLaunch launch;
  launch.key = key;
  launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(50);
  monitor->send(json_of(SkpMessage::make("ext-monitor", launch)));
  monitor->send(json_of(SkpMessage::make("ext-monitor", kinds::ShotFinished{key})));
  EXPECT_TRUE(WebFixture::wait_until([&] { return web::store::stored(*hub.f.web, key.shot_id); }, 10s));
  EXPECT_EQ(monitor_states(), 4);
  std::size_t lines = 0;
  for (const auto& line : log.lines()) lines += line.find("gave way") != std::string::npos;
  EXPECT_EQ(lines, 0u);
  EXPECT_LE(log.lines().size(), 4 * sockets);
}

// A simulator's Open Connect listener on loopback, one connection at a
// time: reads the messages (JSON objects one after another), answers each
// shot with code 200 and counts the shots of each ball speed (mph, whole).
class FakeSimulator {
 public:
  FakeSimulator() : listener_(*skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0))) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto peer = listener_.accept(200ms);
        if (peer) serve(*peer);
      }
    });
  }
  ~FakeSimulator() {
    stop_ = true;
    thread_.join();
  }
  FakeSimulator(const FakeSimulator&) = delete;
  FakeSimulator& operator=(const FakeSimulator&) = delete;

  std::string address() const { return listener_.local()->to_string(); }
  // Whether a client has sent it anything yet.
  bool greeted() const { return messages_ > 0; }
  int shots_at(int mph) const {
    std::lock_guard lock(mutex_);
    const auto it = shots_.find(mph);
    return it == shots_.end() ? 0 : it->second;
  }

 private:
  void serve(skelder::net::TcpStream& peer) {
    std::string in;
    int depth = 0;
    bool quoted = false, escaped = false;
    std::array<std::uint8_t, 65536> buffer{};
    while (!stop_) {
      auto n = peer.read_some(buffer, 200ms);
      if (!n) continue;
      if (*n == 0) return;
      for (std::size_t i = 0; i < *n; ++i) {
        const char c = static_cast<char>(buffer[i]);
        if (depth > 0) in += c;
        if (quoted) {
          escaped = !escaped && c == '\\';
          if (!escaped && c == '"') quoted = false;
        } else if (c == '"') {
          quoted = true;
        } else if (c == '{' && depth++ == 0) {
          in = "{";
        } else if (c == '}' && depth > 0 && --depth == 0) {
          take(peer, nlohmann::json::parse(in, nullptr, false));
        }
      }
    }
  }
  void take(skelder::net::TcpStream& peer, const nlohmann::json& message) {
    ++messages_;
    if (!message.is_object() || !message.value("ShotDataOptions", nlohmann::json::object()).value("ContainsBallData", false)) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      ++shots_[static_cast<int>(message.at("BallData").at("Speed").get<double>())];
    }
    (void)peer.write_all(R"({"Code":200,"Message":"Shot received successfully"})");
  }

  skelder::net::TcpListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> messages_{0};
  mutable std::mutex mutex_;
  std::map<int, int> shots_;
  std::thread thread_;
};

// One peer floods the hub with whole shots of 64 actors, as fast as the
// hub takes them, beside another peer's monitor, while an Open Connect
// client card feeds a simulator (about 4 shots a second): every shot of
// the monitor reaches the simulator and gets its modelled flight. The
// simulator's queue and the flight model's backlog take the flood's own
// oldest shots to make room.
TEST(SimulatorShares, AShotFloodOfOnePeerCrowdsNoMonitorOutOfTheSimulator) {
  FakeSimulator sim;
  Floods hub(0, "\n[openconnect_client.0]\nname = \"Sim\"\naddress = \"" + sim.address() + "\"\n");
  // Every modelled flight, read as it comes.
  std::set<std::string> flown;
  std::mutex flown_mutex;
  std::atomic<bool> reading{true};
  auto flights = hub.f.web->bus.subscribe();
  flights.only(brivane::bus::Interest::skp<kinds::ShotFlight>().bits());
  flights.keep(brivane::bus::Interest::skp<kinds::ShotFlight>().bits());
  std::thread reader([&] {
    while (reading) {
      const auto read = flights.recv_for(100ms);
      if (read.status != decltype(read)::Status::Msg) continue;
      if (const auto* flight = read.msg->as_skp()->msg.body.get_if<kinds::ShotFlight>()) {
        std::lock_guard lock(flown_mutex);
        flown.insert(flight->key.shot_id);
      }
    }
  });
  hub.run_system(true);
  for (auto& card : brivane::actors::resolve_actors(*hub.f.system->config().snapshot())) {
    if (card.card_key != "openconnect_client.0") continue;
    brivane::actors::start_actor(std::move(card.card_key), std::move(card.actor), hub.f.system, hub.f.web->bus);
  }
  ASSERT_TRUE(WebFixture::wait_until([&] { return sim.greeted(); }));

  // The flood's shots go at 40 m/s (89 mph), the monitor's at 50 m/s (111 mph).
  Flooder flood(hub.peer(), [](std::uint64_t n) {
    const std::uint64_t shot = n / 3;
    const std::string actor = "ext-fl-" + std::to_string(shot % 64);
    const skelder::types::ShotKey key{"flood-" + std::to_string(shot), static_cast<std::uint32_t>(shot % 1000 + 1)};
    if (n % 3 == 0) return json_of(SkpMessage::make(actor, kinds::ShotTrigger{key, std::nullopt}));
    if (n % 3 == 2) return json_of(SkpMessage::make(actor, kinds::ShotFinished{key}));
    kinds::ShotLaunch launch;
    launch.key = key;
    launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(40);
    launch.launch.launch_elevation = 14.0;
    return json_of(SkpMessage::make(actor, launch));
  });
  auto shooter = hub.peer();
  const auto ids = send_shots(*shooter, 20, 250ms, "to-sim-");
  WebFixture::wait_until([&] { return sim.shots_at(111) == 20; }, 60s);
  EXPECT_EQ(sim.shots_at(111), 20);
  EXPECT_GT(sim.shots_at(89), 0);
  flood.stop();
  // The flight model runs behind every other thread: on one core a flood
  // may hold it up until it ends, but it lost no shot of the monitor.
  const auto monitor_flights = [&] {
    std::lock_guard lock(flown_mutex);
    return std::ranges::count_if(ids, [&](const std::string& id) { return flown.contains(id); });
  };
  WebFixture::wait_until([&] { return monitor_flights() == 20; }, 60s);
  EXPECT_EQ(monitor_flights(), 20);
  reading = false;
  reader.join();
  EXPECT_EQ(hub.f.system->stop_all_and_wait(10s), std::vector<std::string>{});
}

// What the hub's parts that handle shots (the shot store, the flight
// model, the driver cards, the bus) log at info and above while it lives,
// counted through their loggers' sinks.
class ShotLogLines {
 public:
  ShotLogLines() {
    for (const std::string_view target : {web::store::kLogTarget, brivane::sim::kSimLogTarget,
                                          brivane::actors::driver::kLogTarget, std::string_view("brivane::bus")}) {
      captures_.push_back(std::make_unique<LogCapture>(target));
    }
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& capture : captures_) {
      n += std::ranges::count_if(capture->lines(),
                                 [](const std::string& l) { return !l.starts_with("debug") && !l.starts_with("trace"); });
    }
    return n;
  }
  bool contains(std::string_view text) const {
    return std::ranges::any_of(captures_, [&](const auto& capture) { return capture->contains(text); });
  }

 private:
  std::vector<std::unique_ptr<LogCapture>> captures_;
};

// A hub with the flight model and an Open Connect card that feeds a
// simulator, once the card has greeted it.
struct SimulatorHub {
  SimulatorHub() {
    hub.run_system(true);
    for (auto& card : brivane::actors::resolve_actors(*hub.f.system->config().snapshot())) {
      if (card.card_key != "openconnect_client.0") continue;
      brivane::actors::start_actor(std::move(card.card_key), std::move(card.actor), hub.f.system, hub.f.web->bus);
    }
    EXPECT_TRUE(WebFixture::wait_until([&] { return sim.greeted(); }));
  }
  ~SimulatorHub() { EXPECT_EQ(hub.f.system->stop_all_and_wait(10s), std::vector<std::string>{}); }
  SimulatorHub(const SimulatorHub&) = delete;
  SimulatorHub& operator=(const SimulatorHub&) = delete;

  FakeSimulator sim;
  Floods hub{0, "\n[openconnect_client.0]\nname = \"Sim\"\naddress = \"" + sim.address() + "\"\n"};
};

// Sources are cheap: hundreds of sockets, or sockets of 64 actors each,
// each holding one open shot, so that the count of open shots ties them
// all. Each actor sends a new trigger at its pace and never finishes it, or
// finishes its previous one without a launch. Beside them a monitor's
// launch and finish come `gap` after each of its triggers: all but at most
// one of its shots are stored with their flights and reach the simulator
// through an Open Connect card, and the bounds that drop the flood's shots
// write a few lines, not one a shot.
TEST(SimulatorShares, AMonitorKeepsItsShotsBesideHundredsOfSourcesOfOneOpenShotEach) {
  struct Case {
    const char* what;
    int addresses;  // 127.0.0.2 and on
    int sockets;
    int actors;      // of each socket
    int per_second;  // each actor's triggers
    bool finish_empty;  // each actor finishes its previous trigger with no launch; else never
    std::chrono::milliseconds gap;
    int shots;  // the monitor's
  };
  const std::vector<Case> cases = {
      {"300 sockets from 4 addresses, never finished", 4, 300, 1, 1, false, 1000ms, 20},
      {"17 sockets x 64 actors, finished without a launch", 1, 17, 64, 1, true, 1000ms, 20},
      {"300 sockets from 1 address", 1, 300, 1, 1, false, 1000ms, 10},
      {"300 sockets from 8 addresses", 8, 300, 1, 1, false, 1000ms, 10},
      {"300 sockets from 4 addresses at 4 triggers a second, data 0.3 s after", 4, 300, 1, 4, false, 300ms, 20},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    SimulatorHub setup;
    FakeSimulator& sim = setup.sim;
    Floods& hub = setup.hub;
    ShotLogLines log;

    std::vector<std::unique_ptr<WsClient>> sockets;
    for (int s = 0; s < c.sockets; ++s) sockets.push_back(hub.peer("127.0.0." + std::to_string(2 + s % c.addresses)));
    // Stopped and joined however the case ends.
    std::jthread flood([&](const std::stop_token& stop) {
      const auto period = std::chrono::nanoseconds(1s) / c.per_second;
      auto next = std::chrono::steady_clock::now();
      std::vector<bool> closed(sockets.size(), false);
      for (std::uint32_t k = 0; !stop.stop_requested(); ++k) {
        for (std::size_t s = 0; s < sockets.size() && !stop.stop_requested(); ++s) {
          // The hub may close a socket of the flood: the others go on.
          try {
            for (int a = 0; a < c.actors && !closed[s]; ++a) {
              const std::string actor = "ext-t" + std::to_string(s) + "-" + std::to_string(a);
              const auto key = [&](std::uint32_t n) {
                return skelder::types::ShotKey{actor + "-" + std::to_string(n), n % 1000 + 1};
              };
              if (c.finish_empty && k > 0) sockets[s]->send(json_of(SkpMessage::make(actor, kinds::ShotFinished{key(k - 1)})));
              sockets[s]->send(json_of(SkpMessage::make(actor, kinds::ShotTrigger{key(k), std::nullopt})));
            }
          } catch (const std::exception&) {
            closed[s] = true;
          }
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    // Once the flood fills the shot store's open shots, the monitor shoots.
    EXPECT_TRUE(WebFixture::wait_until([&] { return log.contains("shots open at once"); }, 60s));
    auto shooter = hub.peer();
    const auto ids = send_shots(*shooter, c.shots, 250ms, "tied-", c.gap);
    WebFixture::wait_until([&] { return stored_with_flights(*hub.f.web, ids).first == c.shots; }, 15s);
    WebFixture::wait_until([&] { return sim.shots_at(111) == c.shots; }, 15s);
    flood.request_stop();
    flood.join();
    const std::size_t lines = log.count();
    sockets.clear();
    // The flight model runs behind every other thread: on one core a flood
    // may hold it up until it ends.
    WebFixture::wait_until([&] { return stored_with_flights(*hub.f.web, ids).second == c.shots; }, 15s);
    const auto [stored, flown] = stored_with_flights(*hub.f.web, ids);
    EXPECT_GE(stored, c.shots - 1);
    EXPECT_GE(flown, c.shots - 1);
    EXPECT_GE(sim.shots_at(111), c.shots - 1);
    EXPECT_LT(lines, 200u);
    // The figures, for the run's XML report.
    const std::string name = "case" + std::to_string(i) + "_";
    ::testing::Test::RecordProperty(name + "stored", stored);
    ::testing::Test::RecordProperty(name + "flown", flown);
    ::testing::Test::RecordProperty(name + "at_simulator", sim.shots_at(111));
    ::testing::Test::RecordProperty(name + "lines", static_cast<int>(lines));
  }
}

// A name costs nothing: between a new monitor's trigger and its data, 20
// sockets each send a trigger of each of 64 actors never heard of before,
// as new as the monitor, past the cap of open shots of the flight model's
// and the Open Connect card's assemblers. Their connections hold more
// open shots than the monitor's: its shot is stored with its flight and
// reaches the simulator.
TEST(SimulatorShares, ANewMonitorKeepsItsShotBesideABurstOfNewActorNames) {
  SimulatorHub setup;
  ShotLogLines log;
  auto shooter = setup.hub.peer();
  shooter->send(json_of(SkpMessage::make("ext-lm", kinds::BusActor::make("outside monitor", 100.0))));
  const skelder::types::ShotKey key{"new-monitor-shot", 1};
  shooter->send(json_of(SkpMessage::make("ext-lm", kinds::ShotTrigger{key, std::nullopt})));
  std::vector<std::unique_ptr<WsClient>> sockets;
  for (int s = 0; s < 20; ++s) {
    sockets.push_back(setup.hub.peer("127.0.0." + std::to_string(2 + s % 4)));
    for (std::size_t a = 0; a < web::ws::kMaxPeerActors; ++a) {
      const std::string actor = "ext-new" + std::to_string(s) + "-" + std::to_string(a);
      sockets.back()->send(json_of(SkpMessage::make(actor, kinds::ShotTrigger{{actor, 1}, std::nullopt})));
    }
  }
  // Once both assemblers have dropped open shots at their cap, the data.
  ASSERT_TRUE(WebFixture::wait_until(
      [&] {
        return log.contains("flight model: 1024 shots open at once") &&
               log.contains("openconnect_client.0: 1024 shots open at once");
      },
      60s));
  shooter->send(json_of(SkpMessage::make("ext-lm", monitor_launch(key))));
  shooter->send(json_of(SkpMessage::make("ext-lm", kinds::ShotFinished{key})));
  EXPECT_TRUE(WebFixture::wait_until([&] { return setup.sim.shots_at(111) == 1; }, 30s));
  EXPECT_TRUE(WebFixture::wait_until(
      [&] { return stored_with_flights(*setup.hub.f.web, {key.shot_id}) == std::pair(1, 1); }, 30s));
}

}  // namespace web_peer_floods
