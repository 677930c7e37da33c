/*
 * Opens WsLink over real TCP sockets, against FakeGame where the WebSocket handshake should
 * succeed and against a bare TcpListener where it should fail. Each test goes through
 * AccessoryLinkRig, which joins a real socket to a virtual host with its own clock and stop flag,
 * and then reads with next or with recv directly. The handshake limit is checked on the virtual
 * clock, so a timeout costs little real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "accessory_fake_game.hpp"
#include "brivane/testing/driver_events.hpp"
#include "pureplay/accessory/link.hpp"

namespace {

using namespace brivane::pureplay::accessory::link;
using accessory_test::FakeGame;
using brivane::testing::EventRecorder;
using brivane::testing::VirtualHost;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;

// ctx is built from stop, rec.sink() and host, so it has to stay the last member: members are
// initialised in the order they are declared.
struct AccessoryLinkRig {
  VirtualHost host;
  EventRecorder rec;
  skelder::driver::util::Stop stop;
  skelder::driver::ConnectCtx ctx{stop, rec.sink(), host};

  // The five seconds bound only the TCP connect; limit is passed on for the WebSocket handshake.
  std::expected<WsLink, OpenError> open(const SocketAddr& addr, std::chrono::nanoseconds limit = std::chrono::milliseconds(2500)) {
    auto s = TcpStream::connect(addr, std::chrono::seconds(5));
    EXPECT_TRUE(s);
    return WsLink::open(std::move(*s), addr, limit, ctx);
  }
};

// Polls until something other than Idle or Control arrives (bounded).
std::expected<Received, std::error_code> next(WsLink& link) {
  // An error or a Closed also ends the polling at once. If all 2000 reads bring nothing, the
  // caller gets Idle, and its std::get then throws instead of the test hanging.
  for (int i = 0; i < 2000; ++i) {
    auto r = link.recv();
    if (!r || (!std::holds_alternative<Idle>(*r) && !std::holds_alternative<Control>(*r))) return r;
  }
  return Received(Idle{});
}

TEST(AccessoryLink, TextFramesBothWaysAndCloseCodes) {
  FakeGame game;
  game.on_text = [](FakeGame& g, const std::string& t) { g.send("echo " + t); };
  AccessoryLinkRig rig;
  auto link = rig.open(*SocketAddr::parse(game.address()));
  ASSERT_TRUE(link) << link.error().to_string();
  // The handshake names one subprotocol, binary, although the messages below travel as text
  // frames.
  EXPECT_EQ(game.protocols(), std::vector<std::string>{"binary"});
  ASSERT_TRUE(link->send(R"({"type":"pair"})"));
  auto r = next(*link);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Text>(*r).text, R"(echo {"type":"pair"})");

  // Our ping comes back as a control frame.
  ASSERT_TRUE(link->ping());
  bool control = false;
  // next skips Control frames, so this loop has to call recv itself to see the answer to the ping.
  for (int i = 0; i < 2000 && !control; ++i) {
    auto c = link->recv();
    ASSERT_TRUE(c);
    control = std::holds_alternative<Control>(*c);
  }
  EXPECT_TRUE(control);
  EXPECT_EQ(game.pings(), 1);

  game.close(1001, "going away");
  auto closed = next(*link);
  ASSERT_TRUE(closed);
  EXPECT_EQ(std::get<Closed>(*closed), (Closed{1001, "going away"}));
  link->close();  // already closed: quiet
}

TEST(AccessoryLink, CloseWithoutStatusAndUnregisteredCodes) {
  // A close frame without a status must come out as nullopt and not as a made-up number. 4000 lies
  // in the range that WebSocket leaves to applications, 4000 to 4999, and must arrive unchanged.
  for (const std::optional<std::uint16_t> code : {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(4000)}) {
    FakeGame game;
    AccessoryLinkRig rig;
    auto link = rig.open(*SocketAddr::parse(game.address()));
    ASSERT_TRUE(link);
    auto idle = link->recv();
    ASSERT_TRUE(idle);
    EXPECT_TRUE(std::holds_alternative<Idle>(*idle));
    game.close(code);
    auto closed = next(*link);
    ASSERT_TRUE(closed);
    EXPECT_EQ(std::get<Closed>(*closed), (Closed{code, ""}));
  }
}

TEST(AccessoryLink, CloseWhileAReadWaits) {
  FakeGame game;
  AccessoryLinkRig rig;
  auto link = rig.open(*SocketAddr::parse(game.address()));
  ASSERT_TRUE(link);
  auto idle = link->recv();  // leaves a read waiting
  ASSERT_TRUE(idle);
  link->close();
  // The game saw the close frame; its thread may take a while on a busy machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only the game's count decides when to stop; what recv returns after the link's own close is of
  // no interest here.
  while (game.peer_closes() == 0 && std::chrono::steady_clock::now() < until) {
    (void)link->recv();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(game.peer_closes(), 1);
  EXPECT_TRUE(game.received().empty());
}

TEST(AccessoryLink, BrokenConnectionGivesAnErrorAndClosesQuietly) {
  FakeGame game;
  AccessoryLinkRig rig;
  auto link = rig.open(*SocketAddr::parse(game.address()));
  ASSERT_TRUE(link);
  // A connection that just ends comes back as an error from recv, while a close frame comes back
  // as a Closed value.
  game.drop();
  auto r = next(*link);
  EXPECT_FALSE(r);
  link->close();
}

TEST(AccessoryLink, SilentServerGivesNoReplyAtTheLimitAndClosesTheSocket) {
  // Nothing accepts until the open has failed. The system still completes the TCP connect from the
  // listen backlog, so the client meets a peer that never speaks.
  auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  const auto addr = *listener->local();
  AccessoryLinkRig rig;
  const auto start = rig.host.clock;
  // At 100 ms a tick, 25 ticks make up the limit of 2500 ms; the upper bound of 2700 ms leaves
  // room for one tick more.
  rig.host.on_tick = [&] { rig.host.clock += std::chrono::milliseconds(100); };
  auto link = rig.open(addr);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().to_string(), "no WebSocket handshake reply");
  EXPECT_GE(rig.host.clock - start, std::chrono::milliseconds(2500));
  EXPECT_LT(rig.host.clock - start, std::chrono::milliseconds(2700));
  auto peer = listener->accept(std::chrono::seconds(5));
  ASSERT_TRUE(peer);
  std::array<std::uint8_t, 4096> buf{};
  // Starts at 1 only to enter the loop. The first bytes read are the handshake request; a read of
  // zero bytes then marks the end of the stream, which is what this test is after.
  std::size_t got = 1;
  for (int i = 0; i < 10 && got > 0; ++i) {
    auto n = peer->read_some(buf, std::chrono::seconds(5));
    ASSERT_TRUE(n);
    got = *n;
  }
  EXPECT_EQ(got, 0u);  // the hub closed its side
}

TEST(AccessoryLink, StopDuringTheHandshake) {
  auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  AccessoryLinkRig rig;
  // The stop is raised from within the handshake wait, and it must be reported as a stop and not
  // as a missing reply.
  rig.host.on_tick = [&] { rig.stop.stop(); };
  auto link = rig.open(*listener->local());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().to_string(), "stopped");
}

TEST(AccessoryLink, HttpErrorFailsTheHandshake) {
  auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener);
  // The server needs its own thread because open blocks this one. Its last read holds the socket
  // until the client is done, so the 403 reply is not cut short by an early close.
  std::thread server([&] {
    auto peer = listener->accept(std::chrono::seconds(10));
    if (!peer) return;
    std::array<std::uint8_t, 4096> buf{};
    (void)peer->read_some(buf, std::chrono::seconds(10));
    (void)peer->write_all(std::string_view("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    (void)peer->read_some(buf, std::chrono::seconds(10));
  });
  AccessoryLinkRig rig;
  auto link = rig.open(*listener->local());
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the whole program.
  server.join();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().to_string().rfind("WebSocket handshake failed: ", 0), 0u) << link.error().to_string();
}

}  // namespace
