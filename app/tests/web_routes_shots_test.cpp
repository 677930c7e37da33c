// The shot list routes on a loopback server: the list with its limit and
// units, the conversion of a posted shot, clearing and the grouping command.

#include <utility>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/routes/shots.hpp"
#include "brivane/shot.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_routes_support.hpp"

namespace {

namespace bhttp = boost::beast::http;
namespace shots = brivane::actors::web::routes::shots;
using brivane::actors::web::WebState;
using brivane::actors::web::http::Exchange;
using brivane::actors::web::http::Router;
using brivane::records::ShotData;
using brivane::testing::FakeSystem;
using brivane::testing::json_of;
using brivane::testing::kJsonHeaders;
using brivane::testing::WebFixture;
using skelder::units::Velocity;

// Exercises the shot handlers through HTTP calls. SetUp mounts them on a router that shares the
// fixture's web state and starts serving, so a test prepares that state, sends a request with
// f.call and checks the answer. List tests seed the history through store and compare shot numbers
// or exact JSON text. Tests of commands look at the bus instead: clearing is checked with drain,
// while grouping needs a FakeSystem subscribed before the request, because the handler waits for
// an outcome to come back.
ShotData shot(std::uint32_t number, bool empty = false) {
  ShotData s;
  s.shot_number = number;
  if (!empty) {
    skelder::types::Launch launch;
    // The speed depends on the number, so shot 7 has 107 mph and shots can be told apart by their
    // measurements; a value with a unit also gives the conversion tests something to change.
    launch.launch_speed = Velocity::MilesPerHour(100.0 + number);
    s.launch = launch;
  }
  return s;
}

// Each test gets a fresh fixture, history and grouping limit, so changing one of them in a test
// does not reach the next.
class ShotRoutes : public ::testing::Test {
 protected:
  // The grouping route's wait for the outcome: long enough for an answering
  // fake on a busy machine; the test of a fake that never answers shortens it.
  std::shared_ptr<std::chrono::milliseconds> grouping_limit = std::make_shared<std::chrono::milliseconds>(10000);

  void SetUp() override {
    auto router = std::make_shared<Router>();
    auto state = f.web;
    // Binds a handler to a route with its own copy of the state pointer. ASSERT_TRUE leaves only
    // this lambda on failure, so SetUp goes on to the next route.
    const auto mount = [&](bhttp::verb verb, const char* path, auto handler) {
      ASSERT_TRUE(router->route(verb, path, [state, handler](Exchange ex) { handler(state, std::move(ex)); }));
    };
    mount(bhttp::verb::get, "/api/shots", shots::get_shots);
    mount(bhttp::verb::post, "/api/shots/convert", shots::post_convert_shot);
    mount(bhttp::verb::post, "/api/shots/clear", shots::post_clear_shot_history);
    // The lambda holds the shared pointer, not the number, and reads it on each request. That lets
    // a test change the wait after SetUp has already started serving.
    mount(bhttp::verb::post, "/api/shots/grouping", [limit = grouping_limit](std::shared_ptr<WebState> s, Exchange ex) {
      shots::post_shot_grouping_within(std::move(s), std::move(ex), *limit);
    });
    f.serve(router);
  }

  // Shots 1 to `count`; the newest `empty` of them without measurements.
  void store(std::uint32_t count, std::uint32_t empty = 0) {
    f.web->shots.write([&](auto& history) {
      for (std::uint32_t i = 1; i <= count; ++i) {
        brivane::actors::web::store::StoredShot s;
        // With store(60, 15) the bound is 60 - 15 = 45, so 46 is the first empty shot. The
        // subtraction is unsigned: `empty` must not exceed `count`, or the bound wraps to a huge
        // number and no shot is empty.
        s.data = shot(i, i > count - empty);
        history.push_back(std::move(s));
      }
    });
  }

  // Returns the shot numbers in the order of the answer, so comparing the result checks order as
  // well as content. A function with a return value cannot use ASSERT, hence the EXPECT checks.
  std::vector<std::uint32_t> numbers(const std::string& target) {
    const auto res = f.call(bhttp::verb::get, target);
    EXPECT_EQ(res.result_int(), 200) << target;
    EXPECT_EQ(res[bhttp::field::content_type], "application/json");
    std::vector<std::uint32_t> out;
    for (const auto& s : json_of(res)) out.push_back(s.at("shot_number").get<std::uint32_t>());
    return out;
  }

  static std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> out;
    for (auto i = first; i <= last; ++i) out.push_back(i);
    return out;
  }

  WebFixture f;
};

TEST_F(ShotRoutes, ListServesTheNewestNonEmptyShotsOldestFirst) {
  store(60, 15);  // shots 46 to 60 are empty
  struct Case {
    const char* target;
    std::vector<std::uint32_t> numbers;
  };
  // Empty shots are dropped before the limit is counted: limit=3 gives 43 to 45, where taking the
  // last three stored shots first would leave nothing. Likewise the default of fifty reaches back
  // to shot 1, not just to 11. A limit of 0 is a real limit and gives an empty list, not the
  // default.
  const Case cases[] = {
      {"/api/shots", range(1, 45)},
      {"/api/shots?limit=0", {}},
      {"/api/shots?limit=3", {43, 44, 45}},
      {"/api/shots?limit=5000", range(1, 45)},
      {"/api/shots?limit=2&other=x", {44, 45}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers(c.target), c.numbers) << c.target;
}

TEST_F(ShotRoutes, ListWithoutLimitStopsAtFifty) {
  store(70);
  // 70 shots less the newest 50 leaves 1 to 20 out, so the list begins at 21.
  EXPECT_EQ(numbers("/api/shots"), range(21, 70));
}

TEST_F(ShotRoutes, ListRefusesAQueryThatDoesNotRead) {
  // A repeated key is refused even when both values agree, as the two `units` show.
  for (const char* target : {"/api/shots?limit=abc", "/api/shots?limit=-1", "/api/shots?limit=1&limit=2",
                             "/api/shots?units=metric&units=metric"}) {
    const auto res = f.call(bhttp::verb::get, target);
    EXPECT_EQ(res.result_int(), 400) << target;
    EXPECT_TRUE(res.body().starts_with("Failed to deserialize query string")) << res.body();
  }
}

TEST_F(ShotRoutes, ListConvertsOnlyForTheExactUnitTexts) {
  store(1);
  const auto stored = skelder::json::to_json(std::vector<ShotData>{shot(1)});
  const auto metric = skelder::json::to_json(std::vector<ShotData>{shot(1).to_unit_system(brivane::config::UnitSystem::Metric)});
  // Without a difference between the two texts, the comparisons below would pass whether or not
  // the route converts.
  ASSERT_NE(stored, metric);
  EXPECT_EQ(f.call(bhttp::verb::get, "/api/shots?units=metric").body(), metric);
  // Unit texts are case-sensitive here, and an unknown one falls back to the stored units with no
  // error. The convert route differs: it answers 400 to such a text.
  EXPECT_EQ(f.call(bhttp::verb::get, "/api/shots?units=Metric").body(), stored);
  EXPECT_EQ(f.call(bhttp::verb::get, "/api/shots?units=furlongs").body(), stored);
  EXPECT_EQ(f.call(bhttp::verb::get, "/api/shots").body(), stored);
}

TEST_F(ShotRoutes, ConvertReturnsTheConvertedShotWithoutClips) {
  auto posted = shot(7);
  brivane::records::ShotVideo clip;
  clip.camera = "camera.0";
  posted.video.push_back(clip);
  auto expected = posted.to_unit_system(brivane::config::UnitSystem::Metric);
  // Clips are cleared from the expected shot only, so the posted JSON still carries one and the
  // route has to drop it.
  expected.video.clear();

  const auto res =
      f.call(bhttp::verb::post, "/api/shots/convert?units=metric", kJsonHeaders, skelder::json::to_json(posted));
  ASSERT_EQ(res.result_int(), 200) << res.body();
  EXPECT_EQ(res.body(), skelder::json::to_json(expected));
  // An empty clip list must leave the key out altogether, not appear as an empty array.
  EXPECT_FALSE(json_of(res).contains("video"));
  EXPECT_TRUE(f.drain().empty());  // nothing goes on the bus
}

TEST_F(ShotRoutes, ConvertRefusals) {
  const auto body = skelder::json::to_json(shot(1));
  struct Case {
    const char* target;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
    // Tells apart the two kinds of 400: a query or body that cannot be read comes with a message,
    // a `units` text that names no unit system comes with nothing.
    bool empty_body;
  };
  // The rows follow the order of the checks: query, content type, JSON syntax, then field types. A
  // cut-off document is 400, while well-formed JSON with a text for shot_number is 422.
  const Case cases[] = {
      // The query is read before the body: a missing `units` is its 400.
      {"/api/shots/convert", {}, "not json", 400, false},
      {"/api/shots/convert?units=Imperial", kJsonHeaders, body, 400, true},
      {"/api/shots/convert?units=", kJsonHeaders, body, 400, true},
      {"/api/shots/convert?units=metric", {}, body, 415, false},
      {"/api/shots/convert?units=metric", kJsonHeaders, "{\"shot_number\":", 400, false},
      {"/api/shots/convert?units=metric", kJsonHeaders, "{\"shot_number\":\"x\"}", 422, false},
  };
  for (const auto& c : cases) {
    const auto res = f.call(bhttp::verb::post, c.target, c.headers, c.body);
    EXPECT_EQ(res.result_int(), c.status) << c.target << " " << c.body;
    EXPECT_EQ(res.body().empty(), c.empty_body) << c.target << " " << res.body();
  }
  // The table checks only whether a body is present. This repeats its first row to see that the
  // message is about the query, although the body is unreadable too.
  const auto missing = f.call(bhttp::verb::post, "/api/shots/convert", {}, "not json");
  EXPECT_TRUE(missing.body().starts_with("Failed to deserialize query string")) << missing.body();
}

TEST_F(ShotRoutes, ClearAnswers202AndPutsTheEventOnTheBus) {
  // Removes whatever is already on the bus, so the count below covers the two clear requests
  // alone.
  f.drain();
  for (int i = 0; i < 2; ++i) {  // also with an empty history
    const auto res = f.call(bhttp::verb::post, "/api/shots/clear");
    EXPECT_EQ(res.result_int(), 202);
    EXPECT_TRUE(res.body().empty());
  }
  const auto msgs = f.drain();
  ASSERT_EQ(msgs.size(), 2u);
  for (const auto& m : msgs) {
    ASSERT_TRUE(m->as_local());
    EXPECT_EQ(m->as_local()->card, "web");
    EXPECT_TRUE(m->as_local()->event.is<brivane::bus::LocalEvent::ClearShotHistory>());
  }
}

TEST_F(ShotRoutes, GroupingAnswersOnceTheSystemActorAppliedWithTheGroupingInEffect) {
  using brivane::records::ShotGrouping;
  // The system actor applies what it is asked, or (as when a later command
  // of a burst takes this one's place) another grouping.
  std::optional<ShotGrouping> applied;
  // Runs on the fake's thread while the request is waiting. The settings must change before the
  // outcome is returned, since the route reports the grouping it finds in effect once the outcome
  // arrives.
  FakeSystem system(f, [&](const FakeSystem::Command& command) {
    const auto asked = std::get<brivane::config::action::SetShotGrouping>(*command.action).grouping;
    const auto grouping = applied.value_or(asked);
    EXPECT_TRUE(f.web->system->config().update([grouping](auto& c) { c.shot_grouping = grouping; }));
    // An outcome without an error means success; FakeSystem adds the command's request id before
    // sending it.
    return FakeSystem::Outcome{};
  });
  auto res = f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, R"({"mode":"by_club"})");
  ASSERT_EQ(res.result_int(), 200) << res.body();
  EXPECT_EQ(json_of(res), nlohmann::json::parse(R"({"mode":"by_club"})"));
  const auto command = system.wait_for(1);
  ASSERT_TRUE(command.request_id);
  EXPECT_EQ(command.request_id->size(), 8u);
  const auto* grouping = std::get_if<brivane::config::action::SetShotGrouping>(command.action.get());
  ASSERT_TRUE(grouping);
  EXPECT_EQ(grouping->grouping, ShotGrouping::ByClub);

  // From here the fake applies None whatever is asked. The request for by_set must then be
  // answered with none, which an answer that merely echoed the request would fail.
  applied = ShotGrouping::None;
  res = f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, R"({"mode":"by_set"})");
  ASSERT_EQ(res.result_int(), 200) << res.body();
  EXPECT_EQ(json_of(res), nlohmann::json::parse(R"({"mode":"none"})"));
}

TEST_F(ShotRoutes, AGroupingThatCouldNotBeSavedAnswersItsReason) {
  FakeSystem system(f, [](const FakeSystem::Command&) {
    FakeSystem::Outcome outcome;
    outcome.error = "could not save the settings: Read-only file system";
    return outcome;
  });
  const auto res = f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, R"({"mode":"by_club"})");
  EXPECT_EQ(res.result_int(), 500);
  // The outcome's error text reaches the client word for word.
  EXPECT_EQ(json_of(res), nlohmann::json({{"error", "could not save the settings: Read-only file system"}}));
}

TEST_F(ShotRoutes, GroupingTimesOutWhenNoMatchingOutcomeComes) {
  *grouping_limit = std::chrono::milliseconds(300);
  // Outcomes of other requests (and without an id) do not count.
  FakeSystem system(f, [&](const FakeSystem::Command&) {
    FakeSystem::Outcome other;
    other.request_id = "00000000";
    // Put on the bus directly because FakeSystem::answer would overwrite the foreign id with the
    // one the route is waiting for.
    f.web->bus.put(std::make_shared<const brivane::bus::BusMsg>(
        brivane::bus::BusMsg::local("system", brivane::bus::LocalEvent(other))));
    // No outcome from the fake itself, so the foreign one is all the route hears until its 300 ms
    // are over.
    return std::nullopt;
  });
  // Has to exist before the request to catch the warning logged during it.
  brivane::testing::LogCapture log("brivane::actors::web");
  const auto res = f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, R"({"mode":"none"})");
  EXPECT_EQ(res.result_int(), 504);
  EXPECT_TRUE(res.body().empty());
  EXPECT_TRUE(log.contains("shot grouping: timed out waiting for ConfigOutcome"));
  EXPECT_EQ(system.count(), 1u);
}

TEST_F(ShotRoutes, GroupingRefusesABadBodyAndSendsNothing) {
  // Without an answer function the fake only records commands.
  FakeSystem system(f);
  EXPECT_EQ(f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, R"({"mode":"grid"})").result_int(), 422);
  EXPECT_EQ(f.call(bhttp::verb::post, "/api/shots/grouping", {}, R"({"mode":"none"})").result_int(), 415);
  EXPECT_EQ(f.call(bhttp::verb::post, "/api/shots/grouping", kJsonHeaders, "{").result_int(), 400);
  // A command that must not come cannot be waited for. The pause gives the fake, which polls every
  // 5 ms, time to record a stray one; an immediate count could be 0 merely because it was early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(system.count(), 0u);
}

}  // namespace
