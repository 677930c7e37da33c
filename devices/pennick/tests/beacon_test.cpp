// The discovery beacon: what a datagram gives, and the listener on a
// loopback port.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "memory_stream.hpp"
#include "pennick/beacon.hpp"

namespace {

using pennick::beacon::Beacon;
using pennick::beacon::Listener;
using pennick::testing::bytes;
using skelder::net::SocketAddr;

// Port 0, because the addresses expected from a beacon below carry no port either.
const SocketAddr kSender = SocketAddr::v4({192, 168, 1, 7}, 0);

std::expected<Beacon, pennick::error::Error> parse(std::string_view text) { return Beacon::parse(bytes(text), kSender); }

TEST(PennickBeacon, AddressAndVersion) {
  auto only_id = parse(R"({"_serverUUID":"abc"})");
  ASSERT_TRUE(only_id);
  // Without an address in the text, the beacon takes the one the datagram came from.
  EXPECT_EQ(only_id->address, kSender);
  EXPECT_FALSE(only_id->app_version);
  EXPECT_EQ(only_id->server_uuid, "abc");

  auto full = parse(R"({"_ipAddress":"10.0.0.5","_appVersion":"2.1","_serverUDPPort":65535,"_autoReconnectFlag":true,)"
                    R"("_appLanguage":-3,"_message":"hi","_extra":[1,{"a":2}]})");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->address, SocketAddr::v4({10, 0, 0, 5}, 0));
  EXPECT_EQ(full->app_version, "2.1");
  // The highest port number still passes; one more is refused in the Invalid test.
  EXPECT_EQ(full->server_udp_port, 65535);
  EXPECT_EQ(full->auto_reconnect, true);
  // The language is a signed number, and the unknown _extra field with nested values is skipped
  // without an error.
  EXPECT_EQ(full->app_language, -3);
  EXPECT_EQ(full->message, "hi");

  // Neither a host name nor an address with a leading blank is readable as an address. That does
  // not spoil the beacon, which falls back to the sender.
  for (const char* not_an_address : {R"({"_ipAddress":"putter","_serverUUID":"u"})",
                                     R"({"_ipAddress":" 10.0.0.5","_serverUUID":"u"})"}) {
    auto b = parse(not_an_address);
    ASSERT_TRUE(b) << not_an_address;
    EXPECT_EQ(b->address, kSender) << not_an_address;
  }
  // An address in the text is enough without an id, and IPv6 is accepted here although the
  // listener binds only to IPv4.
  auto v6 = parse(R"({"_ipAddress":"fe80::1"})");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->address->is_v6());
  // No sender and no readable address: a beacon without an address.
  auto none = Beacon::parse(bytes(R"({"_serverUUID":"u"})"), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->address);
}

TEST(PennickBeacon, Invalid) {
  const char* prefix = "invalid discovery broadcast from the device: ";
  auto no_id = parse(R"({"_message":"hello"})");
  ASSERT_FALSE(no_id);
  // The full text is compared, so this also pins the prefix that Error::to_string() adds.
  EXPECT_EQ(no_id.error().to_string(), std::string(prefix) + "no device address or id");
  // Null fields count as absent, which leaves neither an address nor an id.
  EXPECT_FALSE(parse(R"({"_ipAddress":null,"_serverUUID":null})"));
  // Covers broken JSON, wrong types, a port out of range or with a fraction, a repeated key,
  // trailing text and empty input. One bad field refuses the whole beacon, even with a valid id.
  for (const char* bad : {"not json", R"({"_serverUUID":"u","_serverUDPPort":"9999"})",
                          R"({"_serverUUID":"u","_serverUDPPort":65536})", R"({"_serverUUID":"u","_serverUDPPort":1.5})",
                          R"({"_ipAddress":7})", R"({"_serverUUID":"u","_serverUUID":"v"})",
                          R"({"_serverUUID":"u","_autoReconnectFlag":1})", R"({"_serverUUID":"u"} trailing)", ""}) {
    auto b = parse(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_TRUE(b.error().to_string().starts_with(prefix)) << b.error().to_string();
  }
}

// Sends datagrams to a listener on a loopback port.
struct Sender {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ~Sender() { ::close(fd); }
  void send(const SocketAddr& to, std::string_view text) const {
    sockaddr_storage ss{};
    const auto len = static_cast<socklen_t>(to.to_native(ss));
    // A failed ASSERT leaves only this function, so the calling test would still go on.
    ASSERT_EQ(::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&ss), len),
              static_cast<ssize_t>(text.size()));
  }
};

TEST(PennickBeaconListener, DropsInvalidDatagramsAndNamesTheSender) {
  auto listener = Listener::bind_at(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener) << listener.error().message();
  // Binding to port 0 lets the system choose a free port, so the real one has to be read back
  // before sending.
  const SocketAddr at = *listener->local();
  auto nothing = listener->try_recv();
  ASSERT_TRUE(nothing);
  // An empty queue is a success without a beacon, not an error.
  EXPECT_FALSE(*nothing);

  Sender s;
  // The two invalid datagrams go first, so the next try_recv() has to skip both to reach the
  // third.
  s.send(at, "not json");
  s.send(at, R"({"_message":"no id"})");
  s.send(at, R"({"_serverUUID":"u1","_appVersion":"3.0"})");
  s.send(at, R"({"_ipAddress":"127.0.0.1","_serverUUID":"u2"})");
  // Loopback datagrams are queued when sendto returns.
  auto first = listener->try_recv();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->server_uuid, "u1");
  // This beacon names no address, so the listener must have filled in the sender's, with the port
  // set to 0.
  EXPECT_EQ((*first)->address, SocketAddr::v4({127, 0, 0, 1}, 0));
  EXPECT_EQ((*first)->app_version, "3.0");
  // Each call gives one beacon, and the next one stays queued until asked for.
  auto second = listener->try_recv();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->server_uuid, "u2");
  // An array is valid JSON but no beacon. With nothing queued behind it, the call ends like one on
  // an empty queue.
  s.send(at, "[]");
  auto drained = listener->try_recv();
  ASSERT_TRUE(drained);
  EXPECT_FALSE(*drained);

  // A second listener shares the port (address reuse); an IPv6 address is
  // refused.
  auto again = Listener::bind_at(at);
  EXPECT_TRUE(again) << again.error().message();
  EXPECT_FALSE(Listener::bind_at(SocketAddr::v6({}, 0)));
}

}  // namespace
