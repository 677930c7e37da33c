// GET /api/status: its JSON shape, current card names, the actors heard on
// the bus with their cards, and the settings file's load error.

#include <utility>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/routes/status.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace http = brivane::actors::web::http;
using brivane::testing::WebFixture;
using skelder::kinds::BusActor;
using skelder::message::SkpMessage;
using Json = nlohmann::ordered_json;
using Verb = boost::beast::http::verb;

// Serves the status handler alone on a fixture started from a given settings text and examines the
// JSON it returns. Actors are put straight into the shared bus state, under its mutex, instead of
// being sent over the bus. The first test then changes the settings and that state and asks again,
// which shows that answers follow both. The second starts from text that is not TOML.
constexpr const char* kStatusSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mevo.0]
name = "Mevo"
actor_id = "0000000000000001"

[replay]
clip_dir = "  /tmp/brivane-clips  "
)";

void serve_status(WebFixture& f) {
  auto router = std::make_shared<http::Router>();
  auto state = f.web;
  EXPECT_TRUE(router->route(Verb::get, "/api/status",
                            [state](http::Exchange ex) { web::routes::status::get_status(state, std::move(ex)); }));
  f.serve(router);
}

// Keeps the keys in the order of the answer, because Json is the ordered variant; the default
// nlohmann type would sort them and hide a change of order.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(WebRoutesStatus, ShapeCardsActorsAndTurn) {
  WebFixture f(kStatusSettings);
  serve_status(f);
  {
    // The handler reads the same state on behalf of a request. The block ends before the call,
    // since holding the mutex across it could leave both sides waiting for each other.
    std::lock_guard lock(f.web->bus_state_mutex);
    skelder::kinds::DeviceInfo device;
    device.model = "Mevo+";
    // The sender id equals the actor_id under [mevo.0], and this is what ties the actor to that
    // card below.
    f.web->bus_state.apply(SkpMessage::make(
        "0000000000000001", BusActor::make("Mevo radar", 5.0).with_role("launch_monitor").with_device(device)));
    auto remote = BusActor::make("Remote sim", 5.0);
    remote.blockers = {"no_ball"};
    f.web->bus_state.apply(SkpMessage::make("remote-1", std::move(remote)));
  }

  auto r = f.call(Verb::get, "/api/status");
  ASSERT_EQ(r.result_int(), 200);
  EXPECT_EQ(r[boost::beast::http::field::content_type], "application/json");
  const auto j = Json::parse(r.body());
  // The exact list also shows that config_error is absent when the settings load.
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"cards", "actors", "turn", "cameras_supported", "clip_dir"}));
  EXPECT_EQ(j.at("cameras_supported"), true);
  // The blanks around the path in the settings are trimmed.
  EXPECT_EQ(j.at("clip_dir"), "/tmp/brivane-clips");

  // Sorted by key, not in file order: webserver.0 stands first in the settings. The replay section
  // is no card.
  EXPECT_EQ(keys_of(j.at("cards")), (std::vector<std::string>{"mevo.0", "webserver.0"}));
  EXPECT_EQ(j["cards"]["mevo.0"].at("name"), "Mevo");
  EXPECT_EQ(j["cards"]["webserver.0"].at("name"), "Web");

  const auto& mevo = j.at("actors").at("0000000000000001");
  EXPECT_EQ(mevo.at("name"), "Mevo radar");
  EXPECT_EQ(mevo.at("roles"), Json::parse(R"(["launch_monitor"])"));
  EXPECT_EQ(mevo.at("blockers"), Json::array());
  EXPECT_EQ(mevo.at("device").at("model"), "Mevo+");
  EXPECT_EQ(mevo.at("card"), "mevo.0");
  const auto& remote = j.at("actors").at("remote-1");
  // An actor without a device or a matching card lacks those keys, whereas an empty list such as
  // roles stays in the answer.
  EXPECT_EQ(keys_of(remote), (std::vector<std::string>{"name", "roles", "blockers"}));
  EXPECT_EQ(remote.at("blockers"), Json::parse(R"(["no_ball"])"));

  // The turn is there before any golfer was chosen.
  const auto turn = j.at("turn");
  EXPECT_TRUE(turn.contains("golfer"));
  EXPECT_EQ(turn.at("mode"), "full");

  // A rename shows on the next request; an actor that left is gone.
  ASSERT_TRUE(f.system->config().update([](brivane::config::BrivaneConfig& c) { c.mevo.at("0").name = "Radar"; }));
  {
    std::lock_guard lock(f.web->bus_state_mutex);
    f.web->bus_state.forget_actor("remote-1");
  }
  const auto again = Json::parse(f.call(Verb::get, "/api/status").body());
  EXPECT_EQ(again["cards"]["mevo.0"].at("name"), "Radar");
  EXPECT_FALSE(again.at("actors").contains("remote-1"));
  // Forgetting one actor leaves the other in place.
  EXPECT_TRUE(again.at("actors").contains("0000000000000001"));
}

TEST(WebRoutesStatus, UnusableSettingsFileIsReported) {
  // Settings that cannot be parsed do not keep the hub from serving; the error is part of the
  // answer.
  WebFixture f("this is [[ not toml");
  serve_status(f);
  const auto j = Json::parse(f.call(Verb::get, "/api/status").body());
  ASSERT_TRUE(j.contains("config_error")) << j.dump();
  EXPECT_EQ(keys_of(j.at("config_error")), (std::vector<std::string>{"path", "error"}));
  // Only the file name is checked, as the directory depends on the fixture.
  EXPECT_NE(j["config_error"]["path"].get<std::string>().find("config.toml"), std::string::npos);
  EXPECT_FALSE(j["config_error"]["error"].get<std::string>().empty());
  EXPECT_TRUE(j.at("actors").empty());
}

}  // namespace
