/*
 * Tests how a club picked on the hub side is sent to the game and followed until it is reached,
 * refused or given up. pick() and drive() return actions, either a Send with the request text or
 * an Ended; the tests feed JSON answers back through reply() and game events through
 * before_event(). The model is shared with the tests, which change turn, readiness and held club
 * by hand between calls. Time is passed in as a value, so waits and time-outs are checked without
 * sleeping.
 */
#include <gtest/gtest.h>

#include "brivane/testing/driver_events.hpp"
#include "pureplay/accessory/club_out.hpp"

namespace {

using namespace brivane::pureplay::accessory;
using namespace std::chrono_literals;
using brivane::testing::EventRecorder;
using club_out::Action;
using club_out::Actions;
using club_out::ClubOut;
using club_out::Ended;
using club_out::Send;
using club_out::State;
using skelder::json::Value;
using skelder::types::Club;

// Starts with local player 7 up, holding an Iron7, ready on shot s1 and linked with control. rec
// must come before sink, which is made from it.
struct AccessoryClubOutRig {
  EventRecorder rec;
  skelder::driver::events::Events sink = rec.sink();
  model::Model m;
  ClubOut out{"pureplay_accessory"};
  skelder::driver::Instant now = skelder::driver::Instant{} + 1h;

  // The same command list goes to both the link and the readiness, so a shorter list limits what
  // can be sent from the start.
  explicit AccessoryClubOutRig(std::vector<std::string> commands = {"club.set", "club.next", "club.prev"}) {
    model::PlayerState p;
    p.is_local = true;
    p.club = "Iron7";
    p.club_id = "i7";
    // Order counts when stepping: Iron5 is one step back from Iron7, or four forward by way of the
    // wedge, putter and driver.
    p.bag = std::vector<protocol::BagEntry>{{"dr", "Driver", "D"}, {"i5", "Iron5", "5"}, {"i7", "Iron7", "7"},
                                             {"pw", "PitchingWedge", "P"}, {"pt", "Putter", "T"}};
    m.players[7] = p;
    // Not marked local, so giving the turn to 8 means that nobody here is up.
    m.players[8] = model::PlayerState{};
    m.turn = 7;
    ready(7, commands);
    out.link({"read", "control"}, commands, sink);
  }
  // Replaces the readiness only; the commands given to link() stay as they were.
  void ready(model::PlayerId id, std::vector<std::string> allowed) {
    protocol::Readiness r;
    r.shot_id = "s1";
    r.player_id = id;
    r.ready = true;
    r.allowed_commands = std::move(allowed);
    m.readiness = r;
  }
  // Gives the text of the first Send, or an empty string if there is none, which the tests read as
  // nothing sent.
  static std::string sent(const Actions& a) {
    for (const auto& x : a) {
      if (const auto* s = std::get_if<Send>(&x)) return s->text;
    }
    return {};
  }
  static bool ended(const Actions& a) {
    return std::ranges::any_of(a, [](const Action& x) { return std::holds_alternative<Ended>(x); });
  }
  // The JSON must be a response, since std::get throws for another message type. An empty result
  // means the answer was not for the request in flight.
  std::optional<Actions> answer(std::string_view json) {
    auto parsed = protocol::parse(json);
    return out.reply(std::get<protocol::Response>(*parsed), m, now, sink);
  }
  std::string id() const { return out.flight() ? out.flight()->request_id : std::string(); }
};

TEST(AccessoryClubOut, SetsTheClubAndFollowsTheAnswer) {
  AccessoryClubOutRig r;
  auto a = r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // The whole text is compared, so key order and the c-1 id are part of the check.
  EXPECT_EQ(AccessoryClubOutRig::sent(a), R"({"command":"club.set","data":{"clubId":"i5","playerId":7},"id":"c-1","type":"command"})");
  EXPECT_TRUE(r.out.in_force());
  EXPECT_FALSE(r.answer(R"({"type":"response","id":"c-9","ok":true})"));  // someone else's
  ASSERT_TRUE(r.out.flight());
  auto done = r.answer(R"({"type":"response","id":"c-1","ok":true,"data":{"club":"Iron5","clubId":"i5"}})");
  ASSERT_TRUE(done);
  EXPECT_TRUE(AccessoryClubOutRig::ended(*done));
  // reply() writes the club from the answer into the model it was given.
  EXPECT_EQ(r.m.player(7)->club, "Iron5");
  EXPECT_TRUE(r.rec.logged("pureplay_accessory: club 5I set in Pureplay, holding Iron5"));
  EXPECT_FALSE(r.out.in_force());

  // The game's own change for the same shot right after is answered once.
  const auto auto_change = [&] {
    protocol::Event e;
    e.name = "player.club_changed";
    e.data = Value::parse(R"({"playerId": 7, "shotId": "s1", "current": "Iron7", "reason": "auto"})");
    return e;
  };
  // The automatic change brings the finished pick back, marked automatic. before_event() is not
  // given the model, so the test sets the held club itself before drive() sends c-2.
  r.out.before_event(auto_change(), r.sink);
  ASSERT_TRUE(r.out.current_pick());
  EXPECT_TRUE(r.out.current_pick()->automatic);
  r.m.player(7)->club = "Iron7";
  EXPECT_EQ(AccessoryClubOutRig::sent(r.out.drive(r.m, r.now, r.sink)).find("\"id\":\"c-2\"") != std::string::npos, true);
  r.answer(R"({"type":"response","id":"c-2","ok":true,"data":{"club":"Iron5"}})");
  // The second automatic change for s1 brings no new pick, which keeps the two sides from
  // overruling each other without end.
  r.out.before_event(auto_change(), r.sink);
  EXPECT_FALSE(r.out.current_pick());
}

TEST(AccessoryClubOut, PicksThatAreNotSent) {
  AccessoryClubOutRig r;
  r.m.turn = 8;
  // An empty list is not an Ended: here the pick was not taken up at all.
  EXPECT_TRUE(r.out.pick(Club::Iron5, r.m, r.now, r.sink).empty());
  EXPECT_TRUE(r.rec.logged("club 5I picked while nobody here is up; not sent"));
  r.m.turn = 7;
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.pick(Club::Iron7, r.m, r.now, r.sink)));
  EXPECT_TRUE(r.rec.logged("Pureplay holds a 7I already"));
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.pick(Club::Wood3, r.m, r.now, r.sink)));
  EXPECT_TRUE(r.rec.logged("club 3W not sent: not in the player's bag"));
  // The link still has club.set but the readiness allows only club.next, and the pick ends instead
  // of changing over to stepping.
  r.ready(7, {"club.next"});
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.pick(Club::Iron5, r.m, r.now, r.sink)));
  EXPECT_TRUE(r.rec.logged("not sent: Pureplay does not take club changes here"));
  r.m.readiness->ready = false;
  EXPECT_TRUE(r.out.pick(Club::Iron5, r.m, r.now, r.sink).empty());  // waits for readiness
  // The empty list above means waiting, so the pick must still be held.
  ASSERT_TRUE(r.out.current_pick());

  AccessoryClubOutRig read_only;
  // Linked without any scope, so the club.set command alone does not give control.
  read_only.out.link({}, {"club.set"}, read_only.sink);
  EXPECT_EQ(read_only.out.state(read_only.m), State::ReadOnly);
  EXPECT_TRUE(AccessoryClubOutRig::ended(read_only.out.pick(Club::Iron5, read_only.m, read_only.now, read_only.sink)));
  EXPECT_TRUE(read_only.rec.logged("club 5I picked, club out read only; Pureplay's club stays"));
}

TEST(AccessoryClubOut, StepsThroughTheBag) {
  {
    // With only club.next to use, it goes forward even though that is the longer way round.
    AccessoryClubOutRig r({"club.next"});
    EXPECT_NE(AccessoryClubOutRig::sent(r.out.pick(Club::Iron5, r.m, r.now, r.sink)).find("club.next"), std::string::npos);
  }
  AccessoryClubOutRig r({"club.next", "club.prev"});
  auto a = r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // With both directions open the shorter one is taken: one step back against four forward.
  EXPECT_NE(AccessoryClubOutRig::sent(a).find("club.prev"), std::string::npos);
  // The answers never reach the club: 5 steps (the bag's length), then it gives up.
  int sends = 1;
  // Each answer names a different club, so every step counts as a move and only the step limit can
  // end the pick. The first send plus four more make 5; the fifth answer ends it and Iron6 goes
  // unused.
  const char* clubs[] = {"PitchingWedge", "Putter", "Driver", "Iron9", "Iron8", "Iron6"};
  for (int i = 0; i < 6 && r.out.flight(); ++i) {
    auto next = r.answer(R"({"type":"response","ok":true,"id":")" + r.id() + R"(","data":{"club":")" + clubs[i] + "\"}}");
    ASSERT_TRUE(next);
    if (!AccessoryClubOutRig::sent(*next).empty()) ++sends;
  }
  EXPECT_EQ(sends, 5);
  EXPECT_TRUE(r.rec.logged("club 5I not reached in 5 steps; given up"));

  AccessoryClubOutRig stuck({"club.next", "club.prev"});
  stuck.out.pick(Club::Iron5, stuck.m, stuck.now, stuck.sink);
  // The answer still names the starting club, so the step had no effect. That turns the direction
  // once; a second step without effect ends the pick.
  auto back = stuck.answer(R"({"type":"response","ok":true,"id":"c-1","data":{"club":"Iron7","clubId":"i7"}})");
  EXPECT_NE(AccessoryClubOutRig::sent(*back).find("club.next"), std::string::npos);
  EXPECT_TRUE(stuck.rec.logged("club 5I: club.prev did not move; stepping the other way"));
  auto gave_up = stuck.answer(R"({"type":"response","ok":true,"id":"c-2","data":{"club":"Iron7","clubId":"i7"}})");
  EXPECT_TRUE(AccessoryClubOutRig::ended(*gave_up));
  EXPECT_TRUE(stuck.rec.logged("club 5I: club.next did not move; given up"));
}

TEST(AccessoryClubOut, RetriesRefusalsAndTimeOuts) {
  AccessoryClubOutRig r;
  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // Each not_ready answer costs one of three retries, spaced a second apart: nothing goes out at
  // 900 ms, and the request goes out again at 1 s. The fourth refusal drops the pick.
  for (int n = 1; n <= 3; ++n) {
    auto a = r.answer(R"({"type":"response","ok":false,"id":")" + r.id() + R"(","error":{"code":"not_ready"}})");
    EXPECT_TRUE(a->empty());
    EXPECT_TRUE(r.rec.logged("waits: Pureplay is not ready (retry " + std::to_string(n) + " of 3)"));
    EXPECT_TRUE(r.out.drive(r.m, r.now + 900ms, r.sink).empty());
    r.now += 1s;
    EXPECT_FALSE(AccessoryClubOutRig::sent(r.out.drive(r.m, r.now, r.sink)).empty());
  }
  auto dropped = r.answer(R"({"type":"response","ok":false,"id":")" + r.id() + R"(","error":{"code":"not_ready"}})");
  EXPECT_TRUE(AccessoryClubOutRig::ended(*dropped));
  EXPECT_TRUE(r.rec.logged("club 5I dropped: Pureplay is still not ready"));

  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  r.answer(R"({"type":"response","ok":false,"id":")" + r.id() + R"(","error":{"code":"rate_limited","retryAfterMs":250}})");
  EXPECT_TRUE(r.rec.logged("club 5I retried in 250ms"));
  // The given delay is met exactly: silent at 249 ms, sent at 250 ms. A second rate limit ends the
  // pick.
  EXPECT_TRUE(r.out.drive(r.m, r.now + 249ms, r.sink).empty());
  EXPECT_FALSE(AccessoryClubOutRig::sent(r.out.drive(r.m, r.now + 250ms, r.sink)).empty());
  auto second = r.answer(R"({"type":"response","ok":false,"id":")" + r.id() + R"(","error":{"code":"rate_limited"}})");
  EXPECT_TRUE(AccessoryClubOutRig::ended(*second));
  EXPECT_TRUE(r.rec.logged("club 5I refused (rate_limited); Pureplay's club stays"));

  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  r.answer(R"({"type":"response","ok":false,"id":")" + r.id() + R"(","error":{"code":"forbidden_scope"}})");
  // A scope refusal turns club out off for later picks as well, until readiness_changed() is
  // called, even with the same readiness.
  EXPECT_EQ(r.out.state(r.m), State::Off);
  r.out.readiness_changed(r.m.readiness);
  EXPECT_EQ(r.out.state(r.m), State::On);

  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // Every retry takes a new id: c-1 to c-4 went to the not_ready round, c-5 and c-6 to the rate
  // limit, and c-7 to the scope refusal.
  EXPECT_EQ(r.id(), "c-8");
  EXPECT_TRUE(r.out.drive(r.m, r.now + 4900ms, r.sink).empty());
  // An unanswered request is held for 5 s and then dropped, without a retry.
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.drive(r.m, r.now + 5s, r.sink)));
  EXPECT_TRUE(r.rec.logged("no reply to c-8; club pick dropped"));
}

TEST(AccessoryClubOut, TurnChangesAndThePlayersOwnChoice) {
  const auto event = [](const char* name, const char* data) {
    protocol::Event e;
    e.name = name;
    e.data = Value::parse(data);
    return e;
  };
  AccessoryClubOutRig r;
  // Not being ready keeps the pick waiting unsent, so the events below meet a pending pick and not
  // a request in flight.
  r.m.readiness->ready = false;
  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  EXPECT_TRUE(r.out.before_event(event("turn.changed", R"({"currentPlayerId": 7})"), r.sink).empty());
  EXPECT_TRUE(r.rec.logged("club pick kept: player 7 is up again (turn.changed)"));
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.before_event(event("turn.changed", R"({"currentPlayerId": 8})"), r.sink)));
  EXPECT_FALSE(r.out.current_pick());
  // The turn coming back to player 7 does not revive a pick that was dropped.
  r.out.before_event(event("turn.changed", R"({"currentPlayerId": 7})"), r.sink);
  EXPECT_FALSE(r.out.current_pick());

  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // The reason decides: user_selected gives way to the player, while the auto change in the first
  // test was answered with a new request.
  EXPECT_TRUE(AccessoryClubOutRig::ended(r.out.before_event(
      event("player.club_changed", R"({"playerId": 7, "reason": "user_selected"})"), r.sink)));
  EXPECT_TRUE(r.rec.logged("club pick dropped: the player chose in Pureplay"));
  r.out.pick(Club::Iron5, r.m, r.now, r.sink);
  // clear() drops the pick and also undoes the link, hence NotSupported below.
  r.out.clear(r.sink);
  EXPECT_TRUE(r.rec.logged("club pick dropped with the connection"));
  EXPECT_EQ(r.out.state(r.m), State::NotSupported);
}

}  // namespace
