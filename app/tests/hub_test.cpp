#include "brivane/app/hub.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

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

}  // namespace
