// Every route that reads a JSON body, over the whole route table: a body
// that is well-formed JSON but no object is refused with the record
// reader's invalid-type text, and nothing is done or sent.

#include <utility>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
using brivane::actors::web::http::Verb;
using brivane::testing::WebFixture;

constexpr const char* kSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[simulation]
auto_chip = true

[exputt.0]
name = "Putt"
)";

TEST(WebRoutesJsonBodies, EveryJsonRouteRefusesABodyThatIsNoObject) {
  WebFixture f(kSettings);
  f.serve(web::build_router(f.web));
  struct Route {
    const char* path;
    const char* record;
    const char* array;  // an array the record reader would take as the record's values
  };
  const std::vector<Route> routes = {
      {"/api/shots/convert?units=metric", "ShotData", R"([{"shot_id":"s","shot_number":1}])"},
      {"/api/shots/grouping", "GroupingRequest", R"(["by_club"])"},
      {"/api/auto-chip", "AutoChipRequest", "[3]"},
      {"/api/find-mat", "FindMatRequest", R"(["exputt.0"])"},
      {"/api/settings", "BrivaneConfig", "[]"},
  };
  struct Body {
    std::string text;
    const char* found;
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.path);
    f.drain();
    for (const Body& body : {Body{route.array, "sequence"}, Body{" [ ] ", "sequence"}, Body{"3", "integer `3`"},
                             Body{R"("by_club")", R"(string "by_club")"}, Body{"null", "null"},
                             Body{"true", "boolean `true`"}}) {
      SCOPED_TRACE(body.text);
      auto res = f.call(Verb::post, route.path, {{"Content-Type", "application/json"}}, body.text);
      EXPECT_EQ(res.result_int(), 422);
      const std::string expected = std::string("Failed to deserialize the JSON body into the target type: invalid type: ") +
                                   body.found + ", expected struct " + route.record;
      EXPECT_TRUE(res.body().starts_with(expected)) << res.body();
    }
    // Nothing was asked of the hub: no command, no shot, no setting.
    EXPECT_TRUE(f.drain().empty());
  }
}

}  // namespace
