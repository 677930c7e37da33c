/*
 * Feeds bus messages to the web store's updater and checks what they leave in the shot history,
 * the pending shots, the practice blocks, the card statuses and the dashboard feed. A shot opens
 * with a trigger, gathers measurements, frames and clips while pending, and moves to the history
 * when its finish arrives. Fixture tests pass made-up instants to update_at, so expiry and cap
 * rules run without waiting; the StoreShot and LateWarning tests call the store's functions on
 * values they build themselves. The last test alone goes through the real bus and the running
 * updater.
 */
#include "brivane/app/actors/web/store/updater.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/bus/async.hpp"
#include "brivane/testing/log_capture.hpp"
#include "web_fixture.hpp"

namespace {

namespace store = brivane::actors::web::store;
namespace kinds = skelder::kinds;
using brivane::actors::web::ShotHistory;
using brivane::actors::web::UiReceiver;
using brivane::bus::BusMsg;
using brivane::bus::LocalEvent;
using brivane::records::ActorStatus;
using brivane::records::RawRecord;
using brivane::records::ShotData;
using brivane::records::ShotRaw;
using skelder::message::SkpMessage;
using skelder::types::Club;
using skelder::types::RawDir;
using skelder::types::ShotKey;
using store::StoredShot;
using namespace std::chrono_literals;

// The tests depend on these names: actor "lm" is card "mevo.0", actor "lm2" is card "mevo.1", and
// "hub" is the hub's own id. SKP messages name the actor, local events name the card. The web
// server binds port 0, so the system picks a free port.
constexpr const char* kUpdaterSettings = R"([skp]
actor_id = "hub"

[mevo.0]
name = "Mevo"
actor_id = "lm"
address = "127.0.0.1:5100"

[mevo.1]
name = "Second"
actor_id = "lm2"
address = "127.0.0.1:5101"

[webserver.0]
name = "Web"
bind = "127.0.0.1:0"
)";

// A launch or a flight is what makes a shot count as measured; a trigger and a finish alone do not
// get it stored.
kinds::ShotLaunch launch(const std::string& id, double speed) {
  kinds::ShotLaunch l;
  l.key = ShotKey{id, 1};
  l.launch.launch_speed = skelder::units::Velocity::MetersPerSecond(speed);
  return l;
}

kinds::ShotFlight flight(const std::string& id, double carry) {
  kinds::ShotFlight f;
  f.key = ShotKey{id, 1};
  f.flight.carry_distance = skelder::units::Distance::Meters(carry);
  return f;
}

// A raw-frame list whose accounted size is exactly `size` (at least 256).
ShotRaw raw_of(std::uint64_t size) {
  // The text is 256 characters shorter than the wanted size, since the accounting adds that much
  // for the record: raw_of(300) holds 44 characters. The subtraction is unsigned, so a size below
  // 256 would wrap round to a huge length.
  ShotRaw raw;
  raw.transport = "test";
  raw.frames.push_back(RawRecord::textual(RawDir::Rx, std::string(size - 256, 'x')));
  return raw;
}

// Builds a history entry directly, for tests that call store_shot without the updater.
StoredShot entry(const std::string& id, std::optional<ShotRaw> raw) {
  StoredShot s;
  s.key = ShotKey{id, 1};
  s.data.shot_id = id;
  s.raw = std::move(raw);
  return s;
}

// Holds one web state, one dashboard subscription and one set of pending shots per test. The
// helpers default to actor "lm" and take the instant of the message, which need not match the real
// clock.
class Updater : public ::testing::Test {
 protected:
  using Instant = store::Instant;

  // Wraps the message as the hub's own. Tests that need an outside connection build
  // BusMsg::from_peer themselves, because the origin decides the device kind, the card and whose
  // shots are dropped at the cap.
  void send(const SkpMessage& m, Instant at) { store::update_at(*fx.web, pending, BusMsg::own(m), at); }
  void send(const std::string& from, skelder::message::SkpBody body, Instant at) {
    send(SkpMessage::make(from, std::move(body)), at);
  }
  // Takes a card name such as "mevo.0" as the sender, where send() takes an actor id such as "lm".
  void local(const std::string& card, LocalEvent event, Instant at) {
    store::update_at(*fx.web, pending, BusMsg::local(card, std::move(event)), at);
  }
  void trigger(const std::string& id, Instant at, const std::string& from = "lm") {
    send(from, kinds::ShotTrigger{ShotKey{id, 1}, std::nullopt}, at);
  }
  void finish(const std::string& id, Instant at, const std::string& from = "lm") {
    send(from, kinds::ShotFinished{ShotKey{id, 1}}, at);
  }
  // A whole measured shot from "lm".
  void shot(const std::string& id, Instant at) {
    trigger(id, at);
    send("lm", launch(id, 60), at);
    finish(id, at);
  }

  // Returns a copy taken inside the read, so a test can look at it after later updates have
  // changed the shared history.
  ShotHistory history() const {
    return fx.web->shots.read([](const ShotHistory& h) { return h; });
  }
  std::optional<StoredShot> find(const std::string& id) const {
    for (const auto& s : history()) {
      if (s.key.shot_id == id) return s;
    }
    return std::nullopt;
  }
  brivane::actors::web::blocks::BlockStore blocks() const {
    return fx.web->blocks.read([](const auto& b) { return b; });
  }
  // The dashboard messages sent since `ui` was made, as a short text each:
  // "skp:<kind>", "shot:<id>", "local".
  std::vector<std::string> feed_texts() {
    // Reading consumes the messages, so each call reports only what came since the previous one.
    // Some tests call it and drop the result to start from an empty feed.
    std::vector<std::string> out;
    for (auto r = ui.try_recv(); r.status == brivane::bus::BroadcastRead<brivane::records::UiMessage>::Status::Msg;
         r = ui.try_recv()) {
      if (const auto* m = std::get_if<SkpMessage>(&*r.msg)) {
        out.push_back("skp:" + std::string(m->kind()));
      } else if (const auto* s = std::get_if<ShotData>(&*r.msg)) {
        out.push_back("shot:" + s->shot_id.value_or(""));
      } else {
        out.push_back("local");
      }
    }
    return out;
  }

  // Members are initialised in the order they are declared, so fx must stay above ui, which
  // subscribes to its web state.
  brivane::testing::WebFixture fx{kUpdaterSettings, "brivane-updater"};
  UiReceiver ui = fx.web->ui_tx.subscribe();
  store::PendingShots pending;
  Instant t0 = std::chrono::steady_clock::now();
};

// The stored shot goes out before "skp:shot.finished", while trigger and launch are simply passed
// on. A dashboard that reacts to the finish can therefore count on the shot being in the history.
TEST_F(Updater, StoresAFinishedShotBeforeItsFinishReachesDashboards) {
  trigger("s1", t0);
  send("lm", launch("s1", 60), t0);
  ASSERT_FALSE(store::stored(*fx.web, "s1"));
  finish("s1", t0 + 1s);

  const auto s = find("s1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->data.card, "mevo.0");
  EXPECT_EQ(s->data.from, "lm");
  ASSERT_TRUE(s->data.launch);
  EXPECT_EQ(s->context.device.kind, "flightscope");
  EXPECT_EQ(s->context.cards.at("lm"), "mevo.0");
  ASSERT_TRUE(s->shot);
  EXPECT_TRUE(pending.pending.empty());
  EXPECT_EQ(feed_texts(), (std::vector<std::string>{"skp:shot.trigger", "skp:shot.launch", "shot:s1",
                                                    "skp:shot.finished"}));
}

// The messages are the same as for an own card; only the peer origin differs. That alone makes the
// device kind "skp" and leaves the card empty.
TEST_F(Updater, ATriggerFromAnOutsidePeerIsAnSkpDeviceWithoutCard) {
  const auto peer = [&](skelder::message::SkpBody body, Instant at) {
    store::update_at(*fx.web, pending, BusMsg::from_peer(7, SkpMessage::make("far", std::move(body))), at);
  };
  peer(kinds::ShotTrigger{ShotKey{"p1", 1}, std::nullopt}, t0);
  peer(launch("p1", 50), t0);
  peer(kinds::ShotFinished{ShotKey{"p1", 1}}, t0);
  const auto s = find("p1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->context.device.kind, "skp");
  EXPECT_FALSE(s->data.card);
}

// "first" is counted in b1, and s1 to s999 in b2, which fills the history with 1,000 shots. "last"
// then removes "first", so b1 falls from 1 to 0 and b2 rises from 999 to 1,000. A block's count
// follows the shots still held, not the shots ever made.
TEST_F(Updater, TheThousandAndFirstShotPushesOutTheOldestAndReleasesItsBlock) {
  const auto block = [](const std::string& id, std::uint64_t started) {
    kinds::PracticeBlock b;
    b.id = id;
    b.number = 1;
    b.session = 1;
    b.started_at = started;
    return b;
  };
  send("hub", block("b1", 1), t0);
  shot("first", t0);
  send("hub", block("b2", 2), t0);  // started later: the shots from now on go there
  for (int i = 1; i < 1000; ++i) shot("s" + std::to_string(i), t0);
  ASSERT_EQ(blocks().blocks.at(0).shots, 1u);
  ASSERT_EQ(blocks().blocks.at(1).shots, 999u);

  shot("last", t0);
  const auto h = history();
  ASSERT_EQ(h.size(), 1000u);
  EXPECT_EQ(h.front().key.shot_id, "s1");
  EXPECT_EQ(h.back().key.shot_id, "last");
  EXPECT_EQ(h.back().data.block, "b2");
  EXPECT_EQ(blocks().blocks.at(0).shots, 0u);
  EXPECT_EQ(blocks().blocks.at(1).shots, 1000u);
}

// One byte over the budget is enough: the new shot stays in the history, but its frame list is
// emptied and a reason is written in its place. The older entry never had frames and must not gain
// such a reason.
TEST(StoreShot, AShotAboveTheBudgetAloneLosesItsFrames) {
  ShotHistory history;
  std::uint64_t raw_bytes = 0;
  history.push_back(entry("old", std::nullopt));
  store::store_shot(history, raw_bytes, entry("big", raw_of(store::kRawBudget + 1)), store::kRawBudget);
  ASSERT_EQ(history.size(), 2u);
  const auto& raw = *history.back().raw;
  EXPECT_TRUE(raw.frames.empty());
  EXPECT_EQ(raw.unavailable, "evicted: session raw budget");
  EXPECT_EQ(raw_bytes, 0u);
  EXPECT_FALSE(history.front().raw);
}

// Two shots of 6 MiB fit and a third does not, so the budget has to lie between 12 and 18 MiB for
// these numbers to work. Adding "c" would make 18 MiB; emptying "a" brings it back to 12, and "b"
// keeps its frames. The entry without frames is passed over and stays without a raw list.
TEST(StoreShot, EvictsOldestFirstAndStopsOnceItFits) {
  constexpr std::uint64_t kSix = 6u << 20;
  ShotHistory history;
  std::uint64_t raw_bytes = 0;
  for (const char* id : {"a", "b"}) store::store_shot(history, raw_bytes, entry(id, raw_of(kSix)), store::kRawBudget);
  store::store_shot(history, raw_bytes, entry("none", std::nullopt), store::kRawBudget);
  ASSERT_EQ(raw_bytes, 2 * kSix);

  store::store_shot(history, raw_bytes, entry("c", raw_of(kSix)), store::kRawBudget);
  EXPECT_TRUE(history[0].raw->frames.empty());
  EXPECT_EQ(history[0].raw->unavailable, "evicted: session raw budget");
  EXPECT_EQ(history[1].raw->frames.size(), 1u);
  EXPECT_FALSE(history[2].raw);
  EXPECT_EQ(history[3].raw->frames.size(), 1u);
  EXPECT_EQ(raw_bytes, 2 * kSix);

  // Exactly at the budget nothing more goes.
  store::store_shot(history, raw_bytes, entry("d", raw_of(store::kRawBudget - 2 * kSix)), store::kRawBudget);
  EXPECT_EQ(raw_bytes, store::kRawBudget);
  EXPECT_EQ(history[1].raw->frames.size(), 1u);
}

// The limit counts entries, not bytes: the 1,000th still removes nothing, the 1,001st removes the
// front and returns it. The byte total goes from 1,000 to 300, as the front's 1,000 bytes leave
// with it and the new shot's 300 are added.
TEST(StoreShot, TheLengthLimitRemovesTheFrontAndItsFrames) {
  ShotHistory history;
  std::uint64_t raw_bytes = 0;
  store::store_shot(history, raw_bytes, entry("front", raw_of(1000)), store::kRawBudget);
  for (int i = 1; i < 1000; ++i) {
    EXPECT_FALSE(store::store_shot(history, raw_bytes, entry(std::to_string(i), std::nullopt), store::kRawBudget));
  }
  ASSERT_EQ(raw_bytes, 1000u);
  const auto removed = store::store_shot(history, raw_bytes, entry("new", raw_of(300)), store::kRawBudget);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->key.shot_id, "front");
  EXPECT_EQ(history.size(), 1000u);
  EXPECT_EQ(raw_bytes, 300u);
}

TEST_F(Updater, APendingShotLivesExactlyFortyFiveSeconds) {
  trigger("kept", t0);
  // BusSync carries no shot data; it only gives the updater a message with a later time, at which
  // expired shots are dropped. At exactly 45 s the shot is still kept.
  send("hub", kinds::BusSync{}, t0 + 45s);
  ASSERT_TRUE(pending.pending.contains("kept"));
  send("lm", launch("kept", 60), t0 + 45s);
  finish("kept", t0 + 45s);  // the assembler still holds it too
  EXPECT_TRUE(store::stored(*fx.web, "kept"));

  const auto t1 = t0 + 50s;
  trigger("gone", t1, "lm2");
  send("lm2", launch("gone", 60), t1);
  // One nanosecond past the limit drops the shot, so the finish that follows finds nothing to
  // store, even though a launch had arrived.
  send("hub", kinds::BusSync{}, t1 + 45s + 1ns);
  EXPECT_FALSE(pending.pending.contains("gone"));
  finish("gone", t1 + 46s, "lm2");
  EXPECT_FALSE(store::stored(*fx.web, "gone"));
}

// A card has one open shot at a time. The trigger for s2 drops s1 although s1 was already
// measured, and the late finish of s1 stores nothing.
TEST_F(Updater, ANewTriggerReplacesTheCardsOpenShotAndRepeatsAreIgnored) {
  trigger("s1", t0);
  send("lm", launch("s1", 60), t0);
  trigger("s2", t0 + 1s);
  EXPECT_FALSE(pending.pending.contains("s1"));
  ASSERT_TRUE(pending.pending.contains("s2"));
  finish("s1", t0 + 2s);
  EXPECT_FALSE(store::stored(*fx.web, "s1"));

  trigger("s2", t0 + 3s);  // already pending
  // The creation time is still that of the first trigger, so repeating a trigger cannot extend a
  // shot's 45 seconds.
  EXPECT_EQ(pending.pending.at("s2").created, t0 + 1s);
  trigger("o1", t0 + 3s, "lm2");  // another card's shot stays
  EXPECT_TRUE(pending.pending.contains("s2"));

  send("lm", launch("s2", 60), t0 + 4s);
  finish("s2", t0 + 4s);
  ASSERT_TRUE(store::stored(*fx.web, "s2"));
  // A trigger for an id already in the history opens nothing; otherwise the same shot could be
  // pending and stored at once.
  trigger("s2", t0 + 5s);  // already stored
  EXPECT_FALSE(pending.pending.contains("s2"));
  EXPECT_TRUE(pending.pending.contains("o1"));
}

// A flight alone is enough to store the shot, which leaves its launch free to arrive late. Late
// data changes the stored entry in place and the whole shot is sent to the dashboards again.
TEST_F(Updater, LateLaunchesAndFlightsChangeTheStoredShotAndGoOutAgain) {
  brivane::testing::LogCapture log(store::kLogTarget);
  trigger("s1", t0);
  send("lm", flight("s1", 150), t0);
  finish("s1", t0);
  ASSERT_FALSE(find("s1")->data.launch);
  feed_texts();

  send("lm", launch("s1", 61), t0 + 1s);
  EXPECT_TRUE(log.contains("shot.launch from lm arrived after shot 1 (s1) finished"));
  // The launch speed stays 61, yet the feed shows "shot:s1" after this message too: the shot is
  // sent again even when the second launch changes nothing.
  send("lm", launch("s1", 99), t0 + 2s);  // the first one stays
  ASSERT_TRUE(find("s1")->data.launch);
  EXPECT_EQ(find("s1")->data.launch->launch_speed->value, 61);

  log.clear();
  // Unlike launches, flights are added to the list, so the first one is kept. No late warning
  // follows, because "simulation" is not the actor that owns the shot.
  send("simulation", flight("s1", 160), t0 + 3s);
  const auto s = find("s1");
  ASSERT_EQ(s->data.flights.size(), 2u);
  EXPECT_EQ(s->data.flights[1].from, "simulation");
  EXPECT_EQ(s->shot->flights.size(), 2u);
  EXPECT_FALSE(log.contains("arrived after"));
  EXPECT_EQ(feed_texts(), (std::vector<std::string>{"skp:shot.launch", "shot:s1", "skp:shot.launch", "shot:s1",
                                                    "skp:shot.flight", "shot:s1"}));
}

// The warning depends on who sends: data from the shot's own actor after its finish is late, while
// data from another actor, here "b2", is accepted silently.
TEST(LateWarning, OnlyForTheShotsOwnActor) {
  skelder::accumulator::CompletedShot shot;
  shot.key = ShotKey{"x", 7};
  shot.actor = "a1";
  const auto from = [](const std::string& sender, skelder::message::SkpBody body) {
    return SkpMessage::make(sender, std::move(body));
  };
  EXPECT_EQ(store::late_warning(shot, "a1", from("a1", flight("x", 1))),
            "shot.flight from a1 arrived after shot 7 (x) finished");
  EXPECT_EQ(store::late_warning(shot, "b2", from("b2", flight("x", 1))), std::nullopt);

  // A message kind that carries no shot data passes through attach_message and leaves the shot
  // without a launch.
  store::attach_message(shot, "a1", from("a1", kinds::BusSync{}));
  EXPECT_FALSE(shot.launch);
}

// "bare" has neither measurements nor frames and is dropped at its finish. "raw" is stored for its
// frames only, so it takes no block and block b1 stays at 0 shots, while its 300 bytes still count
// towards the raw total.
TEST_F(Updater, AnUnmeasuredShotIsStoredOnlyForItsRawFramesAndWithoutBlock) {
  kinds::PracticeBlock b;
  b.id = "b1";
  send("hub", b, t0);

  trigger("bare", t0);
  finish("bare", t0);
  EXPECT_FALSE(store::stored(*fx.web, "bare"));

  trigger("raw", t0, "lm2");
  ShotRaw raw = raw_of(300);
  // The event brings its own texts to scrub. They are merged with the card's address into one
  // sorted list, and a text made of host and port also adds the bare host.
  local("mevo.1", LocalEvent::ShotRawFrames{ShotKey{"raw", 1}, {"10.1.2.3:5100", "secret"}, raw}, t0);
  finish("raw", t0, "lm2");
  const auto s = find("raw");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->raw, raw);
  EXPECT_FALSE(s->data.block);
  // The sent texts beside the card's own address.
  EXPECT_EQ(s->context.scrub,
            (std::vector<std::string>{"10.1.2.3", "10.1.2.3:5100", "127.0.0.1", "127.0.0.1:5101", "secret"}));
  EXPECT_EQ(blocks().blocks.at(0).shots, 0u);
  EXPECT_EQ(blocks().raw_bytes, 300u);
}

// Frames and paths follow different rules once a shot is stored. Late frames are ignored and add
// nothing to the byte total, whereas a late path replaces the earlier one, in the entry and in the
// data sent out. The single "shot:s1" in the feed comes from the path.
TEST_F(Updater, FramesAfterTheStoreAreIgnoredAndAPathIsAttached) {
  trigger("s1", t0);
  brivane::records::FlightPath early;
  early.flight.push_back({0, 0, 0, 0});
  local("simulation", LocalEvent::ShotFlightPath{ShotKey{"s1", 1}, early}, t0);
  send("lm", launch("s1", 60), t0);
  finish("s1", t0);
  ASSERT_EQ(find("s1")->path, early);
  EXPECT_EQ(find("s1")->data.path, early);
  feed_texts();

  local("mevo.0", LocalEvent::ShotRawFrames{ShotKey{"s1", 1}, {}, raw_of(300)}, t0);
  EXPECT_FALSE(find("s1")->raw);
  EXPECT_EQ(blocks().raw_bytes, 0u);

  brivane::records::FlightPath late;
  late.flight.push_back({1, 2, 3, 4});
  local("simulation", LocalEvent::ShotFlightPath{ShotKey{"s1", 1}, late}, t0);
  EXPECT_EQ(find("s1")->path, late);
  EXPECT_EQ(find("s1")->data.path, late);
  EXPECT_EQ(feed_texts(), (std::vector<std::string>{"shot:s1"}));
}

// Turns and practice blocks are accepted by sender id, and that id is the actor_id in the
// settings, "hub". The same messages from "other" change neither the turn of the next shot nor the
// blocks.
TEST_F(Updater, TurnsAndBlocksCountOnlyFromTheHubsOwnId) {
  kinds::GolferTurn lob;
  lob.club = Club::LobWedge;
  kinds::PracticeBlock b;
  b.id = "foreign";
  send("other", lob, t0);
  send("other", b, t0);
  shot("s1", t0);
  EXPECT_NE(find("s1")->data.turn->club, Club::LobWedge);
  EXPECT_TRUE(blocks().blocks.empty());
  EXPECT_FALSE(find("s1")->data.block);

  b.id = "own";
  send("hub", lob, t0);
  send("hub", b, t0);
  shot("s2", t0);
  EXPECT_EQ(find("s2")->data.turn->club, Club::LobWedge);
  EXPECT_EQ(find("s2")->data.club_selected, Club::LobWedge);
  ASSERT_EQ(blocks().blocks.size(), 1u);
  EXPECT_EQ(blocks().blocks[0].id, "own");
  EXPECT_EQ(find("s2")->data.block, "own");
  EXPECT_EQ(blocks().blocks[0].shots, 1u);
}

// Only the named card's shots go when its status is no longer Connected; the pending shot of "lm2"
// is untouched.
TEST_F(Updater, ACardThatIsNotConnectedLosesItsPendingShots) {
  trigger("s1", t0);
  trigger("o1", t0, "lm2");
  local("mevo.0", LocalEvent::CardStatus{{{"device_info", "SN 1"}}, ActorStatus::Connected}, t0);
  EXPECT_TRUE(pending.pending.contains("s1"));
  // The empty telemetry map does not erase what is known: the row takes the new status and keeps
  // "SN 1" from the earlier event.
  local("mevo.0", LocalEvent::CardStatus{{}, ActorStatus::Reconnecting}, t0);
  EXPECT_FALSE(pending.pending.contains("s1"));
  EXPECT_TRUE(pending.pending.contains("o1"));
  const auto row = fx.web->statuses.read([](const auto& t) { return t.at("mevo.0"); });
  EXPECT_EQ(row.status, ActorStatus::Reconnecting);
  EXPECT_EQ(row.telemetry.at("device_info"), "SN 1");

  // The next shot of the card scrubs its device text.
  trigger("s2", t0);
  // The list is read while the shot is still pending, so the scrub texts are already gathered at
  // the trigger.
  EXPECT_EQ(pending.pending.at("s2").context.scrub,
            (std::vector<std::string>{"127.0.0.1", "127.0.0.1:5100", "SN 1"}));

  // A card the table lacks gets a row.
  local("camera.9", LocalEvent::CardStatus{{}, ActorStatus::Connected}, t0);
  EXPECT_TRUE(fx.web->statuses.read([](const auto& t) { return t.contains("camera.9"); }));
}

TEST_F(Updater, ClearingEmptiesEverythingAndBeginsANewSession) {
  kinds::PracticeBlock b;
  b.id = "b1";
  send("hub", b, t0);
  trigger("raw", t0);
  send("lm", launch("raw", 60), t0);
  local("mevo.0", LocalEvent::ShotRawFrames{ShotKey{"raw", 1}, {}, raw_of(500)}, t0);
  finish("raw", t0);
  trigger("open", t0, "lm2");
  ASSERT_EQ(blocks().raw_bytes, 500u);
  // Throws away what the setup put on the bus, so that the loop below sees only what the clearing
  // sends.
  fx.drain();

  local("web", LocalEvent::ClearShotHistory{}, t0);
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(blocks().blocks.empty());
  EXPECT_EQ(blocks().raw_bytes, 0u);
  EXPECT_TRUE(pending.pending.empty());
  // The cleared shot's finish finds nothing.
  finish("open", t0, "lm2");
  EXPECT_TRUE(history().empty());

  std::vector<kinds::PracticeNewBlock> sent;
  for (const auto& m : fx.drain()) {
    const auto* skp = m->as_skp();
    if (!skp || !skp->msg.body.is<kinds::PracticeNewBlock>()) continue;
    EXPECT_EQ(skp->msg.from, "hub");
    sent.push_back(*skp->msg.body.get_if<kinds::PracticeNewBlock>());
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].new_session);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the ref begins with "web-".
  EXPECT_EQ(sent[0].ref.rfind("web-", 0), 0u);
}

// The role is looked up for each stroke, from the actor's latest announcement. "notgame" never
// announced one, so its stroke is ignored; "game1" is heard until it announces other roles, after
// which k3 is ignored and k2 stays. A new stroke from a game replaces the old one, also on a
// stored shot.
TEST_F(Updater, GameStrokesComeOnlyFromGameActors) {
  kinds::BusActor game;
  game.name = "Game";
  game.roles = {"game"};
  send("game1", game, t0);
  kinds::GameStroke stroke;
  stroke.stroke_id = "k1";
  stroke.shot_id = "s1";

  trigger("s1", t0);
  send("lm", launch("s1", 60), t0);
  send("notgame", stroke, t0);
  EXPECT_FALSE(pending.pending.at("s1").stroke);
  send("game1", stroke, t0);
  finish("s1", t0);
  ASSERT_TRUE(find("s1")->data.stroke);
  EXPECT_EQ(find("s1")->data.stroke->stroke_id, "k1");

  feed_texts();
  stroke.stroke_id = "k2";
  send("game1", stroke, t0);
  EXPECT_EQ(find("s1")->data.stroke->stroke_id, "k2");
  EXPECT_EQ(feed_texts(), (std::vector<std::string>{"skp:game.stroke", "shot:s1"}));

  game.roles = {"launch_monitor"};  // no longer a game
  send("game1", game, t0);
  stroke.stroke_id = "k3";
  send("game1", stroke, t0);
  EXPECT_EQ(find("s1")->data.stroke->stroke_id, "k2");
}

TEST_F(Updater, ClipsGoOnPendingAndStoredShots) {
  trigger("s1", t0);
  LocalEvent::ShotVideo clip;
  clip.keys = {ShotKey{"s1", 1}};
  clip.duration_ms = 1200;
  local("camera.0", clip, t0);
  send("lm", launch("s1", 60), t0);
  finish("s1", t0);
  ASSERT_EQ(find("s1")->data.video.size(), 1u);
  EXPECT_EQ(find("s1")->data.video[0].camera, "camera.0");

  local("camera.0", LocalEvent::ShotPose{{ShotKey{"s1", 1}}, 90}, t0);
  EXPECT_TRUE(find("s1")->data.video[0].pose);
  EXPECT_EQ(find("s1")->data.video[0].rotation, 90);
  // The removal comes from camera.1 but takes away the clip of camera.0: it goes by the shot's
  // key, not by the sender.
  local("camera.1", LocalEvent::ShotVideoRemoved{{ShotKey{"s1", 1}}}, t0);
  EXPECT_TRUE(find("s1")->data.video.empty());
}

TEST_F(Updater, AnActorThatLeavesLosesItsPendingShots) {
  trigger("s1", t0);
  trigger("o1", t0, "lm2");
  // The event names the actor id "lm", not its card, and is sent by "web", so it is the id inside
  // the event that selects the shots.
  local("web", LocalEvent::ActorGone{"lm"}, t0);
  EXPECT_FALSE(pending.pending.contains("s1"));
  EXPECT_TRUE(pending.pending.contains("o1"));
}

// Each trigger comes from a different actor, so the rule of one open shot per actor never applies
// and only the cap can drop one. They are 1 ms apart, which makes p0 the oldest and the one to go.
TEST_F(Updater, PendingShotsAreCapped) {
  for (std::size_t i = 0; i <= store::kPendingCap; ++i) {
    const auto id = "p" + std::to_string(i);
    store::update_at(*fx.web, pending,
                     BusMsg::from_peer(1, SkpMessage::make("peer" + std::to_string(i),
                                                           kinds::ShotTrigger{ShotKey{id, 1}, std::nullopt})),
                     t0 + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(pending.pending.size(), store::kPendingCap);
  EXPECT_FALSE(pending.pending.contains("p0"));
  EXPECT_TRUE(pending.pending.contains("p1"));
}

// Connections that open shots they never finish, 64 actors each, far past
// the cap beside a monitor whose data comes a second after its trigger (the
// hub's own card, or a monitor of its own connection): each connection
// loses its own oldest, told once, and the monitor's shot is stored.
TEST_F(Updater, AtTheCapTheSourceThatHoldsTheMostLosesItsOwnPendingShots) {
  for (const std::optional<brivane::bus::PeerId> monitor : {std::optional<brivane::bus::PeerId>(), std::optional<brivane::bus::PeerId>(9)}) {
    SCOPED_TRACE(monitor ? "a monitor of its own connection" : "the hub's own card");
    brivane::testing::LogCapture log(store::kLogTarget);
    // The two passes need different ids, because the first pass leaves its shot in the history and
    // a trigger for a stored id is ignored.
    const auto id = std::string(monitor ? "outside" : "own");
    const auto from_monitor = [&](skelder::message::SkpBody body, Instant at) {
      auto m = SkpMessage::make("lm", std::move(body));
      store::update_at(*fx.web, pending, monitor ? BusMsg::from_peer(*monitor, std::move(m)) : BusMsg::own(std::move(m)),
                       at);
    };
    from_monitor(kinds::ShotTrigger{ShotKey{id, 1}, std::nullopt}, t0);
    for (std::size_t i = 0; i < 4 * store::kPendingCap; ++i) {
      // Spreads the triggers over peers 1 to 4 and 64 actors each: i = 5 gives "ext-2-1", and i =
      // 260 comes back to "ext-1-1".
      const auto peer = static_cast<brivane::bus::PeerId>(1 + i % 4);
      const auto actor = "ext-" + std::to_string(peer) + "-" + std::to_string(i / 4 % 64);
      // The flood starts one microsecond after the monitor's trigger, so the monitor's shot is the
      // oldest of all. Dropping simply the oldest shot would lose it; it survives because its
      // source holds fewer shots than the others.
      store::update_at(*fx.web, pending,
                       BusMsg::from_peer(peer, SkpMessage::make(actor, kinds::ShotTrigger{ShotKey{"f" + std::to_string(i), 1},
                                                                                          std::nullopt})),
                       t0 + std::chrono::microseconds(i + 1));
    }
    EXPECT_EQ(pending.pending.size(), store::kPendingCap);
    from_monitor(launch(id, 60), t0 + 1s);
    from_monitor(kinds::ShotFinished{ShotKey{id, 1}}, t0 + 1s);
    EXPECT_TRUE(find(id).has_value());
    // One run of drops, told once whichever connections lose in it.
    EXPECT_EQ(std::ranges::count_if(log.lines(),
                                    [&](const std::string& l) { return l.find("shots open at once") != std::string::npos; }),
              1);
    EXPECT_TRUE(log.contains("peer 1 loses its oldest"));
    pending.discard_all(t0 + 2s);
  }
}

// Sockets are cheap: hundreds may hold one open shot each, a tie the
// count cannot break. Each connection (one actor) sends a new trigger it
// never finishes, evenly over each period; a monitor's data comes `gap`
// after each of its triggers, one shot every gap + 0.5 s after 2 s of the
// flood. Every one of its shots is stored, at any pace of the flood and
// however many connections, and the drops make two lines in all.
TEST_F(Updater, AtATieOfManyConnectionsTheOnesWhoseShotsNeverFinishLose) {
  // `per_second` is the number of triggers each connection sends in a second, and `gap` the time
  // from a monitor's trigger to its data.
  struct Case {
    const char* what;
    std::size_t sockets;
    int per_second;
    std::chrono::milliseconds gap;
  };
  const std::vector<Case> cases = {
      {"control: 100 connections", 100, 1, 1000ms},
      {"300 connections, data 1.0 s after the trigger", 300, 1, 1000ms},
      {"1,000 connections", 1000, 1, 1000ms},
      {"300 connections at 4 triggers a second, data 0.3 s after", 300, 4, 300ms},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    brivane::testing::LogCapture log(store::kLogTarget);
    const Instant start = t0 + 100s;
    // The case number is part of the id, since the history is shared by all cases and a stored id
    // would not open again.
    const auto real = [&](int shot) { return "real-" + std::to_string(n) + "-" + std::to_string(shot); };
    const auto period = std::chrono::nanoseconds(1s) / c.per_second;
    constexpr int kShots = 8;
    // With a gap of 1 s this is 2 + 8 × 1.5 = 14 s; with 0.3 s it is 8.4 s. The division below
    // rounds down, so one period is added to cover the rest: 8.4 s in periods of 250 ms gives 33 +
    // 1 = 34.
    const auto span = 2s + kShots * (c.gap + 500ms);
    const auto periods = static_cast<std::size_t>(span / period) + 1;
    const auto monitor = [&](skelder::message::SkpBody body, std::chrono::nanoseconds at) {
      store::update_at(*fx.web, pending, BusMsg::from_peer(5000, SkpMessage::make("lm-out", std::move(body))),
                       start + at);
    };
    struct Step {
      std::chrono::nanoseconds at;
      int shot;
      bool finish;
    };
    std::vector<Step> steps;
    for (int i = 0; i < kShots; ++i) {
      // The extra 123 µs puts the monitor's steps between two flood triggers instead of at the
      // same instant. The steps come out in time order, as each trigger follows the previous data
      // by 0.5 s, and run_monitor relies on that order.
      const auto at = std::chrono::nanoseconds(2s + i * (c.gap + 500ms)) + 123us;
      steps.push_back({at, i, false});
      steps.push_back({at + c.gap, i, true});
    }
    std::size_t next = 0;
    // Plays the steps that are due before the next flood trigger is sent, so the updater sees
    // times that never go back. `next` keeps its place between calls, and each step is played
    // once.
    const auto run_monitor = [&](std::chrono::nanoseconds until) {
      for (; next < steps.size() && steps[next].at <= until; ++next) {
        const std::string id = real(steps[next].shot);
        if (!steps[next].finish) {
          monitor(kinds::ShotTrigger{ShotKey{id, 1}, std::nullopt}, steps[next].at);
        } else {
          monitor(launch(id, 60), steps[next].at);
          monitor(kinds::ShotFinished{ShotKey{id, 1}}, steps[next].at);
        }
      }
    };
    for (std::size_t k = 0; k < periods; ++k) {
      for (std::size_t i = 0; i < c.sockets; ++i) {
        // Spreads the connections evenly over a period: with 300 connections and a period of 1 s,
        // connection 150 sends half a second in.
        const auto at = k * period + i * period / c.sockets;
        run_monitor(at);
        const auto peer = static_cast<brivane::bus::PeerId>(1 + i);
        // The id is new in each period while the actor stays the same, so a connection's new
        // trigger replaces its own open shot and it never holds more than one.
        const ShotKey key{"f" + std::to_string(n) + "-" + std::to_string(i) + "-" + std::to_string(k), 1};
        store::update_at(*fx.web, pending,
                         BusMsg::from_peer(peer, SkpMessage::make("ext-" + std::to_string(i), kinds::ShotTrigger{key, std::nullopt})),
                         start + at);
      }
    }
    run_monitor(span);
    int stored = 0;
    for (int i = 0; i < kShots; ++i) stored += find(real(i)) ? 1 : 0;
    EXPECT_EQ(stored, kShots);
    EXPECT_LE(pending.pending.size(), store::kPendingCap);
    const auto told = [&] {
      return std::ranges::count_if(log.lines(), [](const std::string& l) { return l.find("open") != std::string::npos; });
    };
    EXPECT_EQ(told(), c.sockets > store::kPendingCap ? 1 : 0);
    const Instant after = start + periods * period + 5s;  // 5 s after the flood's last trigger
    // With the flood over for 5 s, this call ends the run of drops and writes the second line, the
    // one saying that shots are no longer dropped. The control case never reaches the cap and
    // stays at no lines.
    pending.discard_expired(after);
    EXPECT_EQ(told(), c.sockets > store::kPendingCap ? 2 : 0);
    EXPECT_EQ(log.contains("no longer dropped at the cap"), c.sockets > store::kPendingCap);
    pending.discard_all(after);
    // Moves the base time past this case, so the next one starts later than any instant the
    // updater has already seen.
    t0 = after + 5s;
  }
}

TEST_F(Updater, TheTaskReadsTheBusAndReportsALag) {
  brivane::testing::LogCapture log(store::kLogTarget);
  auto rx = fx.web->bus.subscribe();
  // The subscription exists before the bus is filled and nobody reads from it yet, so the five
  // messages beyond the capacity push out its five oldest. The updater has to report that loss and
  // then go on reading.
  for (std::size_t i = 0; i < brivane::bus::kBusCapacity + 5; ++i) {
    fx.web->bus.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("hub", kinds::BusSync{}))));
  }
  store::state_updater(fx.web, std::move(rx));
  const auto put = [&](skelder::message::SkpBody body) {
    fx.web->bus.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("lm", std::move(body)))));
  };
  put(kinds::ShotTrigger{ShotKey{"bus", 1}, std::nullopt});
  put(launch("bus", 60));
  put(kinds::ShotFinished{ShotKey{"bus", 1}});
  // The updater works apart from this thread, so the result is waited for instead of being checked
  // at once.
  EXPECT_TRUE(fx.wait_until([&] { return store::stored(*fx.web, "bus"); }));
  EXPECT_TRUE(log.contains("web state updater: lagged, dropped 5 events"));
}

}  // namespace
