// The shot accumulator: assembling a shot's messages, finished shots taking
// updates and reporting late messages, expiry on virtual time, withdrawals
// and forgotten actors.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "skelder/accumulator.hpp"
#include "skp_text.hpp"

namespace {

using namespace skelder;
using namespace std::chrono_literals;
using accumulator::Completed;
using accumulator::CompletedShot;
using accumulator::Flight;
using accumulator::Instant;
using accumulator::LateMessage;
using accumulator::Phase;
using accumulator::ShotAccumulator;
using accumulator::ShotEvent;
using accumulator::Updated;
using accumulator::kMaxBlocks;
using accumulator::kMaxDiscarded;
using accumulator::kMaxFinished;
using accumulator::kMaxOpen;
using message::SkpMessage;

using test_support::msg;
using test_support::removal;
using test_support::t0;

std::string key(const std::string& id, int number) {
  return R"("key":{"shot_id":")" + id + R"(","shot_number":)" + std::to_string(number) + "}";
}

SkpMessage trigger(const std::string& from, const std::string& id, int number = 1) {
  return msg(R"({"kind":"shot.trigger","from":")" + from + R"(",)" + key(id, number) + R"(,"timestamp":1700000000123})");
}
SkpMessage launch(const std::string& from, const std::string& id, const std::string& launch_members, int number = 1) {
  return msg(R"({"kind":"shot.launch","from":")" + from + R"(",)" + key(id, number) + R"(,"launch":{)" + launch_members +
             "}}");
}
SkpMessage club(const std::string& from, const std::string& id, const std::string& members) {
  return msg(R"({"kind":"shot.club","from":")" + from + R"(",)" + key(id, 1) + R"(,"club":{)" + members + "}}");
}
SkpMessage impact(const std::string& from, const std::string& id, const std::string& members) {
  return msg(R"({"kind":"shot.impact","from":")" + from + R"(",)" + key(id, 1) + R"(,"impact":{)" + members + "}}");
}
SkpMessage flight(const std::string& from, const std::string& id, const std::string& flight_members) {
  return msg(R"({"kind":"shot.flight","from":")" + from + R"(",)" + key(id, 1) + R"(,"flight":{)" + flight_members + "}}");
}
SkpMessage finished(const std::string& from, const std::string& id) {
  return msg(R"({"kind":"shot.finished","from":")" + from + R"(",)" + key(id, 1) + "}");
}
SkpMessage actor(const std::string& from, const std::string& device) {
  return msg(R"({"kind":"bus.actor","from":")" + from + R"(","name":"n","skp":"0.3.0","heartbeat":2,"blockers":[])" +
             (device.empty() ? "" : R"(,"device":)" + device) + "}");
}
SkpMessage turn(const std::string& from, const std::string& golfer) {
  return msg(R"({"kind":"golfer.turn","from":")" + from + R"(","golfer":)" + golfer + R"(,"club":"7I"})");
}
SkpMessage block(const std::string& from, const std::string& id, const std::string& golfer, int started_at = 1) {
  return msg(R"({"kind":"practice.block","from":")" + from + R"(","id":")" + id + R"(","golfer":)" + golfer +
             R"(,"number":1,"session":1,"started_at":)" + std::to_string(started_at) + "}");
}

const std::string kSpeed = R"("launch_speed":"67.2mps")";
const std::string kTracked = R"("basis":"tracked","carry_distance":"150m")";
const std::string kModeled = R"("basis":"modeled","carry_distance":"148m")";

types::GolferId golfer(const char* text) { return *types::GolferId::from_str(text); }

// The shot of a Completed event; none for any other result.
std::optional<CompletedShot> completed(const std::optional<ShotEvent>& e) {
  if (!e) return std::nullopt;
  const auto* c = std::get_if<Completed>(&*e);
  if (!c) return std::nullopt;
  return c->shot;
}

TEST(Accumulator, AssemblesShotWithWhatWasCurrentAtTheTrigger) {
  ShotAccumulator acc;
  acc.feed_at(actor("a1", R"({"source":"measured"})"), t0);
  acc.feed_at(turn("hub", R"("hub.ann")"), t0);
  acc.feed_at(block("hub", "b-ann", R"("hub.ann")"), t0);
  acc.feed_at(block("hub", "b-free", "null"), t0);
  acc.feed_at(block("hub", "b-bob", R"("hub.bob")"), t0);

  EXPECT_FALSE(acc.feed_at(trigger("a1", "s1", 7), t0));
  // The turn changes between trigger and finish: the shot keeps the first.
  acc.feed_at(turn("hub", R"("hub.bob")"), t0 + 1s);
  // The shot number plays no part in finding the shot.
  EXPECT_FALSE(acc.feed_at(launch("a1", "s1", kSpeed, 99), t0 + 1s));
  EXPECT_FALSE(acc.feed_at(launch("a1", "s1", R"("launch_speed":"1mps")"), t0 + 1s));
  EXPECT_FALSE(acc.feed_at(club("a1", "s1", R"("club_speed":"40mps")"), t0 + 1s));
  EXPECT_FALSE(acc.feed_at(club("a1", "s1", R"("club_speed":"1mps")"), t0 + 1s));
  EXPECT_FALSE(acc.feed_at(impact("a1", "s1", R"("lateral":"3mm")"), t0 + 1s));
  EXPECT_FALSE(acc.feed_at(impact("a1", "s1", R"("lateral":"9mm")"), t0 + 1s));
  // Flights from anyone are appended, in arrival order.
  EXPECT_FALSE(acc.feed_at(flight("model", "s1", kModeled), t0 + 2s));
  EXPECT_FALSE(acc.feed_at(flight("a1", "s1", kTracked), t0 + 2s));
  EXPECT_FALSE(acc.feed_at(flight("model", "s1", kModeled), t0 + 2s));
  EXPECT_EQ(acc.phase("s1"), Phase::Open);

  const auto event = acc.feed_at(finished("a1", "s1"), t0 + 3s);
  const auto shot = completed(event);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->key, (types::ShotKey{"s1", 7}));
  EXPECT_EQ(shot->actor, "a1");
  EXPECT_EQ(shot->timestamp, 1700000000123u);
  ASSERT_TRUE(shot->launch);
  EXPECT_EQ(shot->launch->launch_speed, units::Velocity::MetersPerSecond(67.2));
  ASSERT_TRUE(shot->club);
  EXPECT_EQ(shot->club->club_speed, units::Velocity::MetersPerSecond(40));
  ASSERT_TRUE(shot->impact);
  EXPECT_EQ(shot->impact->lateral, units::Distance::Millimeters(3));
  ASSERT_EQ(shot->flights.size(), 3u);
  EXPECT_EQ(shot->flights[0].actor, "model");
  EXPECT_EQ(shot->flights[1].actor, "a1");
  EXPECT_EQ(shot->flights[1].flight.basis, types::Basis::Tracked);
  EXPECT_EQ(shot->flights[2].actor, "model");
  ASSERT_TRUE(shot->turn);
  EXPECT_EQ(shot->turn->golfer, golfer("hub.ann"));
  EXPECT_EQ(shot->turn->club, types::Club::Iron7);
  EXPECT_EQ(shot->block, "b-ann");
  EXPECT_EQ(shot->source, types::Source::Measured);
  EXPECT_EQ(acc.phase("s1"), Phase::Finished);

  // A second finish for the same id finds no open shot.
  EXPECT_FALSE(acc.feed_at(finished("a1", "s1"), t0 + 4s));
}

TEST(Accumulator, PracticeBlockFollowsTheTurnsGolfer) {
  struct Case {
    const char* name;
    const char* turn;  // golfer member of the turn; nullptr: no turn fed
    const char* block;
  };
  const Case cases[] = {
      {"golfer with a block", R"("hub.ann")", "b-ann"},
      {"golfer without a block", R"("hub.cy")", nullptr},
      {"turn without a golfer", "null", "b-free"},
      {"no turn", nullptr, "b-free"},
  };
  for (const auto& c : cases) {
    ShotAccumulator acc;
    // The block's sender plays no part.
    acc.feed_at(block("other", "b-ann", R"("hub.ann")"), t0);
    acc.feed_at(block("hub", "b-free", "null"), t0);
    if (c.turn) acc.feed_at(turn("hub", c.turn), t0);
    acc.feed_at(trigger("a1", "s"), t0);
    const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
    ASSERT_TRUE(shot) << c.name;
    EXPECT_EQ(shot->block, c.block ? std::optional<std::string>(c.block) : std::nullopt) << c.name;
    EXPECT_EQ(shot->turn.has_value(), c.turn != nullptr) << c.name;
  }
}

TEST(Accumulator, OfSeveralQualifyingBlocksTheLatestStartedWins) {
  ShotAccumulator acc;
  acc.feed_at(turn("hub", R"("hub.ann")"), t0);
  // A replay after a sync brings the older block last.
  acc.feed_at(block("hub", "b-new", R"("hub.ann")", 2000), t0);
  acc.feed_at(block("hub", "b-old", R"("hub.ann")", 1000), t0);
  acc.feed_at(trigger("a1", "s"), t0);
  const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->block, "b-new");
}

TEST(Accumulator, FinishedShotTakesUpdatesAndReportsLateMessages) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "x", 7), t0);
  acc.feed_at(launch("a1", "x", kSpeed), t0);
  ASSERT_TRUE(completed(acc.feed_at(finished("a1", "x"), t0)));

  // Another actor's flight changes the finished shot.
  const auto updated = acc.feed_at(flight("model", "x", kModeled), t0 + 5s);
  ASSERT_TRUE(updated);
  const auto* u = std::get_if<Updated>(&*updated);
  ASSERT_TRUE(u);
  ASSERT_EQ(u->shot.flights.size(), 1u);
  EXPECT_EQ(u->shot.flights[0].actor, "model");

  // Another actor's second launch changes nothing: nothing to report.
  EXPECT_FALSE(acc.feed_at(launch("model", "x", R"("launch_speed":"1mps")"), t0 + 5s));
  // Another actor's first club delivery does change it.
  const auto club_update = acc.feed_at(club("model", "x", R"("path":1.5)"), t0 + 5s);
  ASSERT_TRUE(club_update && std::holds_alternative<Updated>(*club_update));

  // The shot's own actor is late, even when nothing changed.
  const auto late_launch = acc.feed_at(launch("a1", "x", R"("launch_speed":"2mps")"), t0 + 6s);
  ASSERT_TRUE(late_launch && std::holds_alternative<LateMessage>(*late_launch));
  EXPECT_EQ(std::get<LateMessage>(*late_launch).kind, "shot.launch");
  EXPECT_EQ(std::get<LateMessage>(*late_launch).shot.launch->launch_speed, units::Velocity::MetersPerSecond(67.2));

  const auto late = acc.feed_at(flight("a1", "x", kTracked), t0 + 6s);
  ASSERT_TRUE(late);
  const auto* l = std::get_if<LateMessage>(&*late);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->to_string(), "shot.flight from a1 arrived after shot 7 (x) finished");
  EXPECT_EQ(l->actor, "a1");
  // The late flight is appended to the stored shot all the same.
  ASSERT_EQ(l->shot.flights.size(), 2u);
  EXPECT_EQ(l->shot.flights[1].actor, "a1");
  const auto again = acc.feed_at(flight("model", "x", kModeled), t0 + 7s);
  ASSERT_TRUE(again && std::holds_alternative<Updated>(*again));
  EXPECT_EQ(std::get<Updated>(*again).shot.flights.size(), 3u);
  EXPECT_TRUE(std::get<Updated>(*again).shot.club);
}

TEST(Accumulator, MessagesThatDoNotFitAreIgnored) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "s", 1), t0);
  // A repeated trigger, also from another actor, changes nothing.
  acc.feed_at(trigger("b1", "s", 2), t0);
  // A finish from another actor leaves the shot open.
  EXPECT_FALSE(acc.feed_at(finished("b1", "s"), t0));
  EXPECT_EQ(acc.phase("s"), Phase::Open);
  // Messages for ids never triggered find nothing and open nothing.
  EXPECT_FALSE(acc.feed_at(launch("a1", "nope", kSpeed), t0));
  EXPECT_FALSE(acc.feed_at(finished("a1", "nope"), t0));
  EXPECT_FALSE(acc.phase("nope"));
  // Shot ids are compared byte for byte.
  EXPECT_FALSE(acc.feed_at(finished("a1", "S"), t0));

  const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->key.shot_number, 1u);
  EXPECT_EQ(shot->actor, "a1");
}

TEST(Accumulator, OpenShotIsKeptExactlyThirtySeconds) {
  for (const auto& [age, open] : {std::pair{30s + 0ns, true}, std::pair{30s + 1ns, false}}) {
    ShotAccumulator acc;
    acc.feed_at(trigger("a1", "s"), t0);
    const auto event = acc.feed_at(finished("a1", "s"), t0 + age);
    EXPECT_EQ(completed(event).has_value(), open) << age.count();
    EXPECT_EQ(acc.phase("s"), open ? Phase::Finished : Phase::Discarded) << age.count();
  }
  // Expiry also runs without a feed, and an instant before the trigger
  // counts as no time at all.
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "s"), t0);
  acc.discard_expired_at(t0 - 1h);
  EXPECT_EQ(acc.phase("s"), Phase::Open);
  acc.discard_expired_at(t0 + 30s);
  EXPECT_EQ(acc.phase("s"), Phase::Open);
  acc.discard_expired_at(t0 + 30s + 1ns);
  EXPECT_EQ(acc.phase("s"), Phase::Discarded);
}

TEST(Accumulator, EachEntryExpiresOnItsOwnClock) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "late"), t0 + 20s);
  acc.feed_at(trigger("a1", "early"), t0);  // instants need not arrive in order
  acc.feed_at(trigger("a1", "done"), t0 + 5s);
  acc.feed_at(finished("a1", "done"), t0 + 25s);

  acc.discard_expired_at(t0 + 30s + 1ns);
  EXPECT_EQ(acc.phase("early"), Phase::Discarded);
  EXPECT_EQ(acc.phase("late"), Phase::Open);
  EXPECT_EQ(acc.phase("done"), Phase::Finished);
  acc.discard_expired_at(t0 + 50s);
  EXPECT_EQ(acc.phase("late"), Phase::Open);
  acc.discard_expired_at(t0 + 50s + 1ns);
  EXPECT_EQ(acc.phase("late"), Phase::Discarded);
  EXPECT_EQ(acc.phase("done"), Phase::Finished);
  acc.discard_expired_at(t0 + 55s + 1ns);
  EXPECT_FALSE(acc.phase("done"));
  EXPECT_EQ(acc.phase("early"), Phase::Discarded);
  acc.discard_expired_at(t0 + 60s + 2ns);
  EXPECT_FALSE(acc.phase("early"));
  EXPECT_EQ(acc.phase("late"), Phase::Discarded);
  acc.discard_expired_at(t0 + 80s + 2ns);
  EXPECT_FALSE(acc.phase("late"));
}

TEST(Accumulator, DroppedIdIsIgnoredForThirtySecondsFromTheDrop) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "s"), t0);
  const Instant dropped = t0 + 40s;  // the sweep of this feed drops the shot
  acc.feed_at(trigger("a1", "s"), dropped);
  EXPECT_EQ(acc.phase("s"), Phase::Discarded);
  // Exactly 30 s after the drop the id is still ignored ...
  acc.feed_at(trigger("a1", "s"), dropped + 30s);
  EXPECT_EQ(acc.phase("s"), Phase::Discarded);
  EXPECT_FALSE(acc.feed_at(finished("a1", "s"), dropped + 30s));
  // ... and just after it can be opened again.
  acc.feed_at(trigger("a1", "s"), dropped + 30s + 1ns);
  EXPECT_EQ(acc.phase("s"), Phase::Open);
  EXPECT_TRUE(completed(acc.feed_at(finished("a1", "s"), dropped + 31s)));
}

TEST(Accumulator, FinishedShotIsKeptExactlyThirtySeconds) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "s", 1), t0);
  acc.feed_at(finished("a1", "s"), t0 + 10s);
  // A trigger for a recently finished id is ignored.
  acc.feed_at(trigger("a1", "s", 2), t0 + 15s);
  const auto at_limit = acc.feed_at(flight("model", "s", kModeled), t0 + 40s);
  ASSERT_TRUE(at_limit && std::holds_alternative<Updated>(*at_limit));
  EXPECT_EQ(std::get<Updated>(*at_limit).shot.key.shot_number, 1u);

  EXPECT_FALSE(acc.feed_at(flight("model", "s", kModeled), t0 + 40s + 1ns));
  EXPECT_FALSE(acc.phase("s"));
  // Gone from every map: a new trigger opens the id again.
  acc.feed_at(trigger("a1", "s", 3), t0 + 41s);
  const auto shot = completed(acc.feed_at(finished("a1", "s"), t0 + 41s));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->key.shot_number, 3u);
  EXPECT_TRUE(shot->flights.empty());
}

TEST(Accumulator, DiscardDropsOnlyOpenShots) {
  ShotAccumulator acc;
  acc.feed_at(trigger("a1", "open"), t0);
  acc.feed_at(trigger("a1", "done"), t0);
  acc.feed_at(finished("a1", "done"), t0);

  EXPECT_TRUE(acc.discard_at("open", t0 + 20s));
  EXPECT_FALSE(acc.discard_at("open", t0 + 20s));
  EXPECT_FALSE(acc.discard_at("done", t0 + 20s));
  EXPECT_FALSE(acc.discard_at("unknown", t0 + 20s));
  EXPECT_EQ(acc.phase("done"), Phase::Finished);
  EXPECT_FALSE(acc.phase("unknown"));  // nothing remembered for a miss

  // The discarded id is ignored for 30 s from the discard, not the trigger.
  EXPECT_FALSE(acc.feed_at(finished("a1", "open"), t0 + 20s));
  acc.feed_at(trigger("a1", "open"), t0 + 50s);
  EXPECT_EQ(acc.phase("open"), Phase::Discarded);
  acc.feed_at(trigger("a1", "open"), t0 + 50s + 1ns);
  EXPECT_EQ(acc.phase("open"), Phase::Open);
}

TEST(Accumulator, ForgettingAnActorDropsWhatItContributed) {
  // Forgotten directly, or through the withdrawal of its bus.actor state.
  for (const bool by_withdrawal : {false, true}) {
    ShotAccumulator acc;
    acc.feed_at(actor("a1", R"({"source":"virtual"})"), t0);
    acc.feed_at(actor("b1", R"({"source":"measured"})"), t0);
    acc.feed_at(turn("a1", R"("hub.ann")"), t0);
    acc.feed_at(block("a1", "b-a1", R"("hub.ann")"), t0);
    acc.feed_at(block("b1", "b-b1", "null"), t0);
    acc.feed_at(trigger("a1", "a-open"), t0);
    acc.feed_at(trigger("a1", "a-done"), t0);
    acc.feed_at(finished("a1", "a-done"), t0);
    acc.feed_at(trigger("b1", "b-open"), t0);

    if (by_withdrawal) {
      EXPECT_FALSE(acc.feed_at(removal("a1", "bus.actor"), t0 + 1s));
    } else {
      acc.forget_actor_at("a1", t0 + 1s);
    }
    EXPECT_FALSE(acc.source("a1"));
    EXPECT_EQ(acc.source("b1"), types::Source::Measured);
    EXPECT_EQ(acc.phase("a-open"), Phase::Discarded);
    EXPECT_EQ(acc.phase("a-done"), Phase::Finished);
    EXPECT_EQ(acc.phase("b-open"), Phase::Open);
    // The finished shot still takes updates.
    const auto update = acc.feed_at(flight("model", "a-done", kModeled), t0 + 2s);
    EXPECT_TRUE(update && std::holds_alternative<Updated>(*update));

    // The turn and a1's block are gone: a new shot gets no turn and b1's
    // block without a golfer.
    acc.feed_at(trigger("b1", "next"), t0 + 2s);
    const auto shot = completed(acc.feed_at(finished("b1", "next"), t0 + 2s));
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shot->turn);
    EXPECT_EQ(shot->block, "b-b1");

    // a1's open shot id stays ignored for 30 s from the forgetting.
    acc.feed_at(trigger("a1", "a-open"), t0 + 31s);
    EXPECT_EQ(acc.phase("a-open"), Phase::Discarded);
    acc.feed_at(trigger("a1", "a-open"), t0 + 31s + 1ns);
    EXPECT_EQ(acc.phase("a-open"), Phase::Open);
  }
}

TEST(Accumulator, WithdrawalsRemoveOnlyTheSendersOwnState) {
  ShotAccumulator acc;
  acc.feed_at(turn("hub", R"("hub.ann")"), t0);
  acc.feed_at(block("hub", "b1", R"("hub.ann")"), t0);
  auto opened = [&](const std::string& id) {
    acc.feed_at(trigger("a1", id), t0);
    return *completed(acc.feed_at(finished("a1", id), t0));
  };

  // Withdrawals that must not match: another actor's turn and block, a
  // block withdrawal without an id, and a state kind the accumulator does
  // not keep.
  acc.feed_at(removal("other", "golfer.turn"), t0);
  acc.feed_at(removal("other", "practice.block", "b1"), t0);
  acc.feed_at(removal("hub", "practice.block"), t0);
  acc.feed_at(removal("hub", "golfer.profile", "b1"), t0);
  CompletedShot shot = opened("s1");
  ASSERT_TRUE(shot.turn);
  EXPECT_EQ(shot.block, "b1");

  acc.feed_at(removal("hub", "practice.block", "b1"), t0);
  shot = opened("s2");
  EXPECT_TRUE(shot.turn);
  EXPECT_FALSE(shot.block);

  // The turn's own actor withdraws it; any id it carries plays no part.
  acc.feed_at(removal("hub", "golfer.turn", "whatever"), t0);
  shot = opened("s3");
  EXPECT_FALSE(shot.turn);

  // A turn from any actor replaces the earlier one.
  acc.feed_at(turn("hub", R"("hub.ann")"), t0);
  acc.feed_at(turn("other", R"("hub.bob")"), t0);
  acc.feed_at(removal("hub", "golfer.turn"), t0);
  shot = opened("s4");
  ASSERT_TRUE(shot.turn);
  EXPECT_EQ(shot.turn->golfer, golfer("hub.bob"));
}

TEST(Accumulator, SourceIsReadAgainWhenTheShotCompletes) {
  struct Case {
    const char* at_trigger;  // device of the bus.actor before the trigger; nullptr: none fed
    const char* at_finish;   // device of the bus.actor before the finish; nullptr: none fed
    std::optional<types::Source> expected;
  };
  const Case cases[] = {
      {R"({"source":"measured"})", nullptr, types::Source::Measured},
      {R"({"source":"measured"})", R"({"model":"M"})", std::nullopt},
      {R"({"source":"measured"})", "", std::nullopt},  // no device at all
      {nullptr, R"({"source":"virtual"})", types::Source::Virtual},
      {R"({"source":"measured"})", R"({"source":"virtual"})", types::Source::Virtual},
  };
  for (const auto& c : cases) {
    ShotAccumulator acc;
    if (c.at_trigger) acc.feed_at(actor("a1", c.at_trigger), t0);
    acc.feed_at(trigger("a1", "s"), t0);
    if (c.at_finish) acc.feed_at(actor("a1", c.at_finish), t0);
    const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->source, c.expected) << (c.at_trigger ? c.at_trigger : "-") << " " << (c.at_finish ? c.at_finish : "-");
    EXPECT_EQ(acc.source("a1"), c.expected);
  }
}

TEST(Accumulator, ChoosesTheFlightToShow) {
  auto f = [](const char* actor, types::Basis basis, double carry) {
    types::FlightResult r;
    r.basis = basis;
    r.carry_distance = units::Distance::Meters(carry);
    return Flight{r, actor};
  };
  using types::Basis;
  struct Case {
    const char* name;
    std::vector<Flight> flights;
    std::optional<double> shown;  // carry of flight()
    std::optional<double> own;    // carry of own_flight()
  };
  const Case cases[] = {
      {"none", {}, std::nullopt, std::nullopt},
      {"first tracked beats own", {f("a1", Basis::Modeled, 1), f("m", Basis::Tracked, 2), f("m", Basis::Tracked, 3)}, 2, 1},
      {"own modeled beats others", {f("m", Basis::Modeled, 1), f("a1", Basis::Modeled, 2), f("a1", Basis::Modeled, 3)}, 2, 2},
      {"else the first", {f("m", Basis::Modeled, 1), f("n", Basis::Modeled, 2)}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    CompletedShot shot;
    shot.actor = "a1";
    shot.flights = c.flights;
    const Flight* shown = shot.flight();
    const Flight* own = shot.own_flight();
    EXPECT_EQ(shown ? std::optional(shown->flight.carry_distance->value) : std::nullopt, c.shown) << c.name;
    EXPECT_EQ(own ? std::optional(own->flight.carry_distance->value) : std::nullopt, c.own) << c.name;
  }
}

TEST(Accumulator, LaunchForFlightFillsFromTheAssumedLaunch) {
  const std::string assumed = R"(,"assumed":{"launch_speed":"60mps","launch_elevation":14.0,"backspin_rpm":3000})";
  struct Case {
    const char* name;
    std::optional<std::string> launch;  // launch members; none: no launch
    std::vector<std::string> flights;   // flight members from actor "model"
    std::optional<std::string> expected;  // the launch written as JSON; none: no launch
  };
  const Case cases[] = {
      {"nothing", std::nullopt, {}, std::nullopt},
      {"modeled fills an absent launch", std::nullopt, {kModeled + assumed},
       R"({"launch_speed":"60mps","launch_elevation":14.0,"backspin_rpm":3000})"},
      {"a tracked flight is the one shown and fills nothing", std::nullopt, {kModeled + assumed, kTracked}, std::nullopt},
      {"modeled without assumed", std::nullopt, {kModeled}, std::nullopt},
      {"present values are kept", R"("launch_speed":"70mps","sidespin_rpm":-200)", {kModeled + assumed},
       R"({"launch_speed":"70mps","launch_elevation":14.0,"backspin_rpm":3000,"sidespin_rpm":-200})"},
      {"an empty launch is still a launch", "", {}, "{}"},
      {"an empty launch with a tracked flight", "", {kTracked}, "{}"},
  };
  for (const auto& c : cases) {
    ShotAccumulator acc;
    acc.feed_at(trigger("a1", "s"), t0);
    if (c.launch) acc.feed_at(launch("a1", "s", *c.launch), t0);
    for (const auto& fl : c.flights) acc.feed_at(flight("model", "s", fl), t0);
    const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
    ASSERT_TRUE(shot) << c.name;
    const auto l = shot->launch_for_flight();
    EXPECT_EQ(l ? std::optional(json::to_json(*l)) : std::nullopt, c.expected) << c.name;
    // The shot itself is not changed.
    EXPECT_EQ(shot->launch.has_value(), c.launch.has_value()) << c.name;
  }
}

TEST(Accumulator, AttachReportsChanges) {
  CompletedShot shot;
  shot.actor = "a1";
  const auto l = launch("x", "s", kSpeed);
  EXPECT_TRUE(shot.attach("x", l.body));
  EXPECT_FALSE(shot.attach("x", l.body));
  const auto fl = flight("m", "s", kTracked);
  EXPECT_TRUE(shot.attach("m", fl.body));
  EXPECT_TRUE(shot.attach("m", fl.body));  // two flights from one actor are both kept
  EXPECT_EQ(shot.flights.size(), 2u);
  EXPECT_FALSE(shot.attach("a1", finished("a1", "s").body));
  EXPECT_FALSE(shot.attach("a1", trigger("a1", "s").body));
}

}  // namespace

TEST(Accumulator, AFloodOfShotIdsIsHeldToTheCaps) {
  // A peer opening shots faster than they expire: the oldest of each phase
  // goes first, and a dropped open shot's late messages are still ignored.
  ShotAccumulator acc;
  const std::size_t extra = 10;
  for (std::size_t i = 0; i < kMaxOpen + extra; ++i) {
    acc.feed_at(trigger("flood", "o" + std::to_string(i)), t0 + std::chrono::microseconds(i));
  }
  EXPECT_EQ(acc.open_count(), kMaxOpen);
  EXPECT_EQ(acc.phase("o0"), Phase::Discarded);
  EXPECT_EQ(acc.phase("o" + std::to_string(extra - 1)), Phase::Discarded);
  EXPECT_EQ(acc.phase("o" + std::to_string(extra)), Phase::Open);
  EXPECT_FALSE(completed(acc.feed_at(finished("flood", "o0"), t0 + 1s)).has_value());

  for (std::size_t i = 0; i < kMaxFinished + extra; ++i) {
    const auto id = "f" + std::to_string(i);
    const auto at = t0 + 2s + std::chrono::microseconds(i);
    acc.feed_at(trigger("a1", id), at);
    ASSERT_TRUE(completed(acc.feed_at(finished("a1", id), at)).has_value());
  }
  EXPECT_EQ(acc.finished_count(), kMaxFinished);
  EXPECT_FALSE(acc.phase("f0").has_value());
  EXPECT_EQ(acc.phase("f" + std::to_string(kMaxFinished + extra - 1)), Phase::Finished);

  for (std::size_t i = 0; i < kMaxDiscarded + extra; ++i) {
    const auto id = "d" + std::to_string(i);
    acc.feed_at(trigger("a2", id), t0 + 3s);
    acc.discard_at(id, t0 + 3s + std::chrono::microseconds(i));
  }
  EXPECT_EQ(acc.discarded_count(), kMaxDiscarded);
  EXPECT_FALSE(acc.phase("d0").has_value());
}

TEST(Accumulator, AtTheCapTheActorThatHoldsTheMostOpenShotsLosesItsOwn) {
  // A monitor opens its shot; its data comes a second later. Meanwhile
  // actors that never finish theirs open shot after shot, the first of them
  // before the monitor, until far past the cap. Each new one costs the
  // actor with the most open shots its oldest; the monitor's one stays
  // open and finishes.
  struct Case {
    const char* what;
    std::size_t actors;
  };
  for (const auto& c : {Case{"one flooder", 1}, Case{"many flooders", 512}}) {
    SCOPED_TRACE(c.what);
    ShotAccumulator acc;
    acc.feed_at(trigger("flood0", "early"), t0);
    acc.feed_at(trigger("monitor", "real"), t0 + 1us);
    for (std::size_t i = 0; i < 3 * kMaxOpen; ++i) {
      const auto from = "flood" + std::to_string(i % c.actors);
      acc.feed_at(trigger(from, "o" + std::to_string(i)), t0 + 2us + std::chrono::microseconds(i));
    }
    EXPECT_EQ(acc.open_count(), kMaxOpen);
    EXPECT_EQ(acc.phase("early"), Phase::Discarded);
    acc.feed_at(launch("monitor", "real", kSpeed), t0 + 1s);
    const auto shot = completed(acc.feed_at(finished("monitor", "real"), t0 + 1s));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->launch.has_value());
    // Forgetting an actor drops every open shot it held, and only those.
    const std::size_t last = (3 * kMaxOpen - 1) / c.actors * c.actors;  // flood0's newest
    ASSERT_EQ(acc.phase("o" + std::to_string(last)), Phase::Open);
    const std::size_t before = acc.open_count();
    acc.forget_actor_at("flood0", t0 + 2s);
    EXPECT_EQ(acc.phase("o" + std::to_string(last)), Phase::Discarded);
    EXPECT_LT(acc.open_count(), before);
    if (c.actors == 1) {
      EXPECT_EQ(acc.open_count(), 0u);
    }
  }
}

// Sources are cheap: a thousand actors may each hold one open shot, a
// tie that the count alone cannot break. Each flooding actor finishes its
// last trigger with no data (or never) and opens a new one, evenly over
// each period; a monitor's launch and finish come `gap` after each of its
// triggers, one shot every gap + 0.5 s after 2 s of the flood. Every one
// of the monitor's shots completes with its launch, at any pace of the
// flood, and the run of losses is told once when it begins and once,
// with its count, 5 s after the flood.
TEST(Accumulator, AtATieOfManyActorsTheOnesWhoseShotsNeverFinishLose) {
  struct Case {
    const char* what;
    std::size_t actors;
    int per_second;
    std::chrono::milliseconds gap;
    bool finish_empty;  // the flood finishes its shots with no data; else never
    bool losses;        // the cap is reached
  };
  const std::vector<Case> cases = {
      {"17 x 64 actors, data 1.0 s after the trigger", 17 * 64, 1, 1000ms, true, true},
      {"17 x 64 actors at 4 triggers a second, data 0.3 s after", 17 * 64, 4, 300ms, true, true},
      {"1,100 actors that never finish", 1100, 1, 1000ms, false, true},
      {"control: 896 actors", 896, 1, 1000ms, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShotAccumulator acc;
    const auto period = std::chrono::nanoseconds(1s) / c.per_second;
    constexpr int kShots = 6;
    const auto span = 2s + kShots * (c.gap + 500ms);
    const auto periods = static_cast<std::size_t>(span / period) + 1;
    std::vector<std::string> last(c.actors);
    struct Monitor {
      std::chrono::nanoseconds at;
      int shot;
      bool finish;
    };
    std::vector<Monitor> monitor;
    for (int i = 0; i < kShots; ++i) {
      const auto at = std::chrono::nanoseconds(2s + i * (c.gap + 500ms)) + 123us;
      monitor.push_back({at, i, false});
      monitor.push_back({at + c.gap, i, true});
    }
    std::size_t next = 0;
    int launched = 0;
    int began = 0;
    const auto run_monitor = [&](std::chrono::nanoseconds until) {
      for (; next < monitor.size() && monitor[next].at <= until; ++next) {
        const Monitor& m = monitor[next];
        const std::string id = "real-" + std::to_string(m.shot);
        if (!m.finish) {
          acc.feed_at(trigger("monitor", id), t0 + m.at);
          continue;
        }
        acc.feed_at(launch("monitor", id, kSpeed), t0 + m.at);
        const auto shot = completed(acc.feed_at(finished("monitor", id), t0 + m.at));
        launched += shot && shot->launch ? 1 : 0;
      }
    };
    for (std::size_t k = 0; k < periods; ++k) {
      for (std::size_t i = 0; i < c.actors; ++i) {
        const auto at = k * period + i * period / c.actors;
        run_monitor(at);
        const std::string from = "flood" + std::to_string(i);
        if (c.finish_empty && !last[i].empty()) {
          acc.feed_at(SkpMessage::make(from, kinds::ShotFinished{types::ShotKey{last[i], 1}}), t0 + at);
        }
        last[i] = "f" + std::to_string(i) + "-" + std::to_string(k);
        acc.feed_at(SkpMessage::make(from, kinds::ShotTrigger{types::ShotKey{last[i], 1}, std::nullopt}), t0 + at);
        const auto losses = acc.take_losses(t0 + at);
        began += losses.began ? 1 : 0;
        EXPECT_FALSE(losses.ended);  // the flood goes on: one run
      }
    }
    run_monitor(span);
    EXPECT_EQ(launched, kShots);
    EXPECT_LE(acc.open_count(), kMaxOpen);
    EXPECT_GT(acc.standing("monitor"), 0);
    EXPECT_EQ(began, c.losses ? 1 : 0);
    const auto after = acc.take_losses(t0 + periods * period + 5s);  // 5 s after the flood's last
    EXPECT_EQ(after.ended.has_value(), c.losses);
    if (after.ended) {
      EXPECT_LE(after.ended->sources, c.actors);
    }
  }
}

// A name costs nothing: a flood may take a new actor name for every
// trigger, so that each of its actors is as new as a monitor that has not
// finished a shot yet. The flood's shots never finish, from few
// connections (its connection holds more) or from many, one trigger each
// a second (its connections' shots have been dropped, and a new name
// stands as its connection). A new monitor's first shot, its launch and
// finish a second after its trigger, completes with its launch.
TEST(Accumulator, ANewMonitorKeepsItsShotBesideAFloodThatNamesANewActorForEveryShot) {
  struct Case {
    const char* what;
    std::size_t connections;
    std::size_t per_second;  // the flood's triggers, of all its connections
    std::chrono::milliseconds monitor_at;
  };
  const std::vector<Case> cases = {
      {"8 connections, the monitor's trigger before the flood's first", 8, 1100, 0ms},
      {"1 connection, the monitor's trigger after 2 s of the flood", 1, 1100, 2000ms},
      {"1,100 connections, one trigger each a second", 1100, 1100, 2000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShotAccumulator acc;
    const auto trigger_at = t0 + c.monitor_at;
    const auto data_at = trigger_at + 1s;
    bool triggered = false;
    bool finished_it = false;
    std::optional<CompletedShot> shot;
    const auto monitor = [&](Instant now) {
      if (!triggered && now >= trigger_at) {
        acc.feed_at(trigger("monitor", "real"), trigger_at, "peer 0");
        triggered = true;
      }
      if (!finished_it && now >= data_at) {
        acc.feed_at(launch("monitor", "real", kSpeed), data_at, "peer 0");
        shot = completed(acc.feed_at(finished("monitor", "real"), data_at, "peer 0"));
        finished_it = true;
      }
    };
    for (std::size_t n = 0; !finished_it; ++n) {
      const Instant now = t0 + n * std::chrono::nanoseconds(1s) / c.per_second;
      monitor(now);
      const std::string name = "fresh-" + std::to_string(n);
      acc.feed_at(trigger(name, name), now, "peer " + std::to_string(1 + n % c.connections));
    }
    EXPECT_TRUE(shot && shot->launch);
    EXPECT_LE(acc.open_count(), kMaxOpen);
    EXPECT_GT(acc.standing("monitor", "peer 0"), 0);
    EXPECT_LT(acc.standing("another-new-name", "peer 1"), 0);
  }
}

TEST(Accumulator, PracticeBlocksAreHeldToTheirCap) {
  ShotAccumulator acc;
  for (std::size_t i = 0; i < kMaxBlocks + 1; ++i) {
    acc.feed_at(block("p", "b" + std::to_string(i), R"("hub.ann")", static_cast<int>(i + 1)), t0);
  }
  // The block started first has gone; the latest still wins the next shot.
  acc.feed_at(turn("hub", R"("hub.ann")"), t0);
  acc.feed_at(trigger("a1", "s"), t0);
  const auto shot = completed(acc.feed_at(finished("a1", "s"), t0));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->block, "b" + std::to_string(kMaxBlocks));
}
