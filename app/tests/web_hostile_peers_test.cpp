// The web server against peers that misbehave, on loopback: socket messages
// that are too long or never finish, socket peers that never read, floods
// of connections that never send a request, and of sockets from one or a
// few addresses.

#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "brivane/app/actors/web/asio_executor.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/http/websocket_stream.hpp"
#include "brivane/app/actors/web/store/updater.hpp"
#include "brivane/app/actors/web/ui_socket.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_fixture.hpp"
#include "ws_client.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // shadow memory and slower code: resident sizes and speeds mean nothing
#else
constexpr bool kSanitized = false;
#endif

namespace web = brivane::actors::web;
namespace http = brivane::actors::web::http;
using brivane::testing::LogCapture;
using brivane::testing::WebFixture;
using brivane::testing::WsClient;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A plain TCP connection to 127.0.0.1, with time limits on its sends and
// reads, from the loopback address `from` when one is given (127.0.0.2 is
// another client to the server); -1 when it could not connect.
int dial(unsigned short port, bool blocking = true, const std::string& from = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!from.empty()) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from.c_str(), &at.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const auto sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// A WebSocket peer written by hand, so that it can send what a proper client
// never would: frame headers that announce more than follows, messages that
// never finish.
class RawPeer {
 public:
  RawPeer(unsigned short port, const std::string& target, const std::string& origin, const std::string& from = {})
      : fd_(dial(port, true, from)) {
    std::string hello = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) hello += "Origin: " + origin + "\r\n";
    hello += "\r\n";
    if (fd_ < 0 || !send_all(fd_, hello.data(), hello.size())) return;
    while (in_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    const auto end = in_.find("\r\n\r\n");
    upgraded_ = in_.starts_with("HTTP/1.1 101") && end != std::string::npos;
    if (end != std::string::npos) in_.erase(0, end + 4);
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool upgraded() const { return upgraded_; }

  // The header of a text frame (not the last of its message) announcing
  // `length` bytes, masked with a key of zeros so the bytes go as they are.
  bool send_header(std::uint64_t length) {
    std::string h{0x01};
    const int bytes = length < 65536 ? 2 : 8;  // the shortest form, as the protocol requires
    h.push_back(static_cast<char>(0x80 | (bytes == 2 ? 126 : 127)));
    for (int i = bytes - 1; i >= 0; --i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    h.append(4, '\0');
    return send_all(fd_, h.data(), h.size());
  }
  // Bytes as they are.
  bool send_raw(const std::string& bytes) { return send_all(fd_, bytes.data(), bytes.size()); }
  // A whole masked frame (key of zeros) with this first byte and payload.
  static std::string frame(unsigned char first, const std::string& payload) {
    std::string f{static_cast<char>(first), static_cast<char>(0x80 | payload.size())};
    f.append(4, '\0');
    return f + payload;
  }
  // `n` bytes of payload; stops at the first failed send.
  bool send_payload(std::size_t n) {
    static const std::string chunk(64 * 1024, 'x');
    while (n > 0) {
      const auto part = std::min(n, chunk.size());
      if (!send_all(fd_, chunk.data(), part)) return false;
      n -= part;
    }
    return true;
  }

  // The code of the close frame the server sends within `limit`, skipping
  // its other frames; none when nothing came or the connection was cut.
  std::optional<unsigned> close_code(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      while (in_.size() >= 2) {
        const auto op = static_cast<unsigned char>(in_[0]) & 0x0f;
        std::uint64_t len = static_cast<unsigned char>(in_[1]) & 0x7f;
        std::size_t at = 2;
        if (len == 126) {
          if (in_.size() < 4) break;
          len = (static_cast<unsigned char>(in_[2]) << 8) | static_cast<unsigned char>(in_[3]);
          at = 4;
        } else if (len == 127) {
          if (in_.size() < 10) break;
          len = 0;
          for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(in_[2 + i]);
          at = 10;
        }
        if (in_.size() < at + len) break;
        if (op == 0x8) {
          if (len < 2) return 1005;
          return (static_cast<unsigned char>(in_[at]) << 8) | static_cast<unsigned char>(in_[at + 1]);
        }
        in_.erase(0, at + len);
      }
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left))) <= 0) continue;
      if (!fill()) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  bool fill() {
    char buf[4096];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string in_;
  bool upgraded_ = false;
};

constexpr const char* kSettings = R"([skp]
actor_id = "hub"

[webserver.0]
name = "Web"
bind = "127.0.0.1:0"
)";

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<http::Router>();
    ASSERT_TRUE(router->upgrade("/skp", [state = f_.web](http::Upgrade up) { web::ws::ws_upgrade(state, std::move(up)); }));
    ASSERT_TRUE(router->upgrade("/api/ws", [state = f_.web](http::Upgrade up) {
      web::ui_socket::upgrade(state, std::move(up));
    }));
    f_.serve(router);
  }

  WebFixture f_{kSettings, "brivane-hostile"};
};

TEST_F(HostilePeers, UnfinishedAndOverlongMessagesHoldLittleAndAreClosedWithTheirCode) {
  if (kSanitized) GTEST_SKIP() << "its time, throughput and memory bounds hold only in a plain build";
  f_.web->socket_limits.message_time = 2s;
  constexpr int kPeers = 40;
  constexpr std::size_t kLong = 15 * 1024 * 1024;
  const std::string other = "http://elsewhere.example";
  struct Case {
    const char* what;
    std::string target;
    std::string origin;
    std::size_t announced;  // the frame's length, never followed by the last frame
    std::size_t sent;       // how much of it is sent
    unsigned code;
  };
  const std::vector<Case> cases = {
      {"over the bus socket's limit", "/skp", "", kLong, kLong - 1, 1009},
      {"over the dashboard socket's limit", "/api/ws", "", 20 * 1024, 20 * 1024, 1009},
      {"under the limit, never finished", "/skp", "", 60 * 1024, 60 * 1024, 1008},
      {"from another site's page", "/api/ws", other, kLong, kLong - 1, 1008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = resident_bytes();
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<std::optional<unsigned>> codes;
    for (int i = 0; i < kPeers; ++i) {
      auto p = std::make_unique<RawPeer>(f_.port(), c.target, c.origin);
      ASSERT_TRUE(p->upgraded());
      p->send_header(c.announced);
      // A frame announcing too much is refused at its first bytes.
      std::optional<unsigned> code;
      if (c.code == 1009) {
        p->send_payload(100);
        code = p->close_code(500ms);
      }
      if (!code) p->send_payload(c.sent);
      codes.push_back(code);
      peers.push_back(std::move(p));
    }
    const auto grown = static_cast<std::int64_t>(resident_bytes()) - static_cast<std::int64_t>(before);
    EXPECT_LT(grown, 64 * 1024 * 1024) << "grew by " << grown;
    for (int i = 0; i < kPeers; ++i) {
      if (!codes[i]) codes[i] = peers[i]->close_code(5s);
      EXPECT_EQ(codes[i], c.code) << "peer " << i;
    }
    EXPECT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 0; }));
  }
}

// A message's time runs from the first byte of its first frame: a frame
// header sent in part, alone or after a whole message in the same write,
// and a message whose frames stop coming, are closed with 1008 once it is
// over; control frames between messages start no clock.
TEST_F(HostilePeers, AMessageHasItsTimeFromItsFirstByte) {
  f_.web->socket_limits.message_time = 1500ms;
  const std::string hello = R"({"kind":"x.note","from":"outside","text":"hi"})";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"one byte of a header", std::string(1, '\x81')},
      {"a header without its length's bytes", std::string("\x81\xFE\x01", 3)},
      {"a header without its mask", std::string("\x81\x85\0\0", 4)},
      {"a whole message, then the first byte of the next", RawPeer::frame(0x81, hello) + "\x81"},
      {"the first frame of a message, then nothing", RawPeer::frame(0x01, "{\"kind\":")},
      {"a ping within a message that never ends", RawPeer::frame(0x01, "{") + RawPeer::frame(0x89, "p")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer peer(f_.port(), "/skp", "");
    ASSERT_TRUE(peer.upgraded());
    const auto sent = Clock::now();
    ASSERT_TRUE(peer.send_raw(c.bytes));
    EXPECT_EQ(peer.close_code(20s), 1008u);
    EXPECT_GE(Clock::now() - sent, 1400ms);
  }

  // Whole messages and pings, each a moment apart for longer than a
  // message's time, keep the connection.
  RawPeer steady(f_.port(), "/skp", "");
  ASSERT_TRUE(steady.upgraded());
  const auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    ASSERT_TRUE(steady.send_raw(RawPeer::frame(0x89, "p") + RawPeer::frame(0x81, hello)));
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(steady.close_code(500ms), std::nullopt);
}

// Sockets closed for the limits they broke are told as one run, however
// many: a line when the first closes, one with the count once none has for
// a while, and no line of each.
TEST_F(HostilePeers, ManySocketsClosedForTheirLimitsAreToldInTwoLines) {
  f_.web->socket_limits.message_time = 1s;
  LogCapture log("brivane::actors::web::http");
  constexpr int kPeers = 30;
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    auto p = std::make_unique<RawPeer>(f_.port(), "/skp", "");
    ASSERT_TRUE(p->upgraded());
    ASSERT_TRUE(p->send_raw(std::string(1, '\x81')));
    peers.push_back(std::move(p));
  }
  for (auto& p : peers) EXPECT_EQ(p->close_code(20s), 1008u);
  const auto count = [&](std::string_view text) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(WebFixture::wait_until([&] { return count("closed for a limit they broke") == 1; }, 30s));
  EXPECT_EQ(count("closed (1008): message too slow"), 1);
  EXPECT_EQ(count(std::to_string(kPeers) + " socket(s) of 127.0.0.1"), 1) << ::testing::PrintToString(log.lines());
  EXPECT_LE(log.lines().size(), 4u) << ::testing::PrintToString(log.lines());
}

// A peer whose messages each come promptly is never closed for slowness,
// however its reads fall: here every write ends inside the next message,
// for several times a message's time.
TEST_F(HostilePeers, APromptPeerWhoseReadsEndInsideAMessageIsNeverTooSlow) {
  f_.web->socket_limits.message_time = 500ms;
  RawPeer peer(f_.port(), "/skp", "");
  ASSERT_TRUE(peer.upgraded());
  std::string stream;
  for (int i = 0; i < 600; ++i) {
    stream += RawPeer::frame(0x81, R"({"kind":"x.note","from":"prompt","i":)" + std::to_string(i % 10) + "}");
  }
  // Cut the stream a third of the way into each message, so that no write
  // (and no read of the server, which takes what came) ends between two.
  const std::size_t each = stream.size() / 600;
  const auto until = Clock::now() + 2s;
  std::size_t at = 0;
  std::size_t cuts = 0;
  while (Clock::now() < until || cuts < 20) {
    const std::size_t next = std::min(stream.size(), (at / each + 1) * each + each / 3);
    ASSERT_TRUE(peer.send_raw(stream.substr(at, next - at)));
    at = next;
    ++cuts;
    if (at == stream.size()) break;
    std::this_thread::sleep_for(20ms);  // the peer's pace: a message every 20 ms
  }
  EXPECT_EQ(peer.close_code(300ms), std::nullopt);
  EXPECT_EQ(f_.web->websockets.load(), 1u);
}

TEST_F(HostilePeers, APeerThatDoesNotReadIsClosedWhileTheOthersKeepReceiving) {
  f_.web->socket_limits.write_time = 500ms;
  LogCapture log("brivane::actors::web::http");
  for (const char* target : {"/api/ws", "/skp"}) {
    SCOPED_TRACE(target);
    WsClient stuck(f_.port(), target, 4096);
    WsClient reader(f_.port(), target);
    ASSERT_TRUE(stuck.read());
    ASSERT_TRUE(reader.read());
    ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 2; }));

    // Large messages, a few at a time so that the reader never falls behind;
    // the one that stopped reading is closed meanwhile.
    const std::string filler(4096, 'x');
    int received = 0;
    bool in_order = true;
    const auto started = Clock::now();
    for (int i = 0; f_.web->websockets.load() > 1 && Clock::now() - started < 20s; ++i) {
      auto m = skelder::message::SkpMessage::make(
          "mon-a", skelder::kinds::BusAlert{skelder::types::Severity::Warn, std::to_string(i) + ":" + filler});
      if (std::string(target) == "/skp") {
        f_.web->bus.put(std::make_shared<const brivane::bus::BusMsg>(brivane::bus::BusMsg::own(std::move(m))));
      } else {
        web::ui_socket::follow(*f_.web, brivane::bus::BusMsg::own(std::move(m)));
      }
      auto text = reader.read(5s);
      in_order = in_order && text && text->find("\"" + std::to_string(i) + ":") != std::string::npos;
      received += text ? 1 : 0;
      if (i % 64 == 63) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(f_.web->websockets.load(), 1u) << "the peer that stopped reading is still open";
    EXPECT_TRUE(in_order) << "after " << received;
    EXPECT_GT(received, 64);
    EXPECT_TRUE(log.contains("peer does not read"));
    // The connection that stopped reading is gone: what it still holds ends
    // in the end of the stream.
    bool ended = false;
    for (int i = 0; i < 10000 && !ended; ++i) ended = !stuck.read(5s);
    EXPECT_TRUE(ended);
    reader.close();
    ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 0; }));
  }
}

// A server of one route on its own io_context, with the given limits.
struct PingServer {
  explicit PingServer(http::Limits limits = {}) {
    auto router = std::make_shared<http::Router>();
    EXPECT_TRUE(router->route(http::Verb::get, "/ping", [](http::Exchange ex) {
      ex.respond(http::plain_text(http::Status::ok, "pong"));
    }));
    EXPECT_TRUE(router->upgrade("/ws", [](http::Upgrade up) {
      http::accept_websocket(std::move(up), http::SocketLimits{}, [](std::shared_ptr<http::WebSocket> ws) {
        std::lock_guard lock(open_mutex);
        if (ws) open.push_back(std::move(ws));
      });
    }));
    auto s = http::Server::listen(web::wrap(io.get_executor()), skelder::net::SocketAddr::loopback_v4(0), router,
                                  limits);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    server = std::move(*s);
    server->start();
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~PingServer() {
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    close_sockets();
  }
  static void close_sockets() {
    std::lock_guard lock(open_mutex);
    open.clear();
  }
  unsigned short port() const { return server->local_address().port(); }

  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      boost::asio::make_work_guard(io)};
  std::shared_ptr<http::Server> server;
  std::vector<std::thread> threads;
  // The upgraded sockets, held open without being read.
  static inline std::mutex open_mutex;
  static inline std::vector<std::shared_ptr<http::WebSocket>> open;
};

// The time from connecting to the answer of GET /ping, or none when no
// answer came within 5 s.
std::optional<std::chrono::milliseconds> ping(unsigned short port) {
  const auto started = Clock::now();
  const int fd = dial(port);
  if (fd < 0) return std::nullopt;
  const std::string req = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string got;
  if (send_all(fd, req.data(), req.size())) {
    char buf[1024];
    pollfd p{fd, POLLIN, 0};
    while (got.find("pong") == std::string::npos && Clock::now() - started < 5s && ::poll(&p, 1, 5000) > 0) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (got.find("pong") == std::string::npos) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
}

TEST(WebConnectionPlaces, SocketsLeaveTheReserveAndIdleConnectionsMakeRoom) {
  PingServer s(http::Limits{.connections = 40, .reserve = 8});
  // Sockets take all but the reserve; the next upgrade is refused with 503.
  std::vector<std::unique_ptr<RawPeer>> sockets;
  for (int i = 0; i < 32; ++i) {
    sockets.push_back(std::make_unique<RawPeer>(s.port(), "/ws", ""));
    ASSERT_TRUE(sockets.back()->upgraded()) << i;
  }
  ASSERT_TRUE(WebFixture::wait_until([&] { return s.server->upgraded() == 32; }));
  RawPeer refused(s.port(), "/ws", "");
  EXPECT_FALSE(refused.upgraded());
  // Connections that never send take the rest and more; each newcomer takes
  // the place of the one that has waited longest, so a client still gets in.
  std::vector<int> idle;
  for (int i = 0; i < 60; ++i) idle.push_back(dial(s.port()));
  std::this_thread::sleep_for(200ms);
  const auto answered = ping(s.port());
  EXPECT_TRUE(answered);
  // The places taken back settle at the limit.
  EXPECT_TRUE(WebFixture::wait_until([&] { return s.server->connections() <= 8u; })) << s.server->connections();
  // Sockets that end give their places back.
  PingServer::close_sockets();
  EXPECT_TRUE(WebFixture::wait_until([&] { return s.server->upgraded() == 0; }));
  for (int fd : idle) ::close(fd);
}

TEST(WebConnectionPlaces, WithTheCommonDescriptorLimitAFloodOfIdleConnectionsLocksNoClientOut) {
  if (kSanitized) GTEST_SKIP() << "its time, throughput and memory bounds hold only in a plain build";
  int port_pipe[2];
  ASSERT_EQ(::pipe(port_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The server, with the soft and hard limit at 1,024 descriptors.
    ::close(port_pipe[0]);
    rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    {
      PingServer s;
      const unsigned short port = s.port();
      if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(3);
      std::this_thread::sleep_for(60s);  // until the test ends it
    }
    ::_exit(0);
  }
  ::close(port_pipe[1]);
  unsigned short port = 0;
  ASSERT_EQ(::read(port_pipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ::close(port_pipe[0]);

  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = dial(port, false);
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_EQ(idle.size(), 2000u);
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 3; ++i) {
    const auto answered = ping(port);
    ASSERT_TRUE(answered) << "attempt " << i;
    EXPECT_LT(answered->count(), 100) << "attempt " << i;
  }
  for (int fd : idle) ::close(fd);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace

namespace {

constexpr const char* kOpenedSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"
allowed_hosts = ["golf-pc.example"]
allowed_origins = ["http://tools.example"]
)";

TEST(WebAccessSettings, HostNamesAndReadingOriginsComeFromTheWebServerSection) {
  WebFixture f(kOpenedSettings, "brivane-access");
  f.serve(web::build_router(f.web));
  const std::string port = std::to_string(f.port());
  struct Case {
    std::string host;
    std::string origin;
    http::Status status;
    std::string allow_origin;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, "", http::Status::ok, ""},
      {"golf-pc.example:" + port, "", http::Status::ok, ""},
      {"evil.example:" + port, "http://evil.example:" + port, http::Status::misdirected_request, ""},
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, http::Status::ok, "http://127.0.0.1:" + port},
      {"127.0.0.1:" + port, "http://tools.example", http::Status::ok, "http://tools.example"},
      {"127.0.0.1:" + port, "http://evil.example", http::Status::ok, ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers{{"Host", c.host}};
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    auto res = f.call(http::Verb::get, "/api/settings", headers);
    EXPECT_EQ(res.result(), c.status) << c.host << " " << c.origin;
    EXPECT_EQ(res[boost::beast::http::field::access_control_allow_origin], c.allow_origin) << c.host << " " << c.origin;
  }
}

}  // namespace

namespace {

// Dashboards and bus peers that read at the hub's pace, while the feed
// carries a burst of shots: every one of them gets every message, in order,
// and none falls behind into a new snapshot or greeting. (How many clients
// the hub keeps up with, and at what cost, is bench/web_clients.py's.)
TEST_F(HostilePeers, EveryClientThatKeepsUpGetsEveryMessageOfABurst) {
  if (kSanitized) GTEST_SKIP() << "its time, throughput and memory bounds hold only in a plain build";
  constexpr int kClients = 10;     // of each socket
  constexpr int kMessages = 3000;  // three per shot, a shot every 2 ms
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 2 * kClients; ++i) {
    clients.push_back(std::make_unique<WsClient>(f_.port(), i % 2 == 0 ? "/api/ws" : "/skp"));
    ASSERT_TRUE(clients.back()->read());
  }
  ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 2 * kClients; }));
  std::vector<int> complete(clients.size(), 0);
  std::vector<std::thread> readers;
  for (std::size_t c = 0; c < clients.size(); ++c) {
    readers.emplace_back([&, c] {
      for (int i = 0; i < kMessages; ++i) {
        auto text = clients[c]->read(10s);
        if (!text || text->find("\"n" + std::to_string(i) + "\"") == std::string::npos) {
          return;
        }
        complete[c] = i + 1;
      }
    });
  }
  const auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    // The hub bus: /skp peers hear it, and the state updater's place is
    // taken by feeding the dashboards the same message.
    auto m = skelder::message::SkpMessage::make(
        "mon-a", skelder::kinds::BusAlert{skelder::types::Severity::Warn, "n" + std::to_string(i)});
    auto msg = brivane::bus::BusMsg::own(std::move(m));
    f_.web->bus.put(std::make_shared<const brivane::bus::BusMsg>(msg));
    web::ui_socket::follow(*f_.web, msg);
    if (i % 3 == 2) std::this_thread::sleep_until(start + (i / 3 + 1) * 2ms);
  }
  for (auto& r : readers) r.join();
  for (std::size_t c = 0; c < clients.size(); ++c) {
    EXPECT_EQ(complete[c], kMessages) << (c % 2 == 0 ? "/api/ws" : "/skp") << " client " << c;
  }
}

}  // namespace

namespace {

TEST(WebConnectionPlaces, TheSoftDescriptorLimitIsRaisedAndThePlacesSizedFromIt) {
  struct Case {
    rlim_t soft, hard;
    std::size_t raised;
  };
  const std::vector<Case> cases = {
      {256, 512, 512},
      {1024, 1024, 1024},
      {1024, 4096, 4096},
  };
  for (const auto& c : cases) {
    rlimit current{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max < c.hard) continue;  // cannot be set up here
    // In a child, which may lower its own hard limit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit limit{c.soft, c.hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
      const auto raised = http::raise_descriptor_limit();
      rlimit now{};
      ::getrlimit(RLIMIT_NOFILE, &now);
      ::_exit(raised == c.raised && now.rlim_cur == c.raised ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.soft << "/" << c.hard;
  }
  // All but an eighth (at least 64) of the descriptors are places.
  EXPECT_EQ(http::connections_for(1024), 896u);
  EXPECT_EQ(http::connections_for(256), 192u);
  EXPECT_EQ(http::connections_for(65536), 57344u);
}

}  // namespace

namespace {

// The loopback address of client `i` (127.0.0.2 and on).
std::string client(int i) { return "127.0.0." + std::to_string(2 + i); }

// Sockets of `counts[a]` connections from each address `client(a)`, opened
// in turns (the first of each address in the order of the addresses, then
// the second...), so that the first address's first socket is the oldest.
std::vector<std::vector<std::unique_ptr<RawPeer>>> open_in_turns(unsigned short port, const std::string& target,
                                                                 const std::vector<int>& counts) {
  std::vector<std::vector<std::unique_ptr<RawPeer>>> sockets(counts.size());
  for (bool more = true; more;) {
    more = false;
    for (std::size_t a = 0; a < counts.size(); ++a) {
      if (static_cast<int>(sockets[a].size()) >= counts[a]) continue;
      sockets[a].push_back(std::make_unique<RawPeer>(port, target, "", client(static_cast<int>(a))));
      if (!sockets[a].back()->upgraded()) return {};
      more = true;
    }
  }
  return sockets;
}

// The lines that tell a socket closed for a newcomer of another address.
std::size_t taken_lines(const LogCapture& log) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find("every socket place is taken") != std::string::npos;
  return n;
}

// When every socket place is taken, the address that holds the most (of
// equals, the one whose oldest socket is oldest) loses its oldest socket to
// a newcomer of another address, which is closed with 1013 (try again
// later); a newcomer from the address that would lose is refused instead,
// and nothing is closed.
TEST(WebConnectionPlaces, AFullServerTakesTheOldestSocketOfTheAddressThatHoldsTheMost) {
  struct Case {
    const char* name;
    std::vector<int> counts;  // sockets of each address; 32 places in all
    int newcomer;             // its address
    int loser;                // the address whose oldest socket is closed; -1: the newcomer is refused
  };
  const std::vector<Case> cases = {
      {"the most", {20, 12}, 2, 0},
      {"the most, not the oldest", {12, 20}, 2, 1},
      {"the most, one more than the newcomer's", {17, 15}, 1, 0},
      {"a tie", {16, 16}, 2, 0},
      {"a tie of three", {8, 12, 12}, 0, 1},
      {"a newcomer of the most", {20, 12}, 0, -1},
      {"a newcomer of a tie", {16, 16}, 1, -1},
      {"one address holds every place", {32}, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log("brivane::actors::web::http");
    PingServer s(http::Limits{.connections = 40, .reserve = 8});
    auto sockets = open_in_turns(s.port(), "/ws", c.counts);
    ASSERT_FALSE(sockets.empty());
    ASSERT_TRUE(WebFixture::wait_until([&] { return s.server->upgraded() == 32; }));
    RawPeer newcomer(s.port(), "/ws", "", client(c.newcomer));
    EXPECT_EQ(newcomer.upgraded(), c.loser >= 0);
    if (c.loser >= 0) {
      EXPECT_EQ(sockets[c.loser].front()->close_code(10s), 1013u);
    }
    EXPECT_EQ(taken_lines(log), c.loser >= 0 ? 1u : 0u);
    // No other address's oldest socket, nor the loser's next one, is closed.
    for (std::size_t a = 0; a < sockets.size(); ++a) {
      const auto& kept = static_cast<int>(a) == c.loser ? sockets[a][1] : sockets[a].front();
      EXPECT_FALSE(kept->close_code(200ms)) << "address " << a;
    }
  }
}

// A WebSocket client from the address `from`; none when the server did not
// take it.
std::unique_ptr<WsClient> open_client(unsigned short port, const std::string& target, const std::string& from) {
  try {
    return std::make_unique<WsClient>(port, target, 0, std::string(), from);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// With the places of a hub under a limit of 2,048 descriptors (1,568 for
// sockets), `/skp` sockets that never read, from one address or from
// eight, take every socket place; the user's dashboard and a monitor from
// other addresses still get in: the dashboard its snapshot, the monitor
// its shot stored. The sockets that made room were closed like peers that
// left, in one run told in one line.
TEST(WebConnectionPlaces, SocketsOfOneOrEightAddressesLeaveTheUserAndAMonitorTheirPlaces) {
  const std::size_t descriptors = http::raise_descriptor_limit();
  const std::size_t places = http::connections_for(2048);
  const std::size_t socket_places = places - std::max<std::size_t>(16, places / 8);
  ASSERT_EQ(socket_places, 1568u);
  // Both ends of every socket are this process's.
  if (descriptors < 2 * socket_places + 512) GTEST_SKIP() << "needs 3,648 descriptors, has " << descriptors;
  for (const int addresses : {1, 8}) {
    SCOPED_TRACE(std::to_string(addresses) + " address(es)");
    WebFixture f(kSettings, "brivane-places");
    f.web->socket_limits.write_time = 120s;  // the flood's sockets never read
    web::store::state_updater(f.web, f.web->bus.subscribe());
    f.serve(web::build_router(f.web), http::Limits{.connections = places});
    LogCapture log("brivane::actors::web::http");
    const std::vector<int> counts(addresses, static_cast<int>(socket_places) / addresses);
    auto flood = open_in_turns(f.port(), "/skp", counts);
    ASSERT_FALSE(flood.empty());
    ASSERT_TRUE(WebFixture::wait_until([&] { return f.web->websockets.load() == socket_places; }, 120s))
        << f.web->websockets.load();
    // The flood's own newcomer is refused.
    EXPECT_FALSE(RawPeer(f.port(), "/skp", "", client(0)).upgraded());

    auto dashboard = open_client(f.port(), "/api/ws", "127.0.0.100");
    ASSERT_TRUE(dashboard);
    const auto snapshot = dashboard->read();
    ASSERT_TRUE(snapshot);
    EXPECT_NE(snapshot->find("\"snapshot\""), std::string::npos);

    auto monitor = open_client(f.port(), "/skp", "127.0.0.101");
    ASSERT_TRUE(monitor);
    for (auto text = monitor->read(); text; text = monitor->read()) {
      if (text->find("\"bus.sync\"") != std::string::npos) break;
    }
    using skelder::message::SkpMessage;
    namespace kinds = skelder::kinds;
    const auto send = [&](const SkpMessage& m) { monitor->send(m.to_json().value()); };
    send(SkpMessage::make("ext-monitor", kinds::BusActor::make("monitor", 100.0)));
    const skelder::types::ShotKey key{"places-shot", 1};
    send(SkpMessage::make("ext-monitor", kinds::ShotTrigger{key, std::nullopt}));
    kinds::ShotLaunch launch;
    launch.key = key;
    launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(50);
    send(SkpMessage::make("ext-monitor", launch));
    send(SkpMessage::make("ext-monitor", kinds::ShotFinished{key}));
    EXPECT_TRUE(WebFixture::wait_until([&] { return web::store::stored(*f.web, key.shot_id); }, 20s));

    // Two sockets of the flood made room, and left as peers do.
    EXPECT_TRUE(WebFixture::wait_until([&] { return f.web->websockets.load() == socket_places; }, 30s))
        << f.web->websockets.load();
    EXPECT_EQ(taken_lines(log), 1u);
  }
}

}  // namespace

