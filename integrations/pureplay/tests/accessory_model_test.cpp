/*
 * Feeds named JSON events and whole snapshots into the accessory model and checks what is derived
 * from it: golfer selections from sync, launches and strokes from shots, and bus messages from
 * game::Published. Events act on one model per test, so each check rests on all the events before
 * it. Published remembers what it has given out, and changes returns only the difference, so a
 * second call with no event between is empty. Times are plain values passed in, so nothing here
 * waits.
 */
#include <gtest/gtest.h>

#include "brivane/testing/driver_events.hpp"
#include "pureplay/accessory/game.hpp"
#include "pureplay/accessory/model.hpp"
#include "pureplay/accessory/shots.hpp"

namespace {

using namespace brivane::pureplay::accessory;
using brivane::testing::EventRecorder;
using skelder::json::Value;
using skelder::message::StateRemoval;
using skelder::types::Club;
using skelder::types::Mode;
using namespace std::chrono_literals;

// Builds the event without protocol::parse, so the name has to be given in the lower-case form
// that parse produces, and seq and request_id keep their defaults.
protocol::Event ev(std::string name, std::string_view data) {
  protocol::Event e;
  e.name = std::move(name);
  e.data = Value::parse(data);
  return e;
}

struct ModelRig {
  EventRecorder rec;
  model::Model m;
  // An ASSERT returns only from the function it stands in. A rejected event therefore marks the
  // test as failed, but the calling test runs on.
  void apply(std::string name, std::string_view data) {
    auto sink = rec.sink();
    auto r = m.apply_event(ev(std::move(name), data), sink);
    ASSERT_TRUE(r) << r.error().message;
  }
};

TEST(AccessoryModel, PlayersJoinChangeAndLeave) {
  ModelRig r;
  r.apply("player.joined", R"({"playerId": 7, "name": "Ann", "club": "Iron7", "clubId": "c7", "isLocal": true})");
  // The repeated join must not list player 7 twice in order. Whatever it leaves out, here club and
  // isLocal, falls back to its default.
  r.apply("player.joined", R"({"playerId": 7, "name": "Ann", "teamIndex": 2})");
  EXPECT_EQ(r.m.order, std::vector<model::PlayerId>{7});
  EXPECT_FALSE(r.m.player(7)->club);  // replaced wholesale
  EXPECT_FALSE(r.m.player(7)->is_local);
  // A blank name in a change leaves Ann in place. An explicit null, as in the next change, clears
  // the name and the team.
  r.apply("player.changed", R"({"playerId": 7, "current": {"name": "  ", "club": null, "isLocal": true}})");
  EXPECT_EQ(r.m.player(7)->name, "Ann");
  EXPECT_TRUE(r.m.player(7)->is_local);
  r.apply("player.changed", R"({"playerId": 7, "current": {"name": null, "teamIndex": null}})");
  EXPECT_FALSE(r.m.player(7)->name);
  EXPECT_FALSE(r.m.player(7)->team_index);
  // Without a name the golfer id is made from the player id; with one it would be pureplay.Ann.
  EXPECT_EQ(r.m.golfer(7)->text(), "pureplay.player-7");
  r.apply("player.club_changed", R"({"playerId": 7, "current": "Driver"})");
  EXPECT_EQ(r.m.player(7)->club, "Driver");
  EXPECT_FALSE(r.m.player(7)->club_id);
  r.apply("shot.initialized", R"({"playerId": 7, "shotId": "s1", "club": "Putter", "strokeNumber": 2})");
  EXPECT_EQ(r.m.shot->shot_id, "s1");
  r.apply("player.left", R"({"playerId": 7})");
  EXPECT_TRUE(r.m.order.empty());
  EXPECT_FALSE(r.m.golfer(7));
  auto sink = r.rec.sink();
  // Called without the rig's apply, which expects success: a bare string cannot be read as the
  // record for player.left, so the event is refused.
  EXPECT_FALSE(r.m.apply_event(ev("player.left", R"("x")"), sink));
}

TEST(AccessoryModel, ScoresRoundsAndSnapshots) {
  ModelRig r;
  // A match.started that brings only a course name opens no round, and neither does a pause while
  // none is open.
  r.apply("match.started", R"({"courseName": "x"})");
  EXPECT_FALSE(r.m.round);
  r.apply("match.paused", "null");
  EXPECT_FALSE(r.m.round);
  r.apply("player.joined", R"({"playerId": 1, "name": "A"})");
  r.apply("match.started", R"({"matchId": "m1", "scoringModel": "Stroke"})");
  // The final standings write into the scores, so player 1 gets a toPar of -2 without any
  // score.updated.
  r.apply("match.ended", R"({"reason": "completed", "standings": [{"playerId": 1, "totalStrokes": 70, "toPar": -2}]})");
  EXPECT_EQ(r.m.scores[1].to_par, -2);
  // A score update replaces the totals: toPar is missing here, so the -2 goes. Without a
  // holeNumber no hole entry is made.
  r.apply("score.updated", R"({"playerId": 1, "totalStrokes": 71})");
  EXPECT_FALSE(r.m.scores[1].to_par);
  EXPECT_TRUE(r.m.scores[1].holes.empty());
  // Player 9 never joined, so the score is ignored. The check uses contains because operator[] on
  // a standard map would create the entry.
  r.apply("score.updated", R"({"playerId": 9, "holeNumber": 1, "holeStrokes": 4})");
  EXPECT_FALSE(r.m.scores.contains(9));

  auto snap = protocol::data_as<protocol::Snapshot>(Value::parse(
      R"({"session": {"matchId": "m1", "matchActive": true}, "hole": {"number": 12},
          "players": [{"playerId": 1, "totalStrokes": 5}], "turn": {"activeShooterId": 1},
          "shot": {"shotId": "s", "strokeNumber": 1}, "lie": {"surface": "Fairway"}})"));
  ASSERT_TRUE(snap);
  // Planted by hand to see when hole entries are dropped: the first snapshot has matchId m1 and
  // keeps it, the second has m2 and loses it.
  r.m.scores[1].holes[3] = model::HoleEntry{};
  r.m.apply_snapshot(*snap);
  EXPECT_EQ(r.m.scores[1].holes.size(), 1u);  // same match keeps hole entries
  EXPECT_EQ(r.m.hole_text(), "12");
  EXPECT_EQ(r.m.lie()->surface, "Fairway");
  snap->session->match_id = "m2";
  r.m.apply_snapshot(*snap);
  EXPECT_TRUE(r.m.scores[1].holes.empty());
  // With the match inactive, the players, turn and shot are cleared even though the snapshot still
  // carries them; the hole stays at 12.
  snap->session->match_active = false;
  r.m.apply_snapshot(*snap);
  EXPECT_TRUE(r.m.players.empty());
  EXPECT_FALSE(r.m.turn);
  EXPECT_FALSE(r.m.shot);
  EXPECT_EQ(r.m.hole->number, 12u);
}

TEST(AccessoryModel, ContextInvalidatedKeepsTheHubSide) {
  ModelRig r;
  r.apply("player.joined", R"({"playerId": 1, "name": "A"})");
  r.apply("shot.replayed", R"({"shotId": "s2", "replacesShotId": "s1"})");
  // An empty replacesShotId counts as none, so s3 replaces nothing, whereas s2 stands for s1.
  r.apply("shot.initialized", R"({"playerId": 1, "shotId": "s3", "replacesShotId": ""})");
  // Completing the current shot moves the player's ball to its end point and clears the shot.
  r.apply("shot.completed", R"({"playerId": 1, "shotId": "s3", "end": [4, 5, 6]})");
  EXPECT_EQ(r.m.player(1)->ball, (model::Point{4, 5, 6}));
  EXPECT_FALSE(r.m.shot);
  // The hub's turn and the unanswered selection belong to the hub side. They have to outlive the
  // invalidation, which empties the game's side, or the answer to the selection would find nothing
  // to match.
  r.m.brivane_holds(skelder::kinds::GolferTurn{});
  r.m.select_sent("ref", std::nullopt, skelder::driver::Instant{});
  r.apply("context.invalidated", R"({"reason": "menu"})");
  EXPECT_TRUE(r.m.players.empty());
  EXPECT_EQ(r.m.replaces("s2"), "s1");
  EXPECT_FALSE(r.m.replaces("s3"));
  EXPECT_TRUE(r.m.hub_turn);
  EXPECT_EQ(r.m.pending.size(), 1u);
  EXPECT_TRUE(r.rec.logged("pureplay_accessory: context invalidated (menu)"));
  // A reset goes further than an invalidation: it also forgets which shot replaced which, but
  // still keeps the hub's turn.
  r.m.reset();
  EXPECT_TRUE(r.m.hub_turn);
  EXPECT_FALSE(r.m.replaces("s2"));
}

TEST(AccessoryModel, RecentListsAreBounded) {
  model::Recent<int> recent;
  // The list holds 256 entries, so the 257th insert pushes out the oldest, s0.
  for (int i = 0; i < 257; ++i) recent.insert("s" + std::to_string(i), i);
  EXPECT_EQ(recent.size(), 256u);
  EXPECT_FALSE(recent.get("s0"));
  // Inserting a known key replaces its value and moves it to the end, so it becomes the last to be
  // pushed out.
  recent.insert("s1", 99);
  EXPECT_EQ(recent.items().back().first, "s1");
  EXPECT_EQ(*recent.get("s1"), 99);
  shots::Discarded d;
  d.insert("a");
  d.insert("b");
  // Unlike Recent, Discarded leaves a repeated id where it was.
  d.insert("a");
  EXPECT_EQ(d.ids(), (std::vector<std::string>{"a", "b"}));
}

TEST(AccessoryModel, GolferSelectionsFollowThePlayerUp) {
  ModelRig r;
  const auto t0 = skelder::driver::Instant{} + 1h;
  r.apply("player.joined", R"({"playerId": 7, "name": "Ann", "club": "Iron7", "isLocal": true, "handedness": "RH",
                              "distanceToHoleM": 20})");
  r.apply("turn.changed", R"({"currentPlayerId": 7})");
  auto sink = r.rec.sink();
  EXPECT_FALSE(r.m.sync(t0, sink));  // the hub has not announced its turn yet
  r.m.brivane_holds(skelder::kinds::GolferTurn{});
  auto want = r.m.sync(t0, sink);
  ASSERT_TRUE(want);
  EXPECT_EQ(want->golfer.text(), "pureplay.Ann");
  EXPECT_EQ(want->club, Club::Iron7);
  EXPECT_EQ(want->mode, Mode::Chipping);
  // A sent selection holds back further ones until it is answered or five seconds old: sync is
  // silent at 4.9 s and asks again at 5 s.
  r.m.select_sent("ref-1", want, t0);
  EXPECT_FALSE(r.m.sync(t0 + 4900ms, sink));
  EXPECT_TRUE(r.m.sync(t0 + 5s, sink));  // the unanswered one was dropped
  r.m.select_sent("ref-2", want, t0 + 5s);
  // An accepted answer is written into the hub's turn, so sync sees no difference left to send. A
  // ref that was never sent gives false.
  EXPECT_TRUE(r.m.select_answered("ref-2", true));
  EXPECT_FALSE(r.m.sync(t0 + 5s, sink));  // the hub now holds it
  EXPECT_FALSE(r.m.select_answered("nope", true));

  // The limit itself already counts as a full shot; only a shorter distance, such as the 20 m
  // above, gives Chipping.
  r.m.player(7)->to_hole_m = model::kChipDistanceM;
  EXPECT_EQ(r.m.sync(t0, sink)->mode, Mode::Full);
  // While the hub's own club is in force, it decides the mode, and the selection names no club, so
  // the game's Iron7 does not overwrite the hub's putter.
  r.m.hub_club_in_force = true;
  r.m.hub_turn->club = Club::Putter;
  auto putt = r.m.sync(t0, sink);
  ASSERT_TRUE(putt);
  EXPECT_EQ(putt->mode, Mode::Putting);
  EXPECT_FALSE(putt->club);

  r.m.hub_club_in_force = false;
  // A club name with no counterpart clears the hub's club instead of leaving the previous one
  // standing, and the name is logged.
  r.m.player(7)->club = "Mystery";
  auto unmapped = r.m.sync(t0, sink);
  ASSERT_TRUE(unmapped);
  EXPECT_TRUE(unmapped->unmapped);
  EXPECT_TRUE(unmapped->select("r").club.is_cleared());
  r.m.select_sent("ref-3", unmapped, t0);
  r.m.select_answered("ref-3", true);
  EXPECT_FALSE(r.m.hub_turn->club);
  EXPECT_TRUE(r.rec.logged("pureplay_accessory: unknown club type 'Mystery'"));
}

TEST(AccessoryShots, LaunchAndStroke) {
  protocol::ShotLaunched l;
  l.ball_speed_ms = 40;
  auto launch = shots::launch(l);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->launch_speed, skelder::units::Velocity::MetersPerSecond(40));
  EXPECT_FALSE(launch->launch_azimuth);
  // Halves round away from zero, so 2500.5 becomes 2501 and -2500.5 becomes -2501. An infinite
  // direction is treated as absent.
  l.back_spin_rpm = 2500.5;
  l.side_spin_rpm = -2500.5;
  l.direction_deg = INFINITY;
  launch = shots::launch(l);
  EXPECT_EQ(launch->backspin_rpm, 2501);
  EXPECT_EQ(launch->sidespin_rpm, -2501);
  EXPECT_FALSE(launch->launch_azimuth);
  // A spin beyond the int range is held at its maximum instead of overflowing in the conversion.
  l.back_spin_rpm = 1e12;
  EXPECT_EQ(shots::launch(l)->backspin_rpm, 2147483647);
  EXPECT_FALSE(shots::launch(protocol::ShotLaunched{}));

  const auto golfer = *skelder::types::GolferId::make("pureplay", "Ann");
  protocol::ShotCompleted c;
  c.shot_id = "g1";
  c.hole_number = 3;
  c.stroke_number = 2;
  c.outcome = "gREEN";
  c.apex_m = 30;
  c.lie = "roughLight";
  c.start = protocol::Point{1, INFINITY, 2};
  // The arguments after the event are the hub's shot id, the golfer, the launch and the id of the
  // replaced shot. The apex alone is enough for a flight, whose carry stays empty; a start with an
  // infinite coordinate is dropped whole.
  auto s = shots::stroke(c, std::string("hub-1"), golfer, launch, std::string("g0"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outcome, skelder::kinds::StrokeOutcome::Green);
  EXPECT_EQ(s->shot_id, "hub-1");
  EXPECT_TRUE(s->flown);
  ASSERT_TRUE(s->flight);
  EXPECT_FALSE(s->flight->carry_distance);
  EXPECT_EQ(s->flight->max_height, skelder::units::Distance::Meters(30));
  EXPECT_EQ(s->lie->surface, "rough_light");
  EXPECT_FALSE(s->start_position);
  // A gimme is never struck, so the stroke loses the hub shot, the flight and the flown mark even
  // though they are passed in; the replaced shot is still named.
  c.outcome = "Gimme";
  s = shots::stroke(c, std::string("hub-1"), golfer, launch, std::string("g0"));
  EXPECT_FALSE(s->shot_id);
  EXPECT_FALSE(s->flown);
  EXPECT_FALSE(s->flight);
  EXPECT_EQ(s->replaces, "g0");
  // Outcomes match without regard to case, but in_play with an underscore is unknown, and an
  // unknown outcome gives no stroke at all.
  for (const char* bad : {"in_play", "fairway"}) {
    c.outcome = bad;
    EXPECT_FALSE(shots::stroke(c, std::nullopt, golfer, std::nullopt, std::nullopt));
  }
}

TEST(AccessoryGame, PublishesChangesAndWithdrawals) {
  // Each capital after the first starts a new word, which is why an abbreviation such as FWY is
  // split into single letters.
  EXPECT_EQ(game::surface("FirstCut"), "first_cut");
  EXPECT_EQ(game::surface("FWY"), "f_w_y");
  EXPECT_EQ(game::surface(""), "");

  ModelRig r;
  game::Published pub;
  EXPECT_TRUE(pub.changes(r.m).empty());
  EXPECT_TRUE(pub.all().empty());
  EXPECT_TRUE(pub.clear().empty());
  // The second Driver is dropped from the bag and the order of the rest is kept.
  r.apply("player.joined", R"({"playerId": 7, "handedness": "Rh", "bag": [{"type": "Driver"}, {"type": "Driver"}, {"type": "Iron7"}]})");
  r.apply("player.joined", R"({"playerId": 8, "name": "", "handedness": "right"})");
  r.apply("match.started", R"({"matchId": "m1", "scoringModel": "MatchPlay"})");
  r.apply("hole.started", R"({"holeNumber": 4, "par": 3, "yards": 150, "pin": [1, 2, 3]})");
  r.apply("turn.changed", R"({"currentPlayerId": 7})");
  r.apply("shot.initialized", R"({"playerId": 7, "shotId": "s1", "strokeNumber": 1})");
  // The hole and the turn make no messages of their own; they show up inside the round, as its
  // hole and its up.
  auto first = pub.changes(r.m);
  ASSERT_EQ(first.size(), 4u);  // two profiles, the round, the ball
  const auto& p7 = *first[0].get_if<skelder::kinds::GolferProfile>();
  EXPECT_EQ(p7.name, "Player 7");
  EXPECT_EQ(p7.handedness, skelder::types::Handedness::Right);
  EXPECT_EQ(p7.bag, (std::vector<Club>{Club::Driver, Club::Iron7}));
  const auto* p8 = first[1].get_if<skelder::kinds::GolferProfile>();
  EXPECT_EQ(p8->name, "Player 8");  // blank names count as none
  const auto& round = *first[2].get_if<skelder::kinds::GameRound>();
  EXPECT_EQ(round.scoring, "match_play");
  EXPECT_EQ(round.hole->length, skelder::units::Distance::Yards(150));
  EXPECT_EQ(round.up->text(), "pureplay.player-7");
  EXPECT_TRUE(first[3].is<skelder::kinds::GameBall>());
  EXPECT_TRUE(pub.changes(r.m).empty());
  EXPECT_EQ(pub.all().size(), 4u);

  r.apply("player.left", R"({"playerId": 8})");
  auto left = pub.changes(r.m);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(*left[0].get_if<StateRemoval>(), (StateRemoval{skelder::message::StateKind::GolferProfile, "pureplay.player-8"}));
  EXPECT_TRUE(left[1].is<skelder::kinds::GameRound>());

  // Player 9 neither joined nor is up, so this shot has no ball to show, and the one published for
  // player 7 is withdrawn.
  r.apply("shot.initialized", R"({"playerId": 9, "shotId": "s2", "strokeNumber": 1})");
  auto other = pub.changes(r.m);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].get_if<StateRemoval>()->kind, skelder::message::StateKind::GameBall);

  r.apply("score.updated", R"({"playerId": 7, "holeNumber": 4, "holeStrokes": 3})");
  EXPECT_TRUE(pub.changes(r.m).front().is<skelder::kinds::GameScores>());

  // The round goes out once more with status Ended before its removal, so listeners see how it
  // finished. An ordinary completion leaves end_reason empty.
  r.apply("match.ended", R"({"reason": "Completed"})");
  auto ended = pub.changes(r.m);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[0].get_if<skelder::kinds::GameRound>()->status, skelder::kinds::RoundStatus::Ended);
  EXPECT_FALSE(ended[0].get_if<skelder::kinds::GameRound>()->end_reason);
  EXPECT_EQ(ended[1].get_if<StateRemoval>()->kind, skelder::message::StateKind::GameRound);
  EXPECT_EQ(ended[2].get_if<StateRemoval>()->kind, skelder::message::StateKind::GolferProfile);
  EXPECT_FALSE(r.m.round);
  EXPECT_TRUE(r.m.players.empty());
  EXPECT_TRUE(pub.changes(r.m).empty());
}

TEST(AccessoryGame, ClearWithdrawsTheRoundOnly) {
  ModelRig r;
  game::Published pub;
  r.apply("player.joined", R"({"playerId": 1, "name": "A"})");
  r.apply("match.started", R"({"matchId": "m"})");
  r.apply("score.updated", R"({"playerId": 1, "totalStrokes": 3})");
  ASSERT_EQ(pub.changes(r.m).size(), 3u);
  // Three states are out: the profile, the round and the scores. clear returns only two messages,
  // the round's removal last, yet afterwards nothing is remembered as published.
  auto cleared = pub.clear();
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[1].get_if<StateRemoval>()->kind, skelder::message::StateKind::GameRound);
  EXPECT_TRUE(pub.all().empty());
}

}  // namespace
