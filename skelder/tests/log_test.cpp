// The log filter's directives.

#include <gtest/gtest.h>

#include "skelder/log.hpp"

namespace {

using namespace skelder;
using spdlog::level::level_enum;

TEST(LogFilter, LongestMatchingTargetWins) {
  // The bare `warn` is the fallback for targets that no named directive matches.
  const auto filter = log::parse_filter("warn,skelder=info,skelder::driver=trace,brivane::web=off");
  struct Case {
    const char* target;
    level_enum level;
  };
  // A target matches at a `::` boundary, not at any shared beginning. So `skelder::driverx` falls
  // back to the level of `skelder`, and `skelderx` to the bare level.
  const Case cases[] = {
      {"brivane", spdlog::level::warn},          {"skelder", spdlog::level::info},
      {"skelder::mock", spdlog::level::info},    {"skelder::driver", spdlog::level::trace},
      {"skelder::driver::events", spdlog::level::trace}, {"skelder::driverx", spdlog::level::info},
      {"skelderx", spdlog::level::warn},         {"brivane::web", spdlog::level::off},
  };
  for (const auto& c : cases) EXPECT_EQ(log::level_for(filter, c.target), c.level) << c.target;
  // Without a bare level, unmatched targets are off.
  EXPECT_EQ(log::level_for(log::parse_filter("skelder=debug"), "brivane"), spdlog::level::off);
}

TEST(LogFilter, DefaultsAndRejectedDirectives) {
  const auto defaults = log::parse_filter(log::kDefaultFilter);
  EXPECT_EQ(log::level_for(defaults, "brivane"), spdlog::level::info);
  EXPECT_EQ(log::level_for(defaults, "websocket"), spdlog::level::warn);
  std::vector<std::string> rejected;
  // Spaces around names and levels are ignored and levels may be in capitals. An unknown level and
  // a missing target are collected in rejected; the empty pieces between commas are skipped
  // silently.
  const auto filter = log::parse_filter(" skelder = DEBUG , x=loud,=info,,", &rejected);
  EXPECT_EQ(log::level_for(filter, "skelder"), spdlog::level::debug);
  EXPECT_EQ(rejected, (std::vector<std::string>{"x=loud", "=info"}));
}

TEST(LogFilter, LoggersFollowTheInstalledFilter) {
  // The logger is fetched before the filter changes, which shows that set_filter also reaches
  // loggers that already exist.
  auto logger = log::get("skelder::test_target");
  log::set_filter("skelder::test_target=debug");
  EXPECT_TRUE(logger->should_log(spdlog::level::debug));
  EXPECT_FALSE(logger->should_log(spdlog::level::trace));
  // Puts the default back, since the filter is shared by the whole process and would otherwise
  // carry over into later tests.
  log::set_filter(log::kDefaultFilter);
  EXPECT_FALSE(logger->should_log(spdlog::level::debug));
  EXPECT_EQ(log::get("skelder::test_target"), logger);
}

}  // namespace
