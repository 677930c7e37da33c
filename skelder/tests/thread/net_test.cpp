// TCP on loopback only: a listener, a refused port, and a peer that never
// answers (a listener whose accept queue is full).
#include "skelder/net.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "skelder/io_error.hpp"
#include "silent_peer.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using skelder::net::connect_cancelable;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;

const auto kNever = [] { return false; };

std::expected<TcpListener, std::error_code> listen_loopback(int backlog = 16) {
  return TcpListener::bind(SocketAddr::loopback_v4(0), backlog);
}

// Threads of this process whose OS name is `name`.
int threads_named(const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) {
      ++n;
    }
  }
  return n;
}

// Waits until at most `count` threads named "skp-connect" are left.
bool connect_threads_drop_to(int count, Clock::duration within) {
  const auto until = Clock::now() + within;
  while (threads_named("skp-connect") > count) {
    if (Clock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using skelder::test_support::make_silent_peer;

TEST(TcpStream, ExchangesBytesWithAListener) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener) << listener.error().message();
  const SocketAddr addr = *listener->local();
  ASSERT_TRUE(addr.is_loopback());
  ASSERT_NE(addr.port(), 0);

  int polls = 0;
  auto got = connect_cancelable(addr, 2s, [&] {
    ++polls;
    return false;
  });
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(*got);
  TcpStream client = std::move(**got);
  EXPECT_GE(polls, 1);
  EXPECT_EQ(*client.peer(), addr);

  auto server = listener->accept(5s);
  ASSERT_TRUE(server) << server.error().message();
  EXPECT_EQ(*server->peer(), *client.local());

  ASSERT_TRUE(client.write_all(std::string_view("ping"), 5s));
  std::array<std::uint8_t, 16> buf{};
  auto n = server->read_some(buf, 5s);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + *n), "ping");  // one small segment on loopback

  // Nothing more to read: the time-out ends the wait.
  auto idle = server->read_some(buf, 30ms);
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error(), std::errc::timed_out);

  // Non-blocking without a time-out: nothing there is "would block".
  ASSERT_TRUE(server->set_nonblocking(true));
  auto empty = server->read_some(buf);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), std::errc::operation_would_block);
  ASSERT_TRUE(server->set_nonblocking(false));

  // The peer's shutdown reads as end of stream.
  ASSERT_TRUE(client.shutdown(skelder::net::Shutdown::Write));
  auto eof = server->read_some(buf, 5s);
  ASSERT_TRUE(eof);
  EXPECT_EQ(*eof, 0u);
}

TEST(TcpStream, WritingToAClosedPeerFailsWithoutASignal) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  auto client = TcpStream::connect(*listener->local(), 2s);
  ASSERT_TRUE(client) << client.error().message();
  {
    auto server = listener->accept(5s);
    ASSERT_TRUE(server);
  }  // closed
  const std::vector<std::uint8_t> chunk(64 * 1024, 0xAB);
  std::error_code error;
  for (int i = 0; i < 200 && !error; ++i) {
    if (auto r = client->write_all(chunk, 5s); !r) {
      error = r.error();
    }
  }
  EXPECT_TRUE(error == std::errc::broken_pipe || error == std::errc::connection_reset)
      << error.message();
}

TEST(TcpStream, WriteSomeTakesWhatFitsAndNeverWaits) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  auto client = TcpStream::connect(*listener->local(), 2s);  // blocking mode
  ASSERT_TRUE(client) << client.error().message();
  auto server = listener->accept(5s);
  ASSERT_TRUE(server);
  EXPECT_EQ(client->write_some(std::string_view()), 0u);

  // The peer reads nothing: the buffers fill and a write finds no room.
  const std::string chunk(64 * 1024, 'x');
  std::size_t taken = 0;
  std::error_code full;
  for (int i = 0; i < 10'000 && !full; ++i) {
    auto n = client->write_some(chunk);
    if (n) {
      taken += *n;
    } else {
      full = n.error();
    }
  }
  EXPECT_EQ(full, std::errc::operation_would_block) << full.message();

  // Every byte taken arrives, and nothing else.
  std::size_t read = 0;
  std::array<std::uint8_t, 65536> buf{};
  while (read < taken) {
    auto n = server->read_some(buf, 5s);
    ASSERT_TRUE(n) << n.error().message();
    ASSERT_GT(*n, 0u);
    read += *n;
  }
  EXPECT_EQ(read, taken);
  auto more = server->read_some(buf, 30ms);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), std::errc::timed_out);
}

TEST(TcpStream, ConnectRefusesANonPositiveTimeout) {
  for (auto t : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1)}) {
    auto r = TcpStream::connect(SocketAddr::loopback_v4(9), t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::invalid_argument);
  }
}

TEST(TcpStream, ConnectsOverIpv6Loopback) {
  auto listener = TcpListener::bind(*SocketAddr::parse("[::1]:0"));
  if (!listener) {
    GTEST_SKIP() << "no IPv6 loopback: " << listener.error().message();
  }
  const SocketAddr addr = *listener->local();
  auto got = connect_cancelable(addr, 2s, kNever);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(*got);
  EXPECT_EQ(*(*got)->peer(), addr);
  EXPECT_TRUE(listener->accept(5s));
}

TEST(ConnectCancelable, RefusedPortReturnsTheRefusal) {
  SocketAddr addr;
  {
    auto listener = listen_loopback();
    ASSERT_TRUE(listener);
    addr = *listener->local();
  }  // closed: nothing listens there any more
  auto got = connect_cancelable(addr, 2s, kNever);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::errc::connection_refused) << got.error().message();
}

TEST(ConnectCancelable, SilentPeerTimesOutWithoutBusyPolling) {
  auto peer = make_silent_peer();
  if (!peer) {
    GTEST_SKIP() << "could not make a loopback peer that never answers";
  }
  const int before = threads_named("skp-connect");
  int polls = 0;
  auto got = connect_cancelable(peer->addr, 300ms, [&] {
    ++polls;
    return false;
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::errc::timed_out) << got.error().message();
  EXPECT_GE(polls, 2);   // the caller kept control while it waited
  EXPECT_LE(polls, 30);  // about one poll per 50 ms, no spinning
  EXPECT_TRUE(connect_threads_drop_to(before, 5s));
}

TEST(ConnectCancelable, StopAbandonsAHangingConnectPromptly) {
  auto peer = make_silent_peer();
  if (!peer) {
    GTEST_SKIP() << "could not make a loopback peer that never answers";
  }
  const int before = threads_named("skp-connect");
  const auto timeout = 4s;
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> stopped_at{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stopped_at = Clock::now().time_since_epoch().count();
    stop = true;
  });
  auto got = connect_cancelable(peer->addr, timeout, [&] { return stop.load(); });
  const auto returned = Clock::now();
  stopper.join();

  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(*got);
  const auto after_stop = returned - Clock::time_point(Clock::duration(stopped_at.load()));
  // One 50 ms wait is the design; the bound leaves room for sanitizers on a
  // busy machine and is still half of what waiting for the connect's own
  // time-out would take.
  EXPECT_LT(after_stop, 2s);
  // The abandoned thread ends by itself once its connect times out.
  EXPECT_TRUE(connect_threads_drop_to(before, timeout + 5s));
}

TEST(ConnectCancelable, AbandonedConnectionIsClosed) {
  auto listener = listen_loopback();
  ASSERT_TRUE(listener);
  const int before = threads_named("skp-connect");
  auto got = connect_cancelable(*listener->local(), 2s, [] { return true; });
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);

  // The connection reaches the listener, but the stream nobody received is
  // closed: the listener's side reads end of stream.
  auto server = listener->accept(5s);
  ASSERT_TRUE(server) << server.error().message();
  std::array<std::uint8_t, 8> buf{};
  auto n = server->read_some(buf, 5s);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(connect_threads_drop_to(before, 5s));
}

}  // namespace
