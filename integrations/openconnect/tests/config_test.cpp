// Settings of the Open Connect client and server: the address key, its
// default and its check.

#include <gtest/gtest.h>

#include "openconnect/client_config.hpp"
#include "openconnect/server_config.hpp"

namespace {

namespace oc = brivane::openconnect;
using skelder::config::ConfigError;
using skelder::net::SocketAddr;

// Parses the text and hands it to from_map, which reads the fields and then validates them, so the
// error may come from either stage. T appears only in the return type, so callers have to name it.
template <class T>
std::expected<T, ConfigError> read(const char* table) {
  return skelder::config::from_map<T>(skelder::json::Value::parse(table));
}

TEST(OpenConnectConfigClient, AddressKey) {
  auto none = read<oc::client::Config>(R"({"name":"GSPro","enabled":true,"actor_id":"gspro"})");
  ASSERT_TRUE(none);
  // The keys name, enabled and actor_id are accepted without error yet leave the config equal to a
  // default one.
  EXPECT_EQ(*none, oc::client::Config{});  // the section's own actor_id is not ours
  // addr() returns an expected, so this comparison holds only when it succeeded and the address
  // matches.
  EXPECT_EQ(none->addr(), SocketAddr::loopback_v4(921));
  EXPECT_EQ(skelder::json::to_json(*none), "{}");
  EXPECT_TRUE(read<oc::client::Config>(R"({"address":null})"));

  auto set = read<oc::client::Config>(R"({"address":"[::1]:9921"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->addr()->to_string(), "[::1]:9921");
  // actor_id stays out of the JSON in both directions but still counts in equality: with_id
  // serializes to the address alone and yet differs from *set.
  oc::client::Config with_id = *set;
  with_id.actor_id = "gspro";
  EXPECT_EQ(skelder::json::to_json(with_id), R"({"address":"[::1]:9921"})");
  EXPECT_NE(with_id, *set);

  EXPECT_EQ(read<oc::client::Config>(R"({"address":921})").error().to_string(),
            "address: invalid type: integer `921`, expected a string");

  const auto example = oc::client::Config::example();
  // An unset address would not equal "", so this also proves that the example sets the field. The
  // example is a blank to fill in: validate() refuses "", as the bad list below shows.
  EXPECT_EQ(example.address, "");
  EXPECT_EQ(example.actor_id, "");
}

TEST(OpenConnectConfigServer, BindKey) {
  auto none = read<oc::server::Config>(R"({"name":"Feed","impact_lead_s":0.5})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->bind);
  // Without a bind key the server listens on all IPv4 interfaces, whereas the client's default is
  // loopback; both use port 921.
  EXPECT_EQ(none->addr(), SocketAddr::v4({0, 0, 0, 0}, 921));
  EXPECT_EQ(skelder::json::to_json(*none), "{}");
  auto set = read<oc::server::Config>(R"({"bind":"127.0.0.1:0"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(skelder::json::to_json(*set), R"({"bind":"127.0.0.1:0"})");
  EXPECT_EQ(oc::server::Config::example().bind, "");

  // Any change of the text needs a new driver, even to the default's text.
  oc::server::Config spelled{.bind = "0.0.0.0:921"};
  EXPECT_TRUE(skelder::config::restart_needed(oc::server::Config{}, spelled));
  EXPECT_FALSE(skelder::config::restart_needed(spelled, spelled));
}

TEST(OpenConnectConfigValidate, OnlyNumericAddressesWithAPort) {
  // Both ends of the port range pass, 0 and 65535, and so does an IPv6 address with a numeric
  // scope id, provided it is in brackets.
  const char* good[] = {"127.0.0.1:921", "192.0.2.7:65535", "[::1]:921", "[fe80::1%2]:921", "0.0.0.0:0"};
  // Refused are host names, a missing or empty port, 65536 (one past the largest port), IPv6
  // without brackets, surrounding spaces, empty text and the shortened IPv4 form 127.1.
  const char* bad[] = {"localhost:921", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "::1:921", " 127.0.0.1:921",
                       "127.0.0.1:921 ", "", "gspro.local:921", "127.1:921"};
  for (const char* text : good) {
    const oc::client::Config client{.address = text, .actor_id = ""};
    EXPECT_TRUE(client.validate()) << text;
    EXPECT_TRUE(oc::server::Config{.bind = text}.validate()) << text;
  }
  for (const char* text : bad) {
    auto client = oc::client::Config{.address = text, .actor_id = ""};
    ASSERT_FALSE(client.validate()) << text;
    EXPECT_EQ(client.validate().error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:921");
    // addr() reports the very error validate() gives, so a caller that skips validate() still gets
    // the message naming the field.
    EXPECT_EQ(client.addr().error(), client.validate().error());
    auto server = oc::server::Config{.bind = text};
    ASSERT_FALSE(server.validate()) << text;
    EXPECT_EQ(server.validate().error().to_string(), "bind: must be ip:port, e.g. 0.0.0.0:921");
  }
  // Reading does not check; from_map does, after reading.
  auto refused = read<oc::client::Config>(R"({"address":"localhost:921"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ConfigError::of_field("address", "must be ip:port, e.g. 127.0.0.1:921"));
  // from_value only reads, so "x" arrives unchanged in bind; through from_map the same text would
  // be refused.
  EXPECT_EQ(skelder::json::from_value<oc::server::Config>(skelder::json::Value::parse(R"({"bind":"x"})"))->bind, "x");
}

}  // namespace
