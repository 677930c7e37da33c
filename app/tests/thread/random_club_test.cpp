/*
 * Tests the random club picks twice over: first the generator functions alone, stepped by hand,
 * then an actor on its own thread that talks over an in-memory queue. In the actor test the
 * watcher subscribes before the actor starts, the monitor sends shot messages, and next_select
 * reads the bus until a golfer.select turns up or ten seconds pass. The stop flag must be set
 * before the join, since it is what ends the actor's thread.
 */
#include "brivane/app/actors/random_club.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <optional>
#include <string>

#include "brivane/app/bus.hpp"
#include "skelder/codec.hpp"
#include "skelder/kinds.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::RandomClubActor;
using brivane::actors::randomclub::first_pick;
using brivane::actors::randomclub::Mmix;
using brivane::actors::randomclub::next_pick;
using brivane::bus::BusMsg;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using skelder::types::Club;
using skelder::types::Handedness;

TEST(RandomClubPicks, FollowTheGeneratorFromItsSeed) {
  // Seed 0 (a clock before 1970): the state is the generator's increment.
  auto rng = Mmix::seeded(0);
  EXPECT_EQ(rng.state, 1442695040888963407ULL);
  EXPECT_EQ(first_pick(rng), std::pair(Club::Hybrid6, Handedness::Left));

  // Every pick stays among the 33 codes; after a shot the club comes from the
  // first step and the hand from the second.
  for (int i = 0; i < 200; ++i) {
    // Taken before next_pick moves rng on, so stepping the copy twice replays the same two steps
    // and shows which one gave each value.
    Mmix copy = rng;
    const auto [club, hand] = next_pick(rng);
    copy.next();
    EXPECT_EQ(club, copy.club());
    copy.next();
    EXPECT_EQ(hand, copy.hand());
    EXPECT_LE(static_cast<int>(club), static_cast<int>(Club::Putter));
  }
}

// The next golfer.select on the bus, skipping everything else.
std::optional<skelder::kinds::GolferSelect> next_select(BusReceiver& rx, std::optional<std::string>* rows = nullptr) {
  // Each read waits at most 50 ms, so the deadline is tested even on a silent bus and a missing
  // select gives nullopt instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto p = rx.recv_for(50ms);
    if (!p.is_msg()) continue;
    // A later status overwrites an earlier one, so rows ends up with the last status read before
    // the select that is returned.
    if (const auto* local = p.msg->as_local(); local && rows) {
      if (const auto* st = local->event.get_if<brivane::bus::LocalEvent::CardStatus>()) {
        *rows = st->telemetry.at("club") + " " + st->telemetry.at("hand");
      }
    }
    if (const auto* skp = p.msg->as_skp()) {
      if (const auto* sel = std::get_if<skelder::kinds::GolferSelect>(&skp->msg.body)) return *sel;
    }
  }
  return std::nullopt;
}

TEST(RandomClubActor, SelectsAtStartAndAfterEveryFinishedShot) {
  auto [queue, first_rx] = brivane::bus::make_queue(64);
  auto stop = brivane::bus::make_flag();
  BusSender card("random_club.0", queue, stop);
  card = std::move(card).with_skp_id("00000000000000aa");
  BusSender monitor = BusSender("mevo.0", queue, brivane::bus::make_flag()).with_skp_id("00000000000000bb");
  BusReceiver watch = monitor.subscribe();

  RandomClubActor actor;
  EXPECT_TRUE(actor.replaceable_while_stopping());
  auto thread = actor.start(nullptr, card, card.subscribe());

  std::optional<std::string> rows;
  auto first = next_select(watch, &rows);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ref, "random-club-1");
  // The select touches club and hand alone: it carries no mode and leaves the golfer absent.
  EXPECT_FALSE(first->mode);
  EXPECT_TRUE(first->golfer.is_absent());
  ASSERT_TRUE(first->club.is_set());
  ASSERT_TRUE(first->handedness);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, skelder::types::to_string(first->club.value()) + " " +
                       std::string(skelder::json::to_text(*first->handedness)));

  // A trigger draws nothing; a finished shot draws the next pick.
  skelder::types::ShotKey key{"3b7e", 1};
  monitor.skp(skelder::kinds::ShotTrigger{key, std::nullopt});
  monitor.skp(skelder::kinds::ShotFinished{key});
  auto second = next_select(watch);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ref, "random-club-2");

  stop->store(true);
  thread.join();
}

}  // namespace
