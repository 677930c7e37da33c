// The ExPutt driver's settings: the address, its checks and the restart
// rule.

#include <gtest/gtest.h>

#include "pennick/config.hpp"

namespace {

using pennick::config::Config;
using skelder::config::ConfigError;
namespace json = skelder::json;

// Checked at compile time: a Config that no longer fits the host's concept stops the build instead
// of failing a test.
static_assert(skelder::config::DriverConfig<Config>);

// Reads settings from a parsed table. The address is checked on the way, so a bad one is refused
// here and not only by validate().
std::expected<Config, ConfigError> read(std::string_view table) {
  return skelder::config::from_map<Config>(json::Value::parse(table));
}

// Sets the text directly, without the check that read() makes, so the tests can hold a Config with
// an unreadable address.
Config with(const char* address) {
  Config c;
  c.address = address;
  return c;
}

TEST(PennickConfigRead, AddressAndRefusals) {
  EXPECT_EQ(*read("{}"), Config{});
  // A null address equals a missing one, and keys the driver does not know are passed over.
  EXPECT_EQ(*read(R"({"address":null,"name":"ExPutt","impact_lead_s":1})"), Config{});
  // Reading keeps the blanks as typed; they are trimmed when ip() parses the text.
  EXPECT_EQ(read(R"({"address":" 192.168.1.40 "})")->address, " 192.168.1.40 ");
  auto bad = read(R"({"address":9})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "address: invalid type: integer `9`, expected a string");
  EXPECT_EQ(bad.error().field, "address");
  // This goes through from_text, not through read() and its json::Value, and a repeated key is an
  // error here instead of the last one winning.
  auto dup = json::from_text<Config>(R"({"address":"a","address":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `address`");
}

TEST(PennickConfigIp, Forms) {
  for (const char* none : {"", "   ", "\t\n"}) {
    // The result has two layers: the outer one fails for unreadable text, the inner one is empty
    // when no address is set. Blank text is therefore a success without an address.
    auto ip = with(none).ip();
    ASSERT_TRUE(ip) << none;
    EXPECT_FALSE(*ip) << none;
  }
  EXPECT_FALSE(*Config{}.ip());
  auto v4 = with(" 192.168.1.40 ").ip();
  ASSERT_TRUE(v4 && *v4);
  EXPECT_EQ((*v4)->ip_text(), "192.168.1.40");
  auto v6 = with("fe80::1").ip();
  ASSERT_TRUE(v6 && *v6);
  EXPECT_TRUE((*v6)->is_v6());
  EXPECT_EQ((*v6)->ip_text(), "fe80::1");

  const char* suffix = " is not an IP address; leave it blank to find the device on the network";
  // Just the bare address is accepted: host names, ports, brackets, zone suffixes, missing parts
  // and parts over 255 are all refused.
  for (const char* bad : {"putter", "192.168.1.40:8889", "[fe80::1]", "fe80::1%2", "192.168.1", "256.1.1.1"}) {
    auto ip = with(bad).ip();
    ASSERT_FALSE(ip) << bad;
    EXPECT_EQ(ip.error(), ConfigError::of_field("address", "\"" + std::string(bad) + "\"" + suffix)) << bad;
  }
  // The message shows the trimmed text.
  EXPECT_EQ(with("  putter ").validate().error().to_string(),
            std::string("address: \"putter\"") + suffix);
  auto fm = read(R"({"address":"putter"})");
  ASSERT_FALSE(fm);
  EXPECT_EQ(fm.error().to_string(), std::string("address: \"putter\"") + suffix);
  EXPECT_TRUE(with("10.0.0.1").validate());
  EXPECT_TRUE(Config::example().validate());
}

TEST(PennickConfigCompare, RestartFollowsTheParsedAddress) {
  struct Case {
    std::optional<const char*> old_address, new_address;
    bool restart;
  };
  // Readable addresses compare by value, so "::1" equals its long form and outer blanks do not
  // count. Unreadable ones compare by trimmed text: "putter" and "putter " are the same, "putter"
  // and "driver" are not.
  const Case cases[] = {
      {"192.168.1.40", "192.168.1.41", true},
      {"192.168.1.40", " 192.168.1.40", false},
      {std::nullopt, "  ", false},
      {std::nullopt, "192.168.1.40", true},
      {"putter", "putter ", false},
      {"putter", "driver", true},
      {"putter", "192.168.1.40", true},
      {"::1", "0:0:0:0:0:0:0:1", false},
  };
  for (const auto& c : cases) {
    Config a, b;
    // Without a value the address stays unset, which is not the same as an empty string but needs
    // no restart against a blank one.
    if (c.old_address) a.address = *c.old_address;
    if (c.new_address) b.address = *c.new_address;
    EXPECT_EQ(skelder::config::restart_needed(a, b), c.restart)
        << c.old_address.value_or("(none)") << " -> " << c.new_address.value_or("(none)");
  }
}

TEST(PennickConfigWrite, OnlyWhenPresent) {
  EXPECT_EQ(json::to_json(Config{}), "{}");
  // An unset address is left out, an empty one is written, so the round trip below can tell them
  // apart.
  EXPECT_EQ(json::to_json(with("")), R"({"address":""})");
  EXPECT_EQ(json::to_json(Config::example()), R"({"address":""})");
  for (const Config& c : {Config{}, with(""), with(" 10.0.0.1 ")}) {
    EXPECT_EQ(*read(json::to_json(c)), c);
  }
  json::Writer w;
  w.begin_object();
  w.key("name");
  w.string("ExPutt");
  // serialize() adds its keys to an object the caller has already opened and must close, which
  // lets other settings share the table.
  with("10.0.0.1").serialize(w);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"name":"ExPutt","address":"10.0.0.1"})");
}

}  // namespace

// The labels of received packets tell the events apart.
#include <set>

#include "pennick/driver/raw.hpp"

namespace {

TEST(PennickConfigRawLabels, ReceivedLabelsAreDistinct) {
  namespace raw = pennick::driver::raw;
  // A set drops equal strings, so two labels with the same text would bring the size below 11. A
  // new received label belongs in this list, with the count raised.
  const std::set<std::string_view> received{raw::kAck,           raw::kHeartbeat,     raw::kFindingMat,
                                            raw::kMatFound,      raw::kPuttReady,     raw::kBallDetected,
                                            raw::kIndicator,     raw::kIndicatorOut,  raw::kPuttResult,
                                            raw::kCameraFrame,   raw::kUnknown};
  EXPECT_EQ(received.size(), 11u);
}

}  // namespace
