/*
 * Runs the accessory driver from connect to teardown in two set-ups. Game answers pairing,
 * subscription and commands over a real socket, while ScriptLink hands queued frames straight to a
 * session::Session, so the test fixes both the frame and the time of each step. Both use the
 * driver's shared card, which outlives a session and carries pairing and shots into the next one;
 * tests with several sessions rely on that. Time comes from the virtual host, and results are read
 * from the recorded events and the card.
 */
#include <gtest/gtest.h>

#include "accessory_fake_game.hpp"
#include "brivane/testing/driver_events.hpp"
#include "brivane/testing/files.hpp"
#include "pureplay/accessory/session.hpp"
#include "skelder/utf8.hpp"

namespace {

using namespace brivane::pureplay::accessory;
using namespace std::chrono_literals;
using accessory_test::FakeGame;
using brivane::testing::EventRecorder;
using brivane::testing::TempDir;
using brivane::testing::VirtualHost;
using skelder::driver::events::DeviceEvent;
using skelder::json::Value;
using Kind = Error::Kind;

// An unmistakable text, so that secret_leaked can find it by plain search in logs and raw frames.
constexpr const char* kToken = "tok-SECRET-123";

// The strings are pasted into the JSON without escaping, so arguments must not contain quotes or
// backslashes.
std::string hello(int version = 1, const char* server = "srv-1", const std::string& game_version = "2.4.0") {
  return std::string(R"({"type":"hello","data":{"protocol":"ppaccessory","version":)") + std::to_string(version) +
         R"(,"gameVersion":")" + game_version + R"(","serverInstanceId":")" + server +
         R"(","capabilities":{"events":[],"commands":["club.set","club.next","club.prev"]}}})";
}

// The starting point for most tests. Its seq is 1, so the next event in order is 2. Ann, player 7,
// is local and up with shot g1; Bob, player 8, is at another machine.
const char* kSnapshot =
    R"({"type":"event","event":"state.snapshot","seq":1,"data":{"session":{"matchId":"m1","matchActive":true},
        "hole":{"number":1,"par":4},"turn":{"activeShooterId":7},
        "shot":{"shotId":"g1","playerId":7,"holeNumber":1,"strokeNumber":1},
        "players":[{"playerId":7,"name":"Ann","isLocal":true,"handedness":"rh","club":"Driver","clubId":"dr",
                    "bag":[{"clubId":"dr","type":"Driver"},{"clubId":"i7","type":"Iron7"}]},
                   {"playerId":8,"name":"Bob","isLocal":false}],
        "readiness":{"shotId":"g1","playerId":7,"ready":true,"controllable":true,"allowedCommands":["club.set"]}}})";

// A game that pairs, subscribes and answers commands.
struct Game : FakeGame {
  bool pending_first = true;
  bool answer_pair = true;
  // When set, the game answers a pair request by closing with this code. It is tested first, so
  // answer_pair and pending_first then have no effect.
  std::optional<std::uint16_t> close_on_pair;
  // Installs the default answers; a test that needs another game replaces on_open or on_text
  // before it connects. The text handler captures this, so a Game must stay where it was built.
  Game() {
    on_open = [](FakeGame& g) { g.send(hello()); };
    on_text = [this](FakeGame& g, const std::string& text) {
      const auto v = Value::parse(text);
      const std::string type = v.value("type", "");
      if (type == "pair") {
        if (close_on_pair) return g.close(*close_on_pair);
        if (!answer_pair) return;
        if (pending_first) g.send(R"({"type":"pairing.pending","data":{"expiresInSec":30}})");
        g.send(std::string(R"({"type":"paired","data":{"token":")") + kToken +
               R"(","clientId":"c1","scopes":["read","control"]}})");
      } else if (type == "subscribe") {
        g.send(R"({"type":"response","id":"sub-1","ok":true})");
        g.send(kSnapshot);
      } else if (type == "state.get") {
        // The answer is the same snapshot with the request's id put in front of the first data
        // member, which is the frame's own. That id is what ties the snapshot to the request.
        std::string snap = kSnapshot;
        snap.insert(snap.find("\"data\""), "\"requestId\":\"" + v.value("id", "") + "\",");
        g.send(snap);
      } else if (type == "command") {
        // The reply repeats the requested club id and names the club for it: i7 gives Iron7,
        // anything else Driver.
        const auto club = v["data"].value("clubId", "");
        g.send(R"({"type":"response","ok":true,"id":")" + v.value("id", "") + R"(","data":{"club":")" +
               (club == "i7" ? "Iron7" : "Driver") + R"(","clubId":")" + club + "\"}}");
      }
    };
  }
};

struct AccessorySessionRig {
  TempDir dir{"acc-session"};
  Game game;
  VirtualHost host;
  EventRecorder rec;
  skelder::driver::util::Stop stop;
  // Declared last, so the driver is made after the game and the token directory it is configured
  // with, and destroyed before them.
  std::optional<Accessory> driver;

  AccessorySessionRig() {
    Config cfg;
    cfg.address = game.address();
    cfg.token_file = dir / "tokens.json";
    driver.emplace(*Accessory::make(cfg));
  }
  // Each call makes a new context, while the driver and its card stay, so a second connect sees
  // the token and the counters the first one left.
  std::expected<skelder::driver::Connected<session::Session>, Error> connect() {
    skelder::driver::ConnectCtx ctx(stop, rec.sink(), host);
    return driver->connect(ctx);
  }
  card::Card& card() { return driver->shared()->card; }
  // Steps until the predicate holds (bounded).
  template <class P>
  bool step_until(session::Session& s, P pred, int max = 400) {
    // A failed step ends the loop, but the predicate is asked once more, because the very step
    // that fails may also record the awaited event, as when the game closes. The clock is only
    // read here, never advanced.
    auto sink = rec.sink();
    for (int i = 0; i < max; ++i) {
      if (pred()) return true;
      auto r = s.step(host.clock, sink);
      if (!r) return pred();
    }
    return pred();
  }
  // Searches the two places where the token could show: log lines, and raw frames on the bus,
  // since the pair exchange itself carries it over the link.
  bool secret_leaked() const {
    for (const auto& e : rec.events) {
      if (const auto* l = e.get_if<DeviceEvent::Log>(); l && l->text.find(kToken) != std::string::npos) return true;
      if (const auto* b = e.get_if<DeviceEvent::Bus>()) {
        if (const auto* raw = b->body.get_if<skelder::types::RawFrame>()) {
          if (std::string(raw->data.begin(), raw->data.end()).find(kToken) != std::string::npos) return true;
        }
      }
    }
    return false;
  }
};

TEST(AccessorySession, PairsSubscribesAndFollowsTheGame) {
  AccessorySessionRig rig;
  auto connected = rig.connect();
  ASSERT_TRUE(connected) << connected.error().to_string();
  auto& s = connected->session;
  EXPECT_TRUE(s.following());
  EXPECT_EQ(connected->identity.firmware, "2.4.0");
  EXPECT_EQ(connected->identity.manufacturer, "Pureplay");
  // The pairing is saved and never shown.
  token::TokenStore store(rig.dir / "tokens.json");
  // The token is filed under a key made from the game's address, so the store is asked the same
  // way the driver does it.
  EXPECT_EQ(store.get(token::key(*skelder::net::SocketAddr::parse(rig.game.address()))), kToken);
  EXPECT_FALSE(rig.secret_leaked());
  EXPECT_TRUE(rig.rec.logged("paired with scopes read, control"));
  EXPECT_TRUE(rig.rec.logged("following the round"));
  const auto sent = rig.game.received();
  ASSERT_GE(sent.size(), 2u);
  // Nothing is saved yet on this first connect, so the pair request goes out with a null token.
  EXPECT_EQ(sent[0], protocol::pair(std::nullopt));
  EXPECT_EQ(rig.card().rows.at("club_out"), "on");
  EXPECT_EQ(rig.card().rows.at("name"), "Ann");
  EXPECT_EQ(rig.card().rows.at("club"), "DR");

  // The published game state came with the snapshot.
  EXPECT_EQ(rig.rec.bodies<skelder::kinds::GolferProfile>().size(), 2u);
  EXPECT_EQ(rig.rec.bodies<skelder::kinds::GameRound>().size(), 1u);

  // A local player's shot becomes a hub shot; its stroke names it.
  rig.rec.clear();
  rig.game.send(R"({"type":"event","event":"shot.launched","seq":2,"data":{"shotId":"g1","playerId":7,"ballSpeedMs":60,"launchAngleDeg":12}})");
  ASSERT_TRUE(rig.step_until(s, [&] { return !rig.rec.bodies<skelder::kinds::ShotFinished>().empty(); }));
  const auto triggers = rig.rec.bodies<skelder::kinds::ShotTrigger>();
  ASSERT_EQ(triggers.size(), 1u);
  // The trigger comes first, then the launch and the end of the shot.
  std::vector<std::string_view> shot_kinds;
  for (const auto& e : rig.rec.events) {
    if (const auto* b = e.get_if<DeviceEvent::Bus>(); b && b->body.kind().starts_with("shot.") && !b->body.is<skelder::types::RawFrame>()) {
      shot_kinds.push_back(b->body.kind());
    }
  }
  EXPECT_EQ(shot_kinds, (std::vector<std::string_view>{"shot.trigger", "shot.launch", "shot.finished"}));
  EXPECT_EQ(rig.rec.bodies<skelder::kinds::ShotLaunch>().at(0).key, triggers[0].key);
  // Neither of these may start a hub shot: g1 already has one, and g2 belongs to Bob, who plays
  // elsewhere. The trigger count therefore stays at 1, and the stroke for g1 still points to the
  // first trigger's shot id.
  rig.game.send(R"({"type":"event","event":"shot.launched","seq":3,"data":{"shotId":"g1","playerId":7,"ballSpeedMs":60}})");
  rig.game.send(R"({"type":"event","event":"shot.launched","seq":4,"data":{"shotId":"g2","playerId":8,"ballSpeedMs":60}})");
  rig.game.send(R"({"type":"event","event":"shot.completed","seq":5,"data":{"shotId":"g1","playerId":7,"holeNumber":1,
                   "strokeNumber":1,"outcome":"InPlay","carryM":200,"end":[1,2,3]}})");
  ASSERT_TRUE(rig.step_until(s, [&] { return !rig.rec.bodies<skelder::kinds::GameStroke>().empty(); }));
  EXPECT_EQ(rig.rec.bodies<skelder::kinds::ShotTrigger>().size(), 1u);
  const auto stroke = rig.rec.bodies<skelder::kinds::GameStroke>().at(0);
  EXPECT_EQ(stroke.shot_id, triggers[0].key.shot_id);
  EXPECT_EQ(stroke.golfer.text(), "pureplay.Ann");
  EXPECT_TRUE(rig.rec.logged("again, already shot #1"));
  EXPECT_TRUE(rig.rec.logged("shot g2 of a player at another machine, not taken"));

  // A club picked in the hub goes to the game.
  skelder::kinds::GolferSelect select;
  select.ref = "hub-1";
  select.club = skelder::lenient::Change<skelder::types::Club>::set(skelder::types::Club::Iron7);
  auto sink = rig.rec.sink();
  ASSERT_TRUE(s.bus(skelder::message::SkpMessage::make("aaaa", select), sink));
  // Counted before any step, so after[before] is the first message the session sends because of
  // the pick. Iron7 has to be turned into the game's own id i7 through the player's bag.
  const auto before = rig.game.received().size();
  ASSERT_TRUE(rig.step_until(s, [&] { return rig.rec.logged("club 7I set in Pureplay, holding Iron7"); }));
  const auto after = rig.game.received();
  ASSERT_GT(after.size(), before);
  EXPECT_NE(after[before].find(R"("command":"club.set","data":{"clubId":"i7","playerId":7})"), std::string::npos);

  // A gap in the events asks for the state.
  rig.game.send(R"({"type":"event","event":"lie.changed","seq":9,"data":{"shotId":"g9","surface":"Rough"}})");
  // The last event was seq 5 and this one is 9, so 6, 7 and 8 are missing. The card counts that as
  // one gap, not as three events.
  ASSERT_TRUE(rig.step_until(s, [&] {
    for (const auto& t : rig.game.received()) {
      if (t.find("state.get") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_TRUE(rig.rec.logged("events 6..8 missed, asking for the state"));
  EXPECT_EQ(rig.card().missed_events, 1u);

  // The game goes away: the published state is withdrawn.
  rig.rec.clear();
  // The step that meets the close ends in an error, but the removals must have been recorded by
  // then.
  rig.game.close(1001);
  ASSERT_TRUE(rig.step_until(s, [&] { return !rig.rec.bodies<skelder::message::StateRemoval>().empty(); }));
  EXPECT_FALSE(rig.card().linked);
  EXPECT_FALSE(rig.secret_leaked());
}

// The game's version of any length reaches the card, its announcement and
// the log held to what fits a card, marked as cut.
TEST(AccessorySession, AGameVersionOfAnyLengthIsHeldToWhatFitsACard) {
  AccessorySessionRig rig;
  // Two characters plus 1048576 sevens, far beyond what a card shows.
  const std::string version = "9." + std::string(1 << 20, '7');
  rig.game.on_open = [&](FakeGame& g) { g.send(hello(1, "srv-1", version)); };
  auto connected = rig.connect();
  ASSERT_TRUE(connected) << connected.error().to_string();
  const auto& firmware = connected->identity.firmware;
  ASSERT_TRUE(firmware);
  EXPECT_LE(firmware->size(), skelder::utf8::kShownMax);
  // Guards against cutting far more than needed: the shortened text must still use over half of
  // the allowed length.
  EXPECT_GT(firmware->size(), skelder::utf8::kShownMax / 2);
  EXPECT_TRUE(firmware->starts_with("9.777"));
  EXPECT_TRUE(firmware->ends_with(skelder::utf8::kCutMark));
  EXPECT_EQ(rig.card().rows.at("pureplay"), *firmware);
  // Holds for every line of the log, so the long version must not slip through in any message
  // about the hello either.
  for (const auto& line : rig.rec.logs()) EXPECT_LT(line.size(), 4096u);
  EXPECT_TRUE(rig.rec.logged("Pureplay 9.777"));
}

TEST(AccessorySession, SavedTokenRejectedIsReplacedOnceThenStops) {
  AccessorySessionRig rig;
  ASSERT_TRUE(rig.connect());
  // Permits one automatic replacement of a rejected token. The first 4401 uses it and ends as
  // PairingInvalid; the one after the fresh pairing finds it spent and ends as NeedsReconnect.
  rig.card().auto_repair = true;  // as a new card with a saved pairing
  rig.game.close_on_pair = 4401;
  auto first = rig.connect();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, Kind::PairingInvalid);
  EXPECT_TRUE(rig.game.received().back().find(kToken) != std::string::npos);  // the saved token was offered
  // Without a token the next attempt pairs fresh; the same close then stops.
  rig.game.close_on_pair.reset();
  ASSERT_TRUE(rig.connect());
  rig.game.close_on_pair = 4401;
  auto second = rig.connect();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::NeedsReconnect);
  EXPECT_EQ(rig.card().rows.at("pairing"), card::kRemovedRow);
  // No token and no fresh pairing allowed: no socket is opened.
  const int connections = rig.game.connections();
  auto third = rig.connect();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind, Kind::NeedsReconnect);
  EXPECT_EQ(rig.game.connections(), connections);
  EXPECT_FALSE(rig.secret_leaked());
}

TEST(AccessorySession, HandshakeFailures) {
  {
    AccessorySessionRig rig;
    // The game accepts the connection but says nothing, so only the virtual clock, 50 ms a tick,
    // can end the wait for the hello.
    rig.game.on_open = [](FakeGame&) {};
    rig.host.on_tick = [&] { rig.host.clock += 50ms; };
    auto r = rig.connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "no hello from Pureplay");
  }
  {
    AccessorySessionRig rig;
    // A version that does not match is retried every 30 s and does not stop the driver.
    rig.game.on_open = [](FakeGame& g) { g.send(hello(2)); };
    auto r = rig.connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Retry);
    EXPECT_EQ(r.error().to_string(), "Pureplay speaks Accessory version 2; this brivane speaks 1");
    EXPECT_EQ(r.error().delay, 30s);
  }
  {
    AccessorySessionRig rig;
    rig.game.on_open = [](FakeGame& g) {
      // The protocol name is compared exactly, capitals included, although the frame type is not.
      g.send(R"({"type":"hello","data":{"protocol":"PPAccessory","version":1}})");
    };
    auto r = rig.connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Not a Pureplay Accessory server");
  }
  {
    AccessorySessionRig rig;
    // A 4429 with no refusal before it means too many apps; after a rate_limited reply the same
    // code leads to a timed wait instead.
    rig.game.on_open = [](FakeGame& g) { g.close(4429); };
    auto r = rig.connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::TooManyApps);
    EXPECT_EQ(rig.card().rows.at("pairing"), "Pureplay has too many apps connected");
  }
  {
    AccessorySessionRig rig;  // the user never approves: the countdown runs until the game gives up
    rig.game.answer_pair = false;
    // The wait for approval has to go on while pending notices are all that comes, here even
    // without expiresInSec. It ends when the game closes with 4408 after the clock passes the
    // mark, and that asks for a reconnect by the user.
    rig.host.on_tick = [&] {
      rig.host.clock += 1s;
      if (rig.host.clock > skelder::driver::Instant{} + 1h + 3s) rig.game.close(4408);
    };
    rig.game.on_text = [&](FakeGame& g, const std::string&) { g.send(R"({"type":"pairing.pending","data":{}})"); };
    auto r = rig.connect();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::NeedsReconnect);
    EXPECT_EQ(rig.card().rows.at("pairing"), "The request timed out in Pureplay");
  }
}

// A link that replays what the test queues and answers nothing else.
struct ScriptLink {
  // The session gets its link from erase(script), so the queues sit behind shared pointers: the
  // test and the session keep looking at the same frames, texts and ping count.
  std::shared_ptr<std::deque<link::Received>> in = std::make_shared<std::deque<link::Received>>();
  std::shared_ptr<std::vector<std::string>> out = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<int> pings = std::make_shared<int>(0);
  std::expected<void, std::error_code> send(std::string_view t) {
    out->emplace_back(t);
    return {};
  }
  std::expected<link::Received, std::error_code> recv() {
    // An empty queue reads as Idle and not as an error, so a test can play a silent game for as
    // long as it likes.
    if (in->empty()) return link::Received(link::Idle{});
    auto r = std::move(in->front());
    in->pop_front();
    return r;
  }
  std::expected<void, std::error_code> ping() {
    ++*pings;
    return {};
  }
  void close() {}
};

TEST(AccessorySession, SilentGameIsPingedThenDropped) {
  AccessorySessionRig rig;
  ScriptLink script;
  // The session takes one frame per step: hello, paired, snapshot. Three steps are thus enough to
  // be following, without any reply to the subscribe request.
  for (const std::string& t : {hello(), std::string(R"({"type":"paired","data":{"token":"t2","scopes":["control"]}})"),
                              std::string(kSnapshot)}) {
    script.in->push_back(link::Text{t});
  }
  session::Session s(link::erase(script), *skelder::net::SocketAddr::parse(rig.game.address()), rig.driver->shared());
  auto sink = rig.rec.sink();
  const auto start = rig.host.clock;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.step(start, sink));
  ASSERT_TRUE(s.following());
  EXPECT_NE(script.out->at(0).find(R"("token":null)"), std::string::npos);
  EXPECT_NE(script.out->at(1).find("subscribe"), std::string::npos);
  // Pings fall due after 20 s and 40 s of silence, and the steps at 19 s and 39 s stand just
  // before them, so exactly two go out. At 60 s, with both unanswered, the session gives up.
  for (auto t : {19s, 20s, 39s, 40s}) ASSERT_TRUE(s.step(start + t, sink));
  EXPECT_EQ(*script.pings, 2);
  auto end = s.step(start + 60s, sink);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().to_string(), "no answer to pings");
  EXPECT_TRUE(rig.rec.logged("nothing from Pureplay for 60s, 2 pings unanswered"));
}

TEST(AccessorySession, BadFramesAreSurvived) {
  AccessorySessionRig rig;
  ScriptLink script;
  // These two bytes are not valid UTF-8, so the log shows them in hex. Text that is not JSON is
  // logged only by its length, 8 bytes for the next frame.
  script.in->push_back(link::Binary{{0xff, 0xfe}});
  script.in->push_back(link::Text{"not json"});
  script.in->push_back(link::Text{R"({"type":"event","seq":-1})"});
  const std::string bin = hello();
  // A binary frame that holds valid JSON is treated like a text frame, so this hello moves the
  // session on to pairing.
  script.in->push_back(link::Binary{std::vector<std::uint8_t>(bin.begin(), bin.end())});
  session::Session s(link::erase(script), *skelder::net::SocketAddr::parse(rig.game.address()), rig.driver->shared());
  auto sink = rig.rec.sink();
  // One step per queued frame; each must succeed, since a frame that cannot be read is logged and
  // skipped and does not end the session.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.step(rig.host.clock, sink));
  EXPECT_TRUE(rig.rec.logged("received binary, not UTF-8: fffe"));
  EXPECT_TRUE(rig.rec.logged("received text, 8 bytes, not JSON (not shown)"));
  EXPECT_TRUE(rig.rec.logged("unreadable message ("));
  EXPECT_TRUE(std::holds_alternative<session::Pairing>(s.phase()));  // the binary hello was taken
}

TEST(AccessorySession, RestartedGameAndEventNumbers) {
  AccessorySessionRig rig;
  // Plays a whole session on the rig's card: three frames to get following, then the given events,
  // one step each. A second call therefore shows what the card kept from the first.
  const auto follow = [&](const std::string& hello_text, std::vector<std::string> events) {
    ScriptLink script;
    for (const std::string& t : {hello_text, std::string(R"({"type":"paired","data":{"token":"t2"}})"), std::string(kSnapshot)}) {
      script.in->push_back(link::Text{t});
    }
    for (auto& e : events) script.in->push_back(link::Text{std::move(e)});
    session::Session s(link::erase(script), *skelder::net::SocketAddr::parse(rig.game.address()), rig.driver->shared());
    auto sink = rig.rec.sink();
    for (std::size_t i = 0; i < 3 + events.size(); ++i) EXPECT_TRUE(s.step(rig.host.clock, sink));
    s.close(sink);
  };
  const auto ev = [](int seq, const char* name, const char* data) {
    return std::string(R"({"type":"event","seq":)") + std::to_string(seq) + R"(,"event":")" + name + R"(","data":)" + data + "}";
  };
  // The snapshot was seq 1, so 5 reports 2..4 as missed, 6 is in order and 9 reports 7..8. The
  // step back to 8 is no gap: counting starts again from it, and 9 and 10 follow on without a
  // report.
  follow(hello(1, "srv-1"), {ev(5, "lie.changed", "{}"), ev(6, "lie.changed", "{}"), ev(9, "lie.changed", "{}"),
                             ev(8, "lie.changed", "{}"), ev(9, "lie.changed", "{}"),
                             ev(10, "shot.launched", R"({"shotId":"g1","playerId":7,"ballSpeedMs":50})")});
  EXPECT_TRUE(rig.rec.logged("events 2..4 missed, asking for the state"));
  EXPECT_TRUE(rig.rec.logged("events 7..8 missed, asking for the state"));
  EXPECT_TRUE(rig.rec.logged("event seq 8 after 9, counting from it"));
  EXPECT_FALSE(rig.rec.logged("events 9..8"));
  EXPECT_TRUE(rig.card().shots.get("g1"));
  // The same server id means the same run of the game, so its shots stay known; with srv-2 below
  // they are dropped, because shot ids from before the restart no longer count.
  follow(hello(1, "srv-1"), {});
  EXPECT_TRUE(rig.card().shots.get("g1"));
  EXPECT_FALSE(rig.rec.logged("Pureplay restarted"));
  follow(hello(1, "srv-2"), {});
  EXPECT_TRUE(rig.rec.logged("Pureplay restarted, cached state dropped"));
  EXPECT_FALSE(rig.card().shots.get("g1"));
}

TEST(AccessorySession, StopDuringAWait) {
  AccessorySessionRig rig;
  auto sink = rig.rec.sink();
  skelder::driver::util::Backoff unused(1s, 15s);
  // Leaves a wait of 75 s with the driver, which the next connect has to sit out before it opens a
  // socket.
  rig.driver->retry_delay(skelder::driver::RetryInfo<Error>{rig.host.clock, std::nullopt, Error::wait(75s, true), 1}, unused,
                          sink);
  const auto start = rig.host.clock;
  // Only watches the clock and raises the stop at 10 s, long before the 75 s are over. The bound
  // below lets the wait notice it up to 100 ms late.
  rig.host.on_tick = [&] {
    if (rig.host.clock - start >= 10s) rig.stop.stop();
  };
  auto r = rig.connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "stopped");
  EXPECT_LE(rig.host.clock - start, 10s + 100ms);
  EXPECT_EQ(rig.game.connections(), 0);
}

TEST(AccessorySession, PairRefusalsAreJudgedWithTheClose) {
  const auto run = [](std::vector<link::Received> frames, int steps, std::chrono::nanoseconds later) {
    AccessorySessionRig rig;
    // A token is in place before the session starts, so its pair request offers that token and an
    // answer is expected soon.
    rig.card().store->save(rig.card().token_key, "saved", "");
    ScriptLink script;
    script.in->push_back(link::Text{hello()});
    for (auto& f : frames) script.in->push_back(std::move(f));
    session::Session s(link::erase(script), *skelder::net::SocketAddr::parse(rig.game.address()), rig.driver->shared());
    auto sink = rig.rec.sink();
    // A default-constructed expected holds a value, so the loop starts. It ends early on an error,
    // and the extra step at the later time is taken only if none has come.
    std::expected<skelder::driver::Activity, Error> r;
    for (int i = 0; i < steps && r; ++i) r = s.step(rig.host.clock, sink);
    if (r) r = s.step(rig.host.clock + later, sink);
    return r ? std::optional<Error>() : std::optional<Error>(r.error());
  };
  const link::Received refusal = link::Text{R"({"type":"response","id":"pair-1","ok":false,"error":{"code":"rate_limited","retryAfterMs":2000}})"};
  // The refusal does not end the session by itself; the close that follows is judged together with
  // it. The result is a wait of 2 s, from the 2000 ms in the refusal, and not TooManyApps as for a
  // bare 4429.
  auto with_close = run({refusal, link::Closed{4429, ""}}, 3, 0ns);
  ASSERT_TRUE(with_close);
  EXPECT_EQ(with_close->kind, Kind::Wait);
  EXPECT_EQ(with_close->delay, 2s);
  // With no close following, the session holds on for one second after the refusal: at 999 ms it
  // still runs, at 1 s it ends with the same kind of wait.
  EXPECT_FALSE(run({refusal}, 2, 999ms));
  auto alone = run({refusal}, 2, 1s);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->kind, Kind::Wait);
  auto silent = run({}, 1, 5s);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->kind, Kind::Failed);  // no answer to the saved token: pair refused
}

TEST(AccessorySession, AnotherAppWaitingForApproval) {
  AccessorySessionRig rig;
  // Each round uses a new session, so the count of refusals must live with the driver. Five of
  // them give a retry after 10 s, and the sixth stops until the user reconnects.
  for (int i = 1; i <= 6; ++i) {
    ScriptLink script;
    script.in->push_back(link::Text{hello()});
    // The reply has no id, yet it is taken as the answer to the pair request, and the step that
    // reads it ends the session without waiting for a close.
    script.in->push_back(link::Text{R"({"type":"response","ok":false,"error":{"code":"bad_request"}})"});
    session::Session s(link::erase(script), *skelder::net::SocketAddr::parse(rig.game.address()), rig.driver->shared());
    auto sink = rig.rec.sink();
    ASSERT_TRUE(s.step(rig.host.clock, sink));
    auto r = s.step(rig.host.clock, sink);
    ASSERT_FALSE(r);
    if (i <= 5) {
      EXPECT_EQ(r.error().kind, Kind::Retry) << i;
      EXPECT_EQ(r.error().delay, 10s);
    } else {
      EXPECT_EQ(r.error().kind, Kind::NeedsReconnect);
    }
    EXPECT_EQ(rig.card().rows["pairing"], "Another app on this computer is waiting for approval in Pureplay");
  }
}

TEST(AccessorySession, RetryDelaysAndBackoff) {
  AccessorySessionRig rig;
  auto sink = rig.rec.sink();
  skelder::driver::util::Backoff unused(1s, 15s);
  // uptime is how long the failed connection had lasted; left empty, it means there was none to
  // speak of.
  const auto delay = [&](Error e, std::optional<std::chrono::nanoseconds> uptime = std::nullopt) {
    return rig.driver->retry_delay(skelder::driver::RetryInfo<Error>{rig.host.clock, uptime, e, 1}, unused, sink);
  };
  EXPECT_EQ(delay(Error::failed("x")), 1s);
  EXPECT_EQ(delay(Error::failed("x")), 2s);
  // A retry with its own delay is returned as it stands and does not move the doubling on, so the
  // next plain failure gets 4 s, the step after 2 s.
  EXPECT_EQ(delay(Error::retry("r", 30s)), 30s);
  EXPECT_EQ(delay(Error::failed("x")), 4s);
  // A connection that lasted 29 s does not reset the doubling, so the delay goes on to 8 s; one
  // that lasted 31 s does, and it starts again at 1 s.
  EXPECT_EQ(delay(Error::failed("x"), 29s), 8s);
  EXPECT_EQ(delay(Error::failed("x"), 31s), 1s);
  // An empty delay means no further attempt is made by itself.
  EXPECT_EQ(delay(Error::of(Kind::NeedsReconnect)), std::nullopt);
  EXPECT_TRUE(rig.rec.logged("next attempt in 2s"));
  // A wait of 75 s counts down in the next connect, then stops there.
  EXPECT_EQ(delay(Error::wait(75s, false)), 0ns);
  auto r = rig.connect();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::NeedsReconnect);
  bool countdown = false;
  for (const auto& e : rig.rec.events) {
    if (const auto* st = e.get_if<DeviceEvent::Status>()) {
      const auto it = st->status.telemetry.find("pairing");
      // The row changes as the time runs down, so all the status events are searched for the first
      // value, 75 s written as 1:15.
      countdown |= it != st->status.telemetry.end() && it->second == "Pureplay asks to wait (1:15)";
    }
  }
  EXPECT_TRUE(countdown);
  EXPECT_EQ(rig.card().rows.at("pairing"), card::kPressReconnect);
}

TEST(AccessorySession, StateRequestsAreSpacedAndBounded) {
  session::StateGets gets;
  model::Model m;
  const auto t0 = skelder::driver::Instant{} + 1h;
  // The player is asked for at t0 and goes out as s-1. The open request then blocks others, times
  // out after 5 s, and the next may go 10 s after the first, so 9 s is still too early.
  gets.want_player(77);
  auto d = gets.due(t0);
  ASSERT_TRUE(std::holds_alternative<session::StateGets::Send>(d));
  EXPECT_EQ(std::get<session::StateGets::Send>(d).id, "s-1");
  // Asked while s-1 is still open, so the wish has to be kept until s-2 can be sent.
  gets.ask();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(gets.due(t0 + 4s)));
  EXPECT_TRUE(std::holds_alternative<session::StateGets::TimedOut>(gets.due(t0 + 5s)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(gets.due(t0 + 9s)));
  EXPECT_EQ(std::get<session::StateGets::Send>(gets.due(t0 + 10s)).id, "s-2");
  // Refused at 11 s with a wait of 45 s, so nothing may go before 56 s; the step at 55 s checks
  // the last second of it.
  gets.refused(t0 + 11s, 45s);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(gets.due(t0 + 55s)));
  EXPECT_TRUE(std::holds_alternative<session::StateGets::Send>(gets.due(t0 + 56s)));
  // The model still lacks player 77 after this answer, so the id is remembered as not brought, and
  // wanting it again asks for nothing. Otherwise an id the game never delivers would be requested
  // without end.
  gets.answered(std::string("s-3"), m);
  EXPECT_TRUE(gets.not_brought().contains(77));
  gets.want_player(77);
  EXPECT_FALSE(gets.wants());
}

}  // namespace
