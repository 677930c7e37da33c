/*
 * Checks that a turn read on one thread is never a mix of two writes. The main thread first
 * records the turn each of two selects produces, then switches between them 2000 times while three
 * readers compare what they get with both records. Mismatches are counted in an atomic and judged
 * after the readers have been joined.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/state/session.hpp"
#include "brivane/config/root.hpp"

namespace {

using brivane::config::BrivaneConfig;
using brivane::state::GolferSelect;
using brivane::state::GolferTurn;
using brivane::state::Session;
using brivane::state::SessionWriter;
using brivane::state::SettingsCell;
using skelder::lenient::Change;
using skelder::types::Club;
using skelder::types::GolferId;
using skelder::types::Mode;

// Readers on other threads always see a whole turn: the writer moves
// between two turns that differ in every field at once.
TEST(SessionThreads, ReadersSeeWholeTurnsWhileTheWriterChangesThem) {
  auto settings = std::make_shared<SettingsCell>(BrivaneConfig{});
  SessionWriter writer = SessionWriter::create(settings);

  GolferSelect a;
  a.golfer = Change<GolferId>::set(GolferId::from_str("game.a").value());
  a.club = Change<Club>::set(Club::Driver);
  a.handedness = skelder::types::Handedness::Left;
  a.mode = Mode::Full;
  GolferSelect b;
  b.golfer = Change<GolferId>::set(GolferId::from_str("game.b").value());
  b.club = Change<Club>::set(Club::Putter);
  b.handedness = skelder::types::Handedness::Right;
  b.mode = Mode::Putting;
  ASSERT_TRUE(writer.change("test", a));
  const GolferTurn turn_a = writer.turn();
  ASSERT_TRUE(writer.change("test", b));
  const GolferTurn turn_b = writer.turn();

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([session = writer.reader(), &done, &torn, &turn_a, &turn_b] {
      // Each reader holds its own copy of the handle.
      const Session mine = session;
      // Reads at least once even if the writer is done before this thread gets going.
      do {
        const GolferTurn t = mine.turn();
        if (t != turn_a && t != turn_b) torn.fetch_add(1);
      } while (!done.load());
    });
  }
  int unchanged = 0;
  for (int i = 0; i < 2000; ++i) {
    // The session is at b when the loop starts, so i = 0 goes to a and i = 1 back to b: each
    // change is a real one, and i = 1999 ends on b.
    if (!writer.change("test", i % 2 == 0 ? a : b)) ++unchanged;
  }
  done.store(true);
  for (auto& r : readers) r.join();

  EXPECT_EQ(unchanged, 0);

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(writer.reader().turn(), turn_b);
}

}  // namespace
