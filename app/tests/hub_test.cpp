/*
 * Checks how the hub turns text into a log filter and into the dashboard's base URL. The log tests
 * feed a table of raw variable values through log_filter and its notice, then parse the default
 * filter to see the level that a target really gets. The URL tests cover both overloads of
 * dashboard_base_url: one takes a bind text, the other takes whole settings and must pick a
 * section first. Nothing here opens a socket or a log file.
 */
#include "brivane/app/hub.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brivane/config/root.hpp"
#include "skelder/log.hpp"

namespace {

using brivane::hub::dashboard_base_url;
using brivane::hub::log_filter;

TEST(HubLogFilter, TakesTheVariablesUsableDirectivesElseTheDefault) {
  const std::string fallback(brivane::hub::kDefaultLogFilter);
  struct Case {
    std::optional<std::string> variable;
    std::string filter;
    std::vector<std::string> refused;
  } cases[] = {
      {std::nullopt, fallback, {}},
      {"debug", "debug,websocket=warn", {}},
      {"brivane::actors=trace, skelder=debug", "brivane::actors=trace,skelder=debug,websocket=warn", {}},
      {"brivane_cameras", "brivane_cameras,websocket=warn", {}},  // a bare target: all of it
      {"", fallback, {}},
      {" , ,", fallback, {}},
      {std::string("brivane=debug\xff"), fallback, {}},  // not UTF-8: as if unset
      // Typos: refused, and the default when nothing is left.
      {"brivane=loud", fallback, {"brivane=loud"}},
      {"BRIVANE=DEBUG", fallback, {"BRIVANE=DEBUG"}},
      {"=", fallback, {"="}},
      {"loud", fallback, {"loud"}},
      {std::string("\xc3\xa9=info"), fallback, {"\xc3\xa9=info"}},
      {"brivane=debug,brivane_camera=trace,=warn", "brivane=debug,websocket=warn", {"brivane_camera=trace", "=warn"}},
  };
  for (const auto& c : cases) {
    // The view points into the case's own string, which outlives this pass of the loop; an unset
    // variable has to stay nullopt and not become an empty view.
    const auto got = log_filter(c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt);
    const auto label = c.variable ? *c.variable : "(unset)";
    EXPECT_EQ(got.text, c.filter) << label;
    EXPECT_EQ(got.refused, c.refused) << label;
    EXPECT_EQ(got.fallback, c.filter == fallback) << label;
    const auto notice = brivane::hub::log_filter_notice(got);
    // Falling back is not enough for a notice: an unset variable, bare commas and broken UTF-8 all
    // give the default silently, because their refused lists are empty.
    ASSERT_EQ(notice.has_value(), !c.refused.empty()) << label;
    if (!notice) continue;
    for (const auto& r : c.refused) EXPECT_NE(notice->find(r), std::string::npos) << *notice;
    // "brivane=loud" leaves no directive, so the notice must name the default; with
    // "brivane=debug,brivane_camera=trace,=warn" one directive survives and the notice must not
    // claim the default is in use.
    EXPECT_EQ(notice->find("logging with " + fallback) != std::string::npos, got.fallback) << *notice;
  }
}

TEST(HubLogFilter, TheDefaultShowsTheHubsOwnCodeAtInfo) {
  const auto filter = skelder::log::parse_filter(log_filter(std::nullopt).text);
  for (const char* target : {"brivane", "brivane::actors::driver", "brivane_cameras::camera", "brivane_cameras::clips",
                             "brivane_cameras::pose::clips", "brivane_ui::net", "skelder::thread"}) {
    EXPECT_EQ(skelder::log::level_for(filter, target), spdlog::level::info) << target;
  }
  EXPECT_EQ(skelder::log::level_for(filter, "websocket"), spdlog::level::warn);
  // A target that no directive of the default matches is switched off, not logged at some base
  // level.
  EXPECT_EQ(skelder::log::level_for(filter, "audit"), spdlog::level::off);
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
  // "b" goes in before "a" so that insertion order would give port 81; the expected 5880 shows
  // that the ids decide.
  settings.webserver.emplace("b", brivane::config::WebserverSection{"Second", "127.0.0.2:81", {}, {}});
  settings.webserver.emplace("a", brivane::config::WebserverSection{"First", "0.0.0.0:5880", {}, {}});
  EXPECT_EQ(dashboard_base_url(settings), "http://127.0.0.1:5880");
  // The chosen section's bind decides, even when another one would read.
  settings.webserver.at("a").bind = "not an address";
  EXPECT_EQ(dashboard_base_url(settings), std::nullopt);
}

}  // namespace
