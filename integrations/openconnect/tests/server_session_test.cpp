// The Open Connect server with a launch-monitor program played by a
// loopback socket, on the host's virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <thread>

#include <sys/socket.h>

#include "oc_rig.hpp"
#include "openconnect/client/session.hpp"
#include "openconnect/local.hpp"
#include "openconnect/server/mapper.hpp"
#include "openconnect/server/session.hpp"
#include "skelder/utf8.hpp"

namespace {

using namespace std::chrono_literals;
using namespace oc_rig;
namespace api = brivane::openconnect::client::api;
namespace srv = brivane::openconnect::server::session;
namespace mapper = brivane::openconnect::server::mapper;
namespace local = brivane::openconnect::local;
namespace wire = brivane::openconnect::wire;
using skelder::driver::Activity;
using skelder::net::SocketAddr;
using skelder::net::TcpStream;
using skelder::units::DistanceUnit;

std::string heartbeat(bool ready = true) {
  return api::write_message(api::GsProMessage::heartbeat_with_readiness(ready, false));
}

std::string shot_message(std::uint32_t number) {
  api::GsProMessage m;
  m.device_id = "Monitor X";
  m.units = "Yards";
  m.shot_number = number;
  m.ball_data.speed = 150.04;
  m.ball_data.vla = 12.25;
  m.ball_data.hla = -1.5;
  m.ball_data.back_spin = 2500;
  m.ball_data.side_spin = -300;
  m.ball_data.carry_distance = 250;
  m.club_data.speed = 105;
  m.club_data.horizontal_face_impact = 0.1;
  m.shot_data_options.contains_ball_data = true;
  m.shot_data_options.contains_club_data = true;
  m.shot_data_options.launch_monitor_is_ready = true;
  return api::write_message(m);
}

// A connection to the server from the given loopback address.
// With `receive_buffer`, the socket's receive buffer is held to about that
// many bytes before it connects.
TcpStream dial_from(const char* ip, const SocketAddr& to, int receive_buffer = 0) {
  TcpStream s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receive_buffer > 0) {
    EXPECT_EQ(::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
  }
  sockaddr_storage native{};
  const socklen_t from_len = static_cast<socklen_t>(SocketAddr::parse(std::string(ip) + ":0")->to_native(native));
  EXPECT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&native), from_len), 0) << ip;
  const socklen_t to_len = static_cast<socklen_t>(to.to_native(native));
  EXPECT_EQ(::connect(s.fd(), reinterpret_cast<sockaddr*>(&native), to_len), 0) << ip << ": " << std::strerror(errno);
  return s;
}

// A server bound on a free loopback port; the peer connects (and sends its
// first bytes) on the first tick after the server logged where it listens,
// from `from` when that is set.
struct ServerSessionRig {
  FakeHost host;
  Recorder rec;
  skelder::driver::util::Stop stop;
  srv::Server server = *srv::Server::make(brivane::openconnect::server::Config{.bind = "127.0.0.1:0"});
  std::optional<srv::Session> s;
  TcpStream peer;
  std::string first_bytes;
  std::function<void(TcpStream&)> on_peer;
  const char* from = nullptr;
  int receive_buffer = 0;
  int ticks = 0;

  ServerSessionRig() {
    host.on_tick = [this] {
      if (++ticks > 200000) stop.stop();  // a hung handshake fails the test, not the run
      if (peer.is_open()) return;
      for (const auto& l : rec.logs()) {
        if (!l.starts_with("listening on ")) continue;
        const SocketAddr at = *SocketAddr::parse(l.substr(13));
        if (from || receive_buffer > 0) {
          peer = dial_from(from ? from : "127.0.0.1", at, receive_buffer);
        } else {
          auto c = TcpStream::connect(at, 5s);
          ASSERT_TRUE(c.has_value());
          peer = std::move(*c);
        }
        if (on_peer) on_peer(peer);
        if (!first_bytes.empty()) {
          ASSERT_TRUE(peer.write_all(first_bytes).has_value());
        }
        break;
      }
    };
  }

  std::expected<skelder::driver::Connected<srv::Session>, srv::Error> try_connect() {
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    return server.connect(ctx);
  }
  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    EXPECT_EQ(c->identity.model, "Brivane");
    s.emplace(std::move(c->session));
  }
  Activity step(Instant at) {
    auto ev = rec.sink();
    auto r = s->step(at, ev);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return r.value_or(Activity::Idle);
  }
  std::vector<api::GsProResponse> replies() {
    std::vector<api::GsProResponse> out;
    for (const auto& text : read_objects(peer)) {
      auto m = api::read_response(text);
      EXPECT_TRUE(m.has_value()) << text;
      if (m) out.push_back(*m);
    }
    return out;
  }
};

TEST(OpenConnectServer, AnswersEveryMessageOnceWholeAndMakesShots) {
  ServerSessionRig r;
  r.first_bytes = heartbeat() + "\n" + shot_message(7) + shot_message(7).substr(0, 20);  // and half a third
  r.connect();
  EXPECT_TRUE(r.replies().empty());  // the first message waits for the first step

  r.rec.clear();
  EXPECT_EQ(r.step(r.host.clock), Activity::Busy);
  auto got = r.replies();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, "Heartbeat received");
  EXPECT_EQ(got[1].message, "Shot received");
  EXPECT_EQ(r.rec.kinds(),
            (std::vector<std::string>{"shot.raw:heartbeat", "shot.raw:reply", "shot.trigger", "shot.launch",
                                      "shot.flight", "shot.club", "shot.impact", "shot.raw:request",
                                      "shot.raw:reply", "shot.finished"}));
  EXPECT_EQ(r.rec.row("ball_detected"), "false");
  const auto launch = r.rec.bodies<skelder::kinds::ShotLaunch>().at(0);
  EXPECT_EQ(launch.key.shot_number, 7u);
  EXPECT_EQ(launch.launch.backspin_rpm, 2500);
  EXPECT_EQ(launch.launch.sidespin_rpm, -300);
  EXPECT_TRUE(r.rec.logged("shot #7: 150.0mph VLA=12.2 HLA=-1.5 spin=2500/-300"));

  // The rest of the third arrives: answered as one more shot, with a new id.
  ASSERT_TRUE(r.peer.write_all(shot_message(7).substr(20)).has_value());
  step_until(*r.s, r.host.clock, r.rec, [&] { return r.rec.bodies<skelder::kinds::ShotFinished>().size() == 2; });
  EXPECT_EQ(r.replies().size(), 1u);
  const auto keys = r.rec.bodies<skelder::kinds::ShotFinished>();
  EXPECT_NE(keys[0].key.shot_id, keys[1].key.shot_id);

  // No JSON: alerted, nothing answered, the connection stays.
  ASSERT_TRUE(r.peer.write_all("}{").has_value());
  step_until(*r.s, r.host.clock, r.rec, [&] { return !r.rec.bodies<skelder::kinds::BusAlert>().empty(); });
  EXPECT_TRUE(r.rec.bodies<skelder::kinds::BusAlert>()[0].message.starts_with("Open Connect parse error: "));
  ASSERT_TRUE(r.peer.write_all(heartbeat()).has_value());
  step_until(*r.s, r.host.clock, r.rec, [&] { return r.rec.kinds().back() == "shot.raw:reply"; });
  EXPECT_EQ(r.replies().size(), 1u);
}

TEST(OpenConnectServer, SendsThePlayerAfterTheReplyAndOnChangesOnly) {
  ServerSessionRig r;
  r.host.turn.club = skelder::types::Club::Iron7;
  r.host.turn.handedness = skelder::types::Handedness::Right;
  r.first_bytes = heartbeat();
  r.connect();
  const Instant t = r.host.clock;
  r.step(t);
  auto first = r.replies();
  ASSERT_EQ(first.size(), 1u);  // the reply alone, never the player in the same step
  r.step(t + 49ms);
  EXPECT_TRUE(r.replies().empty());
  r.step(t + 50ms);
  auto player = r.replies();
  ASSERT_EQ(player.size(), 1u);
  EXPECT_EQ(player[0], api::GsProResponse::player(skelder::types::Handedness::Right, skelder::types::Club::Iron7));
  EXPECT_EQ(player[0].player_info->club, "I7");
  EXPECT_EQ(r.step(t + 1s), Activity::Idle);
  EXPECT_TRUE(r.replies().empty());

  skelder::driver::TurnHints changed = r.host.turn;
  changed.club = skelder::types::Club::Driver;
  auto ev = r.rec.sink();
  ASSERT_TRUE(r.s->hints(changed, ev).has_value());
  r.step(t + 2s);
  auto again = r.replies();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].player_info->club, "DR");
}

TEST(OpenConnectServer, RefusesThisProcesssOwnClientAndAlertsOncePer30s) {
  ServerSessionRig r;
  std::optional<local::Registration> reg;
  r.on_peer = [&](TcpStream& p) { reg.emplace(local::LocalClients::global().register_client(*p.local(), "oc.own")); };
  r.first_bytes = heartbeat();
  // Refused while handshaking; stop the connect once it listens again.
  int listening = 0;
  auto tick = r.host.on_tick;
  r.host.on_tick = [&] {
    tick();
    for (const auto& e : r.rec.events) {
      if (const auto* p = e.get_if<DeviceEvent::Phase>(); p && p->text == "listening") ++listening;
    }
    if (listening >= 2 && reg && reg->refusal()) r.stop.stop();
    listening = 0;
  };
  auto c = r.try_connect();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), srv::Error::Kind::Stopped);
  ASSERT_TRUE(reg && reg->refusal());
  EXPECT_TRUE(reg->refusal()->starts_with("Refused by this brivane's own Open Connect Server on 127.0.0.1:"));
  const std::string peer_text = r.peer.local()->to_string();
  EXPECT_TRUE(r.rec.logged("refused " + peer_text + ", from oc.own: it is this process's own client"));
  auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].severity, skelder::types::Severity::Error);
  EXPECT_EQ(alerts[0].message, "Refused Open Connect Client \"oc.own\" from " + peer_text +
                                   ": it is this brivane's own client, which would loop shots back. Point it at "
                                   "the simulator's port.");

  // Within 30 s the same client is refused without a second alert.
  skelder::driver::util::Live<srv::Refusals> refusals{srv::Refusals{}};
  const Instant t{};
  EXPECT_TRUE(refusals.update([&](auto& x) { return x.record("a", t); }));
  EXPECT_FALSE(refusals.update([&](auto& x) { return x.record("a", t + 29s + 999ms); }));
  EXPECT_FALSE(refusals.update([&](auto& x) { return x.record("a", t + 59s); }));  // 29.001 s after the last
  EXPECT_TRUE(refusals.update([&](auto& x) { return x.record("a", t + 89s); }));
  EXPECT_TRUE(refusals.update([&](auto& x) { return x.record("b", t + 89s); }));
}

TEST(OpenConnectServer, SessionEndsAtOnceWhenItsPeerTurnsOutOwnClient) {
  ServerSessionRig r;
  r.first_bytes = heartbeat();
  r.connect();
  auto reg = local::LocalClients::global().register_client(*r.peer.local(), "late");
  auto ev = r.rec.sink();
  auto res = r.s->step(r.host.clock, ev);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind(), srv::Error::Kind::OwnClient);
  EXPECT_TRUE(reg.refusal().has_value());
  // Goes straight back to listening: no delay, no alert.
  skelder::driver::util::Backoff backoff(1s, 15s);
  const skelder::driver::RetryInfo<srv::Error> info{r.host.clock, 1s, res.error(), 0};
  r.rec.clear();
  EXPECT_EQ(r.server.retry_delay(info, backoff, ev), std::chrono::nanoseconds(0));
  EXPECT_TRUE(r.rec.bodies<skelder::kinds::BusAlert>().empty());
}

TEST(OpenConnectServer, PeerLeavingEndsTheSessionWithoutAlert) {
  ServerSessionRig r;
  r.first_bytes = heartbeat();
  r.connect();
  r.step(r.host.clock);
  ASSERT_EQ(r.replies().size(), 1u);  // read, so the close is an orderly one
  r.peer.close();
  std::optional<srv::Error> failed;
  for (int i = 0; i < 2000 && !failed; ++i) {
    auto ev = r.rec.sink();
    if (auto res = r.s->step(r.host.clock, ev); !res) failed = res.error();
    else std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->to_string(), "the monitor disconnected");
}

TEST(OpenConnectServer, BadBindAndBindFailure) {
  auto bad = srv::Server::make(brivane::openconnect::server::Config{.bind = "any:921"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "bind: must be ip:port, e.g. 0.0.0.0:921");

  auto taken = *skelder::net::TcpListener::bind(SocketAddr::loopback_v4(0));
  ServerSessionRig r;
  r.server = *srv::Server::make(brivane::openconnect::server::Config{.bind = taken.local()->to_string()});
  // SO_REUSEADDR does not let two listeners share one port.
  auto c = r.try_connect();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), srv::Error::Kind::Bind);
  EXPECT_TRUE(c.error().to_string().starts_with("Open Connect server could not bind " + taken.local()->to_string()));
  skelder::driver::util::Backoff backoff(1s, 15s);
  const skelder::driver::RetryInfo<srv::Error> info{r.host.clock, std::nullopt, c.error(), 1};
  auto ev = r.rec.sink();
  EXPECT_EQ(r.server.retry_delay(info, backoff, ev), std::chrono::nanoseconds(1s));
  auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].severity, skelder::types::Severity::Error);
}

// The hub's own client pointed at the hub's own server: the server refuses
// it and the client's connect fails with the server's text.
TEST(OpenConnectLoop, ClientPointedAtOwnServerIsRefused) {
  struct RealHost : skelder::driver::ConnectHost {
    skelder::driver::TurnHints turn;
    void tick() override {}
    const skelder::driver::TurnHints& hints() const override { return turn; }
  };
  auto port_probe = *skelder::net::TcpListener::bind(SocketAddr::loopback_v4(0));
  const std::string bind = port_probe.local()->to_string();
  port_probe.close();

  skelder::driver::util::Stop server_stop;
  std::atomic<bool> server_ended{false};
  std::thread server_thread([&] {
    RealHost host;
    Recorder rec;
    auto server = *srv::Server::make(brivane::openconnect::server::Config{.bind = bind});
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(server_stop, ev, host);
    (void)server.connect(ctx);
    server_ended = true;
  });

  RealHost host;
  Recorder rec;
  skelder::driver::util::Stop stop;
  brivane::openconnect::client::Config config;
  config.address = bind;
  config.actor_id = "oc.self";
  auto client = *brivane::openconnect::client::session::Client::make(config);
  std::expected<skelder::driver::Connected<brivane::openconnect::client::session::Session>,
                brivane::openconnect::client::session::Error>
      c = std::unexpected(brivane::openconnect::client::session::Error::stopped());
  // The server may still be binding: a refused TCP connect is tried again.
  for (int i = 0; i < 50; ++i) {
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    c = client.connect(ctx);
    if (c || c.error().kind() != brivane::openconnect::client::session::Error::Kind::Io) break;
    std::this_thread::sleep_for(20ms);
  }
  server_stop.stop();
  server_thread.join();
  EXPECT_TRUE(server_ended);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), brivane::openconnect::client::session::Error::Kind::Refused);
  EXPECT_EQ(c.error().to_string(), "Refused by this brivane's own Open Connect Server on " + bind +
                                       ": this address points at it, which would loop shots back. Use the "
                                       "simulator's port instead.");
}

// The server run as its card's actor thread runs it, on the real clock:
// connect, step (5 ms apart when idle), and connect again when a session
// ends, until stopped.
struct LiveServer {
  struct RealHost : skelder::driver::ConnectHost {
    skelder::driver::TurnHints turn;
    void tick() override {}
    const skelder::driver::TurnHints& hints() const override { return turn; }
  };
  skelder::driver::util::Stop stop;
  SocketAddr addr;
  std::thread thread;

  LiveServer() {
    auto probe = *skelder::net::TcpListener::bind(SocketAddr::loopback_v4(0));
    addr = *probe.local();
    probe.close();
    thread = std::thread([this] {
      RealHost host;
      Recorder rec;
      auto server = *srv::Server::make(brivane::openconnect::server::Config{.bind = addr.to_string()});
      while (!stop.is_stopped()) {
        auto ev = rec.sink();
        skelder::driver::ConnectCtx ctx(stop, ev, host);
        auto c = server.connect(ctx);
        if (!c) {
          if (c.error().kind() == srv::Error::Kind::Stopped) break;
          std::this_thread::sleep_for(5ms);
          continue;
        }
        while (!stop.is_stopped()) {
          auto r = c->session.step(host.now(), ev);
          if (!r) break;
          if (*r == Activity::Idle) std::this_thread::sleep_for(5ms);
        }
        c->session.close(ev);
        rec.clear();
      }
    });
  }
  ~LiveServer() {
    stop.stop();
    thread.join();
  }
  TcpStream dial() {
    for (int i = 0; i < 100; ++i) {  // the thread may still be binding
      if (auto c = TcpStream::connect(addr, 1s)) return std::move(*c);
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no server on " << addr.to_string();
    return {};
  }
};

// The first JSON object that arrives within the wait, or "" (also when the
// server closed the connection).
std::string first_reply(TcpStream& peer, std::chrono::milliseconds wait = 1000ms) {
  auto got = read_objects(peer, wait);
  return got.empty() ? "" : got.front();
}

// True when the server closed the connection within the wait.
bool closed_by_server(TcpStream& peer, std::chrono::milliseconds wait = 1000ms) {
  std::array<std::uint8_t, 256> buf{};
  auto n = peer.read_some(buf, std::chrono::nanoseconds(wait));
  return n && *n == 0;
}

TEST(OpenConnectServer, SilentPeersDelayNoShotOfAnother) {
  // Silent peers while the server still waits for its first message, and
  // while it serves a session; more of them than the cap, so the oldest
  // make room for newer ones.
  for (const bool session_first : {false, true}) {
    SCOPED_TRACE(session_first ? "during a session" : "before any session");
    LiveServer server;
    TcpStream first;
    if (session_first) {
      first = server.dial();
      ASSERT_TRUE(first.write_all(heartbeat()).has_value());
      ASSERT_NE(first_reply(first).find("Heartbeat received"), std::string::npos);
    }
    std::vector<TcpStream> silent;
    for (std::size_t i = 0; i < 3 * srv::kMaxPeers; ++i) silent.push_back(server.dial());

    TcpStream sender = server.dial();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender.write_all(shot_message(3)).has_value());
    const std::string reply = first_reply(sender);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_NE(reply.find("Shot received"), std::string::npos) << reply;
    // Waiting on the silent peers would take their 10 s greeting deadline.
    EXPECT_LT(took, 500ms);
    EXPECT_TRUE(closed_by_server(silent.front()));  // made room
    if (session_first) {  // still served
      ASSERT_TRUE(first.write_all(shot_message(4)).has_value());
      EXPECT_NE(first_reply(first).find("Shot received"), std::string::npos);
    }
  }
}

TEST(OpenConnectServer, ReopeningSilentCrowdFromOneAddressShutsOutNoOther) {
  LiveServer server;
  server.dial().close();  // listening
  std::atomic<bool> done{false};
  std::thread crowd([&] {  // 30 connections, each reopened as soon as the server closes it
    std::vector<TcpStream> held(30);
    std::array<std::uint8_t, 16> buf{};
    while (!done) {
      for (auto& c : held) {
        if (c.is_open()) {
          auto n = c.read_some(buf);
          if (!n && wire::is_no_data(n.error())) continue;
          c.close();
        }
        c = dial_from("127.0.0.1", server.addr);
        (void)c.set_nonblocking(true);
      }
      std::this_thread::sleep_for(100us);
    }
  });
  int through = 0;
  for (std::uint32_t i = 1; i <= 10; ++i) {
    TcpStream sender = dial_from("127.0.0.2", server.addr);
    std::this_thread::sleep_for(20ms);  // silent a while, as a real program may be
    if (sender.write_all(shot_message(i)) && first_reply(sender).find("Shot received") != std::string::npos) {
      ++through;
    }
  }
  done = true;
  crowd.join();
  EXPECT_EQ(through, 10);
}

TEST(OpenConnectServer, ConnectionsPastTheCapAreClosedUntilASlotFrees) {
  // Every place of one address held by a peer that spoke.
  LiveServer server;
  std::vector<TcpStream> peers;
  for (std::size_t i = 0; i < srv::kPlacesPerHost; ++i) {
    peers.push_back(server.dial());
    ASSERT_TRUE(peers.back().write_all(heartbeat()).has_value());
    ASSERT_NE(first_reply(peers.back()).find("Heartbeat received"), std::string::npos) << i;
  }
  TcpStream extra = server.dial();  // the kernel accepts it; the server closes it
  EXPECT_TRUE(closed_by_server(extra));
  TcpStream other = dial_from("127.0.0.2", server.addr);  // another address has room
  ASSERT_TRUE(other.write_all(shot_message(1)).has_value());
  EXPECT_NE(first_reply(other).find("Shot received"), std::string::npos);

  peers.front().close();
  std::this_thread::sleep_for(50ms);  // the server sees it leave
  TcpStream next = server.dial();
  ASSERT_TRUE(next.write_all(shot_message(2)).has_value());
  EXPECT_NE(first_reply(next).find("Shot received"), std::string::npos);
  for (std::size_t i = 1; i < peers.size(); ++i) {  // the others are still served
    ASSERT_TRUE(peers[i].write_all(heartbeat()).has_value());
    EXPECT_NE(first_reply(peers[i]).find("Heartbeat received"), std::string::npos) << i;
  }
}

TEST(OpenConnectServer, RoomForANewConnectionComesFromItsOwnAddressFirst) {
  // Places by letter, A for 127.0.0.1, B for 127.0.0.2 and so on (values
  // only, never dialled), in the order held: a capital spoke a second ago,
  // one followed by '~' spoke and has been quiet past the limit (the
  // earlier, the longer), by '=' quiet for just the limit; a small letter
  // never spoke (accepted in this order, 10 s ago at most).
  const Instant now{std::chrono::hours(5)};
  const auto places = [&](std::string_view text) {
    std::vector<srv::Place> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '~' || c == '=') continue;
      const char next = i + 1 < text.size() ? text[i + 1] : ' ';
      const bool spoke = std::isupper(static_cast<unsigned char>(c)) != 0;
      const auto at = std::chrono::milliseconds(i);
      Instant heard = now - 1s;
      if (!spoke) heard = now - 10s + at;
      if (next == '~') heard = now - srv::kQuietAfterSpeaking - 1s + at;
      if (next == '=') heard = now - srv::kQuietAfterSpeaking;
      const auto n = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
      out.push_back({.host = SocketAddr::v4({127, 0, 0, n}, 0), .spoke = spoke, .heard = heard});
    }
    return out;
  };
  struct Case {
    const char* held;
    char from;
    bool take;
    std::optional<std::size_t> close;  // the place's index
  };
  const Case cases[] = {
      {"", 'A', true, std::nullopt},
      {"AAbaa", 'A', true, 3},             // its own oldest silent one
      {"AAAA", 'A', false, std::nullopt},  // all of its own spoke
      {"AAAAbbb", 'C', true, std::nullopt},  // room below the cap
      {"caaaabbb", 'D', true, 1},          // full: the address with the most places
      {"bbbaaacc", 'D', true, 0},          // of equals, the oldest silent one
      {"AAAAbbbb", 'C', true, 4},
      {"ABCDefgh", 'I', false, std::nullopt},  // nobody's only place
      {"AAACccdd", 'D', false, std::nullopt},  // C would keep fewer than D then holds
      // Peers that spoke and fell quiet: the one quiet the longest goes,
      // whatever its address.
      {"A~A~A~A~B~B~B~B~", 'E', true, 0},
      {"AAAAB~BBB", 'E', true, 4},
      {"ABCDEFG~H", 'I', true, 6},
      {"A=A=A=A=B=B=B=B=", 'E', false, std::nullopt},  // quiet for the limit, not longer
      {"AAAAbbbB~", 'C', true, 7},                      // before the never greeted
      {"AaA~A", 'A', true, 2},                          // its own, quiet longer than the silent one
      {"AaA=A", 'A', true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " <- " + c.from);
    const auto held = places(c.held);
    const srv::Room room = srv::find_room(held, places(std::string(1, c.from))[0].host, now);
    EXPECT_EQ(room.take, c.take);
    EXPECT_EQ(room.close, c.close);
  }
  // Places go by the address alone, an IPv4-mapped one read as IPv4.
  std::array<std::uint8_t, 16> mapped{};
  mapped[10] = mapped[11] = 0xff;
  mapped[12] = 127;
  mapped[15] = 2;
  EXPECT_EQ(srv::host_of(SocketAddr::v6(mapped, 50123)), srv::host_of(*SocketAddr::parse("127.0.0.2:921")));
}

TEST(OpenConnectServer, PeersQuietPastTheirHeartbeatsGiveTheirPlacesToANewcomer) {
  // Two addresses hold every place with peers that said one heartbeat each.
  ServerSessionRig r;
  r.from = "127.0.0.3";
  r.first_bytes = heartbeat();
  ASSERT_NO_FATAL_FAILURE(r.connect());
  const SocketAddr at = *r.server.local_addr();
  std::vector<TcpStream> held;
  for (const char* ip : {"127.0.0.3", "127.0.0.3", "127.0.0.3", "127.0.0.4", "127.0.0.4", "127.0.0.4", "127.0.0.4"}) {
    held.push_back(dial_from(ip, at));
    ASSERT_TRUE(held.back().write_all(heartbeat()).has_value());
  }
  const auto replies = [&] { return std::ranges::count(r.rec.kinds(), std::string("shot.raw:reply")); };
  const Instant t = r.host.clock;
  step_until(*r.s, t, r.rec, [&] { return r.s->peer_count() == srv::kMaxPeers && replies() == 8; });
  EXPECT_EQ(r.replies().size(), 1u);

  // Quiet for the limit, not longer: a newcomer is refused.
  TcpStream early = dial_from("127.0.0.5", at);
  step_until(*r.s, t + srv::kQuietAfterSpeaking, r.rec,
             [&] { return r.rec.logged("refused a connection from 127.0.0.5"); });
  EXPECT_TRUE(closed_by_server(early));

  // Past it the one quiet the longest (of equals, the first) makes room.
  r.rec.clear();
  TcpStream sender = dial_from("127.0.0.5", at);
  ASSERT_TRUE(sender.write_all(shot_message(5)).has_value());
  step_until(*r.s, t + srv::kQuietAfterSpeaking + 1s, r.rec,
             [&] { return !r.rec.bodies<skelder::kinds::ShotFinished>().empty(); });
  EXPECT_NE(first_reply(sender).find("Shot received"), std::string::npos);
  EXPECT_TRUE(r.rec.logged("closed " + r.peer.local()->to_string() + ": it said nothing for 21 s and a new peer came"));
  EXPECT_TRUE(closed_by_server(r.peer));
  EXPECT_EQ(r.s->peer_count(), srv::kMaxPeers);
  // The others are still served.
  ASSERT_TRUE(held.back().write_all(heartbeat()).has_value());
  r.rec.clear();
  step_until(*r.s, t + srv::kQuietAfterSpeaking + 1s, r.rec, [&] { return replies() == 1; });
  EXPECT_NE(first_reply(held.back()).find("Heartbeat received"), std::string::npos);
}

TEST(OpenConnectServer, PeerThatStopsReadingDelaysNoOtherAndIsClosed) {
  // The first peer never reads its answers (its receive buffer small); the
  // second sends a shot while the first one's answers wait.
  ServerSessionRig r;
  r.receive_buffer = 4096;
  r.first_bytes = heartbeat();
  ASSERT_NO_FATAL_FAILURE(r.connect());
  const SocketAddr at = *r.server.local_addr();
  TcpStream sender = dial_from("127.0.0.2", at);
  ASSERT_TRUE(sender.write_all(heartbeat()).has_value());
  Instant now = r.host.clock;
  step_until(*r.s, now, r.rec, [&] { return r.s->peer_count() == 2; });
  bool answered = false;
  step_until(*r.s, now, r.rec, [&] { return answered = answered || !read_objects(sender).empty(); });

  // Steps never wait on the socket that has no room (one that did would
  // take the 2 s a stuck peer is allowed).
  auto longest = std::chrono::steady_clock::duration::zero();
  const auto step = [&](Instant at_time) {
    auto ev = r.rec.sink();
    const auto began = std::chrono::steady_clock::now();
    auto res = r.s->step(at_time, ev);
    longest = std::max(longest, std::chrono::steady_clock::now() - began);
    EXPECT_TRUE(res.has_value()) << res.error().to_string();
  };
  // The shortest message answered, shorter than its answer.
  const std::string shortest = R"({"DeviceID":"s","ShotNumber":0})";
  std::string batch;
  for (int i = 0; i < 100; ++i) batch += shortest;
  std::size_t sent = 1;
  const auto fill = [&] {
    for (int i = 0; i < 1000 && r.s->unsent_bytes() == 0; ++i) {
      ASSERT_TRUE(r.peer.write_all(batch, 5s).has_value());
      sent += 100;
      for (int k = 0; k < 10; ++k) step(now);
    }
    ASSERT_GT(r.s->unsent_bytes(), 0u);
  };
  ASSERT_NO_FATAL_FAILURE(fill());

  ASSERT_TRUE(sender.write_all(shot_message(3)).has_value());
  r.rec.clear();
  for (int i = 0; i < 2000 && r.rec.bodies<skelder::kinds::ShotFinished>().empty(); ++i) step(now);
  EXPECT_NE(first_reply(sender).find("Shot received"), std::string::npos);
  EXPECT_LT(longest, 1s);

  // Answers that wait go out, whole and in order, once the peer reads again.
  step(now + srv::kStuckAfter - 1ms);
  EXPECT_EQ(r.s->peer_count(), 2u);
  std::size_t answers = 0;
  std::string got;
  std::array<std::uint8_t, 65536> buf{};
  for (int i = 0; i < 5000 && answers < sent; ++i) {
    if (auto n = r.peer.read_some(buf, std::chrono::nanoseconds(1ms)); n && *n > 0) {
      got.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    std::string_view rest = got;
    for (;;) {
      const auto front = wire::front_value(rest);
      const auto* length = std::get_if<std::size_t>(&front);
      if (length == nullptr) break;
      EXPECT_EQ(rest.substr(0, *length), R"({"Code":200,"Message":"Heartbeat received"})");
      rest.remove_prefix(*length);
      ++answers;
    }
    got.erase(0, got.size() - rest.size());
    step(now + srv::kStuckAfter - 1ms);
  }
  EXPECT_EQ(answers, sent);
  EXPECT_EQ(got, "");
  EXPECT_EQ(r.s->unsent_bytes(), 0u);
  now += 10s;
  step(now);  // nothing waits: nothing is stuck
  EXPECT_EQ(r.s->peer_count(), 2u);

  // Answers that find no room for 2 s close the peer, alone.
  ASSERT_NO_FATAL_FAILURE(fill());
  r.rec.clear();
  step(now + srv::kStuckAfter - 1ms);
  EXPECT_EQ(r.s->peer_count(), 2u);
  Instant later = now + srv::kStuckAfter;
  for (; later < now + 20s && r.s->peer_count() == 2; later += 100ms) step(later);
  EXPECT_EQ(r.s->peer_count(), 1u);
  const auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message,
            "I/O error: " + r.peer.local()->to_string() + " read none of its answers for 2 s");

  // A peer whose waiting answers would pass their bound is closed at once.
  TcpStream flood = dial_from("127.0.0.3", at, 4096);
  ASSERT_TRUE(flood.write_all(heartbeat()).has_value());
  step_until(*r.s, now, r.rec, [&] { return r.s->peer_count() == 2; });
  r.rec.clear();
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < 200 && writing; ++i) {
      if (!flood.write_all(batch, 5s)) break;
    }
  });
  for (int i = 0; i < 20000 && r.s->peer_count() == 2; ++i) step(now);
  writing = false;
  (void)flood.shutdown(skelder::net::Shutdown::Both);
  writer.join();
  EXPECT_EQ(r.s->peer_count(), 1u);
  const auto overflowed = r.rec.bodies<skelder::kinds::BusAlert>();
  ASSERT_EQ(overflowed.size(), 1u);
  EXPECT_TRUE(overflowed[0].message.ends_with("bytes of answers unread")) << overflowed[0].message;
  EXPECT_LT(longest, 1s);
}

TEST(OpenConnectServer, PeerSilentPastTheGreetingDeadlineIsClosed) {
  ServerSessionRig r;  // the peer connects and never writes
  auto tick = r.host.on_tick;
  r.host.on_tick = [&] {
    tick();
    if (r.rec.logged("closed " + r.peer.local()->to_string() + ": no message within 10 s")) r.stop.stop();
  };
  const Instant start = r.host.clock;
  auto c = r.try_connect();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind(), srv::Error::Kind::Stopped);
  EXPECT_GE(r.host.clock - start, srv::kGreetingDeadline);
  EXPECT_LT(r.host.clock - start, srv::kGreetingDeadline + 100ms);
  EXPECT_TRUE(closed_by_server(r.peer));
}

// A served peer that leaves a message unfinished gets as long to finish it
// as a new peer gets for its first: past that it is closed; a message
// finished in time is served.
TEST(OpenConnectServer, ServedPeersUnfinishedMessageTimesOutLikeAFirstOne) {
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished in time" : "never finished");
    ServerSessionRig r;
    r.first_bytes = heartbeat();
    ASSERT_NO_FATAL_FAILURE(r.connect());
    const Instant t = r.host.clock;
    r.step(t);
    ASSERT_EQ(r.replies().size(), 1u);
    const std::string shot = shot_message(7);
    ASSERT_TRUE(r.peer.write_all(shot.substr(0, shot.size() / 2)).has_value());
    r.rec.clear();
    // The bytes come in at t; none of them is a whole message.
    for (int i = 0; i < 50; ++i) {
      r.step(t);
      std::this_thread::sleep_for(1ms);
    }
    r.step(t + srv::kGreetingDeadline - 1ms);
    EXPECT_TRUE(r.rec.bodies<skelder::kinds::ShotFinished>().empty());
    if (finish) {
      ASSERT_TRUE(r.peer.write_all(shot.substr(shot.size() / 2)).has_value());
      step_until(*r.s, t + srv::kGreetingDeadline - 1ms, r.rec,
                 [&] { return !r.rec.bodies<skelder::kinds::ShotFinished>().empty(); });
      r.step(t + srv::kGreetingDeadline + 1s);
      EXPECT_NE(first_reply(r.peer).find("Shot received"), std::string::npos);
      continue;
    }
    auto ev = r.rec.sink();
    auto ended = r.s->step(t + srv::kGreetingDeadline, ev);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().to_string(),
              "I/O error: " + r.peer.local()->to_string() + " sent no whole message within 10 s");
  }
}

// A flood of connections writes at most one line of them a second; the
// ones held back are counted in the next.
TEST(OpenConnectServer, AConnectionFloodIsLoggedAsACountOnceASecond) {
  ServerSessionRig r;
  r.first_bytes = heartbeat();
  ASSERT_NO_FATAL_FAILURE(r.connect());
  const SocketAddr at = *r.server.local_addr();
  const Instant t = r.host.clock + 5s;
  r.step(t);
  const auto lines = [&] {
    std::size_t n = 0;
    for (const auto& l : r.rec.logs()) n += l.starts_with("closed 127.0.0.7:") || l.find(" connections came or went") != std::string::npos;
    return n;
  };
  std::vector<TcpStream> flood;
  for (int i = 0; i < 20; ++i) flood.push_back(dial_from("127.0.0.7", at));
  // Each of the 16 past the address's 4 places closed an earlier one.
  step_until(*r.s, t, r.rec, [&] { return closed_by_server(flood[15], 1ms); });
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(closed_by_server(flood[static_cast<std::size_t>(i)])) << i;
  for (int i = 0; i < 20; ++i) r.step(t + 999ms);
  EXPECT_EQ(lines(), 1u);
  r.step(t + 1s);
  EXPECT_EQ(lines(), 2u);
  EXPECT_TRUE(r.rec.logged("15 connections came or went in the last 1000 ms; the latest: closed 127.0.0.7:"));
}

// The name a program gives itself reaches the card held to what fits it.
TEST(OpenConnectServer, APeersNameOfAnyLengthIsHeldToWhatFitsACard) {
  ServerSessionRig r;
  api::GsProMessage hello = api::GsProMessage::heartbeat_with_readiness(true, false);
  hello.device_id = "LM " + std::string(100000, 'n');
  r.first_bytes = api::write_message(hello);
  auto c = r.try_connect();
  ASSERT_TRUE(c.has_value()) << c.error().to_string();
  const std::string& model = c->identity.model.value();
  EXPECT_LE(model.size(), skelder::utf8::kShownMax);
  EXPECT_TRUE(model.starts_with("LM nnn"));
  EXPECT_TRUE(model.ends_with(skelder::utf8::kCutMark));
  EXPECT_LT(c->identity.label().size(), 2 * skelder::utf8::kShownMax);
}

TEST(OpenConnectServer, BadBytesAreDroppedAndTheMessageAfterThemServed) {
  const std::vector<std::string> garbage = {
      "garbage",                   // no JSON at all
      "}{",                        // stray braces
      "{\"DeviceID\":\"x\",",      // a message cut short
      "{\"DeviceID\":5}",          // whole JSON, not a message
      std::string("\x00\xff\n", 3),
      // Strays that would take the message in as part of their own value.
      "[",
      "\"",
      "{\"a\":\"",
      // Strays left open: the message after them is whole and served at once.
      "{\"a\":",
      "{\"a\":[",
  };
  for (const auto& bad : garbage) {
    SCOPED_TRACE(bad);
    ServerSessionRig r;
    r.first_bytes = bad + heartbeat();  // before the first message too
    ASSERT_NO_FATAL_FAILURE(r.connect());
    r.step(r.host.clock);
    auto got = r.replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "Heartbeat received");

    r.rec.clear();
    ASSERT_TRUE(r.peer.write_all(bad + shot_message(9)).has_value());
    step_until(*r.s, r.host.clock, r.rec, [&] { return !r.rec.bodies<skelder::kinds::ShotFinished>().empty(); });
    got = r.replies();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "Shot received");
    EXPECT_EQ(r.rec.bodies<skelder::kinds::ShotLaunch>().at(0).key.shot_number, 9u);
    EXPECT_FALSE(r.rec.bodies<skelder::kinds::BusAlert>().empty());
  }
}

TEST(OpenConnectServer, ShotWithAValueNoBallCanHaveIsRefusedNamingIt) {
  struct Case {
    const char* name;
    std::function<void(api::GsProMessage&)> change;
    const char* refusal;  // none: taken
  };
  const auto axis_only = [](api::GsProMessage& m, double total, double axis) {
    m.ball_data.back_spin = m.ball_data.side_spin = 0;
    m.ball_data.total_spin = total;
    m.ball_data.spin_axis = axis;
  };
  const Case cases[] = {
      {"negative speed", [](auto& m) { m.ball_data.speed = -150; }, "BallData.Speed -150 mph is outside 0 to 300 mph"},
      {"huge speed", [](auto& m) { m.ball_data.speed = 1e308; }, "BallData.Speed 1e+308 mph is outside 0 to 300 mph"},
      {"VLA -90", [](auto& m) { m.ball_data.vla = -90; }, "BallData.VLA -90 deg is outside -45 to 90 deg"},
      {"HLA 720", [](auto& m) { m.ball_data.hla = 720; }, "BallData.HLA 720 deg is outside -90 to 90 deg"},
      // Mapped, these would wrap or clamp into a spin of another axis.
      {"axis 1e308", [&](auto& m) { axis_only(m, 3000, 1e308); },
       "BallData.SpinAxis 1e+308 deg is outside -180 to 180 deg"},
      {"total 1e12", [&](auto& m) { axis_only(m, 1e12, -2.5); },
       "BallData.TotalSpin 1e+12 rpm is outside 0 to 30000 rpm"},
      {"back spin", [](auto& m) { m.ball_data.back_spin = 40000; }, "BallData.BackSpin 40000 rpm is outside -30000 to 30000 rpm"},
      {"carry", [](auto& m) { m.ball_data.carry_distance = -5; }, "BallData.CarryDistance -5 yd is outside 0 to 1000 yd"},
      {"club speed", [](auto& m) { m.club_data.speed = 1e308; }, "ClubData.Speed 1e+308 mph is outside 0 to 250 mph"},
      {"face impact", [](auto& m) { m.club_data.horizontal_face_impact = 500; },
       "ClubData.HorizontalFaceImpact 500 mm is outside -100 to 100 mm"},
      // Taken: the ends of each range, club values of a message without
      // club data, and the values a shot does not use.
      {"edges", [&](auto& m) {
         m.ball_data.speed = 300;
         m.ball_data.vla = -45;
         m.ball_data.hla = 90;
         axis_only(m, 30000, -180);
         m.ball_data.carry_distance = 1000;
       }, nullptr},
      {"club values unused", [](auto& m) {
         m.shot_data_options.contains_club_data = false;
         m.club_data.speed = 1e308;
       }, nullptr},
      {"lie and closure", [](auto& m) { m.club_data.lie = m.club_data.closure_rate = 1e308; }, nullptr},
  };
  ServerSessionRig r;
  r.first_bytes = heartbeat();
  ASSERT_NO_FATAL_FAILURE(r.connect());
  r.step(r.host.clock);
  ASSERT_EQ(r.replies().size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = *api::read_message(shot_message(11));
    c.change(m);
    r.rec.clear();
    ASSERT_TRUE(r.peer.write_all(api::write_message(m)).has_value());
    step_until(*r.s, r.host.clock, r.rec,
               [&] { return std::ranges::count(r.rec.kinds(), std::string("shot.raw:reply")) == 1; });
    const auto got = r.replies();
    ASSERT_FALSE(got.empty());
    const auto launches = r.rec.bodies<skelder::kinds::ShotLaunch>();
    if (c.refusal) {
      EXPECT_EQ(got.back().code, srv::kRefusedCode);
      EXPECT_EQ(got.back().message, std::string("Shot refused: ") + c.refusal);
      const auto alerts = r.rec.bodies<skelder::kinds::BusAlert>();
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_TRUE(alerts[0].message.ends_with(std::string(" refused: ") + c.refusal)) << alerts[0].message;
      EXPECT_TRUE(launches.empty());
      EXPECT_TRUE(r.rec.bodies<skelder::kinds::ShotTrigger>().empty());
    } else {
      EXPECT_EQ(got.back().message, "Shot received");
      ASSERT_EQ(launches.size(), 1u);
      EXPECT_TRUE(r.rec.bodies<skelder::kinds::BusAlert>().empty());
    }
  }
}

TEST(OpenConnectServerMapper, LaunchFlightAndImpact) {
  api::BallData ball;
  ball.total_spin = 3000;
  ball.spin_axis = 10;
  auto l = mapper::map_launch(ball);
  EXPECT_EQ(l.backspin_rpm, 2954);
  EXPECT_EQ(l.sidespin_rpm, 521);
  EXPECT_EQ(l.total_spin_rpm, 3000);
  EXPECT_EQ(l.spin_axis, 10.0);

  ball.back_spin = NAN;  // not a number counts as a component that is not zero
  l = mapper::map_launch(ball);
  EXPECT_EQ(l.backspin_rpm, 0);
  EXPECT_EQ(mapper::round_rpm(2.5), 3);
  EXPECT_EQ(mapper::round_rpm(-2.5), -3);
  EXPECT_EQ(mapper::round_rpm(1e12), 2147483647);

  api::GsProMessage m;
  EXPECT_FALSE(mapper::map_flight(m).has_value());
  m.ball_data.carry_distance = 100;
  for (auto [units, unit] : std::initializer_list<std::pair<const char*, DistanceUnit>>{
           {"METRES", DistanceUnit::Meters}, {"Meters", DistanceUnit::Meters}, {"meters ", DistanceUnit::Yards},
           {"Yards", DistanceUnit::Yards}}) {
    m.units = units;
    EXPECT_EQ(mapper::map_flight(m)->carry_distance->unit, unit) << units;
  }
}

}  // namespace
