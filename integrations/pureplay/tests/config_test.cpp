// Settings of the Pureplay Connect output and of the Pureplay Accessory
// link: the address key, its default, its check and its written form.

#include <gtest/gtest.h>

#include "pureplay/accessory_config.hpp"
#include "pureplay/connect_config.hpp"

namespace {

namespace pp = brivane::pureplay;
using skelder::config::ConfigError;
using skelder::net::SocketAddr;

// Takes the table as JSON text. The error side names the field and the reason, which the tests
// compare as one string.
template <class T>
std::expected<T, ConfigError> read(const char* table) {
  return skelder::config::from_map<T>(skelder::json::Value::parse(table));
}

// Fills the struct directly, without from_map, so that a bad address can reach validate() and
// restart_needed(), and so that token_file can be set at all.
pp::accessory::Config accessory(std::optional<std::string> address,
                                std::optional<std::filesystem::path> token_file = std::nullopt) {
  return pp::accessory::Config{.address = std::move(address), .token_file = std::move(token_file)};
}

TEST(PureplayConfigConnect, AddressKey) {
  // The keys name and full_monitor are passed over without an error. With no address the field
  // stays empty, addr() falls back to the loopback default, and the written form leaves the key
  // out.
  auto none = read<pp::connect::Config>(R"({"name":"Pureplay","full_monitor":"mevo.0"})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->address);
  EXPECT_EQ(none->addr(), SocketAddr::loopback_v4(9760));
  EXPECT_EQ(skelder::json::to_json(*none), "{}");
  auto set = read<pp::connect::Config>(R"({"address":"192.0.2.4:9761"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(skelder::json::to_json(*set), R"({"address":"192.0.2.4:9761"})");
  EXPECT_TRUE(read<pp::connect::Config>(R"({"address":null})"));
  // The example holds an address that is set but empty, not an absent one.
  EXPECT_EQ(pp::connect::Config::example().address, "");

  // Only a literal IP with a port passes, so host names are refused. The error comes from from_map
  // itself, with no separate validate() call.
  for (const char* bad : {"localhost:9760", "127.0.0.1", "[::1]", ""}) {
    auto c = read<pp::connect::Config>(("{\"address\":\"" + std::string(bad) + "\"}").c_str());
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:9760");
  }
  // A value of the wrong type gets a type error instead of the ip:port message.
  EXPECT_EQ(read<pp::connect::Config>(R"({"address":true})").error().to_string(),
            "address: invalid type: boolean `true`, expected a string");
}

TEST(PureplayConfigAccessory, AddressIsAlwaysWritten) {
  auto none = read<pp::accessory::Config>(R"({"name":"Game","shots":"auto","token_file":"/tmp/t.json"})");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, pp::accessory::Config{});  // token_file is never read
  EXPECT_EQ(none->addr(), SocketAddr::loopback_v4(9770));
  EXPECT_EQ(skelder::json::to_json(*none), R"({"address":null})");

  auto with_file = accessory("[::1]:9770", "/var/lib/brivane/tokens.json");
  // The token file is left out of the written form, so a round trip through JSON loses it.
  EXPECT_EQ(skelder::json::to_json(with_file), R"({"address":"[::1]:9770"})");
  auto back = skelder::json::from_text<pp::accessory::Config>(skelder::json::to_json(*none));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *none);

  // The last address has a port above 65535.
  for (const char* bad : {"pureplay.local:9770", "127.0.0.1", "127.0.0.1:99999"}) {
    auto c = accessory(bad);
    ASSERT_FALSE(c.validate()) << bad;
    EXPECT_EQ(c.validate().error(), ConfigError::of_field("address", "must be ip:port, e.g. 127.0.0.1:9770"));
    EXPECT_EQ(c.validate().error().to_string(), "address: must be ip:port, e.g. 127.0.0.1:9770");
  }
  EXPECT_TRUE(accessory("10.0.0.2:9770").validate());
  EXPECT_EQ(pp::accessory::Config::example().address, "");
}

TEST(PureplayConfigAccessory, RestartNeeded) {
  struct Case {
    pp::accessory::Config old_config;
    pp::accessory::Config new_config;
    bool restart;
  };
  const Case cases[] = {
      {accessory("127.0.0.1:9770"), accessory(std::nullopt), false},  // the same address
      {accessory("127.0.0.1:9770"), accessory("127.0.0.1:9771"), true},
      {accessory("127.0.0.1:9770"), accessory("127.0.0.2:9770"), true},
      {accessory("[::ffff:127.0.0.1]:9770"), accessory("127.0.0.1:9770"), true},  // another family
      {accessory("nowhere"), accessory("elsewhere"), false},
      {accessory("nowhere"), accessory(std::nullopt), true},
      {accessory(std::nullopt), accessory(std::nullopt, "tokens.json"), true},
      {accessory(std::nullopt, "a//tokens.json"), accessory(std::nullopt, "a/tokens.json"), false},
      {accessory(std::nullopt, "a/tokens.json"), accessory(std::nullopt, "b/tokens.json"), true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(skelder::config::restart_needed(cases[i].old_config, cases[i].new_config), cases[i].restart) << i;
  }
}

TEST(PureplayConfigAccessory, EqualityComparesTokenFilesAsPaths) {
  EXPECT_EQ(accessory(std::nullopt), accessory(std::nullopt));
  // Equality is stricter than restart_needed(): the written default and an unset address differ
  // here, though switching between them needs no restart.
  EXPECT_NE(accessory("127.0.0.1:9770"), accessory(std::nullopt));
  EXPECT_NE(accessory(std::nullopt, "t"), accessory(std::nullopt));
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Repeated slashes, a trailing slash and an inner "." don't matter. A leading "./" does, and
  // ".." is not resolved, because a/../b may be another place than b when a is a symbolic link.
  const Case cases[] = {
      {"a//b", "a/b", true},     {"a/b/", "a/b", true},   {"a/./b", "a/b", true}, {"/x//y", "/x/y", true},
      {"./a", "a", false},       {"/a", "a", false},      {"a/../b", "b", false}, {"a/B", "a/b", false},
      {"/./a", "/a", true},      {"./a", ".//a", true},   {".", "", false},       {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pp::accessory::same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
    // Config equality must give the same answer as same_path() for each pair.
    EXPECT_EQ(accessory(std::nullopt, c.a) == accessory(std::nullopt, c.b), c.same) << c.a << " | " << c.b;
  }
}

}  // namespace
