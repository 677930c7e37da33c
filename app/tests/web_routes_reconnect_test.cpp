// The reconnect and forget-pairing routes on a loopback server: card
// resolution and its refusals, the outcome turned into the answer, the
// in-flight guard, the time limit with its background wait, and the pairing
// deletion.

#include <utility>

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/address.hpp"
#include "brivane/app/actors/system/commands.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/actors/web/routes/reconnect.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_routes_support.hpp"

namespace {

namespace bhttp = boost::beast::http;
namespace rc = brivane::actors::web::routes::reconnect;
namespace action = brivane::config::action;
using brivane::actors::web::WebState;
using brivane::actors::web::http::Exchange;
using brivane::actors::web::http::Router;
using brivane::testing::FakeSystem;
using brivane::testing::json_of;
using brivane::testing::WebFixture;
using nlohmann::json;
using namespace std::chrono_literals;

// Each section is there for a test: mevo.1 is switched off so a reconnect finds a card it can't
// start, webserver.0 and camera.0 exist yet are refused, and the accessory's address is spelled
// with localhost so the pairing key has to be normalised. Port 0 lets the system pick a free port.
constexpr const char* kReconnectSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mevo.0]
name = "Mevo"

[mevo.1]
name = "Off"
enabled = false

[openconnect_client.1]
name = "GSPro"

[camera.0]
name = "Cam"

[pureplay_accessory.0]
name = "Accessory"
address = "localhost:9770"
)";

// Serves both routes from handlers that take their time limits as arguments, with a deletion
// function that only records its key and returns a preset result. No pairing file is touched by
// the tests on this fixture.
class ReconnectRoutes : public ::testing::Test {
 protected:
  ReconnectRoutes() : f(kReconnectSettings) {}

  void SetUp() override {
    auto router = std::make_shared<Router>();
    auto state = f.web;
    // The handler reads limit and background from the fixture at each request, so a test can still
    // shorten them after SetUp has run.
    ASSERT_TRUE(router->route(bhttp::verb::post, "/api/actors/{id}/reconnect", [this, state](Exchange ex) {
      rc::post_reconnect_within(state, std::move(ex), limit, background);
    }));
    ASSERT_TRUE(router->route(bhttp::verb::post, "/api/actors/{id}/forget-pairing", [this, state](Exchange ex) {
      rc::post_forget_pairing_within(
          state, std::move(ex), limit,
          [this](const std::string& key) {
            // The lock covers the write to keys. The tests read keys without it, but only once the
            // forget-pairing post they check has been answered.
            std::lock_guard lock(mutex);
            keys.push_back(key);
            return forget_result;
          },
          background);
    }));
    f.serve(router);
  }

  WebFixture::ClientResponse post(const std::string& id, const char* route = "reconnect") {
    return f.call(bhttp::verb::post, "/api/actors/" + id + "/" + route);
  }

  // Takes the state's own mutex, because a claim may be released by the server while the test is
  // looking.
  bool in_flight(const std::string& key) {
    std::lock_guard lock(f.web->reconnects_mutex);
    return f.web->reconnects.contains(key);
  }

  // The lists are captured by value and an outcome is returned for each command, so a FakeSystem
  // built with this answers without help from the test.
  static FakeSystem::Answer restarting(std::vector<std::string> restarted, std::vector<std::string> stopped = {}) {
    return [restarted, stopped](const FakeSystem::Command&) {
      FakeSystem::Outcome outcome;
      outcome.restarted = restarted;
      outcome.stopped = stopped;
      return std::optional(outcome);
    };
  }

  WebFixture f;
  // How long a request waits for the outcome before it answers 202. Five seconds is far beyond
  // what an answering fake needs, so only a test that shortens it gets there.
  std::chrono::nanoseconds limit = 5s;
  // How long the wait goes on behind a 202 answer, with the card still claimed.
  std::chrono::nanoseconds background = 5s;
  std::mutex mutex;
  std::vector<std::string> keys;
  // Three results matter here: true when an entry was deleted, false when nothing was saved, and
  // an error text when the deletion failed.
  std::expected<bool, std::string> forget_result = false;
};

// A key of the wrong sort is a 400 even when such a card exists, while a missing card or an
// unknown kind is a 404. The gspro.7 case shows that the alias is resolved before the lookup,
// since the message names openconnect_client.7.
TEST_F(ReconnectRoutes, CardsThatCannotBeReconnectedAreRefused) {
  FakeSystem system(f);
  struct Case {
    const char* id;
    unsigned status;
    const char* message;
  };
  const Case cases[] = {
      {"webserver.0", 400, "'webserver.0' is not a launch monitor or output"},
      {"camera.0", 400, "'camera.0' is not a launch monitor or output"},
      {"system", 400, "'system' is not a launch monitor or output"},
      {"mevo.9", 404, "no launch monitor or output 'mevo.9'"},
      {"foo.1", 404, "no launch monitor or output 'foo.1'"},
      {"gspro.7", 404, "no launch monitor or output 'openconnect_client.7'"},
  };
  for (const auto& c : cases) {
    const auto res = post(c.id);
    EXPECT_EQ(res.result_int(), c.status) << c.id;
    EXPECT_EQ(json_of(res), json({{"error", c.message}})) << c.id;
  }
  // Gives a command sent by mistake time to reach the fake; without the pause a count of zero
  // could just mean "not yet".
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(system.count(), 0u);
  EXPECT_TRUE(f.web->reconnects.empty());
}

TEST_F(ReconnectRoutes, ARestartedCardAnswers200WithTheOutcome) {
  // The post uses the alias gspro.1, but the command and the claim must both carry
  // openconnect_client.1, or two spellings of one card could be reconnected side by side.
  FakeSystem system(f, restarting({"openconnect_client.1"}, {"mevo.1"}));
  const auto res = post("gspro.1");
  ASSERT_EQ(res.result_int(), 200) << res.body();
  EXPECT_EQ(json_of(res), json({{"restarted", {"openconnect_client.1"}}, {"stopped", {"mevo.1"}}}));
  const auto command = system.wait_for(1);
  const auto* reconnect = std::get_if<action::Reconnect>(command.action.get());
  ASSERT_TRUE(reconnect);
  EXPECT_EQ(reconnect->card_key, "openconnect_client.1");
  // Polled, so the test doesn't depend on the claim being gone at the very moment the answer
  // arrives. The forget-pairing test below does demand that.
  EXPECT_TRUE(WebFixture::wait_until([&] { return !in_flight("openconnect_client.1"); }));
}

TEST_F(ReconnectRoutes, ACardNotRestartedAnswersByItsState) {
  // The outcome arrives but names no restarted card, so the route has to choose its answer from
  // the state of the card itself.
  FakeSystem system(f, restarting({}));
  // Off: the reason why it was not started.
  const auto off = post("mevo.1");
  EXPECT_EQ(off.result_int(), 409);
  EXPECT_EQ(json_of(off), json({{"error", "'mevo.1' is off"}}));
  // Settling: it starts by itself later.
  f.system->begin_settling("mevo.0");
  // Same empty outcome as for the card that is off, but settling is no failure: 202 and an empty
  // object instead of 409.
  const auto settling = post("mevo.0");
  EXPECT_EQ(settling.result_int(), 202);
  EXPECT_EQ(settling.body(), "{}");
  f.system->end_settling("mevo.0");
  EXPECT_TRUE(WebFixture::wait_until([&] { return f.web->reconnects.empty(); }));
}

TEST_F(ReconnectRoutes, OneReconnectOfACardAtATime) {
  FakeSystem system(f);  // answers when the test says so
  std::promise<WebFixture::ClientResponse> first;
  // The first post blocks until the fake answers, so it needs a thread of its own while the test
  // sends the second one.
  std::thread t([&] { first.set_value(post("mevo.0")); });
  // Once the command has arrived the claim must already be held, because the route claims the card
  // before it sends. That makes the next check free of timing.
  const auto command = system.wait_for(1);
  EXPECT_TRUE(in_flight("mevo.0"));
  const auto second = post("mevo.0");
  EXPECT_EQ(second.result_int(), 409);
  EXPECT_EQ(json_of(second), json({{"error", "a reconnect of 'mevo.0' is already in progress"}}));

  FakeSystem::Outcome outcome;
  outcome.restarted = {"mevo.0"};
  // The request id ties this outcome to the post that is waiting for it.
  system.answer(command.request_id, outcome);
  t.join();
  EXPECT_EQ(first.get_future().get().result_int(), 200);
  // The refused second post sent no command, so the fake saw just the one.
  EXPECT_EQ(system.count(), 1u);
  EXPECT_TRUE(WebFixture::wait_until([&] { return !in_flight("mevo.0"); }));
}

TEST_F(ReconnectRoutes, PastItsTimeLimitAReconnectAnswers202AndStaysInFlight) {
  // Short limits keep the test quick, yet background must stay long enough for the second post to
  // arrive while the first claim is still held.
  limit = 200ms;
  background = 600ms;
  FakeSystem system(f);
  brivane::testing::LogCapture log("brivane::actors::web");
  const auto res = post("mevo.0");
  EXPECT_EQ(res.result_int(), 202);
  EXPECT_EQ(res.body(), "{}");
  EXPECT_TRUE(log.contains("reconnect 'mevo.0': still running, answered 202"));
  // The client has its answer, but the card is still claimed, so another reconnect is refused.
  EXPECT_EQ(post("mevo.0").result_int(), 409);

  // The outcome ends the background wait.
  system.answer(system.wait_for(1).request_id, FakeSystem::Outcome{});
  // An empty outcome is enough to free the card; what it lists no longer matters, as the 202 has
  // gone out.
  EXPECT_TRUE(WebFixture::wait_until([&] { return !in_flight("mevo.0"); }));

  // Without an outcome the background wait ends by itself.
  EXPECT_EQ(post("mevo.0").result_int(), 202);
  EXPECT_TRUE(in_flight("mevo.0"));
  EXPECT_TRUE(WebFixture::wait_until([&] { return !in_flight("mevo.0"); }));
  // Three posts, two commands: the one answered 409 sent nothing.
  EXPECT_EQ(system.count(), 2u);
}

TEST_F(ReconnectRoutes, ForgetPairingOfNoAccessoryCardIs404) {
  FakeSystem system(f);
  // A card of another kind, an accessory that doesn't exist, a kind without an id, and an alias
  // all get the same 404, before the deletion function is called.
  for (const char* id : {"mevo.0", "pureplay_accessory.7", "pureplay_accessory", "gspro.1"}) {
    const auto res = post(id, "forget-pairing");
    EXPECT_EQ(res.result_int(), 404) << id;
    // The message names the resolved key, so only the alias reads differently from what was
    // posted.
    const std::string key = std::string(id) == "gspro.1" ? "openconnect_client.1" : id;
    EXPECT_EQ(json_of(res), json({{"error", "no Pureplay Accessory card '" + key + "'"}})) << id;
  }
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(system.count(), 0u);
}

TEST_F(ReconnectRoutes, ForgetPairingDeletesThenReconnects) {
  FakeSystem system(f, restarting({"pureplay_accessory.0"}));
  brivane::testing::LogCapture log("brivane::actors::web");
  struct Case {
    std::expected<bool, std::string> forgotten;
    const char* line;
  };
  // Having nothing saved is not a failure: false and true both go on to the reconnect and differ
  // only in the log line.
  const Case cases[] = {{false, "pureplay_accessory.0: pairing was not saved"},
                        {true, "pureplay_accessory.0: pairing forgotten"}};
  std::size_t sent = 0;
  for (const auto& c : cases) {
    forget_result = c.forgotten;
    const auto res = post("pureplay_accessory.0", "forget-pairing");
    EXPECT_EQ(res.result_int(), 200) << res.body();
    // No "stopped" here: an empty list is left out of the answer.
    EXPECT_EQ(json_of(res), json({{"restarted", {"pureplay_accessory.0"}}}));
    // Answered means done: a post right after the answer is not refused 409.
    EXPECT_FALSE(in_flight("pureplay_accessory.0"));
    EXPECT_TRUE(log.contains(c.line)) << c.line;
    // Asks for one command in the first round and two in the second, so the second round can't
    // pass on the first one's command.
    const auto command = system.wait_for(++sent);
    const auto* reconnect = std::get_if<action::Reconnect>(command.action.get());
    ASSERT_TRUE(reconnect);
    EXPECT_EQ(reconnect->card_key, "pureplay_accessory.0");
  }
  // localhost:9770 is kept under the same key as 127.0.0.1:9770.
  EXPECT_EQ(keys, (std::vector<std::string>{"127.0.0.1:9770", "127.0.0.1:9770"}));
}

TEST_F(ReconnectRoutes, AFailedDeletionAnswers500AndSendsNoReconnect) {
  // The fake would answer a reconnect with success, so the 500 can only come from the failed
  // deletion.
  FakeSystem system(f, restarting({"pureplay_accessory.0"}));
  forget_result = std::unexpected(std::string("disk full"));
  const auto res = post("pureplay_accessory.0", "forget-pairing");
  EXPECT_EQ(res.result_int(), 500);
  EXPECT_EQ(json_of(res), json({{"error", "couldn't delete the Pureplay pairing: disk full"}}));
  // The error path has to give up the claim too, or the card could not be reconnected afterwards.
  EXPECT_FALSE(in_flight("pureplay_accessory.0"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(system.count(), 0u);
}

// Both routes share one set of claims. The claim is checked before the deletion, so a refused
// request leaves the pairing as it was, which the empty keys list shows.
TEST_F(ReconnectRoutes, ForgetPairingWhileAReconnectIsInFlightKeepsThePairing) {
  FakeSystem system(f);
  std::promise<WebFixture::ClientResponse> first;
  std::thread t([&] { first.set_value(post("pureplay_accessory.0")); });
  const auto command = system.wait_for(1);
  const auto res = post("pureplay_accessory.0", "forget-pairing");
  EXPECT_EQ(res.result_int(), 409);
  EXPECT_EQ(json_of(res), json({{"error", "a reconnect of 'pureplay_accessory.0' is already in progress"}}));
  EXPECT_TRUE(keys.empty());
  // The lists are filled by position and the first is the restarted one; a field moved within
  // Outcome would change what this line says.
  system.answer(command.request_id, FakeSystem::Outcome{{"pureplay_accessory.0"}, {}, {}, {}, {}});
  t.join();
  EXPECT_EQ(first.get_future().get().result_int(), 200);
}

TEST_F(ReconnectRoutes, InFlightClaimsAKeyOnce) {
  auto one = rc::InFlight::claim(f.web, "mevo.0");
  ASSERT_TRUE(one);
  // A failed claim must leave the first holder's key in place.
  EXPECT_FALSE(rc::InFlight::claim(f.web, "mevo.0"));
  // Moving hands the key over. Destroying the emptied guard must not release it; only the end of
  // the last holder does.
  auto moved = std::move(*one);
  one.reset();  // a moved-from guard holds nothing
  EXPECT_TRUE(in_flight("mevo.0"));
  { auto gone = std::move(moved); }
  EXPECT_FALSE(in_flight("mevo.0"));
  // The key is free for a new claim, which this temporary gives back at the end of the statement.
  EXPECT_TRUE(rc::InFlight::claim(f.web, "mevo.0"));
}

TEST(PairingTokens, KeysOfAccessoryAddresses) {
  struct Case {
    std::optional<std::string> address;
    std::string key;
  };
  // A missing address falls back to the loopback default, and localhost and the IPv4-mapped form
  // fold into the same key. IPv6 loopback keeps a key of its own, and a host name gets whatever
  // address_key makes of it.
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:9770"},
      {"127.0.0.1:9770", "127.0.0.1:9770"},
      {"localhost:9770", "127.0.0.1:9770"},
      {"[::ffff:127.0.0.1]:9770", "127.0.0.1:9770"},
      {"[::1]:9770", "[::1]:9770"},
      {"10.0.0.5:80", "10.0.0.5:80"},
      {"Game-PC:9770", brivane::records::address_key("Game-PC:9770")},
  };
  for (const auto& c : cases) {
    brivane::config::outputs::PureplayAccessorySection section;
    section.driver.address = c.address;
    EXPECT_EQ(rc::token_key_of(section), c.key) << c.address.value_or("(none)");
  }
}

// Walks one file through the results of forget_saved_pairing: false for nothing to delete, true
// for a deleted entry, and an error when the file can't be read.
TEST(PairingTokens, ForgetRemovesOnlyThatEntry) {
  brivane::testing::TempDir dir("brivane-tokens");
  const auto file = dir.path() / "pureplay-tokens.json";
  EXPECT_EQ(rc::forget_saved_pairing(file, "127.0.0.1:9770"), false);  // no file: nothing saved
  // Looking for a pairing must not create the file.
  EXPECT_FALSE(std::filesystem::exists(file));

  brivane::testing::write_text(file, R"({"127.0.0.1:9770":{"token":"t1"},"10.0.0.5:9770":{"token":"t2"}})");
  EXPECT_EQ(rc::forget_saved_pairing(file, "127.0.0.1:9770"), true);
  const auto left = json::parse(brivane::testing::read_text(file));
  EXPECT_FALSE(left.contains("127.0.0.1:9770"));
  EXPECT_EQ(left.at("10.0.0.5:9770").at("token"), "t2");
  const auto before = brivane::testing::read_text(file);
  EXPECT_EQ(rc::forget_saved_pairing(file, "127.0.0.1:9770"), false);
  EXPECT_EQ(brivane::testing::read_text(file), before);  // not written again

  // A damaged file is kept aside and holds no pairing.
  brivane::testing::write_text(file, "{not json");
  EXPECT_EQ(rc::forget_saved_pairing(file, "10.0.0.5:9770"), false);
  EXPECT_EQ(brivane::testing::read_text(file.string() + ".bad"), "{not json");

  // A file that cannot be read is an error naming it.
  const auto folder = dir.path() / "in-the-way";
  std::filesystem::create_directories(folder);
  // A folder at the path stands in for the unreadable file: it exists, so it doesn't count as
  // "nothing saved", but it can't be read as one.
  const auto unreadable = rc::forget_saved_pairing(folder, "10.0.0.5:9770");
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().find(folder.string()), std::string::npos) << unreadable.error();
}

// Through the system actor's own handling of the command: a card whose
// saved settings its driver refuses is not "restarted" (it would only show
// the refusal), and the answer says why.
TEST(ReconnectRouteOnTheSystem, ACardThatCannotStartFromItsSettingsAnswers409WithTheReason) {
  // The interval loads as a setting and is refused only when the card is about to start, which is
  // the path this test needs.
  WebFixture f(R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mock_monitor.0]
name = "Mock"
shot_interval_s = 100000
)");
  auto router = std::make_shared<Router>();
  auto state = f.web;
  ASSERT_TRUE(router->route(bhttp::verb::post, "/api/actors/{id}/reconnect", [state](Exchange ex) {
    rc::post_reconnect_within(state, std::move(ex), 10s, 0s);
  }));
  f.serve(router);

  std::atomic<bool> stop{false};
  // Subscribed before the thread starts and before the post, so the command can't be published
  // while nobody listens.
  auto rx = f.web->bus.subscribe();
  // Plays the system actor: takes messages off the bus and passes the configuration commands to
  // the real handler, which answers over the same bus.
  std::thread system([&] {
    brivane::actors::system::StopWaits waits;
    const brivane::bus::BusSender sender("system", f.web->bus, brivane::bus::make_flag());
    while (!stop) {
      // The short timeout lets the loop see the stop flag even when no message comes.
      auto r = rx.recv_for(5ms);
      if (r.status != brivane::bus::QueueRead::Status::Msg) continue;
      const auto* local = r.msg->as_local();
      if (local && local->event.is<FakeSystem::Command>()) {
        brivane::actors::system::handle_config_command(local->event, f.system, f.web->bus, sender, waits);
      }
    }
  });
  const auto res = f.call(bhttp::verb::post, "/api/actors/mock_monitor.0/reconnect");
  // Stopped only after the answer is in, and joined before the locals that the thread refers to go
  // out of scope.
  stop = true;
  system.join();
  EXPECT_EQ(res.result_int(), 409) << res.body();
  const auto error = json_of(res).value("error", "");
  // Only the start of the sentence belongs to the route; the rest is the refusal's own text, which
  // merely has to name the field.
  EXPECT_TRUE(error.starts_with("'mock_monitor.0' cannot start from its saved settings: ")) << error;
  EXPECT_NE(error.find("shot_interval_s"), std::string::npos) << error;
}

}  // namespace
