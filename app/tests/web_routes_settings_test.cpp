// The settings routes on a loopback server: the document served, the scopes
// and rules of a save, the address clash, the outcome and its time limit.

#include <utility>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/routes/config_command.hpp"
#include "brivane/app/actors/web/routes/settings.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "brivane/testing/ports.hpp"
#include "skelder/net.hpp"
#include "web_routes_support.hpp"

namespace {

namespace bhttp = boost::beast::http;
namespace settings = brivane::actors::web::routes::settings;
namespace action = brivane::config::action;
using brivane::actors::web::WebState;
using brivane::actors::web::http::Exchange;
using brivane::actors::web::http::Router;
using brivane::testing::FakeSystem;
using brivane::testing::json_of;
using brivane::testing::kJsonHeaders;
using brivane::testing::WebFixture;
using nlohmann::json;

// The web server binds to port 0 to get a free port. A save that leaves this bind as it is gets
// accepted, while one that changes it to a port 0 is refused, as a case below shows.
constexpr const char* kRouteSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mevo.0]
name = "Mevo"
)";

// The wait for the system actor's outcome: long enough for an answering
// fake on a busy machine; the test of a fake that never answers shortens it.
constexpr auto kLimit = std::chrono::milliseconds(10000);
// Long enough for the command to be sent, short enough that waiting it out doesn't hold up the
// run.
constexpr auto kShortLimit = std::chrono::milliseconds(300);

// The limit is shared and not copied, and the handler reads it at each request, so a test can
// change it after the routes have been registered.
std::shared_ptr<Router> settings_router(const std::shared_ptr<WebState>& state,
                                        std::shared_ptr<std::chrono::milliseconds> limit) {
  auto router = std::make_shared<Router>();
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
  // result can't do.
  EXPECT_TRUE(router->route(bhttp::verb::get, "/api/settings",
                            [state](Exchange ex) { settings::get_settings(state, std::move(ex)); }));
  EXPECT_TRUE(router->route(bhttp::verb::post, "/api/settings", [state, limit](Exchange ex) {
    settings::post_settings_within(state, std::move(ex), *limit);
  }));
  return router;
}

// Applies what the system actor would and answers with an empty outcome.
FakeSystem::Answer applying(WebFixture& f) {
  // Keeps a reference to the fixture, which must outlive the fake. An action for which change_of
  // gives no change is still answered, so the route doesn't run into its time limit.
  return [&f](const FakeSystem::Command& command) -> std::optional<FakeSystem::Outcome> {
    if (auto change = brivane::state::change_of(*command.action)) (void)f.system->config().update(std::move(*change));
    return FakeSystem::Outcome{};
  };
}

class SettingsRoutes : public ::testing::Test {
 protected:
  std::shared_ptr<std::chrono::milliseconds> limit = std::make_shared<std::chrono::milliseconds>(kLimit);
  // Takes the settings text so that a derived fixture can start from another document.
  explicit SettingsRoutes(const char* text = kRouteSettings) : f(text) {}
  void SetUp() override { f.serve(settings_router(f.web, limit)); }

  json current() {
    const auto res = f.call(bhttp::verb::get, "/api/settings");
    EXPECT_EQ(res.result_int(), 200);
    return json_of(res);
  }
  // No scope and an empty scope are different requests: nullopt posts the whole document, while ""
  // sends "?scope=", which is refused as an unknown scope. The scope goes into the target
  // unescaped, so it must hold only characters a query can carry.
  WebFixture::ClientResponse post(const json& body, std::optional<std::string> scope = std::nullopt) {
    std::string target = "/api/settings";
    if (scope) target += "?scope=" + *scope;
    return f.call(bhttp::verb::post, target, kJsonHeaders, body.dump());
  }

  WebFixture f;
};

TEST_F(SettingsRoutes, GetServesTheSettingsDocument) {
  const auto res = f.call(bhttp::verb::get, "/api/settings");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[bhttp::field::content_type], "application/json");
  // Compared as text and not as parsed JSON, so the route has to serve the snapshot's own
  // serialisation unchanged.
  EXPECT_EQ(res.body(), f.system->config().snapshot()->serialize_json());
  EXPECT_EQ(json_of(res).at("mevo").at("0").at("name"), "Mevo");
}

TEST_F(SettingsRoutes, RefusalsAnswerTheErrorAndSendNothing) {
  // The fake would apply and confirm anything it got, so a refusal in the answer must come from
  // the route.
  FakeSystem system(f, applying(f));
  const auto base = current();
  // Each case edits its own copy of the document, so none depends on the one before it.
  const auto with = [&](const std::function<void(json&)>& edit) {
    auto doc = base;
    edit(doc);
    return doc;
  };
  const auto invalid_camera = [](json& d) { d["camera"]["0"] = {{"name", "Cam"}, {"camera", ""}}; };
  struct Case {
    const char* what;
    std::optional<std::string> scope;
    json body;
    unsigned status;
    std::string message;
  };
  // Taken from the rule's own function, so the wording isn't repeated here. value() throws if 9.0
  // were ever accepted, which would show at once that the case has lost its point.
  const std::string lead = brivane::config::impact_lead::impact_lead_error("mevo.0", 9.0).value();
  // A scope is a general name or a kind, a dot and an id, and the kind is case-sensitive. A card
  // scope whose section is missing from the body means removal, which is why webserver.7 is told
  // that the web server can't be removed. The last case would also clash on the default address,
  // but gets the rule's 400 and not the clash's 409.
  const Case cases[] = {
      {"empty scope", "", base, 400, "unknown scope ''"},
      {"no dot", "player", base, 400, "unknown scope 'player'"},
      {"a kind alone", "mevo", base, 400, "unknown scope 'mevo'"},
      {"unknown kind", "foo.0", base, 400, "unknown scope 'foo.0'"},
      {"gspro alone", "gspro", base, 400, "unknown scope 'gspro'"},
      {"capital kind", "Mevo.0", base, 400, "unknown scope 'Mevo.0'"},
      {"web server left out", "webserver.0", with([](json& d) { d.erase("webserver"); }), 400,
       "the web server can't be removed"},
      {"web server that does not exist", "webserver.7", base, 400, "the web server can't be removed"},
      {"second web server", "webserver.1",
       with([](json& d) { d["webserver"]["1"] = {{"name", "Two"}, {"bind", "127.0.0.1:5881"}}; }), 400,
       "brivane runs one web server; edit the existing one"},
      {"whole document without web server", std::nullopt, with([](json& d) { d.erase("webserver"); }), 400,
       "the web server can't be removed"},
      {"whole document with two web servers", std::nullopt,
       with([](json& d) { d["webserver"]["1"] = {{"name", "Two"}, {"bind", "127.0.0.1:5881"}}; }), 400,
       "brivane runs one web server; edit the existing one"},
      {"launch-only spin, whole", std::nullopt, with([](json& d) { d["mevo"]["0"]["launch_only_spin"] = -5; }),
       400, "mevo.0: launch_only_spin must be 0 to 1000 rpm per mph, not -5"},
      {"launch-only spin, scoped", "mevo.0", with([](json& d) { d["mevo"]["0"]["launch_only_spin"] = 1000.5; }),
       400, "mevo.0: launch_only_spin must be 0 to 1000 rpm per mph, not 1000.5"},
      {"impact lead", "mevo.0", with([](json& d) { d["mevo"]["0"]["impact_lead_s"] = 9.0; }), 400, lead},
      {"no camera picked", std::nullopt, with(invalid_camera), 400, "camera.0: no camera picked"},
      {"blank camera, scoped", "camera.0",
       with([](json& d) { d["camera"]["0"] = {{"name", "Cam"}, {"camera", " \t"}}; }), 400,
       "camera.0: no camera picked"},
      {"video mode", std::nullopt,
       with([](json& d) { d["camera"]["0"] = {{"name", "Cam"}, {"camera", "test-pattern"}, {"mode", "fast"}}; }),
       400,
       "camera.0: invalid argument: video mode `fast`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120"},
      {"pureplay route", std::nullopt,
       with([](json& d) {
         // The output names its source by actor_id, so the rule has to match the two sections
         // against each other. Neither is wrong on its own.
         d["pureplay_accessory"]["0"] = {{"name", "A"}, {"actor_id", "acc"}};
         d["openconnect_client"]["0"] = {{"name", "G"}, {"full_monitor", "acc"}};
       }),
       400, "An output can't take shots from Pureplay"},
      // A rule that refuses wins over a clash.
      {"rule before clash", std::nullopt,
       with([](json& d) { d["mevo"]["1"] = {{"name", "Mevo 2"}, {"launch_only_spin", -5}}; }), 400,
       "mevo.1: launch_only_spin must be 0 to 1000 rpm per mph, not -5"},
  };
  brivane::testing::LogCapture log("brivane::actors::web");
  for (const auto& c : cases) {
    const auto res = post(c.body, c.scope);
    EXPECT_EQ(res.result_int(), c.status) << c.what << ": " << res.body();
    EXPECT_EQ(res[bhttp::field::content_type], "application/json") << c.what;
    EXPECT_EQ(json_of(res), json({{"error", c.message}})) << c.what;
  }
  // The log carries the same reason as the answer, with a note that the request was ignored.
  EXPECT_TRUE(log.contains("config update: unknown scope 'foo.0', ignoring request"));
  EXPECT_TRUE(log.contains("config update: the web server can't be removed, ignoring request"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(system.count(), 0u);
}

// Each card kind, and the general settings, with a value its card could not
// start with or a text beyond its limit: refused, nothing sent, and the
// settings file as it was, byte for byte.
TEST_F(SettingsRoutes, ASaveTheHubCouldNotRunWithIsRefusedAndTheFileKept) {
  // Applies whatever reaches it, so a bad save that slipped through would really change the
  // settings and not just raise the count.
  FakeSystem system(f, applying(f));
  const auto file = f.dir() / "config.toml";
  // The reference for the byte comparison, read before the first post.
  const std::string before = brivane::testing::read_text(file);
  // The listener stays open for the whole test, which keeps its port in use. Port 0 lets the
  // system choose, and the address read back below holds the port it chose.
  auto held = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(0));
  ASSERT_TRUE(held);
  const std::string held_bind = held->local()->to_string();
  const auto base = current();
  // One character beyond the limit of 128, to test the edge itself.
  const std::string name(129, 'n');
  struct Case {
    const char* what;
    std::optional<std::string> scope;
    std::function<void(json&)> edit;
    std::string message;
  };
  // The text is captured by value, because the returned function runs long after this call has
  // ended.
  const auto bind = [](std::string text) { return [text](json& d) { d["webserver"]["0"]["bind"] = text; }; };
  // With the next string this frames the refusal: the address follows, then " on this computer ("
  // with the system's reason, and the second string closes the bracket. An Open Connect server
  // that can't listen gets the same start but not the closing half, as losing it doesn't cut off
  // the web interface.
  const std::string cannot_listen = "webserver.0: bind: brivane can't listen on ";
  const std::string unreachable = "); saving it would leave the hub with no reachable web server";
  // Each edit spoils one thing, and the scope picks what would be written. The cases without a
  // scope show that saving the whole document runs the same checks.
  const Case cases[] = {
      {"port beyond 65535", "webserver.0", bind("127.0.0.1:99999"),
       "webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880"},
      {"port beyond 65535, whole", std::nullopt, bind("127.0.0.1:99999"),
       "webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880"},
      {"no address", "webserver.0", bind("not an address"), "webserver.0: bind: must be ip:port, e.g. 127.0.0.1:5880"},
      {"not this computer's", "webserver.0", bind("192.0.2.1:6207"),
       cannot_listen + "192.0.2.1:6207 on this computer (Cannot assign requested address" + unreachable},
      {"a port in use", "webserver.0", bind(held_bind),
       cannot_listen + held_bind + " on this computer (Address already in use" + unreachable},
      {"a random port", "webserver.0", bind("0.0.0.0:0"),
       "webserver.0: bind: must have a port from 1 to 65535; port 0 would pick one at random that no client knows"},
      {"mevo", "mevo.0", [](json& d) { d["mevo"]["0"]["address"] = "nowhere"; },
       "mevo.0: address: must be an IP address and port, e.g. 192.168.2.1:5100 (got \"nowhere\")"},
      {"r10", "r10.0", [](json& d) { d["r10"]["0"] = {{"name", "R10"}, {"aim_offset_deg", 20}}; },
       "r10.0: aim_offset_deg: must be -10 to 10 degrees"},
      {"square", "square.0", [&](json& d) { d["square"]["0"] = {{"name", name}}; },
       "square.0: name: must be at most 128 characters long"},
      {"exputt", "exputt.0", [](json& d) { d["exputt"]["0"] = {{"name", "E"}, {"address", "putter"}}; },
       "exputt.0: address: \"putter\" is not an IP address; leave it blank to find the device on the network"},
      {"trackball", "trackball.0", [](json& d) { d["trackball"]["0"] = {{"name", "T"}, {"cpi", -1}}; },
       "trackball.0: cpi: must be greater than 0"},
      {"mock monitor", "mock_monitor.0", [&](json& d) { d["mock_monitor"]["0"] = {{"name", name}}; },
       "mock_monitor.0: name: must be at most 128 characters long"},
      {"open connect server", "openconnect_server.0",
       [](json& d) { d["openconnect_server"]["0"] = {{"name", "S"}, {"bind", "0.0.0.0:99999"}}; },
       "openconnect_server.0: bind: must be ip:port, e.g. 0.0.0.0:921"},
      {"open connect client", "openconnect_client.0",
       [](json& d) { d["openconnect_client"]["0"] = {{"name", "C"}, {"address", "localhost:921"}}; },
       "openconnect_client.0: address: must be ip:port, e.g. 127.0.0.1:921"},
      {"pureplay", "pureplay.0", [](json& d) { d["pureplay"]["0"] = {{"name", "P"}, {"address", "not an address"}}; },
       "pureplay.0: address: must be ip:port, e.g. 127.0.0.1:9760"},
      {"pureplay accessory", "pureplay_accessory.0",
       [](json& d) { d["pureplay_accessory"]["0"] = {{"name", "A"}, {"address", "127.0.0.1"}}; },
       "pureplay_accessory.0: address: must be ip:port, e.g. 127.0.0.1:9770"},
      {"random club", "random_club.0", [&](json& d) { d["random_club"]["0"] = {{"name", name}}; },
       "random_club.0: name: must be at most 128 characters long"},
      {"camera", "camera.0",
       [](json& d) { d["camera"]["0"] = {{"name", "Cam"}, {"camera", std::string(4097, 'c')}}; },
       "camera.0: camera: must be at most 4096 characters long"},
      {"simulation", "global", [](json& d) { d["simulation"]["temperature_c"] = 99; },
       "simulation: temperature 99 C is outside -30 to 50 C"},
      {"golfers", "golfers", [&](json& d) { d["golfers"] = json::array({{{"name", name}}}); },
       "golfers[0]: name: must be at most 128 characters long"},
      {"open connect server on a port in use", "openconnect_server.0",
       [&](json& d) { d["openconnect_server"]["0"] = {{"name", "S"}, {"bind", held_bind}}; },
       "openconnect_server.0: bind: brivane can't listen on " + held_bind +
           " on this computer (Address already in use)"},
      // Counts beyond their bounds, in every scope that writes them.
      {"a long section id", std::nullopt,
       [](json& d) { d["mock_monitor"][std::string(10 * 1024, 'I')] = {{"name", "M"}}; },
       "mock_monitor: section id: must be at most 255 characters long"},
      {"a long section id, scoped", "mock_monitor." + std::string(256, 'I'),
       [](json& d) { d["mock_monitor"][std::string(256, 'I')] = {{"name", "M"}}; },
       "mock_monitor: section id: must be at most 255 characters long"},
      {"cards of a kind", std::nullopt,
       [](json& d) {
         // Far beyond the bound of 32. The request still has to get the rule's own message, so a
         // big body must reach the check and not be turned away for its size.
         for (int i = 0; i < 20000; ++i) d["mock_monitor"][std::to_string(i)] = {{"name", "M"}};
       },
       "mock_monitor: at most 32 cards of one kind"},
      {"allowed hosts", "webserver.0",
       [](json& d) { d["webserver"]["0"]["allowed_hosts"] = json(std::vector<std::string>(200000, "h.example")); },
       "webserver.0: allowed_hosts: at most 64 items"},
      {"allowed origins", std::nullopt,
       [](json& d) { d["webserver"]["0"]["allowed_origins"] = json(std::vector<std::string>(65, "http://o")); },
       "webserver.0: allowed_origins: at most 64 items"},
      {"golfers beyond their bound", "golfers",
       [](json& d) { d["golfers"] = json(std::vector<json>(200000, json{{"name", "G"}})); },
       "golfers: at most 1000 golfers"},
  };
  for (const auto& c : cases) {
    auto doc = base;
    c.edit(doc);
    const auto res = post(doc, c.scope);
    EXPECT_EQ(res.result_int(), 400) << c.what << ": " << res.body();
    EXPECT_EQ(json_of(res), json({{"error", c.message}})) << c.what;
    // Checked after each case, so a failure names the save that touched the file.
    EXPECT_EQ(brivane::testing::read_text(file), before) << c.what;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(system.count(), 0u);

  // A move to a port this computer lets the server have is saved.
  auto doc = base;
  // The save tries whether the server could listen on the new address, so the port must be free at
  // this moment.
  doc["webserver"]["0"]["bind"] = "127.0.0.1:" + std::to_string(brivane::testing::refused_port());
  const auto moved = post(doc, "webserver.0");
  EXPECT_EQ(moved.result_int(), 200) << moved.body();
  // Also proves that the comparisons above looked at the file which saves are written to.
  EXPECT_NE(brivane::testing::read_text(file), before);
}

// Two cards on one address make a conflict and not an invalid value, hence 409. It is looked for
// last, so a document that also breaks a rule gets its 400 first.
TEST_F(SettingsRoutes, AddressClashAnswers409AfterEveryRulePassed) {
  FakeSystem system(f, applying(f));
  auto doc = current();
  doc["mevo"]["1"] = {{"name", "Mevo 2"}};  // both on the default address
  brivane::testing::LogCapture log("brivane::actors::web");
  // The clash is found by the save that writes the second card, either with the whole document or
  // by its own scope.
  for (const std::optional<std::string>& scope : {std::optional<std::string>{}, std::optional<std::string>{"mevo.1"}}) {
    const auto res = post(doc, scope);
    EXPECT_EQ(res.result_int(), 409) << res.body();
    const auto message = json_of(res).at("error").get<std::string>();
    // Only the fixed middle of the sentence is compared; the log check below uses the message in
    // full.
    EXPECT_NE(message.find(" card already uses "), std::string::npos) << message;
    EXPECT_TRUE(log.contains("config update: " + message + ", ignoring request"));
  }
  // A scope that writes another card brings no clash.
  EXPECT_EQ(post(doc, "mevo.0").result_int(), 200);
  // Three posts, one command: neither of the clashing saves was sent.
  EXPECT_EQ(system.count(), 1u);
}

TEST_F(SettingsRoutes, ScopesBecomeTheirActions) {
  // Answers without applying anything, so each case starts from the same stored settings.
  FakeSystem system(f, [](const FakeSystem::Command&) {
    FakeSystem::Outcome outcome;
    outcome.restarted = {"mevo.0"};
    return outcome;
  });
  auto doc = current();
  doc["openconnect_client"]["1"] = {{"name", "GSPro"}};
  doc["camera"]["5"] = {{"name", "Cam"}, {"camera", ""}};  // not written by a scoped save
  // The largest value the rule allows, so it passes and can be found again in the action.
  doc["mevo"]["0"]["launch_only_spin"] = 1000;

  // Each check looks at the action that reached the fake, since the HTTP answer is the same in
  // every case.
  struct Case {
    std::optional<std::string> scope;
    std::function<void(const brivane::config::ConfigAction&)> check;
  };
  // The scope alone picks the kind of action. For a card, a section present in the body becomes an
  // upsert and a missing one a removal. The kind ends at the first dot, so gspro.2.x has the id
  // "2.x" and, with the alias resolved, becomes openconnect_client.2.x.
  const Case cases[] = {
      {std::nullopt, [](const auto& a) { EXPECT_TRUE(std::holds_alternative<action::ReplaceAll>(a)); }},
      {"global", [](const auto& a) { EXPECT_TRUE(std::holds_alternative<action::ReplaceGlobal>(a)); }},
      {"body_tracking", [](const auto& a) { EXPECT_TRUE(std::holds_alternative<action::SetBodyTracking>(a)); }},
      {"mevo.0",
       [](const auto& a) {
         const auto* up = std::get_if<action::UpsertMevo>(&a);
         ASSERT_TRUE(up);
         EXPECT_EQ(up->id, "0");
         EXPECT_EQ(up->section.launch_only_spin, 1000.0);
       }},
      {"gspro.1",
       [](const auto& a) {
         const auto* up = std::get_if<action::UpsertOpenConnectClient>(&a);
         ASSERT_TRUE(up);
         EXPECT_EQ(up->id, "1");
       }},
      {"r10.3",  // not in the body: removed
       [](const auto& a) {
         const auto* remove = std::get_if<action::Remove>(&a);
         ASSERT_TRUE(remove);
         EXPECT_EQ(remove->card_key, "r10.3");
       }},
      {"gspro.2.x",
       [](const auto& a) {
         const auto* remove = std::get_if<action::Remove>(&a);
         ASSERT_TRUE(remove);
         EXPECT_EQ(remove->card_key, "openconnect_client.2.x");
       }},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    // The whole-document save checks the camera section too.
    auto body = doc;
    // Card 5 has no camera picked, which would refuse the whole document. The scoped saves keep it
    // in the body and still pass, which shows that they check only what they write.
    if (!c.scope) body["camera"].erase("5");
    const auto res = post(body, c.scope);
    ASSERT_EQ(res.result_int(), 200) << c.scope.value_or("(none)") << ": " << res.body();
    EXPECT_EQ(json_of(res), json({{"restarted", {"mevo.0"}}}));
    // Waits for one command more each round, so the check can't look at an earlier case's action.
    const auto command = system.wait_for(++sent);
    // Without an id the outcome could not be matched to the waiting request.
    ASSERT_TRUE(command.request_id);
    // A failed ASSERT inside a check leaves only that lambda, and the loop goes on with the next
    // case.
    c.check(*command.action);
  }
}

// Both ends of the range belong to it: 0 and 1000 pass here, while -5 and 1000.5 are refused
// above.
TEST_F(SettingsRoutes, LaunchOnlySpinBoundsAreAccepted) {
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  for (const double spin : {0.0, 1000.0}) {
    auto doc = current();
    doc["mevo"]["0"]["launch_only_spin"] = spin;
    const auto res = post(doc, "mevo.0");
    EXPECT_EQ(res.result_int(), 200) << spin << ": " << res.body();
    // An outcome with nothing to report becomes an empty object, not an empty body.
    EXPECT_EQ(res.body(), "{}");
  }
}

// The posted golfers have only names and come back with an identifier each. The answer carries
// them so the client learns the identifiers it didn't send.
TEST_F(SettingsRoutes, GolfersComeBackAsSaved) {
  FakeSystem system(f, applying(f));
  auto doc = current();
  doc["golfers"] = json::array({{{"name", "Ann"}}, {{"name", "Bo"}}});
  const auto res = post(doc, "golfers");
  ASSERT_EQ(res.result_int(), 200) << res.body();
  const auto golfers = json_of(res).at("golfers");
  ASSERT_EQ(golfers.size(), 2u);
  EXPECT_EQ(golfers[0].at("name"), "Ann");
  const auto id = golfers[0].at("identifiers").at(0).get<std::string>();
  EXPECT_TRUE(id.starts_with("brivane.")) << id;

  // With no golfers left the key is dropped from the answer altogether.
  doc["golfers"] = json::array();
  const auto cleared = post(doc, "golfers");
  ASSERT_EQ(cleared.result_int(), 200);
  EXPECT_EQ(cleared.body(), "{}");
}

TEST_F(SettingsRoutes, NoOutcomeInTimeAnswers504) {
  *limit = kShortLimit;
  FakeSystem system(f);  // never answers
  brivane::testing::LogCapture log("brivane::actors::web");
  const auto res = post(current(), "mevo.0");
  EXPECT_EQ(res.result_int(), 504);
  EXPECT_EQ(json_of(res), json({{"error", "the settings were not applied in time"}}));
  EXPECT_TRUE(log.contains("config update: timed out waiting for ConfigOutcome"));
  // The command did go out, so a 504 tells the client only that no outcome came, not that the save
  // was dropped.
  EXPECT_EQ(system.count(), 1u);
}

// An error in the outcome that isn't about a stale version becomes a 500 with its text unchanged.
TEST_F(SettingsRoutes, ASaveThatCouldNotBeWrittenAnswersItsReason) {
  FakeSystem system(f, [](const FakeSystem::Command&) {
    FakeSystem::Outcome outcome;
    outcome.error = "could not save the settings: No space left on device";
    return outcome;
  });
  auto doc = current();
  doc["mevo"]["0"]["name"] = "Renamed";
  const auto res = post(doc, "mevo.0");
  EXPECT_EQ(res.result_int(), 500);
  EXPECT_EQ(json_of(res), json({{"error", "could not save the settings: No space left on device"}}));
  // The fake applied nothing, so the name served is still the old one; a failed save must not show
  // up in the next read.
  EXPECT_EQ(current()["mevo"]["0"]["name"], "Mevo");
}

// The settings version: GET gives it as the ETag; a save that names it in
// If-Match is applied while it is current, refused with 409 (the current
// version's ETag beside it) once another change came in, changing nothing;
// a save without one is applied as ever.
TEST_F(SettingsRoutes, ASaveMadeOnAnOlderVersionIsRefusedWith409) {
  FakeSystem system(f, applying(f));
  const auto read = f.call(bhttp::verb::get, "/api/settings");
  const std::string tag(read[bhttp::field::etag]);
  EXPECT_EQ(tag, settings::version_tag(f.system->config().version()));
  auto doc = json_of(read);
  // Each save edits a copy of the document that was read first, so the calls differ only in the
  // name and in the If-Match header.
  const auto save = [&](const std::string& name, std::optional<std::string> if_match) {
    auto body = doc;
    body["mevo"]["0"]["name"] = name;
    auto headers = kJsonHeaders;
    if (if_match) headers["If-Match"] = *if_match;
    return f.call(bhttp::verb::post, "/api/settings?scope=mevo.0", headers, body.dump());
  };

  const auto applied = save("Current", tag);
  EXPECT_EQ(applied.result_int(), 200) << applied.body();
  const auto after = f.call(bhttp::verb::get, "/api/settings");
  // An applied change moves the version on, so the tag read before it is now out of date.
  EXPECT_NE(std::string(after[bhttp::field::etag]), tag);
  EXPECT_EQ(json_of(after)["mevo"]["0"]["name"], "Current");

  brivane::testing::LogCapture log("brivane::actors::web");
  // Uses the same tag a second time: it was current for the save above and that very save made it
  // old.
  const auto stale = save("Stale", tag);
  EXPECT_EQ(stale.result_int(), 409) << stale.body();
  // The refusal carries the tag of the settings as they are now, the same one a fresh GET has just
  // returned.
  EXPECT_EQ(std::string(stale[bhttp::field::etag]), std::string(after[bhttp::field::etag]));
  const auto message = json_of(stale).at("error").get<std::string>();
  EXPECT_NE(message.find("the settings changed since they were read"), std::string::npos) << message;
  EXPECT_TRUE(log.contains("config update: " + message + ", ignoring request"));
  EXPECT_EQ(current()["mevo"]["0"]["name"], "Current");
  // The stale save was refused by the route itself and never reached the actor.
  EXPECT_EQ(system.count(), 1u);

  // Without a version, or with "*", as before: applied.
  EXPECT_EQ(save("Versionless", std::nullopt).result_int(), 200);
  EXPECT_EQ(save("Any", "*").result_int(), 200);
  EXPECT_EQ(current()["mevo"]["0"]["name"], "Any");

  // An If-Match that is no version of these settings is refused as such.
  for (const char* bad : {"7", "W/\"7\"", "\"7\", \"8\"", "\"x\""}) {
    // The bad values are a number without quotes, a weak tag, a list of two tags, and a quoted
    // text that is no number. They get a 400, since a 409 would tell the client to read again and
    // retry with the same malformed header.
    const auto res = save("Bad", bad);
    EXPECT_EQ(res.result_int(), 400) << bad;
    EXPECT_NE(json_of(res).at("error").get<std::string>().find("If-Match must be one settings version"),
              std::string::npos)
        << bad;
  }
  // The saves named Current, Versionless and Any were sent; the stale one and the malformed ones
  // were not.
  EXPECT_EQ(system.count(), 3u);
}

// A change that lands between the route's check and the system actor's
// apply: the actor refuses the stale command, and the route answers 409.
TEST_F(SettingsRoutes, AChangeBeforeTheApplyMakesTheSaveStale) {
  // Changes the settings first and only then applies the command, so the route's own check has
  // passed but the version in the command is already old.
  FakeSystem system(f, [this](const FakeSystem::Command& command) -> std::optional<FakeSystem::Outcome> {
    (void)f.system->config().update([](brivane::config::BrivaneConfig& c) { c.mevo["0"].name = "Other screen"; });
    FakeSystem::Outcome outcome;
    auto change = brivane::state::change_of(*command.action);
    // Applies the change only if the settings are still at the version the command carries, which
    // the update above has made impossible.
    const auto done = f.system->config().update_at(command.version, std::move(*change));
    if (!done) {
      // The error is a variant, and std::get throws if it holds anything but the stale case, so
      // another failure can't pass for the expected one.
      const auto& stale = std::get<brivane::state::StaleSettings>(done.error());
      outcome.error = stale.message();
      // This field turns the answer into a 409 with an ETag; an outcome with only an error text is
      // answered 500, as the test of an unwritten save shows.
      outcome.stale_against = stale.current;
    }
    return outcome;
  });
  const auto read = f.call(bhttp::verb::get, "/api/settings");
  auto doc = json_of(read);
  doc["mevo"]["0"]["name"] = "Mine";
  auto headers = kJsonHeaders;
  headers["If-Match"] = std::string(read[bhttp::field::etag]);
  const auto res = f.call(bhttp::verb::post, "/api/settings?scope=mevo.0", headers, doc.dump());
  EXPECT_EQ(res.result_int(), 409) << res.body();
  // The tag is that of the other screen's change, so it isn't the one the client sent.
  EXPECT_EQ(std::string(res[bhttp::field::etag]), settings::version_tag(f.system->config().version()));
  // The command takes its version from the client's If-Match. Were it filled with whatever is
  // current when the route sends it, a change between the client's read and its save could be
  // overwritten.
  EXPECT_EQ(system.wait_for(1).version, settings::if_match_version(std::string(read[bhttp::field::etag])).value());
  EXPECT_EQ(current()["mevo"]["0"]["name"], "Other screen");
}

// A client that posts refused saves over and over is told of in a few
// lines: the run's first refusal, the first of each other reason up to
// eight, and the count once none came for 5 s.
TEST_F(SettingsRoutes, ARunOfRefusedSavesIsToldInAFewLines) {
  // No answer function is needed: every post here is refused before a command is sent.
  FakeSystem system(f);
  const auto doc = current();
  brivane::testing::LogCapture log("brivane::actors::web");
  for (int i = 0; i < 200; ++i) {
    // Even rounds repeat one reason and odd rounds bring a new one: 100 times foo.0, then x1, x3
    // and so on to x199 once each. That makes 200 refusals with 101 reasons.
    const std::string scope = i % 2 == 0 ? std::string("foo.0") : "x" + std::to_string(i);
    EXPECT_EQ(post(doc, scope).result_int(), 400) << scope;
  }
  // Counts the lines about saves and leaves out anything else the web actor logs meanwhile.
  const auto told = [&] {
    return std::ranges::count_if(log.lines(), [](const std::string& l) { return l.find("config update:") != std::string::npos; });
  };
  // One line for foo.0 and seven for x1 to x13; the other 93 reasons are only counted.
  EXPECT_EQ(told(), 8);
  EXPECT_TRUE(log.contains("config update: unknown scope 'foo.0', ignoring request; until none is refused for 5 s"));
  const std::string count =
      "config update: 200 save(s) refused until none came for 5 s, of 101 reason(s); the most often (100): unknown "
      "scope 'foo.0'";
  // The count comes only after 5 s without a refusal. This polls for up to 600 times 50 ms, about
  // 30 s, and stops as soon as the line is there.
  for (int i = 0; i < 600 && !log.contains(count); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(log.contains(count));
  // The eight lines from the run and its count; nothing else may have been added while waiting.
  EXPECT_EQ(told(), 9);

  // The next run of the same reasons, within the minute: its count alone.
  for (int i = 0; i < 20; ++i) {
    // Ten times foo.0 and x1 to x19 once each, so 20 refusals with 11 reasons. Reasons x15 to x19
    // had no line of their own in the first run either, and still get none.
    const std::string scope = i % 2 == 0 ? std::string("foo.0") : "x" + std::to_string(i);
    EXPECT_EQ(post(doc, scope).result_int(), 400) << scope;
  }
  // Still nine: the new run adds no line while it lasts.
  EXPECT_EQ(told(), 9);
  const std::string again =
      "config update: 20 save(s) refused until none came for 5 s, of 11 reason(s); the most often (10): unknown "
      "scope 'foo.0'";
  for (int i = 0; i < 600 && !log.contains(again); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Prints the captured lines on failure, as a wrong count is hard to explain without them.
  EXPECT_TRUE(log.contains(again)) << ::testing::PrintToString(log.lines());
  // The second run added its count and nothing more.
  EXPECT_EQ(told(), 10);
  EXPECT_EQ(system.count(), 0u);
}

// These requests fail before the settings rules see them: a scope given twice, no JSON content
// type, broken JSON, and valid JSON with a value of the wrong type. The answers are plain text,
// unlike the JSON errors of the rules, so a client can't count on an "error" field for every
// refusal.
TEST_F(SettingsRoutes, QueryAndBodyRefusalsAreTheServers) {
  FakeSystem system(f);
  const auto body = current().dump();
  struct Case {
    const char* target;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
  };
  const Case cases[] = {
      {"/api/settings?scope=a&scope=b", kJsonHeaders, body, 400},
      {"/api/settings", {}, body, 415},
      {"/api/settings", kJsonHeaders, "{", 400},
      {"/api/settings", kJsonHeaders, R"({"default_units":5})", 422},
  };
  for (const auto& c : cases) {
    const auto res = f.call(bhttp::verb::post, c.target, c.headers, c.body);
    EXPECT_EQ(res.result_int(), c.status) << c.target << " " << c.body;
    EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
  }
  // None of them may reach the actor, whatever stage turned them away.
  EXPECT_EQ(system.count(), 0u);
}

// Settings without a web server section take one, but only one.
class SettingsWithoutWebServer : public SettingsRoutes {
 protected:
  // Leaves out the web server section. The fixture still serves the routes, so the missing section
  // matters only to the rules on a save.
  SettingsWithoutWebServer() : SettingsRoutes("[mevo.0]\nname = \"Mevo\"\n") {}
};

TEST_F(SettingsWithoutWebServer, AWholeDocumentMayAddOneWebServer) {
  FakeSystem system(f, [](const FakeSystem::Command&) { return FakeSystem::Outcome{}; });
  auto doc = current();
  // Guards the premise: if the document served already had a web server, the first save below
  // would prove nothing.
  ASSERT_FALSE(doc.contains("webserver"));
  doc["webserver"]["0"] = {{"name", "Web"}, {"bind", "127.0.0.1:5880"}};
  EXPECT_EQ(post(doc).result_int(), 200);
  // The fake applied nothing, so the stored settings still have no web server; the refusal comes
  // from the two in the posted document.
  doc["webserver"]["1"] = {{"name", "Two"}, {"bind", "127.0.0.1:5881"}};
  const auto two = post(doc);
  EXPECT_EQ(two.result_int(), 400);
  EXPECT_EQ(json_of(two), json({{"error", "brivane runs one web server; edit the existing one"}}));
}

}  // namespace
