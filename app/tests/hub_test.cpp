#include "brivane/app/hub.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brivane/config/root.hpp"

namespace {

using brivane::hub::dashboard_base_url;
using brivane::hub::log_filter;

TEST(HubLogFilter, TakesTheVariableWhenItIsTextElseTheHubsOwnTarget) {
  struct Case {
    std::optional<std::string> variable;
    std::string filter;
  } cases[] = {
      {std::nullopt, "brivane=info,websocket=warn"},
      {"debug", "debug,websocket=warn"},
      {"brivane::actors=trace,skelder=debug", "brivane::actors=trace,skelder=debug,websocket=warn"},
      {"", "websocket=warn"},
      {std::string("brivane=debug\xff"), "brivane=info,websocket=warn"},  // not UTF-8: as if unset
      {std::string("\xc3\xa9=info"), "\xc3\xa9=info,websocket=warn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_filter(c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt), c.filter)
        << (c.variable ? *c.variable : "(unset)");
  }
}

TEST(HubDashboardBaseUrl, ReadsTheBindAsASocketAddressWithTheUnspecifiedAddressAsLoopback) {
  struct Case {
    std::string bind;
    std::optional<std::string> url;
  } cases[] = {
      {"0.0.0.0:5880", "http://127.0.0.1:5880"},
      {"[::]:5880", "http://127.0.0.1:5880"},
      {"127.0.0.1:5880", "http://127.0.0.1:5880"},
      {"192.168.1.20:8080", "http://192.168.1.20:8080"},
      {"[::1]:5880", "http://[::1]:5880"},
      {"[fd00::1:2]:80", "http://[fd00::1:2]:80"},
      {"localhost:5880", std::nullopt},  // host names are not looked up
      {"127.0.0.1", std::nullopt},
      {"::1:5880", std::nullopt},
      {"127.0.0.1:99999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dashboard_base_url(c.bind), c.url) << c.bind;
}

TEST(HubDashboardBaseUrl, TakesTheFirstWebServerSectionByIdAndNothingWithoutOne) {
  brivane::config::BrivaneConfig settings;
  EXPECT_EQ(dashboard_base_url(settings), std::nullopt);
  settings.webserver.emplace("b", brivane::config::WebserverSection{"Second", "127.0.0.2:81"});
  settings.webserver.emplace("a", brivane::config::WebserverSection{"First", "0.0.0.0:5880"});
  EXPECT_EQ(dashboard_base_url(settings), "http://127.0.0.1:5880");
  // The chosen section's bind decides, even when another one would read.
  settings.webserver.at("a").bind = "not an address";
  EXPECT_EQ(dashboard_base_url(settings), std::nullopt);
}

}  // namespace
