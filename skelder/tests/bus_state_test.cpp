// The bus state mirror: latest state per key, actor timeouts on virtual
// time, withdrawals and forgotten actors.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "skelder/bus.hpp"
#include "brivane/testing/numbers.hpp"
#include "skp_text.hpp"

namespace {

using namespace skelder;
using namespace std::chrono_literals;
using bus::BusState;
using bus::Duration;
using bus::Instant;
using message::SkpMessage;
using message::StateKey;
using message::StateKind;

using test_support::msg;
using test_support::removal;
using test_support::t0;

SkpMessage announce(const std::string& from, const std::string& heartbeat, const std::string& name = "n") {
  return msg(R"({"kind":"bus.actor","from":")" + from + R"(","name":")" + name + R"(","skp":"0.3.0","heartbeat":)" +
             heartbeat + R"(,"blockers":[]})");
}
// The golfer is fixed, so two turns from one sender differ only in the club. The tests for
// repeated states depend on that to tell a real change from a plain repeat.
SkpMessage club_turn(const std::string& from, const std::string& club = "7I") {
  return msg(R"({"kind":"golfer.turn","from":")" + from + R"(","golfer":"hub.ann","club":")" + club + R"("})");
}
// The id ends up in the state key, so one sender can hold several blocks side by side. The other
// payload fields are constants, which leaves sender and id as the only differences between two
// blocks.
SkpMessage block(const std::string& from, const std::string& id) {
  return msg(R"({"kind":"practice.block","from":")" + from + R"(","id":")" + id +
             R"(","number":1,"session":1,"started_at":5})");
}
// The id has to be a dotted one such as "hub.ann". An id without a dot makes the payload
// unreadable, and the message then has no state key.
SkpMessage profile(const std::string& from, const std::string& id) {
  return msg(R"({"kind":"golfer.profile","from":")" + from + R"(","id":")" + id + R"(","name":"Ann"})");
}
// Unlike a block's id, the round is payload and not part of the key: "r1" and "r2" from one sender
// land on the same key and the later one replaces the earlier.
SkpMessage scores(const std::string& from, const std::string& round) {
  return msg(R"({"kind":"game.scores","from":")" + from + R"(","round":")" + round + R"(","players":[]})");
}

// Leave the id out for kinds that are keyed by sender alone. A key without an id never equals one
// that has an id, so a forgotten id makes a lookup miss.
StateKey key(StateKind kind, const std::string& actor, std::optional<std::string> id = std::nullopt) {
  return StateKey{kind, actor, std::move(id)};
}

// Copies the keys in the mirror's own iteration order, so comparing the result with a vector
// checks the order as well as the content.
std::vector<StateKey> keys(const BusState& s) {
  std::vector<StateKey> out;
  for (const auto& [k, m] : s.states()) out.push_back(k);
  return out;
}

// The heartbeat is rounded to whole nanoseconds first and tripled afterwards. 1.0000000006 s
// becomes 1.000000001 s and then 3 s + 3 ns; tripling first would give 3.0000000018 s and so 3 s +
// 2 ns. An empty result means the actor has no timeout.
TEST(BusState, HeartbeatTimeouts) {
  using brivane::testing::kInf;
  // 2^64 is exact as a double, and so are its half and quarter. Half is 2^63 s, and three times
  // that passes 2^64, so there is no timeout. A quarter is 2^62 s; tripled it stays below 2^64 but
  // far exceeds the roughly 9.2e9 s that 64-bit nanoseconds can hold, so the result is capped.
  constexpr double kTwo64 = 18446744073709551616.0;
  struct Case {
    double heartbeat;
    std::optional<Duration> timeout;
  };
  const Case cases[] = {
      {2.0, 6s},
      {0.5, 1500ms},
      {0.1, 300ms},
      {1.0000000004, 3s},                 // rounds down to whole seconds
      {1.0000000006, 3s + 3ns},           // rounds up to one nanosecond
      {0.9999999996, 3s},                 // rounds up into the next second
      {4e-10, std::nullopt},              // rounds to zero
      {0.0, std::nullopt},
      {-0.0, std::nullopt},
      {-1.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kTwo64, std::nullopt},             // too large for a duration
      {kTwo64 / 2, std::nullopt},         // three times overflows the seconds
      {kTwo64 / 4, Duration::max()},      // fits, beyond the nanosecond range
      {1e10, Duration::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(bus::heartbeat_timeout(c.heartbeat), c.timeout) << c.heartbeat;
}

// apply_at returns whether the mirror changed, not whether the message was accepted. The first
// turn and the new club are changes, and an equal message on the same key is not.
TEST(BusState, RepeatedStatesAreNoChange) {
  BusState s;
  EXPECT_TRUE(s.apply_at(club_turn("a1"), t0));
  EXPECT_FALSE(s.apply_at(club_turn("a1"), t0));
  EXPECT_TRUE(s.apply_at(club_turn("a1", "PW"), t0));
  EXPECT_FALSE(s.apply_at(club_turn("a1", "PW"), t0));
  // get returns a pointer that is null for an absent key, so it is asserted before it is
  // dereferenced.
  const SkpMessage* stored = s.get(key(StateKind::GolferTurn, "a1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, club_turn("a1", "PW"));

  // Two messages of one key replace each other; another sender is another key.
  EXPECT_TRUE(s.apply_at(scores("a1", "r1"), t0));
  EXPECT_TRUE(s.apply_at(scores("a1", "r2"), t0));
  EXPECT_TRUE(s.apply_at(scores("b1", "r2"), t0));
  EXPECT_EQ(s.get(key(StateKind::GameScores, "a1"))->body.get_if<kinds::GameScores>()->round, "r2");
  // Three accepted score messages leave two score entries. The turn comes first because the kind
  // is compared before the actor.
  EXPECT_EQ(keys(s), (std::vector{key(StateKind::GolferTurn, "a1"), key(StateKind::GameScores, "a1"),
                                  key(StateKind::GameScores, "b1")}));

  // A field that is not a number equals nothing: always a change.
  kinds::GameRound round;
  // This message is built from structs because JSON text has no way to write NaN.
  round.id = "r1";
  round.players.push_back(kinds::RoundPlayer{*types::GolferId::from_str("hub.ann"), "Ann", std::nullopt,
                                             std::nan(""), true});
  const auto nan_round = SkpMessage::make("a1", round);
  EXPECT_TRUE(s.apply_at(nan_round, t0));
  EXPECT_TRUE(s.apply_at(nan_round, t0));
}

// Covers an event, two requests, an unknown kind and a state kind with an unreadable payload. In
// each case apply_at must report no change and store nothing.
TEST(BusState, MessagesWithoutAStateChangeNothing) {
  BusState s;
  for (const char* text : {
           R"({"kind":"shot.trigger","from":"a1","key":{"shot_id":"s","shot_number":1}})",
           R"({"kind":"bus.sync","from":"a1"})",
           R"({"kind":"practice.new_block","from":"a1","ref":"r"})",
           R"({"kind":"x.vendor","from":"a1","v":1})",
           // A state kind whose payload does not read has no state key.
           R"({"kind":"golfer.profile","from":"a1","id":"nodot","name":"Ann"})",
       }) {
    // Even the profile with the bad id has to parse as a message, since the result is dereferenced
    // unchecked. Only the state key is missing, and that is why apply_at refuses it.
    const auto m = *SkpMessage::parse(text);
    EXPECT_FALSE(s.apply_at(m, t0)) << text;
  }
  EXPECT_TRUE(s.states().empty());
  // Withdrawing what is not there is no change either.
  EXPECT_FALSE(s.apply_at(removal("a1", "golfer.turn"), t0));
  EXPECT_FALSE(s.apply_at(removal("a1", "bus.actor"), t0));
}

TEST(BusState, StatesIterateInKeyOrder) {
  BusState s;
  // The messages go in out of order on purpose, so that arrival order cannot pass for key order.
  s.apply_at(block("a1", "b2"), t0);
  s.apply_at(club_turn("a10"), t0);
  s.apply_at(profile("b", "hub.x"), t0);
  s.apply_at(announce("a1", "2"), t0);
  s.apply_at(block("a1", "b1"), t0);
  s.apply_at(club_turn("a1"), t0);
  s.apply_at(club_turn("a"), t0);
  s.apply_at(msg(R"({"kind":"game.ball","from":"a","golfer":"hub.ann","hole":1,"stroke_number":1})"), t0);
  // Kind decides first, then actor, then id: the profile of "b" precedes the turns of "a". Kinds
  // do not follow their text, as game.ball comes after practice.block. Actors compare as strings,
  // so "a" < "a1" < "a10".
  EXPECT_EQ(keys(s), (std::vector{
                         key(StateKind::BusActor, "a1"),
                         key(StateKind::GolferProfile, "b", "hub.x"),
                         key(StateKind::GolferTurn, "a"),
                         key(StateKind::GolferTurn, "a1"),
                         key(StateKind::GolferTurn, "a10"),
                         key(StateKind::PracticeBlock, "a1", "b1"),
                         key(StateKind::PracticeBlock, "a1", "b2"),
                         key(StateKind::GameBall, "a"),
                     }));
}

TEST(BusState, ActorExpiresStrictlyAfterThreeHeartbeats) {
  BusState s;
  // A heartbeat of 2 s gives a1 a limit of 6 s, and 10 s gives b1 a limit of 30 s. Only the
  // announcements set a limit; the turns and the block live and die with their actor.
  s.apply_at(announce("a1", "2.0"), t0);
  s.apply_at(club_turn("a1"), t0);
  s.apply_at(block("a1", "b1"), t0);
  s.apply_at(announce("b1", "10"), t0);
  s.apply_at(club_turn("b1"), t0);

  EXPECT_TRUE(s.expire_at(t0 + 6s).empty());
  EXPECT_EQ(s.states().size(), 5u);
  // Exactly 6 s of silence is still alive and one nanosecond more is not. The call returns the
  // expired ids and also removes everything those actors had stored, so no separate withdrawal is
  // needed.
  EXPECT_EQ(s.expire_at(t0 + 6s + 1ns), std::vector<std::string>{"a1"});
  EXPECT_EQ(keys(s), (std::vector{key(StateKind::BusActor, "b1"), key(StateKind::GolferTurn, "b1")}));
  EXPECT_FALSE(s.actor_entry("a1"));
  EXPECT_FALSE(s.actor("a1"));
  // An expired actor is reported once. Asking again at the same instant finds nothing left to
  // expire.
  EXPECT_TRUE(s.expire_at(t0 + 6s + 1ns).empty());

  // An instant before the last-heard one counts as no time at all.
  EXPECT_TRUE(s.expire_at(t0 - 1h).empty());
  EXPECT_EQ(s.expire_at(t0 + 31s), std::vector<std::string>{"b1"});
  EXPECT_TRUE(s.states().empty());
}

// An unchanged announcement returns false but still moves the last-heard time. Without that, an
// actor that keeps repeating itself would expire after its first 6 s.
TEST(BusState, RepeatedAnnouncementKeepsTheActorAlive) {
  BusState s;
  EXPECT_TRUE(s.apply_at(announce("a1", "2.0"), t0));
  Instant now = t0;
  for (int i = 0; i < 5; ++i) {
    // Steps of 5 s stay inside the 6 s limit, yet the five of them add up to 25 s, so the actor
    // survives only if every repeat counts.
    now += 5s;
    EXPECT_FALSE(s.apply_at(announce("a1", "2.0"), now));
    // The instant asked about here lies later than the next announcement, which comes at now + 5
    // s. A call that expires nobody must therefore leave nothing behind that disturbs earlier
    // instants.
    EXPECT_TRUE(s.expire_at(now + 6s).empty());
  }
  ASSERT_TRUE(s.actor_entry("a1"));
  EXPECT_EQ(s.actor_entry("a1")->heard, now);
  // A changed heartbeat changes the timeout at once.
  EXPECT_TRUE(s.apply_at(announce("a1", "0.5"), now));
  EXPECT_EQ(s.actor_entry("a1")->timeout, Duration(1500ms));
  EXPECT_EQ(s.expire_at(now + 1500ms + 1ns), std::vector<std::string>{"a1"});
}

TEST(BusState, ActorWithoutTimeoutNeverExpires) {
  // The last value is 1e-10 s, which rounds to zero nanoseconds and so counts like a plain zero.
  for (const char* heartbeat : {"0", "-1", "0.0000000001"}) {
    BusState s;
    s.apply_at(announce("a1", heartbeat), t0);
    s.apply_at(club_turn("a1"), t0);
    ASSERT_TRUE(s.actor_entry("a1")) << heartbeat;
    // The entry exists although its timeout is empty: the actor is known, it just cannot fall
    // silent.
    EXPECT_FALSE(s.actor_entry("a1")->timeout) << heartbeat;
    // A hundred years are about 3.2e18 ns, still within a signed 64-bit count, so the sum does not
    // overflow.
    EXPECT_TRUE(s.expire_at(t0 + std::chrono::hours(24 * 365 * 100)).empty()) << heartbeat;
    EXPECT_EQ(s.states().size(), 2u) << heartbeat;
    EXPECT_TRUE(s.apply_at(removal("a1", "golfer.turn"), t0)) << heartbeat;
  }
}

// Withdrawing bus.actor takes the turn, block and profile with it. The ids "a" and "a10" sit on
// either side of "a1" in key order, so a match by prefix or a range that is too wide would show up
// here.
TEST(BusState, WithdrawingTheActorDropsAllItsStates) {
  BusState s;
  s.apply_at(announce("a1", "2"), t0);
  s.apply_at(club_turn("a1"), t0);
  s.apply_at(block("a1", "b1"), t0);
  s.apply_at(profile("a1", "hub.ann"), t0);
  // An id that extends the withdrawn one is another actor.
  s.apply_at(announce("a10", "2"), t0);
  s.apply_at(club_turn("a10"), t0);
  s.apply_at(club_turn("a"), t0);

  EXPECT_TRUE(s.apply_at(removal("a1", "bus.actor"), t0));
  EXPECT_FALSE(s.actor_entry("a1"));
  EXPECT_EQ(keys(s), (std::vector{key(StateKind::BusActor, "a10"), key(StateKind::GolferTurn, "a"),
                                  key(StateKind::GolferTurn, "a10")}));
  EXPECT_FALSE(s.apply_at(removal("a1", "bus.actor"), t0));
  // Only a10 is reported. The withdrawn a1 has no entry left to expire, and "a" never announced
  // itself, so it has no timeout.
  EXPECT_TRUE(s.expire_at(t0 + 1h) == std::vector<std::string>{"a10"});
}

TEST(BusState, WithdrawalsMatchTheWholeKey) {
  BusState s;
  // Each of the other entries shares part of the key a1/b1: b2 has the same sender, the block of
  // b1 has the same id. A match on fewer parts would remove one of them.
  s.apply_at(block("a1", "b1"), t0);
  s.apply_at(block("a1", "b2"), t0);
  s.apply_at(block("b1", "b1"), t0);
  s.apply_at(club_turn("a1"), t0);

  // Without an id only a state stored without one matches.
  EXPECT_FALSE(s.apply_at(removal("a1", "practice.block"), t0));
  // Only the sender's own states are withdrawn.
  EXPECT_FALSE(s.apply_at(removal("c1", "practice.block", "b1"), t0));
  EXPECT_TRUE(s.apply_at(removal("a1", "practice.block", "b1"), t0));
  EXPECT_FALSE(s.apply_at(removal("a1", "practice.block", "b1"), t0));
  EXPECT_EQ(keys(s), (std::vector{key(StateKind::GolferTurn, "a1"), key(StateKind::PracticeBlock, "a1", "b2"),
                                  key(StateKind::PracticeBlock, "b1", "b1")}));
  // A turn is stored without an id, so here the removal without one is the full key and does
  // match.
  EXPECT_TRUE(s.apply_at(removal("a1", "golfer.turn"), t0));
  EXPECT_FALSE(s.get(key(StateKind::GolferTurn, "a1")));
}

TEST(BusState, ForgetActor) {
  BusState s;
  s.apply_at(announce("a1", "2"), t0);
  s.apply_at(club_turn("a1"), t0);
  s.apply_at(scores("a1", "r1"), t0);
  s.apply_at(club_turn("a1x"), t0);
  // Returns whether anything was dropped, so the second call below gives false. The actor a1x must
  // stay, as its id only begins with the forgotten one.
  EXPECT_TRUE(s.forget_actor("a1"));
  EXPECT_FALSE(s.actor_entry("a1"));
  EXPECT_EQ(keys(s), std::vector{key(StateKind::GolferTurn, "a1x")});
  EXPECT_FALSE(s.forget_actor("a1"));
  EXPECT_TRUE(s.expire_at(t0 + 1h).empty());

  // States of an actor that never announced itself are forgotten too.
  BusState anonymous;
  anonymous.apply_at(profile("g1", "hub.ann"), t0);
  anonymous.apply_at(profile("g1", "hub.bob"), t0);
  EXPECT_FALSE(anonymous.actor("g1"));  // profiles are no announcement
  EXPECT_FALSE(anonymous.actor_entry("g1"));
  EXPECT_TRUE(anonymous.get(key(StateKind::GolferProfile, "g1", "hub.bob")));
  // True although there is no actor entry: stored states alone are enough to count as something
  // forgotten.
  EXPECT_TRUE(anonymous.forget_actor("g1"));
  EXPECT_TRUE(anonymous.states().empty());
}

TEST(BusState, ActorGivesTheStoredAnnouncement) {
  BusState s;
  s.apply_at(announce("a1", "2", "Mevo WiFi"), t0);
  // Points at the typed payload inside the mirror. The sender is not part of it and has to be read
  // from the whole message, as get does below.
  const kinds::BusActor* a = s.actor("a1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Mevo WiFi");
  EXPECT_EQ(s.get(key(StateKind::BusActor, "a1"))->from, "a1");
  // Actor ids are compared case-sensitively.
  EXPECT_FALSE(s.actor("A1"));
  ASSERT_TRUE(s.actor_entry("a1"));
  EXPECT_EQ(s.actor_entry("a1")->timeout, Duration(6s));
}

}  // namespace
