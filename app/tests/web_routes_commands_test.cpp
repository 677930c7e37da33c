// The golfer selection, practice block and mat search routes, served on
// loopback, with a stand-in for the golfer session and the practice actor
// that answers their commands on the bus.

#include <utility>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/routes/blocks.hpp"
#include "brivane/app/actors/web/routes/commands.hpp"
#include "brivane/app/actors/web/routes/find_mat.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace routes = brivane::actors::web::routes;
namespace http = brivane::actors::web::http;
using brivane::bus::BusMsg;
using brivane::testing::WebFixture;
using skelder::kinds::BusReply;
using skelder::kinds::GolferSelect;
using skelder::kinds::PracticeNewBlock;
using skelder::kinds::ReplyError;
using skelder::message::SkpMessage;
using skelder::units::Distance;
using Verb = boost::beast::http::verb;

// Each test checks two ends of a request: the response the client gets and the messages the hub
// leaves on the bus. Command routes put a message on the bus and answer once a matching reply
// comes back, which `Answerer` supplies from its own thread. The timeout test leaves it out and
// calls the `_within` forms with this short limit. Looking at the bus through `sent` or
// `f.drain()` uses the messages up, so the order of those looks matters. Mat search and auto-chip
// are tested without `Answerer`, since their responses do not depend on a reply from it.
constexpr std::chrono::milliseconds kShortLimit{300};

const std::map<std::string, std::string> kJson{{"Content-Type", "application/json"}};

// Plays the golfer session and the practice actor: answers every
// `golfer.select` and `practice.new_block` of the hub with a reply to the
// hub's id, after two decoys (another ref, another addressee).
class Answerer {
 public:
  // The subscription is made in the initialiser list, before the thread starts, so a command sent
  // right after construction already falls within it. The thread starts in the body, when all the
  // members that `run` reads are set.
  Answerer(WebFixture& f, std::optional<ReplyError> error, bool ok = true)
      : rx_(f.web->bus.subscribe()), tx_(f.web->bus), hub_(f.system->brivane_id()), error_(error), ok_(ok) {
    thread_ = std::thread([this] { run(); });
  }
  // The join is required: destroying a `std::thread` that is still joinable ends the process. An
  // `Answerer` is a local of the test body, so it also stops using the bus before the fixture that
  // owns the hub goes away.
  ~Answerer() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    while (!stop_) {
      // The wait is bounded so that the loop gets back to `stop_` on a quiet bus. A blocking
      // receive would leave the destructor stuck in its join.
      auto r = rx_.recv_for(std::chrono::milliseconds(10));
      if (r.status != brivane::bus::QueueRead::Status::Msg) continue;
      const auto* skp = r.msg->as_skp();
      if (skp == nullptr || skp->msg.from != hub_) continue;
      std::string ref;
      std::string kind(skp->msg.kind());
      if (const auto* s = skp->msg.body.get_if<GolferSelect>()) ref = s->ref;
      else if (const auto* b = skp->msg.body.get_if<PracticeNewBlock>()) ref = b->ref;
      else continue;
      // The decoys go first and carry `ok` true with no error, so a route that matched on the ref
      // alone or the addressee alone would answer 200 too early. For the ref "web-1", the first
      // decoy names "web-1x" with the right addressee, the second "web-1" with a wrong one.
      send(BusReply{hub_, kind, ref + "x", true, std::nullopt, {}, std::nullopt});
      send(BusReply{"someone-else", kind, ref, true, std::nullopt, {}, std::nullopt});
      // `ok_` and `error_` are passed on independently, so a test can build mixed replies such as
      // `ok` true with an error code.
      send(BusReply{hub_, kind, ref, ok_, error_, {}, std::nullopt});
    }
  }
  void send(BusReply reply) {
    tx_.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("session-1", std::move(reply)))));
  }

  brivane::bus::QueueReceiver rx_;
  brivane::bus::QueueSender tx_;
  std::string hub_;
  std::optional<ReplyError> error_;
  bool ok_;
  // Atomic because the test's thread writes it while `run` reads it on the other.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Port 0 lets the system pick a free port, so no fixed port has to be available. The `exputt.0`
// section is the one card that the mat search can find, and auto-chip is not switched on here.
constexpr const char* kCommandsSettings = R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[exputt.0]
name = "Putter"
)";

class WebRoutesCommands : public ::testing::Test {
 protected:
  // The commands of the hub among the messages put on the bus since the
  // last look.
  template <class T>
  std::vector<T> sent() {
    // Draining takes messages of every kind, not just `T`. After two different commands, asking
    // for the first kind would also discard the second, so a test has to look between them.
    std::vector<T> out;
    for (const auto& m : f.drain()) {
      if (const auto* skp = m->as_skp()) {
        if (skp->msg.from != f.system->brivane_id()) continue;
        if (const auto* c = skp->msg.body.get_if<T>()) out.push_back(*c);
      }
    }
    return out;
  }

  // Only for JSON errors; a plain text refusal, such as the 404 of the mat search, fails here.
  // `at` throws when "error" is missing, which fails the test with a clear cause.
  static std::string error_of(const WebFixture::ClientResponse& r) {
    EXPECT_EQ(r[boost::beast::http::field::content_type], "application/json");
    return nlohmann::json::parse(r.body()).at("error").get<std::string>();
  }

  // The routes of this file, on a hub with the settings.
  explicit WebRoutesCommands(const char* settings = kCommandsSettings) : f(settings) {
    auto router = std::make_shared<http::Router>();
    auto state = f.web;
    // The stored closure captures the shared state and the function pointer by value, because it
    // is called long after this constructor has returned.
    auto mount = [&](Verb verb, const char* path, void (*handler)(std::shared_ptr<web::WebState>, http::Exchange)) {
      EXPECT_TRUE(router->route(verb, path, [state, handler](http::Exchange ex) { handler(state, std::move(ex)); }));
    };
    mount(Verb::post, "/api/select", routes::commands::post_select);
    mount(Verb::get, "/api/blocks", routes::blocks::get_blocks);
    mount(Verb::post, "/api/blocks", routes::blocks::post_blocks);
    mount(Verb::post, "/api/find-mat", routes::commands::post_find_mat);
    mount(Verb::post, "/api/auto-chip", routes::commands::post_auto_chip);
    f.serve(router);
  }

  WebFixture f;
};

TEST_F(WebRoutesCommands, SelectionsThatDoNotReadAreRefusedAndNotSent) {
  // The answerer runs although no command is expected: a body let through by mistake would get a
  // quick 200 instead of holding the test up until the route's limit.
  Answerer answerer(f, std::nullopt);
  // The list covers text that is no JSON, JSON that is no object, wrong value types, near misses
  // in spelling ("7i" where "7I" is valid, "left" where "lh" is) and text after a complete object.
  const std::vector<std::string> bodies = {
      "not json", "[]", "5", "", R"({"club":"seven iron"})", R"({"club":"7i"})", R"({"club":7})",
      R"({"golfer":"no-dot"})", R"({"golfer":5})", R"({"handedness":"left"})", R"({"mode":"Full"})",
      R"({"club":"7I"} trailing)"};
  for (const auto& body : bodies) {
    auto r = f.call(Verb::post, "/api/select", kJson, body);
    EXPECT_EQ(r.result_int(), 400) << body;
    EXPECT_EQ(error_of(r), "bad_request") << body;
  }
  EXPECT_TRUE(sent<GolferSelect>().empty());
}

TEST_F(WebRoutesCommands, SelectionIsSentInTheHubsNameAndAnsweredByItsReply) {
  Answerer answerer(f, std::nullopt);
  auto r = f.call(Verb::post, "/api/select", kJson,
                  R"({"club":"7I","handedness":"lh","golfer":null,"mode":null,"ref":"mine"})");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_TRUE(r.body().empty());
  auto commands = sent<GolferSelect>();
  ASSERT_EQ(commands.size(), 1u);
  const auto& c = commands[0];
  EXPECT_TRUE(c.ref.starts_with("web-")) << c.ref;
  // Four characters of "web-" plus eight more, the same shape as the "web-00000000" decoy in the
  // timeout test. The client's own "mine" is not used.
  EXPECT_EQ(c.ref.size(), 12u);
  EXPECT_EQ(c.club, skelder::lenient::Change<skelder::types::Club>::set(skelder::types::Club::Iron7));
  EXPECT_EQ(c.handedness, skelder::types::Handedness::Left);
  // Null depends on the field: for `golfer` it is an explicit clearing, distinct from a missing
  // key, while for `mode` it gives no value at all.
  EXPECT_TRUE(c.golfer.is_cleared());
  EXPECT_FALSE(c.mode);

  // An empty object changes nothing and is still answered.
  r = f.call(Verb::post, "/api/select", kJson, "{}");
  EXPECT_EQ(r.result_int(), 200);
  commands = sent<GolferSelect>();
  // One and not two, because the earlier `sent` call has already taken the first command.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0].golfer.is_absent());
  EXPECT_TRUE(commands[0].club.is_absent());
  EXPECT_FALSE(commands[0].handedness);
}

TEST_F(WebRoutesCommands, RefusedCommandsAnswerTheReplysErrorCode) {
  // `ok` keeps its default of true here, so the 400 responses below come from the error code
  // alone.
  Answerer answerer(f, ReplyError::NotReady);
  auto r = f.call(Verb::post, "/api/select", kJson, R"({"golfer":"brivane.ann","mode":"putting"})");
  EXPECT_EQ(r.result_int(), 400);
  EXPECT_EQ(error_of(r), "not_ready");
  r = f.call(Verb::post, "/api/blocks", kJson, "{}");
  EXPECT_EQ(r.result_int(), 400);
  EXPECT_EQ(error_of(r), "not_ready");
}

TEST(WebRoutesCommandReply, ReplyResponses) {
  // An empty optional stands for a wait that ended without a reply.
  auto r = routes::commands::reply_response(std::nullopt);
  EXPECT_EQ(r.result_int(), 504);
  EXPECT_EQ(nlohmann::json::parse(r.body()), nlohmann::json({{"error", "no reply"}}));
  const std::pair<ReplyError, const char*> codes[] = {{ReplyError::BadRequest, "bad_request"},
                                                      {ReplyError::NotAllowed, "not_allowed"},
                                                      {ReplyError::NotReady, "not_ready"},
                                                      {ReplyError::Unsupported, "unsupported"}};
  for (const auto& [code, text] : codes) {
    // Again `ok` is true beside an error code, the reverse of the mixed reply further down.
    r = routes::commands::reply_response(BusReply{"hub", "golfer.select", "web-1", true, code, {}, std::nullopt});
    EXPECT_EQ(r.result_int(), 400);
    EXPECT_EQ(nlohmann::json::parse(r.body()).at("error"), text);
  }
  // Only the error code counts, not `ok`.
  r = routes::commands::reply_response(BusReply{"hub", "golfer.select", "web-1", false, std::nullopt, {}, "no"});
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_TRUE(r.body().empty());
}

// Without an answer (or with answers to others only) the wait ends at the
// limit with "no reply".
TEST_F(WebRoutesCommands, NoReplyWithinTheLimitIs504) {
  // Turns the callback style of the routes into a blocking call. The callback refers to a promise
  // in this frame; if the 20 seconds pass, the check fails but `get` still waits, so the frame
  // outlives the callback.
  auto wait = [](auto start) {
    std::promise<http::Response> answer;
    start([&](http::Response r) { answer.set_value(std::move(r)); });
    auto fut = answer.get_future();
    EXPECT_EQ(fut.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return fut.get();
  };
  // A reply for another request's reference does not end the wait.
  const auto decoy = f.web->bus;
  auto r = wait([&](auto done) {
    // Called directly rather than over HTTP so that the limit can be passed in. The decoy is put
    // after the command has gone out, so that it arrives during the wait; its addressee and kind
    // are right and only the ref differs.
    routes::commands::post_select_within(f.web, R"({"mode":"chipping"})", kShortLimit, done);
    decoy.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make(
        "session-1", BusReply{f.system->brivane_id(), "golfer.select", "web-00000000", true, std::nullopt, {}, {}}))));
  });
  EXPECT_EQ(r.result_int(), 504);
  EXPECT_EQ(nlohmann::json::parse(r.body()).at("error"), "no reply");

  // This look has to come before the second command is sent, since it empties the receiver.
  EXPECT_EQ(sent<GolferSelect>().size(), 1u);

  r = wait([&](auto done) {
    routes::blocks::post_blocks_within(f.web, brivane::records::NewBlockRequest{}, kShortLimit, done);
  });
  EXPECT_EQ(r.result_int(), 504);
  EXPECT_EQ(nlohmann::json::parse(r.body()).at("error"), "no reply");
  // Both commands went out; a 504 does not withdraw them.
  EXPECT_EQ(sent<PracticeNewBlock>().size(), 1u);
}

TEST_F(WebRoutesCommands, NewBlockRequests) {
  Answerer answerer(f, std::nullopt, /*ok=*/false);
  // An empty body is refused although an empty object is accepted below, and "{} {}" fails because
  // something follows the first complete value.
  for (const char* body : {"", "[]", "not json", R"({"golfer":5})", R"({"golfer":"nodot"})",
                           R"({"new_session":"yes"})", "{} {}"}) {
    auto r = f.call(Verb::post, "/api/blocks", kJson, body);
    EXPECT_EQ(r.result_int(), 400) << body;
    EXPECT_EQ(error_of(r), "bad_request") << body;
  }
  EXPECT_TRUE(sent<PracticeNewBlock>().empty());

  // A reply with `ok` false but no error code is a success.
  auto r = f.call(Verb::post, "/api/blocks", kJson, R"({"new_session":true,"colour":"red"})");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_TRUE(r.body().empty());
  r = f.call(Verb::post, "/api/blocks", kJson, R"({"golfer":"brivane.ann"})");
  EXPECT_EQ(r.result_int(), 200);
  r = f.call(Verb::post, "/api/blocks", kJson, "{}");
  EXPECT_EQ(r.result_int(), 200);

  // Each call returns before the next is made, so the commands stand in the order of the requests
  // and the indexes below match them.
  auto commands = sent<PracticeNewBlock>();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_TRUE(commands[0].new_session);
  EXPECT_TRUE(commands[0].golfer.is_absent());
  EXPECT_FALSE(commands[1].new_session);
  ASSERT_TRUE(commands[1].golfer.is_set());
  EXPECT_EQ(commands[1].golfer.value().to_string(), "brivane.ann");
  EXPECT_FALSE(commands[2].new_session);
  EXPECT_TRUE(commands[2].golfer.is_absent());
  for (const auto& c : commands) EXPECT_TRUE(c.ref.starts_with("web-")) << c.ref;
  // Refs must differ between requests, since the ref is what ties a reply to the request that
  // waits for it.
  EXPECT_NE(commands[0].ref, commands[1].ref);
}

TEST_F(WebRoutesCommands, BlockList) {
  auto r = f.call(Verb::get, "/api/blocks");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(nlohmann::json::parse(r.body()), nlohmann::json::parse(R"({"session":1,"blocks":[]})"));

  // One closed block with shots and one open block without a first shot cover both shapes of a
  // listed entry.
  f.web->blocks.write([](web::blocks::BlockStore& store) {
    brivane::records::BlockInfo a;
    a.id = "b-1";
    a.number = 1;
    a.session = 1;
    a.started_at = 10;
    a.shots = 2;
    a.first_shot_at = 11;
    brivane::records::BlockInfo b;
    b.id = "b-2";
    b.number = 1;
    b.session = 2;
    b.started_at = 20;
    b.open = true;
    store.blocks = {a, b};
  });
  r = f.call(Verb::get, "/api/blocks");
  EXPECT_EQ(r.result_int(), 200);
  // `ordered_json` keeps the keys in the order of the text, which the `dump` comparison below
  // needs; plain `nlohmann::json` would sort them. Unset `golfer` and `club` appear as null, while
  // an unset `first_shot_at` is left out.
  const auto body = nlohmann::ordered_json::parse(r.body());
  // The session follows the stored blocks: 1 for the empty store above, 2 now that the last block
  // belongs to session 2.
  EXPECT_EQ(body.at("session"), 2);
  ASSERT_EQ(body.at("blocks").size(), 2u);
  EXPECT_EQ(body["blocks"][0].dump(),
            R"({"id":"b-1","golfer":null,"club":null,"number":1,"session":1,"started_at":10,"open":false,"shots":2,"first_shot_at":11})");
  EXPECT_EQ(body["blocks"][1].at("id"), "b-2");
  EXPECT_FALSE(body["blocks"][1].contains("first_shot_at"));
}

TEST_F(WebRoutesCommands, FindMat) {
  // Clears whatever start-up put on the bus, so that the exact count below covers this request
  // alone.
  f.drain();
  auto r = f.call(Verb::post, "/api/find-mat", kJson, R"({"actor":"exputt.0"})");
  // 202 and not 200: the search has been asked for, and the response does not wait for a result.
  EXPECT_EQ(r.result_int(), 202);
  EXPECT_TRUE(r.body().empty());
  auto msgs = f.drain();
  ASSERT_EQ(msgs.size(), 1u);
  const auto* local = msgs[0]->as_local();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->card, "web");
  ASSERT_TRUE(local->event.is<brivane::bus::LocalEvent::FindMat>());
  // The event's own card is "web", the sender's side; the card inside the event is the one named
  // by `actor`.
  EXPECT_EQ(local->event.get_if<brivane::bus::LocalEvent::FindMat>()->card, "exputt.0");

  // The match is exact. An unconfigured number, another kind of card, a missing number, other
  // letter case and a trailing space all fail, and the message quotes the ID unchanged.
  for (const char* actor : {"exputt.7", "mevo.0", "exputt.", "EXPUTT.0", "exputt.0 "}) {
    r = f.call(Verb::post, "/api/find-mat", kJson, nlohmann::json({{"actor", actor}}).dump());
    EXPECT_EQ(r.result_int(), 404) << actor;
    EXPECT_EQ(r[boost::beast::http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(r.body(), std::string("no ExPutt with ID '") + actor + "'");
  }
  // The server's own refusals of the body.
  EXPECT_EQ(f.call(Verb::post, "/api/find-mat", {}, R"({"actor":"exputt.0"})").result_int(), 415);
  // Broken JSON gives 400, while well-formed JSON that lacks `actor` gives 422.
  EXPECT_EQ(f.call(Verb::post, "/api/find-mat", kJson, "{").result_int(), 400);
  EXPECT_EQ(f.call(Verb::post, "/api/find-mat", kJson, R"({"card":"exputt.0"})").result_int(), 422);
  EXPECT_TRUE(f.drain().empty());
}

// --- Auto-chip ---------------------------------------------------------------

class WebRoutesAutoChip : public WebRoutesCommands {
 protected:
  // Switches auto-chip on; the base constructor still mounts the same routes.
  WebRoutesAutoChip() : WebRoutesCommands("[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:0\"\n\n"
                                          "[simulation]\nauto_chip = true\n") {}

  static std::vector<std::string> keys_in_order(const std::string& body) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(body);
    // `parsed` has to be a named variable: `items()` only refers to the JSON value, so iterating
    // over a temporary would leave it dangling.
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    return keys;
  }
};

TEST_F(WebRoutesCommands, AutoChipWhileDisabledIsRefusedBeforeTheDistance) {
  f.drain();
  // 7 is not an allowed distance and 3 is, yet both get 409, so the setting is checked before the
  // distance. With auto-chip on, 7 gets 400.
  for (const char* body : {R"({"yards":7})", R"({"yards":3})"}) {
    auto r = f.call(Verb::post, "/api/auto-chip", kJson, body);
    EXPECT_EQ(r.result_int(), 409) << body;
    EXPECT_EQ(error_of(r), "Auto-Chip is disabled in settings");
  }
  // The body is read first.
  EXPECT_EQ(f.call(Verb::post, "/api/auto-chip", kJson, R"({"yards":-1})").result_int(), 422);
  EXPECT_TRUE(f.drain().empty());
  EXPECT_EQ(f.web->chip_seq.load(), 0u);
}

TEST_F(WebRoutesAutoChip, RefusalsSendNothing) {
  f.drain();
  for (const char* body : {R"({"yards":2})", R"({"yards":0})", R"({"yards":7})"}) {
    auto r = f.call(Verb::post, "/api/auto-chip", kJson, body);
    EXPECT_EQ(r.result_int(), 400) << body;
    EXPECT_EQ(error_of(r), "yards must be one of 1, 3, 5");
  }
  // These fail while the body is read, hence 422. The values above are readable numbers outside
  // the allowed set, hence 400; 0 falls in that group and -1 in this one.
  for (const char* body : {R"({"yards":-1})", R"({"yards":3.5})", R"({})", R"({"yards":"3"})"}) {
    EXPECT_EQ(f.call(Verb::post, "/api/auto-chip", kJson, body).result_int(), 422) << body;
  }
  EXPECT_EQ(f.call(Verb::post, "/api/auto-chip", {}, R"({"yards":3})").result_int(), 415);
  EXPECT_EQ(f.call(Verb::post, "/api/auto-chip", kJson, "{").result_int(), 400);

  // A solve error is a conflict with its text.
  ASSERT_TRUE(f.system->config().update([](auto& c) { c.simulation.altitude = Distance::Feet(20000); }));
  auto r = f.call(Verb::post, "/api/auto-chip", kJson, R"({"yards":3})");
  EXPECT_EQ(r.result_int(), 409);
  // 20000 ft is 20000 * 0.3048 = 6096 m, above the 5000 m bound. The text keeps the unit of the
  // setting and gives the bounds in metres.
  EXPECT_EQ(error_of(r), "simulation environment invalid: altitude 20000ft is outside 0 to 5000 m");

  for (const auto& m : f.drain()) EXPECT_FALSE(m->as_skp() && m->as_skp()->msg.from == f.system->auto_chip_id());
  // Refused requests use up no number, so the next shot sent would still be number 1.
  EXPECT_EQ(f.web->chip_seq.load(), 0u);
}

TEST_F(WebRoutesAutoChip, AnswersTheShotThatWasSent) {
  f.drain();
  auto r = f.call(Verb::post, "/api/auto-chip", kJson, R"({"yards":3})");
  ASSERT_EQ(r.result_int(), 200) << r.body();
  EXPECT_EQ(r[boost::beast::http::field::content_type], "application/json");
  EXPECT_EQ(keys_in_order(r.body()), (std::vector<std::string>{"actor", "shot_id", "shot_number", "ball_speed_mph",
                                                                 "launch_elevation", "backspin_rpm"}));
  const auto body = nlohmann::json::parse(r.body());
  EXPECT_EQ(body["actor"], "autochip");
  EXPECT_EQ(body["shot_number"], 1);
  EXPECT_EQ(body["launch_elevation"], 45.0);
  // The counter moves from 0 to 1 with this shot, and the second request below gets 2.
  EXPECT_EQ(f.web->chip_seq.load(), 1u);

  // The bus carries the same shot.
  std::optional<skelder::kinds::ShotLaunch> launch;
  std::string last;
  for (const auto& m : f.drain()) {
    const auto* skp = m->as_skp();
    if (skp == nullptr || skp->msg.from != f.system->auto_chip_id()) continue;
    // Overwritten on every pass, so after the loop it holds the kind of the final auto-chip
    // message; "shot.finished" has to close the sequence.
    last = skp->msg.kind();
    if (const auto* l = skp->msg.body.get_if<skelder::kinds::ShotLaunch>()) launch = *l;
  }
  ASSERT_TRUE(launch);
  EXPECT_EQ(last, "shot.finished");
  EXPECT_EQ(body["shot_id"], launch->key.shot_id);
  EXPECT_EQ(body["shot_number"], launch->key.shot_number);
  // An exact comparison of doubles, which holds only if the response text keeps the full precision
  // of the value on the bus.
  EXPECT_EQ(body["ball_speed_mph"], launch->launch.launch_speed->as_mph());
  EXPECT_EQ(body["backspin_rpm"], *launch->launch.backspin_rpm);

  r = f.call(Verb::post, "/api/auto-chip", kJson, R"({"yards":1})");
  ASSERT_EQ(r.result_int(), 200);
  EXPECT_EQ(nlohmann::json::parse(r.body())["shot_number"], 2);
}

TEST(WebRoutesAutoChipReply, SpeedInMphAndFailedWork) {
  using skelder::units::Velocity;
  namespace chip = brivane::sim::autochip;
  struct Case {
    std::optional<Velocity> speed;
    double mph;
  };
  // One mph is 0.44704 m/s. 10 ft/s is 3.048 m/s, about 6.82 mph, and 10 km/h is about 2.78 m/s,
  // or 6.21 mph. A missing speed is reported as 0.
  for (const Case& c : {Case{Velocity::MetersPerSecond(10), 22.369362920544024},
                        Case{Velocity::MilesPerHour(12.25), 12.25},
                        Case{Velocity::FeetPerSecond(10), 10 * 0.3048 / 0.44704},
                        Case{Velocity::KilometersPerHour(10), 10 / 3.6 / 0.44704}, Case{std::nullopt, 0}}) {
    chip::Chip sent;
    sent.key = {"id-1", 4};
    sent.launch.launch_speed = c.speed;
    const auto reply = routes::commands::chip_response(sent);
    EXPECT_DOUBLE_EQ(reply.ball_speed_mph, c.mph);
    EXPECT_EQ(reply.actor, "autochip");
    EXPECT_EQ(reply.shot_id, "id-1");
    EXPECT_EQ(reply.shot_number, 4u);
    EXPECT_EQ(reply.launch_elevation, 0);
    EXPECT_EQ(reply.backspin_rpm, 0);
  }
  // An empty optional stands for work that gave no chip; the client gets a fixed text without a
  // cause.
  const auto failed = routes::commands::chip_answer(std::nullopt);
  EXPECT_EQ(failed.result_int(), 500);
  EXPECT_EQ(failed.body(), R"({"error":"auto-chip failed"})");
}

}  // namespace
