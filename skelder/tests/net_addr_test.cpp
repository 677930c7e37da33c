/*
 * Checks that socket addresses survive the way from text to value and back, and from value to the
 * system's sockaddr form and back. Input that doesn't fit gives nullopt in both directions, so
 * callers test the result instead of catching anything. The last test stands apart and covers the
 * library's own error codes. The tests share no state and can run in any order.
 */
#include "skelder/net.hpp"

#include "skelder/io_error.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace {

using skelder::net::SocketAddr;

TEST(SocketAddr, ParsesNumericAddresses) {
  struct Case {
    const char* text;
    SocketAddr addr;
    const char* shown;
  };
  // The third column is the normal form, which may differ from the input: port 0080 is read as 80
  // and printed without its zeros. An IPv4-mapped address stays IPv6 and keeps its dotted tail.
  const Case cases[] = {
      {"127.0.0.1:80", SocketAddr::v4({127, 0, 0, 1}, 80), "127.0.0.1:80"},
      {"10.20.30.40:5100", SocketAddr::v4({10, 20, 30, 40}, 5100), "10.20.30.40:5100"},
      {"0.0.0.0:0", SocketAddr::v4({0, 0, 0, 0}, 0), "0.0.0.0:0"},
      {"255.255.255.255:65535", SocketAddr::v4({255, 255, 255, 255}, 65535),
       "255.255.255.255:65535"},
      {"10.0.0.1:0080", SocketAddr::v4({10, 0, 0, 1}, 80), "10.0.0.1:80"},
      {"[::1]:921", SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 921),
       "[::1]:921"},
      {"[fe80::1%3]:7", SocketAddr::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7, 3),
       "[fe80::1%3]:7"},
      {"[::ffff:10.1.2.3]:1",
       SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}, 1),
       "[::ffff:10.1.2.3]:1"},
  };
  for (const auto& c : cases) {
    const auto got = SocketAddr::parse(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.addr) << c.text;
    EXPECT_EQ(got->to_string(), c.shown) << c.text;
    EXPECT_EQ(SocketAddr::parse(got->to_string()), got) << c.text;
  }
}

TEST(SocketAddr, RefusesEverythingElse) {
  // Names such as localhost are refused because parse does no lookup. IPv6 needs brackets, as
  // ::1:80 could itself be an address. Leading zeros pass in a port but not in an IPv4 part, and
  // 65536 is one more than 16 bits hold.
  const char* bad[] = {
      "",
      "127.0.0.1",
      "127.0.0.1:",
      ":80",
      "127.0.0.1:65536",
      "127.0.0.1:-1",
      "127.0.0.1:+80",
      "127.0.0.1:8 0",
      " 127.0.0.1:80",
      "127.0.0.1:80 ",
      "127.0.0.1.5:80",
      "127.0.1:80",
      "256.0.0.1:80",
      "127.000.0.1:80",
      "localhost:80",
      "mevo.local:5100",
      "::1:80",
      "[::1]",
      "[::1]80",
      "[::1]:",
      "[127.0.0.1]:80",
      "[::1:80",
      "[fe80::1%]:7",
      "[fe80::1%eth0]:7",
      "[::1]:80]",
  };
  for (const char* text : bad) {
    EXPECT_EQ(SocketAddr::parse(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(SocketAddr, NativeFormRoundTrips) {
  for (const char* text : {"127.0.0.1:5100", "[::1]:443", "[fe80::abcd%9]:1"}) {
    const auto addr = SocketAddr::parse(text);
    ASSERT_TRUE(addr);
    sockaddr_storage ss{};
    const std::size_t len = addr->to_native(ss);
    EXPECT_EQ(len, addr->is_v4() ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    EXPECT_EQ(SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&ss), len), addr) << text;
    // One byte short of the family's structure must be refused, so the length counts as well as
    // the family.
    EXPECT_EQ(SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&ss), len - 1),
              std::nullopt);
  }
  sockaddr_storage unix_like{};
  unix_like.ss_family = AF_UNIX;
  EXPECT_EQ(SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&unix_like),
                                    sizeof unix_like),
            std::nullopt);
}

TEST(SocketAddr, Loopback) {
  EXPECT_TRUE(SocketAddr::parse("127.4.5.6:1")->is_loopback());
  EXPECT_TRUE(SocketAddr::parse("[::1]:1")->is_loopback());
  EXPECT_FALSE(SocketAddr::parse("10.20.30.40:1")->is_loopback());
  // IPv6 has the single loopback address ::1, while in IPv4 the whole 127 block counts.
  EXPECT_FALSE(SocketAddr::parse("[::2]:1")->is_loopback());
  EXPECT_EQ(SocketAddr::loopback_v4(9).with_port(10).to_string(), "127.0.0.1:10");
}

}  // namespace

namespace {

TEST(IoErrc, OwnTextsAndNoStandardKind) {
  const std::error_code ended = skelder::IoErrc::connect_thread_ended;
  const std::error_code panicked = skelder::IoErrc::helper_thread_panicked;
  EXPECT_EQ(ended.message(), "connect thread ended");
  EXPECT_EQ(panicked.message(), "the helper thread panicked");
  EXPECT_STREQ(ended.category().name(), "skelder.io");
  EXPECT_NE(ended, panicked);
  for (auto e : {std::errc::timed_out, std::errc::connection_refused, std::errc::io_error,
                 std::errc::operation_canceled}) {
    // Comparing with a std::errc asks the categories whether the two are equivalent, so code that
    // looks for timed_out, say, won't match either of these.
    EXPECT_NE(ended, e);
    EXPECT_NE(panicked, e);
  }
}

}  // namespace
