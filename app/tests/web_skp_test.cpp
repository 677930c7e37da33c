// The bus socket on a loopback server: the greeting, the relay between
// peers and the hub, and the refusal of the hub's own messages.

#include <utility>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/cards.hpp"
#include "brivane/app/actors/web/http/router.hpp"
#include "brivane/app/actors/web/store/updater.hpp"
#include "brivane/app/actors/web/ui_feed.hpp"
#include "brivane/app/actors/web/ws.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_fixture.hpp"
#include "ws_client.hpp"

namespace {

namespace ws = brivane::actors::web::ws;
namespace events = brivane::bus::events;
using brivane::bus::BusMsg;
using brivane::bus::MsgPtr;
using brivane::testing::LogCapture;
using brivane::testing::WebFixture;
using brivane::testing::WsClient;
using skelder::message::SkpMessage;

// Two own monitors whose ids sort the other way round from their card keys.
constexpr const char* kSkpSettings = R"([skp]
actor_id = "hub"

[webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[mock_monitor.0]
actor_id = "mon-b"

[mock_monitor.1]
actor_id = "mon-a"
)";

SkpMessage actor(const std::string& from) {
  return SkpMessage::make(from, skelder::kinds::BusActor::make("x", 2.0));
}
SkpMessage turn(const std::string& from) { return SkpMessage::make(from, skelder::kinds::GolferTurn{}); }
SkpMessage alert(const std::string& from, const std::string& text) {
  return SkpMessage::make(from, skelder::kinds::BusAlert{skelder::types::Severity::Warn, text});
}
SkpMessage raw(const std::string& from) {
  return SkpMessage::make(from, skelder::types::RawFrame::make(skelder::types::RawDir::Rx, 7, {1, 2}));
}
std::string json(const SkpMessage& m) { return m.to_json().value(); }

// Waits until `count` peer connections have logged their end: the capture
// must not leave the logger while a server thread writes to it.
bool peers_ended(const LogCapture& log, std::size_t count) {
  return WebFixture::wait_until([&] {
    std::size_t ended = 0;
    for (const auto& l : log.lines()) ended += l == "info skp: peer disconnected";
    return ended == count;
  });
}

class Skp : public ::testing::Test {
 protected:
  void SetUp() override {
    auto router = std::make_shared<brivane::actors::web::http::Router>();
    ASSERT_TRUE(router->upgrade("/skp", [state = f_.web](brivane::actors::web::http::Upgrade up) {
      ws::ws_upgrade(state, std::move(up));
    }));
    f_.serve(router);
  }

  void hold(const SkpMessage& m) {
    std::lock_guard lock(f_.web->bus_state_mutex);
    f_.web->bus_state.apply(m);
  }
  void publish(BusMsg m) { f_.web->bus.put(std::make_shared<const BusMsg>(std::move(m))); }

  // A connected peer past its greeting (just the `bus.sync` with an empty
  // bus state).
  std::unique_ptr<WsClient> peer() {
    const auto before = f_.web->websockets.load();
    auto c = std::make_unique<WsClient>(f_.port(), "/skp");
    EXPECT_EQ(c->read(), json(SkpMessage::make("hub", skelder::kinds::BusSync{})));
    EXPECT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == before + 1; }));
    return c;
  }

  // Waits until a message after `from` of what the bus carried matches;
  // its place in `seen_`.
  std::optional<std::size_t> find(std::size_t from, const std::function<bool(const BusMsg&)>& match) {
    std::optional<std::size_t> at;
    WebFixture::wait_until([&] {
      for (auto& m : f_.drain()) seen_.push_back(m);
      for (std::size_t i = from; i < seen_.size() && !at; ++i) {
        if (match(*seen_[i])) at = i;
      }
      return at.has_value();
    });
    return at;
  }

  // The next peer message on the bus.
  std::optional<BusMsg::Skp> next_from_peer() {
    auto at = find(peer_cursor_, [](const BusMsg& m) { return m.as_skp() && m.as_skp()->peer; });
    if (!at) return std::nullopt;
    peer_cursor_ = *at + 1;
    return *seen_[*at]->as_skp();
  }

  // The place of the first web card status after `from` with this error row.
  std::optional<std::size_t> status_error(std::string_view error, std::size_t from = 0) {
    return find(from, [&](const BusMsg& m) {
      const auto* local = m.as_local();
      const auto* s = local ? std::get_if<events::CardStatus>(&local->event.variant()) : nullptr;
      return s && s->telemetry.at("error") == error;
    });
  }

  std::vector<MsgPtr> seen_;
  std::size_t peer_cursor_ = 0;

  WebFixture f_{kSkpSettings, "brivane-skp"};
};

TEST_F(Skp, GreetingHoldsOwnActorsInIdOrderThenSync) {
  LogCapture log(ws::kLogTarget);
  for (const auto& m : {actor("mon-b"), turn("mon-b"), actor("mon-a"), turn("mon-a"), actor("peer-x"),
                        turn("peer-x"), turn("hub")}) {
    hold(m);
  }
  // mon-a's turn comes after every bus.actor in the bus state's own order;
  // "hub" holds no bus.actor and is left out, as is the outside peer.
  const std::vector<std::string> expected{json(actor("mon-a")), json(turn("mon-a")), json(actor("mon-b")),
                                          json(turn("mon-b")), json(SkpMessage::make("hub", skelder::kinds::BusSync{}))};
  std::vector<std::string> greeted;
  for (const auto& m : ws::greeting(*f_.web)) greeted.push_back(json(m));
  EXPECT_EQ(greeted, expected);

  WsClient client(f_.port(), "/skp");
  std::vector<std::string> received;
  for (std::size_t i = 0; i < expected.size(); ++i) received.push_back(client.read().value_or("none"));
  EXPECT_EQ(received, expected);
  ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 1; }));
  EXPECT_TRUE(WebFixture::wait_until([&] { return log.contains("info skp: peer connected"); }));

  // Then the live bus, outside peers' messages included, local events not.
  publish(BusMsg::local("mock_monitor.0", events::ClearShotHistory{}));
  publish(BusMsg::from_peer(999999, turn("peer-x")));
  EXPECT_EQ(client.read(), json(turn("peer-x")));

  client.close();
  EXPECT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 0; }));
  EXPECT_TRUE(WebFixture::wait_until([&] { return log.contains("info skp: peer disconnected"); }));
}

// Many peers that come and go at once write a few lines: eight of each
// kind are told one by one, the rest counted in one line once none came
// for a while.
TEST_F(Skp, ManyPeersThatComeAndGoAreToldInAFewLines) {
  LogCapture log(ws::kLogTarget);
  constexpr int kPeers = 30;
  std::vector<std::unique_ptr<WsClient>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(peer());
  for (auto& p : peers) p->close();
  peers.clear();
  const auto count = [&](std::string_view text) {
    return std::ranges::count_if(log.lines(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  const std::string left = "skp: 22 more disconnected, not told one by one: 30 socket(s) of 127.0.0.1";
  EXPECT_TRUE(WebFixture::wait_until([&] { return count(left) == 1; }, std::chrono::seconds(60)))
      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(count("skp: 22 more connected, not told one by one: 30 socket(s) of 127.0.0.1"), 1);
  EXPECT_EQ(count("info skp: peer connected"), 8);
  EXPECT_EQ(count("info skp: peer disconnected"), 8);
}

TEST_F(Skp, PeersHearEachOtherButNeverThemselvesNorRawFrames) {
  auto a = peer();
  auto b = peer();
  a->send(json(raw("ext-a")));  // never taken, nor when it does not read
  a->send(R"({"kind":"shot.raw","from":"ext-a","dir":"RX","seq":0,"data":"00ab"})");
  a->send(R"({"kind":"shot.raw","from":"ext-a","data":"00ab"})");
  a->send(json(turn("ext-a")));
  auto got = next_from_peer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg, turn("ext-a"));
  EXPECT_FALSE(got->cause);

  publish(BusMsg::own(raw("mon-a")));  // never sent to a peer
  publish(BusMsg::own(alert("mon-a", "end")));
  EXPECT_EQ(a->read(), json(alert("mon-a", "end")));
  EXPECT_EQ(b->read(), json(turn("ext-a")));
  EXPECT_EQ(b->read(), json(alert("mon-a", "end")));
}

// Every length form of a frame: the 7-bit length, the 16-bit one up to its
// end, and the 64-bit one from there on, in one burst and one at a time.
TEST_F(Skp, MessagesOfEveryLengthFormReachThePeerWhole) {
  auto a = peer();
  const std::size_t bare = json(alert("mon-a", "")).size();
  std::vector<SkpMessage> sent;
  for (const std::size_t size : {std::size_t{125}, std::size_t{126}, std::size_t{65535}, std::size_t{65536},
                                 std::size_t{70000}, std::size_t{1} << 20}) {
    sent.push_back(alert("mon-a", std::string(size - bare, 'x')));
    ASSERT_EQ(json(sent.back()).size(), size);
  }
  for (const auto& m : sent) publish(BusMsg::own(m));
  for (const auto& m : sent) EXPECT_EQ(a->read(), json(m));
  for (const auto& m : sent) {
    publish(BusMsg::own(m));
    EXPECT_EQ(a->read(), json(m));
  }
}

TEST_F(Skp, APageOfAnotherSiteMayListenButNotPublish) {
  WsClient page(f_.port(), "/skp", 0, "http://elsewhere.test");
  EXPECT_EQ(page.read(), json(SkpMessage::make("hub", skelder::kinds::BusSync{})));
  WsClient own_page(f_.port(), "/skp", 0, "http://127.0.0.1:" + std::to_string(f_.port()));
  EXPECT_EQ(own_page.read(), json(SkpMessage::make("hub", skelder::kinds::BusSync{})));
  page.send(json(turn("ext-page")));
  own_page.send(json(turn("ext-own")));
  auto got = next_from_peer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg, turn("ext-own"));
  // The foreign page still hears the bus, the own page's message included.
  EXPECT_EQ(page.read(), json(turn("ext-own")));
  for (const auto& m : seen_) {
    if (const auto* s = m->as_skp()) {
      EXPECT_NE(s->msg.from, "ext-page");
    }
  }
}

TEST_F(Skp, PeerNumbersComeFromTheProcessCounter) {
  const auto first = ws::next_peer_id() + 1;
  for (std::uint64_t n = 0; n < 3; ++n) {
    auto p = peer();
    p->send(json(turn("ext")));
    auto got = next_from_peer();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->peer, first + n);
    p->close();
    ASSERT_TRUE(WebFixture::wait_until([&] { return f_.web->websockets.load() == 0; }));
  }
  // A new web state (a restarted server) goes on counting.
  WebFixture other{kSkpSettings, "brivane-skp-2"};
  EXPECT_EQ(ws::next_peer_id(), first + 3);
}

TEST_F(Skp, OwnActorsAreRefusedWithOneWarningPerConnection) {
  LogCapture log(ws::kLogTarget);
  auto warnings = [&] {
    std::size_t n = 0;
    for (const auto& l : log.lines()) n += l.starts_with("warning skp: peer sent this brivane's own actor ");
    return n;
  };
  auto p = peer();
  p->send("not json at all");
  p->send(json(turn("hub")));             // the hub's own id
  p->send(json(turn("mon-a")));           // a card's actor id
  p->send(json(turn("mock_monitor.0")));  // a card key
  p->send(json(turn("ext")));             // still connected, still relayed
  auto got = next_from_peer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg, turn("ext"));
  EXPECT_TRUE(log.contains("debug skp: not an SKP message (json: "));
  EXPECT_TRUE(log.contains("): not json at all"));
  EXPECT_EQ(warnings(), 1u);
  EXPECT_TRUE(log.contains(
      "warning skp: peer sent this brivane's own actor hub's messages back; dropping them (relay loop or copied "
      "settings)"));
  EXPECT_TRUE(f_.web->relay_loop());
  auto relay = status_error(brivane::actors::web::kRelayLoopText);
  ASSERT_TRUE(relay);

  p->close();
  ASSERT_TRUE(WebFixture::wait_until([&] { return !f_.web->relay_loop(); }));
  EXPECT_TRUE(status_error("none", *relay + 1));

  // The same program connecting again is warned again.
  auto again = peer();
  again->send(json(turn("mon-b")));
  ASSERT_TRUE(WebFixture::wait_until([&] { return warnings() == 2; }));
  EXPECT_TRUE(f_.web->relay_loop());

  // Both connections have logged their end before the capture goes: the
  // capture must not leave the logger while a server thread writes to it.
  again->close();
  EXPECT_TRUE(peers_ended(log, 2));
}

TEST_F(Skp, OnePeerSpeaksForAtMostSixtyFourActors) {
  LogCapture log(ws::kLogTarget);
  auto p = peer();
  for (std::size_t i = 0; i <= ws::kMaxPeerActors; ++i) p->send(json(turn("ext-" + std::to_string(i))));
  p->send(json(turn("ext-0")));  // a sender it already speaks for
  p->send(json(turn("ext-last")));
  std::vector<std::string> senders;
  for (std::size_t i = 0; i <= ws::kMaxPeerActors; ++i) {
    auto got = next_from_peer();
    ASSERT_TRUE(got);
    senders.push_back(got->msg.from);
  }
  EXPECT_EQ(senders.back(), "ext-0");
  EXPECT_EQ(std::count(senders.begin(), senders.end(), "ext-" + std::to_string(ws::kMaxPeerActors)), 0);
  EXPECT_TRUE(WebFixture::wait_until([&] {
    return log.contains("warning skp: peer speaks for more than 64 actors; dropping the messages of ext-64 and any "
                        "further actor");
  }));
  // A second connection starts afresh.
  auto other = peer();
  other->send(json(turn("ext-last")));
  auto got = next_from_peer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg.from, "ext-last");

  // An actor that is forgotten gives its place back: one that withdraws
  // itself, and one gone silent (the state updater hears the hub forget it).
  p->send(json(SkpMessage::make("ext-1", skelder::message::StateRemoval{skelder::message::StateKind::BusActor, {}})));
  got = next_from_peer();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg.from, "ext-1");
  brivane::actors::web::store::PendingShots pending;
  brivane::actors::web::store::update(*f_.web, pending, BusMsg::local("system", events::ActorGone{"ext-2"}));
  for (const char* from : {"ext-new", "ext-newer", "ext-too-many", "ext-new"}) p->send(json(turn(from)));
  p->send(json(turn("ext-3")));  // still its own
  std::vector<std::string> after;
  for (int i = 0; i < 4; ++i) {
    got = next_from_peer();
    ASSERT_TRUE(got);
    after.push_back(got->msg.from);
  }
  EXPECT_EQ(after, (std::vector<std::string>{"ext-new", "ext-newer", "ext-new", "ext-3"}));
  p->close();
  other->close();
  EXPECT_TRUE(peers_ended(log, 2));
}

// A connection that closes takes its actors with it at once, their open
// shots too, except an actor that another live connection speaks for.
TEST_F(Skp, AClosedConnectionsActorsAreForgottenWithTheirOpenShots) {
  namespace store = brivane::actors::web::store;
  using skelder::types::ShotKey;
  LogCapture log(ws::kLogTarget);
  store::PendingShots pending;
  // What the state updater does: everything on the bus folded in, in order.
  std::vector<std::string> gone;
  std::vector<SkpMessage> relayed;
  const auto follow = [&] {
    for (const auto& m : f_.drain()) {
      store::update(*f_.web, pending, *m);
      if (m->as_skp()) relayed.push_back(m->as_skp()->msg);
      const auto* local = m->as_local();
      const auto* e = local ? local->event.get_if<events::ActorGone>() : nullptr;
      if (e) gone.push_back(local->card + ":" + e->actor);
    }
  };
  const auto relayed_has = [&](const SkpMessage& m) { return std::ranges::find(relayed, m) != relayed.end(); };
  const auto holds = [&](const std::string& actor) {
    std::lock_guard lock(f_.web->bus_state_mutex);
    return std::ranges::any_of(f_.web->bus_state.states(), [&](const auto& kv) { return kv.second.from == actor; });
  };

  auto a = peer();
  auto b = peer();
  auto c = peer();
  skelder::kinds::ShotLaunch launch;
  launch.key = ShotKey{"s-cls", 1};
  launch.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(50);
  a->send(json(SkpMessage::make("clsA", skelder::kinds::BusActor::make("closing", 100.0))));
  a->send(json(SkpMessage::make("clsA", skelder::kinds::ShotTrigger{ShotKey{"s-cls", 1}, std::nullopt})));
  a->send(json(SkpMessage::make("clsA", launch)));
  c->send(json(actor("shared")));
  a->send(json(turn("shared")));
  ASSERT_TRUE(WebFixture::wait_until([&] {
    follow();
    return relayed_has(SkpMessage::make("clsA", launch)) && relayed_has(actor("shared")) && relayed_has(turn("shared"));
  }));
  EXPECT_TRUE(holds("clsA"));
  ASSERT_TRUE(gone.empty());

  a->close();
  ASSERT_TRUE(WebFixture::wait_until([&] {
    follow();
    return !gone.empty();
  }));
  EXPECT_EQ(gone, (std::vector<std::string>{"webserver.0:clsA"}));
  EXPECT_FALSE(holds("clsA"));
  EXPECT_TRUE(holds("shared"));
  EXPECT_TRUE(log.contains("info skp: actor clsA left with its connection, forgotten"));

  // The shot it left open cannot be finished from elsewhere.
  b->send(json(SkpMessage::make("clsA", skelder::kinds::ShotFinished{ShotKey{"s-cls", 1}})));
  b->send(json(alert("ext-b", "after")));
  ASSERT_TRUE(WebFixture::wait_until([&] {
    follow();
    return relayed_has(alert("ext-b", "after"));
  }));
  EXPECT_FALSE(store::stored(*f_.web, "s-cls"));
  EXPECT_TRUE(f_.web->shots.read([](const auto& history) { return history.empty(); }));
  // The capture stays until every connection has logged its end.
  b->close();
  c->close();
  EXPECT_TRUE(WebFixture::wait_until([&] {
    std::size_t ended = 0;
    for (const auto& l : log.lines()) ended += l == "info skp: peer disconnected";
    return ended == 3;
  }));
}

// A peer's shot holding a value no shot can have (here one that overflows
// in mph) is refused where it comes in: a warning alert of the hub names the
// field, and nothing more of that shot reaches the bus, its finish neither;
// the peer's next shot goes through.
TEST_F(Skp, AShotWithAValueNoShotCanHaveIsRefusedWithAnAlertNamingTheField) {
  using skelder::units::Velocity;
  LogCapture log(ws::kLogTarget);
  auto p = peer();
  auto listener = peer();
  const skelder::types::ShotKey bad{"ext-shot-1", 1};
  const skelder::types::ShotKey good{"ext-shot-2", 2};
  skelder::types::Launch fast;
  fast.launch_speed = Velocity::MetersPerSecond(1e308);
  skelder::types::Launch drive;
  drive.launch_speed = Velocity::MilesPerHour(150);
  const auto shot = [](skelder::message::SkpBody body) { return SkpMessage::make("ext-lm", std::move(body)); };
  p->send(json(shot(skelder::kinds::ShotTrigger{bad, std::nullopt})));
  p->send(json(shot(skelder::kinds::ShotLaunch{bad, fast})));
  p->send(json(shot(skelder::kinds::ShotClub{bad, {}})));
  p->send(json(shot(skelder::kinds::ShotFinished{bad})));
  p->send(json(shot(skelder::kinds::ShotTrigger{good, std::nullopt})));
  p->send(json(shot(skelder::kinds::ShotLaunch{good, drive})));
  p->send(json(shot(skelder::kinds::ShotFinished{good})));

  const std::string text = "shot #1 of ext-lm refused: launch_speed inf mph is outside 0 to 300 mph";
  const SkpMessage alert_msg = alert("hub", text);
  ASSERT_TRUE(find(0, [&](const BusMsg& m) { return m.as_skp() && m.as_skp()->msg == alert_msg; }));
  std::vector<SkpMessage> from_peer;
  for (int i = 0; i < 4; ++i) {
    auto got = next_from_peer();
    ASSERT_TRUE(got);
    from_peer.push_back(got->msg);
  }
  EXPECT_EQ(from_peer, (std::vector<SkpMessage>{shot(skelder::kinds::ShotTrigger{bad, std::nullopt}),
                                                shot(skelder::kinds::ShotTrigger{good, std::nullopt}),
                                                shot(skelder::kinds::ShotLaunch{good, drive}),
                                                shot(skelder::kinds::ShotFinished{good})}));
  EXPECT_TRUE(log.contains("warning skp: " + text));
  // Both peers hear the alert; the other one hears none of the refused shot but its trigger.
  EXPECT_EQ(listener->read(), json(shot(skelder::kinds::ShotTrigger{bad, std::nullopt})));
  EXPECT_EQ(listener->read(), json(alert_msg));
  EXPECT_EQ(listener->read(), json(shot(skelder::kinds::ShotTrigger{good, std::nullopt})));
  EXPECT_EQ(p->read(), json(alert_msg));
  p->close();
  listener->close();
  EXPECT_TRUE(peers_ended(log, 2));
}

TEST_F(Skp, AFloodOfHeavyNotesHoldsAtMostTheBoundsAndGoesOnceEveryReaderHasReadIt) {
  namespace ui_socket = brivane::actors::web::ui_socket;
  auto flooder = peer();
  auto reader = peer();
  // A dashboard feed reader that does not read, as the fixture's own bus
  // reader does not until it drains.
  auto feed = f_.web->ui_tx.subscribe();
  // 20 KB of numbers, each of which takes far more once read than its text.
  std::string numbers = "0";
  while (numbers.size() < 20000) numbers += ",0";
  const auto note = [&](std::size_t i) {
    return R"({"kind":"x.note","from":"ext-flood","i":)" + std::to_string(i) + R"(,"a":[)" + numbers + "]}";
  };
  const std::size_t notes = 3 * brivane::bus::kBusBytes / brivane::bus::peer_message_bytes(note(0));
  std::size_t most_held = 0;
  std::size_t most_fed = 0;
  for (std::size_t i = 0; i < notes; ++i) {
    flooder->send(note(i));
    // The other peer hears every note, in order.
    const auto got = reader->read();
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->ends_with(R"(],"i":)" + std::to_string(i) + "}")) << got->substr(0, 60);
    most_held = std::max(most_held, f_.web->bus.held_bytes());
  }
  for (const auto& m : f_.drain()) {
    ui_socket::follow(*f_.web, *m);
    most_fed = std::max(most_fed, f_.web->ui_tx.held_bytes());
  }
  EXPECT_GT(most_held, brivane::bus::kBusBytes / 2);
  EXPECT_LE(most_held, brivane::bus::kBusBytes);
  EXPECT_GT(most_fed, brivane::actors::web::kUiFeedBytes / 2);
  EXPECT_LE(most_fed, brivane::actors::web::kUiFeedBytes);

  // Once every reader has read them, the next message lets them go.
  for (auto r = feed.try_recv(); r.msg; r = feed.try_recv()) {
  }
  f_.web->ui_tx.put(std::make_shared<const brivane::records::UiMessage>(alert("mon-a", "fed")));
  EXPECT_EQ(f_.web->ui_tx.held_bytes(), 0u);
  publish(BusMsg::own(alert("mon-a", "after")));
  EXPECT_EQ(reader->read(), json(alert("mon-a", "after")));
  EXPECT_TRUE(WebFixture::wait_until([&] {
    f_.drain();
    publish(BusMsg::own(alert("mon-a", "again")));
    return f_.web->bus.held_bytes() == 0;
  }));
}

TEST(SkpRules, OutboundLeavesOutLocalOwnAndRaw) {
  const BusMsg local = BusMsg::local("mock_monitor.0", events::ClearShotHistory{});
  EXPECT_EQ(ws::outbound(local, 5), nullptr);
  EXPECT_EQ(ws::outbound(BusMsg::from_peer(5, turn("ext")), 5), nullptr);
  EXPECT_EQ(ws::outbound(BusMsg::own(raw("mon-a")), 5), nullptr);
  EXPECT_EQ(ws::outbound(BusMsg::from_peer(6, raw("ext")), 5), nullptr);
  const BusMsg other = BusMsg::from_peer(6, turn("ext"));
  ASSERT_NE(ws::outbound(other, 5), nullptr);
  EXPECT_EQ(*ws::outbound(other, 5), turn("ext"));
  const BusMsg own = BusMsg::own(turn("mon-a"), "cause");
  ASSERT_NE(ws::outbound(own, 5), nullptr);
  EXPECT_EQ(*ws::outbound(own, 5), turn("mon-a"));
}

}  // namespace
