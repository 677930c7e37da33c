/*
 * Drives Practice, which groups shots into numbered blocks per golfer key and club, through turns,
 * shot events, new sets or sessions, and changed settings. Nearly all tests start from Hub::make,
 * call a few methods with made-up millisecond times, and compare the returned changes with blocks
 * derived from earlier publications. A shot enters by trigger, may be marked by data, and is ended
 * by finished, expire or gone, which give it back if it has no data. Settings live in a cell
 * shared with the practice, but open blocks are regrouped under new keys when rekey runs.
 */
#include "brivane/app/state/practice.hpp"

#include <chrono>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"

namespace brivane::state {

// Readable failures for lists of changes.
void PrintTo(const BlockChange& c, std::ostream* os) {
  // A change holds either a withdrawn id or a published block, so a null withdrawn() is what makes
  // the dereference of published() below valid.
  if (const auto* w = c.withdrawn()) {
    *os << "Withdraw(" << *w << ")";
    return;
  }
  const PracticeBlock& b = *c.published();
  *os << "Publish(" << b.id << " golfer=" << (b.golfer ? b.golfer->text() : "-")
      << " club=" << (b.club ? skelder::types::to_string(*b.club) : "-") << " #" << b.number << " s" << b.session
      << " at=" << b.started_at << ")";
}

}  // namespace brivane::state

namespace {

using brivane::config::BrivaneConfig;
using brivane::state::BlockChange;
using brivane::state::BlockChanges;
using brivane::state::GolferId;
using brivane::state::GolferTurn;
using brivane::state::Practice;
using brivane::state::PracticeBlock;
using brivane::state::SettingsCell;
using skelder::types::Club;
using Change = skelder::lenient::Change<GolferId>;

// Ann is a hub golfer; "game.x" is a player of a game, linked to her only
// in kLinked.
constexpr std::string_view kAnn = "[[golfers]]\nidentifiers = [\"brivane.ann\"]\nname = \"Ann\"\n";
constexpr std::string_view kLinked = "[[golfers]]\nidentifiers = [\"brivane.ann\", \"game.x\"]\nname = \"Ann\"\n";

// For literals known to parse: the result is dereferenced without a check.
GolferId gid(std::string_view text) { return *GolferId::from_str(text); }

GolferTurn turn_of(std::optional<std::string_view> golfer, std::optional<Club> club) {
  GolferTurn t;
  if (golfer) t.golfer = gid(*golfer);
  t.club = club;
  return t;
}

BrivaneConfig settings_of(std::string_view toml) {
  auto doc = BrivaneConfig::from_toml(toml);
  // gtest evaluates the streamed message just when the expectation fails, so error() is not called
  // on a document that parsed.
  EXPECT_TRUE(doc) << doc.error().to_string();
  // After a failed parse the test goes on with default settings, and the failure is already
  // recorded.
  return doc ? std::move(*doc) : BrivaneConfig{};
}

// A started practice over settings that a test may change.
struct Hub {
  // The same cell is handed to the practice, so settings published through it are visible there
  // without building a new practice.
  std::shared_ptr<SettingsCell> cell;
  Practice practice;
  BlockChanges start;

  static Hub make(std::string_view toml, const GolferTurn& turn, std::uint64_t now = 1000) {
    auto cell = std::make_shared<SettingsCell>(settings_of(toml));
    // The cell is passed on before it is moved into the Hub below; the first changes are kept
    // because they carry the id of the first block, which is generated.
    auto [practice, start] = Practice::with_config(cell, turn, now);
    return Hub{std::move(cell), std::move(practice), std::move(start)};
  }

  // Swaps the settings and nothing else: open blocks stay under their old keys until the test
  // calls rekey, and some tests look at the state in between.
  void change_settings(std::string_view toml) { cell->publish(std::make_shared<const BrivaneConfig>(settings_of(toml))); }

  // The open block that the golfer up counts into.
  PracticeBlock up() const {
    // Compares keys, not ids: with kLinked, a block that carries game.x is found while brivane.ann
    // is up. With no golfer up the key is nullopt and matches the no-golfer block.
    const auto key = practice.key_of(practice.current_turn().golfer);
    for (const auto& b : practice.open_blocks()) {
      if (practice.key_of(b.golfer) == key) return b;
    }
    ADD_FAILURE() << "no open block for the golfer up";
    return {};
  }
};

// Takes a copy, so an expected block differs from an earlier one in its number alone. Comparing
// against it also proves that id, session and start time were kept.
PracticeBlock with_number(PracticeBlock b, std::uint32_t number) {
  b.number = number;
  return b;
}

// Like with_number, for the two fields that a turn can change in place; a golfer of nullopt makes
// it a no-golfer block.
PracticeBlock with_turn(PracticeBlock b, std::optional<std::string_view> golfer, std::optional<Club> club) {
  b.golfer = golfer ? std::optional(gid(*golfer)) : std::nullopt;
  b.club = club;
  return b;
}

// The block of the one Publish in a list that may start with withdrawals.
PracticeBlock last_published(const BlockChanges& changes) {
  // Looks at the last change alone, since withdrawals come before the publication. On failure it
  // returns an empty block, so the caller's later expectations may fail too.
  if (changes.empty() || !changes.back().published()) {
    ADD_FAILURE() << "no Publish at the end of " << testing::PrintToString(changes);
    return {};
  }
  return *changes.back().published();
}

// Block ids are random UUIDs in lower case: the 4 that opens the third group is the version, and
// 8, 9, a or b opening the fourth is the variant.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(PracticeStart, PublishesBlockOneOfSessionOne) {
  // The time differs from make's default of 1000, so that started_at is seen to come from the
  // argument.
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7), 1234);
  ASSERT_EQ(hub.start.size(), 1u);
  const PracticeBlock b = last_published(hub.start);
  EXPECT_TRUE(std::regex_match(b.id, kUuid)) << b.id;
  EXPECT_EQ(b.golfer, gid("brivane.ann"));
  EXPECT_EQ(b.club, Club::Iron7);
  EXPECT_EQ(b.number, 1u);
  EXPECT_EQ(b.session, 1u);
  EXPECT_EQ(b.started_at, 1234u);
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{b});
  EXPECT_EQ(hub.practice.session(), 1u);
}

TEST(PracticeKeys, LinkedIdsShareTheRecordsKeyUnknownIdsAreTheirOwn) {
  auto hub = Hub::make(kLinked, turn_of(std::nullopt, std::nullopt));
  EXPECT_EQ(hub.practice.key_of(gid("game.x")), "brivane.ann");
  EXPECT_EQ(hub.practice.key_of(gid("brivane.ann")), "brivane.ann");
  // game.y stands in no golfer record, so its own text is its key, and its blocks stay apart from
  // Ann's.
  EXPECT_EQ(hub.practice.key_of(gid("game.y")), "game.y");
  EXPECT_EQ(hub.practice.key_of(std::nullopt), std::nullopt);

  // Without settings every id is its own key.
  auto [bare, start] = Practice::with_config(std::nullopt, turn_of("game.x", std::nullopt), 0);
  EXPECT_EQ(bare.key_of(gid("game.x")), "game.x");
  EXPECT_EQ(start.size(), 1u);
}

TEST(PracticeTurn, EmptyBlockFollowsTheClubInPlace) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock b = last_published(hub.start);

  // The block keeps its id, its number and its start time of 1000, although the turn comes at
  // 2000: without shots there is nothing to close.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Driver), 2000),
            (BlockChanges{BlockChange::publish(with_turn(b, "brivane.ann", Club::Driver))}));
  // Going back to the 7-iron yields the very block first published, so the detour leaves no trace
  // in its number or start time.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 3000), (BlockChanges{BlockChange::publish(b)}));
  // The same turn again changes nothing.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 4000), BlockChanges{});
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{b});
}

TEST(PracticeTurn, ClubChangeAfterShotsClosesTheBlock) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock first = last_published(hub.start);
  // This one shot is what makes the block count as used; from here on a change of club can't alter
  // it in place.
  hub.practice.trigger("s1", "lm", 1500);

  // The same club keeps the block.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 1800), BlockChanges{});
  const auto changes = hub.practice.turn(turn_of("brivane.ann", Club::Driver), 2000);
  ASSERT_EQ(changes.size(), 2u);
  // The withdrawal comes first, so a reader that applies the list in order never holds two open
  // blocks for this golfer.
  EXPECT_EQ(changes[0], BlockChange::withdraw(first.id));
  const PracticeBlock second = last_published(changes);
  EXPECT_NE(second.id, first.id);
  // The fields after the golfer and club are number 2, session 1 and the time of the turn, 2000,
  // not that of the first block.
  EXPECT_EQ(second, (PracticeBlock{second.id, gid("brivane.ann"), Club::Driver, 2, 1, 2000}));

  // Back to the first club: the empty second block follows, the first one
  // never reopens.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 2500),
            (BlockChanges{BlockChange::publish(with_turn(second, "brivane.ann", Club::Iron7))}));
}

TEST(PracticeTurn, AnotherIdOfTheSameGolferRenamesTheBlockWithShots) {
  auto hub = Hub::make(kLinked, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock b = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);
  // Both ids have the key brivane.ann and the club is the same, so the block stays open in spite
  // of its shot and is published again with the new id.
  EXPECT_EQ(hub.practice.turn(turn_of("game.x", Club::Iron7), 2000),
            (BlockChanges{BlockChange::publish(with_turn(b, "game.x", Club::Iron7))}));
  EXPECT_EQ(hub.practice.shots_of(b.id), 1u);
}

TEST(PracticeTurn, NoGolferBlockWithShotsStaysOpenWhenAGolferIsSelected) {
  auto hub = Hub::make(kAnn, turn_of(std::nullopt, Club::Iron7));
  const PracticeBlock nobody = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);

  const auto changes = hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 2000);
  // One change means no withdrawal: the shots without a golfer are not handed to Ann, and their
  // block remains open beside hers.
  ASSERT_EQ(changes.size(), 1u);
  const PracticeBlock ann = last_published(changes);
  EXPECT_NE(ann.id, nobody.id);
  EXPECT_EQ(ann.number, 1u);
  EXPECT_EQ(hub.practice.open_blocks().size(), 2u);
  EXPECT_EQ(hub.practice.shots_of(nobody.id), 1u);
}

TEST(PracticeTurn, EmptyNoGolferBlockBecomesTheGolfersBlockRenumbered) {
  auto hub = Hub::make(kAnn, turn_of(std::nullopt, Club::Iron7));
  const PracticeBlock first = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);
  hub.practice.data("s1", "lm", false);
  // No-golfer block 2, empty, after a shot in block 1.
  const PracticeBlock second = last_published(hub.practice.turn(turn_of(std::nullopt, Club::Driver), 2000));
  ASSERT_EQ(second.number, 2u);

  // Ann has no block yet: she takes over the empty block as her number 1.
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Driver), 3000),
            (BlockChanges{BlockChange::publish(with_number(with_turn(second, "brivane.ann", Club::Driver), 1))}));
  // The first no-golfer block was closed by the club change and the second became Ann's, so one
  // block is left.
  EXPECT_EQ(hub.practice.open_blocks().size(), 1u);

  // The number she took is free again for the no-golfer key.
  const PracticeBlock again = last_published(hub.practice.turn(turn_of(std::nullopt, Club::Driver), 4000));
  EXPECT_NE(again.id, first.id);
  // The no-golfer key still has its block 1 with a shot; block 2 went to Ann as her number 1, so
  // the next one here is 2 and not 3.
  EXPECT_EQ(again.number, 2u);
}

TEST(PracticeTurn, EmptyNoGolferBlockIsWithdrawnWhenTheGolferHasOne) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock ann = last_published(hub.start);
  // Going from a golfer to no golfer does not convert Ann's empty block: it stays open and a new
  // one is made next to it.
  const PracticeBlock nobody = last_published(hub.practice.turn(turn_of(std::nullopt, Club::Iron7), 2000));
  EXPECT_EQ(hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 3000),
            (BlockChanges{BlockChange::withdraw(nobody.id)}));
  // Ann comes back to her own block unchanged, which is why the turn above publishes nothing.
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{ann});
}

TEST(PracticeTrigger, CountsOnceAndOnlyIntoTheGolferUpsBlock) {
  auto hub = Hub::make(kAnn, turn_of("game.x", Club::Iron7));
  const PracticeBlock b = last_published(hub.start);
  EXPECT_EQ(hub.practice.trigger("s1", "lm", 1100), b.id);
  // A repeated shot id returns the block it was counted into without counting again, even when
  // another sender reports it, as the next line checks.
  EXPECT_EQ(hub.practice.trigger("s1", "lm", 1200), b.id);
  EXPECT_EQ(hub.practice.trigger("s1", "other", 1300), b.id);
  EXPECT_EQ(hub.practice.shots_of(b.id), 1u);
  EXPECT_EQ(hub.practice.pending().size(), 1u);

  // Once game.x belongs to Ann but the blocks are not yet regrouped, the
  // golfer up has no block: the shot is counted nowhere.
  hub.change_settings(kLinked);
  EXPECT_EQ(hub.practice.trigger("s2", "lm", 1400), std::nullopt);
  EXPECT_EQ(hub.practice.shots_of(b.id), 1u);
  EXPECT_EQ(hub.practice.pending().size(), 1u);
}

TEST(PracticeTrigger, The65thPendingShotPushesOutTheOldestWhichStaysCounted) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7), 0);
  const PracticeBlock b = last_published(hub.start);
  // Runs from s0 to s64, which is 65 shots against room for 64 pending ones, so s0 drops out of
  // the pending list.
  for (int i = 0; i <= 64; ++i) {
    std::string shot("s");
    shot.append(std::to_string(i));
    hub.practice.trigger(shot, "lm", 0);
  }
  EXPECT_EQ(hub.practice.shots_of(b.id), 65u);
  ASSERT_EQ(hub.practice.pending().size(), Practice::kMaxPending);
  EXPECT_EQ(hub.practice.pending().front().shot_id, "s1");

  // The pushed-out shot is not pending any more: its end gives nothing back.
  EXPECT_EQ(hub.practice.finished("s0", "lm"), BlockChanges{});
  EXPECT_EQ(hub.practice.shots_of(b.id), 65u);
  // The others are given back when they expire.
  EXPECT_EQ(hub.practice.expire(100000), BlockChanges{});
  // The 64 shots still pending are 100000 ms old and are given back: 65 - 64 = 1, and the one left
  // is s0, which can no longer be taken away.
  EXPECT_EQ(hub.practice.shots_of(b.id), 1u);
  EXPECT_TRUE(hub.practice.pending().empty());
}

TEST(PracticeData, MarksTheSendersEntryOrAnyWithTheFlightFlag) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock b = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1100);
  // Without the flight flag the sender must be the one that triggered the shot. With the flag any
  // sender will do, but the shot id must still match, as the next line shows.
  EXPECT_EQ(hub.practice.data("s1", "other", false), std::nullopt);
  EXPECT_EQ(hub.practice.data("s2", "lm", true), std::nullopt);
  EXPECT_FALSE(hub.practice.pending().front().has_data);
  // The returned entry keeps the triggering sender "lm" and the time 1100, not those of the data;
  // the final true is its has_data mark.
  EXPECT_EQ(hub.practice.data("s1", "flight-model", true), (Practice::Pending{"s1", b.id, "lm", 1100, true}));
  EXPECT_TRUE(hub.practice.pending().front().has_data);
}

// One shot in Ann's first block, a club change that closes it, and Ann's
// empty second block.
struct ClosedBlock {
  // The practice stays movable with its blocks and pending shots, so make can build the state and
  // hand it over.
  Hub hub;
  PracticeBlock first;
  PracticeBlock second;

  static ClosedBlock make() {
    auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7), 1000);
    const PracticeBlock first = last_published(hub.start);
    // No data follows, so s1 is still pending when make returns, and whether it gets any before
    // its end decides if it stays counted.
    hub.practice.trigger("s1", "lm", 1000);
    const PracticeBlock second = last_published(hub.practice.turn(turn_of("brivane.ann", Club::Driver), 2000));
    EXPECT_EQ(second.number, 2u);
    return ClosedBlock{std::move(hub), first, second};
  }
};

TEST(PracticeGiveBack, ClosedBlocksOnlyShotGivenBackRenumbersTheNextEmptyBlock) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing; each one ends the
    // pending shot s1 in a different way.
    BlockChanges (*end)(Practice&);
  };
  // The age limit is strict: s1 was triggered at 1000, so at 46001 it is 45001 ms old and expires,
  // while the next test keeps it at exactly 45000 ms.
  const Case cases[] = {
      {"finished without data", [](Practice& p) { return p.finished("s1", "lm"); }},
      {"data only from another sender",
       [](Practice& p) {
         // Data without the flight flag from a sender that did not trigger the shot leaves it
         // unmarked, so finishing it still gives it back.
         p.data("s1", "other", false);
         return p.finished("s1", "lm");
       }},
      {"expired", [](Practice& p) { return p.expire(1000 + 45001); }},
      {"launch monitor gone", [](Practice& p) { return p.gone("lm"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = ClosedBlock::make();
    EXPECT_EQ(s.hub.practice.shots_of(s.first.id), 1u);
    // The first block falls from one shot to none and no longer holds number 1; the empty second
    // block moves from 2 to 1 under the same id.
    EXPECT_EQ(c.end(s.hub.practice), (BlockChanges{BlockChange::publish(with_number(s.second, 1))}));
    // nullopt means the block is forgotten, which differs from the 0 that an open block without
    // shots reports.
    EXPECT_EQ(s.hub.practice.shots_of(s.first.id), std::nullopt);
    EXPECT_EQ(s.hub.practice.open_blocks(), std::vector{with_number(s.second, 1)});
    // The counter followed: the next block is number 2 again.
    s.hub.practice.trigger("s2", "lm", 3000);
    s.hub.practice.data("s2", "lm", false);
    // s2 went into the renumbered block 1, so this club change closes it and opens number 2; a
    // counter left at its old value would give 3.
    EXPECT_EQ(last_published(s.hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 4000)).number, 2u);
  }
}

TEST(PracticeGiveBack, ShotsWithDataOrStillYoungStayCounted) {
  struct Case {
    const char* name;
    BlockChanges (*end)(Practice&);
  };
  // Expiring at time 0 puts the clock 1000 ms behind the trigger. The times are unsigned, so a
  // plain subtraction would wrap to a huge age and drop a shot that is still young.
  const Case cases[] = {
      {"flight from another actor",
       [](Practice& p) {
         // The flight flag lets another actor's data count for the shot, so the finish from its
         // sender gives nothing back.
         p.data("s1", "flight-model", true);
         return p.finished("s1", "lm");
       }},
      {"launch from the sender",
       [](Practice& p) {
         p.data("s1", "lm", false);
         return p.finished("s1", "lm");
       }},
      {"45000 ms old", [](Practice& p) { return p.expire(1000 + 45000); }},
      {"clock behind the trigger", [](Practice& p) { return p.expire(0); }},
      {"finished by another sender", [](Practice& p) { return p.finished("s1", "other"); }},
      {"unknown shot finished", [](Practice& p) { return p.finished("s9", "lm"); }},
      {"another actor gone", [](Practice& p) { return p.gone("other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = ClosedBlock::make();
    EXPECT_EQ(c.end(s.hub.practice), BlockChanges{});
    // The closed block still owns number 1, so the open one must stay number 2.
    EXPECT_EQ(s.hub.practice.open_blocks(), std::vector{s.second});
  }
}

TEST(PracticeGiveBack, NoRenumberingOnceTheNextBlockHasAShotOrWhileShotsRemain) {
  {
    auto s = ClosedBlock::make();
    // Once the second block has a shot its number is fixed: giving back s1 empties block 1, but
    // the open block stays number 2 and the gap remains.
    s.hub.practice.trigger("s2", "lm", 2500);
    EXPECT_EQ(s.hub.practice.finished("s1", "lm"), BlockChanges{});
    EXPECT_EQ(s.hub.practice.open_blocks(), std::vector{s.second});
    // Give-backs of an open block only lower its count.
    EXPECT_EQ(s.hub.practice.finished("s2", "lm"), BlockChanges{});
    // Still 0 and not nullopt: an open block is kept when it loses its last shot.
    EXPECT_EQ(s.hub.practice.shots_of(s.second.id), 0u);
  }
  {
    auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7), 1000);
    const PracticeBlock first = last_published(hub.start);
    hub.practice.trigger("s1", "lm", 1000);
    hub.practice.trigger("s2", "lm", 1100);
    const PracticeBlock second = last_published(hub.practice.turn(turn_of("brivane.ann", Club::Driver), 2000));
    // The closed block goes from two shots to one, so number 1 is still in use. It takes the end
    // of s2 to free it and move the second block up.
    EXPECT_EQ(hub.practice.finished("s1", "lm"), BlockChanges{});
    EXPECT_EQ(hub.practice.shots_of(first.id), 1u);
    EXPECT_EQ(hub.practice.finished("s2", "lm"), (BlockChanges{BlockChange::publish(with_number(second, 1))}));
  }
}

TEST(PracticeExpire, StopsAtTheFirstYoungerEntryAndGoneKeepsOthersInOrder) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7), 0);
  const PracticeBlock b = last_published(hub.start);
  hub.practice.trigger("a1", "a", 0);
  hub.practice.trigger("b1", "b", 10000);
  hub.practice.trigger("a2", "a", 5000);  // older than the one before it
  hub.practice.trigger("b2", "b", 20000);
  // The walk starts at the oldest entry in arrival order: a1 is 50000 ms old and is given back, b1
  // is 40000 ms old and ends the walk. That leaves three entries and three counted shots.
  hub.practice.expire(50000);
  ASSERT_EQ(hub.practice.pending().size(), 3u);
  EXPECT_EQ(hub.practice.pending().front().shot_id, "b1");
  EXPECT_EQ(hub.practice.shots_of(b.id), 3u);

  // Removes b1 and b2, which lie on both sides of a2, so the list must be filtered and not just
  // cut at the front; the count falls from 3 to 1.
  hub.practice.gone("b");
  ASSERT_EQ(hub.practice.pending().size(), 1u);
  EXPECT_EQ(hub.practice.pending().front().shot_id, "a2");
  EXPECT_EQ(hub.practice.shots_of(b.id), 1u);
}

TEST(PracticeNewBlock, NewSetOfAnEmptyBlockDoesNothing) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  // An absent golfer means the one who is up, so this call and the next, which names Ann, ask for
  // the same thing.
  EXPECT_EQ(hub.practice.new_block(Change::absent(), false, 2000), BlockChanges{});
  EXPECT_EQ(hub.practice.new_block(Change::set(gid("brivane.ann")), false, 2000), BlockChanges{});
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{last_published(hub.start)});
}

TEST(PracticeNewBlock, NewSetClosesTheBlockWithShotsAndKeepsClubAndGolfer) {
  struct Case {
    const char* name;
    // Has three states here: absent stands for the golfer up, set names a golfer, and cleared asks
    // for the block without a golfer.
    Change golfer;
    std::optional<std::string_view> holder;  // the new block's golfer
    std::optional<Club> club;                // the new block's club
    std::uint32_t number;
  };
  // Ann (up, 7-iron) and game.y (Driver) each have a block with a shot;
  // game.z has none.
  const Case cases[] = {
      {"golfer up", Change::absent(), "brivane.ann", Club::Iron7, 2},
      {"golfer up by a linked id", Change::set(gid("game.x")), "brivane.ann", Club::Iron7, 2},
      {"golfer not up keeps their own club", Change::set(gid("game.y")), "game.y", Club::Driver, 2},
      {"golfer without a block takes the turn's club", Change::set(gid("game.z")), "game.z", Club::Iron7, 1},
      {"no golfer", Change::cleared(), std::nullopt, Club::Iron7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hub = Hub::make(kLinked, turn_of("game.y", Club::Driver));
    const PracticeBlock y = last_published(hub.start);
    hub.practice.trigger("y1", "lm", 1100);
    // Leaves the block of game.y open with its shot and its driver, so that a new set for game.y
    // later has a club of its own to keep.
    hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 1200);
    const PracticeBlock ann = hub.up();
    hub.practice.trigger("a1", "lm", 1300);
    const std::size_t open_before = hub.practice.open_blocks().size();

    const auto changes = hub.practice.new_block(c.golfer, false, 5000);
    const PracticeBlock made = last_published(changes);
    // In the case that asks by game.x, the new block still carries brivane.ann: the linked id
    // finds Ann's block, and the golfer of that block is kept.
    EXPECT_EQ(made, (PracticeBlock{made.id, c.holder ? std::optional(gid(*c.holder)) : std::nullopt, c.club,
                                   c.number, 1, 5000}));
    // Number 2 occurs just in the cases where the golfer already had a block with a shot, so it
    // also tells whether a withdrawal is expected.
    const bool replaced = c.number == 2;
    ASSERT_EQ(changes.size(), replaced ? 2u : 1u);
    if (replaced) {
      EXPECT_EQ(changes[0], BlockChange::withdraw(c.holder == "game.y" ? y.id : ann.id));
      // The closed block's pending shot still finds it.
      EXPECT_EQ(hub.practice.shots_of(*changes[0].withdrawn()), 1u);
    }
    // Two blocks are open before the call. Replacing one leaves two, while a golfer without a
    // block, or no golfer, brings it to three.
    EXPECT_EQ(hub.practice.open_blocks().size(), open_before + (replaced ? 0 : 1));
  }
}

TEST(PracticeNewBlock, NewSessionWithdrawsEveryBlockAndStartsAtOne) {
  auto hub = Hub::make(kAnn, turn_of("game.y", Club::Driver));
  hub.practice.trigger("y1", "lm", 1100);
  hub.practice.data("y1", "lm", false);
  hub.practice.turn(turn_of("game.y", Club::Iron7), 1200);       // game.y #2
  hub.practice.turn(turn_of("brivane.ann", Club::Iron7), 1300);  // Ann #1
  hub.practice.trigger("a1", "lm", 1400);
  const auto before = hub.practice.open_blocks();
  ASSERT_EQ(before.size(), 2u);
  // Ann's block was opened last but comes first: open blocks are listed by number, and hers is 1
  // while that of game.y is 2.
  ASSERT_EQ(before[0].number, 1u);

  // A new session ignores the golfer it is given: game.y is named here, yet the block made below
  // is for Ann, who is up, with her 7-iron.
  const auto changes = hub.practice.new_block(Change::set(gid("game.y")), true, 9000);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], BlockChange::withdraw(before[0].id));
  EXPECT_EQ(changes[1], BlockChange::withdraw(before[1].id));
  const PracticeBlock made = last_published(changes);
  // The trailing fields are number 1, session 2 and the time of the call, 9000.
  EXPECT_EQ(made, (PracticeBlock{made.id, gid("brivane.ann"), Club::Iron7, 1, 2, 9000}));
  EXPECT_EQ(hub.practice.session(), 2u);
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{made});

  // Numbers start again for every golfer; the pending shot of a withdrawn
  // block is given back to nothing.
  const PracticeBlock y = last_published(hub.practice.turn(turn_of("game.y", Club::Iron7), 9100));
  // In the old session game.y had reached number 2; starting at 1 shows that the counters of
  // golfers who are not up were reset as well.
  EXPECT_EQ(y.number, 1u);
  // a1 never got data, so its end would normally lower a count; its block went with the old
  // session, and the new block must not pay for it.
  EXPECT_EQ(hub.practice.finished("a1", "lm"), BlockChanges{});
  EXPECT_EQ(hub.practice.shots_of(made.id), 0u);
  EXPECT_EQ(hub.practice.open_blocks().size(), 2u);
}

TEST(PracticeRekey, UnchangedSettingsChangeNothing) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  // Under kAnn this golfer is separate from Ann, so two blocks are open and rekey has something
  // that it could wrongly merge.
  hub.practice.turn(turn_of("game.x", Club::Driver), 2000);
  const auto before = hub.practice.open_blocks();
  EXPECT_EQ(hub.practice.rekey(3000), BlockChanges{});
  EXPECT_EQ(hub.practice.open_blocks(), before);
}

TEST(PracticeRekey, LinkingAGamesIdMergesTheBlocksTheBlockWithShotsWins) {
  // Ann's block is empty; the game's player game.x, up, has a shot.
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock ann = last_published(hub.start);
  const PracticeBlock game = last_published(hub.practice.turn(turn_of("game.x", Club::Driver), 2000));
  EXPECT_EQ(game.number, 1u);
  hub.practice.trigger("s1", "lm", 2100);

  hub.change_settings(kLinked);
  // The surviving block is not published again: Ann's block had no shot and takes up no number, so
  // the game's block can stay number 1.
  EXPECT_EQ(hub.practice.rekey(3000), (BlockChanges{BlockChange::withdraw(ann.id)}));
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{game});
  // The golfer up has a block under the new key, so shots count again; before rekey the same link
  // would leave them without one.
  EXPECT_EQ(hub.practice.trigger("s2", "lm", 3100), game.id);
  EXPECT_EQ(hub.practice.shots_of(game.id), 2u);
}

TEST(PracticeRekey, MergedBlockMatchingTheTurnsClubWinsAndIsRenumbered) {
  // Ann's block has a shot with the 7-iron; game.x is up with the driver.
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock ann = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);
  const PracticeBlock game = last_published(hub.practice.turn(turn_of("game.x", Club::Driver), 2000));

  hub.change_settings(kLinked);
  // The empty driver block wins over the one with a shot because it fits the turn. Ann's closed
  // set keeps number 1 within the merged key, which pushes the winner to 2.
  EXPECT_EQ(hub.practice.rekey(3000), (BlockChanges{BlockChange::withdraw(ann.id),
                                                    BlockChange::publish(with_number(game, 2))}));
  EXPECT_EQ(hub.practice.shots_of(ann.id), 1u);  // remembered while its shot is pending

  // Ann's withdrawn block loses its only shot: the merged block takes its
  // number.
  EXPECT_EQ(hub.practice.finished("s1", "lm"), (BlockChanges{BlockChange::publish(with_number(game, 1))}));
}

TEST(PracticeRekey, BlocksOfAGolferWhoIsNotUpMergeByShots) {
  auto hub = Hub::make(kAnn, turn_of("brivane.ann", Club::Iron7));
  const PracticeBlock ann = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);
  // With data the shot survives its end below, so Ann's block has a settled shot and nothing of it
  // is pending when the keys change.
  hub.practice.data("s1", "lm", false);
  hub.practice.finished("s1", "lm");
  const PracticeBlock game = last_published(hub.practice.turn(turn_of("game.x", Club::Driver), 2000));
  // Puts a third golfer up, so the turn's club has no say in the merge of the other two; Ann's
  // block has the shot and stays.
  const PracticeBlock other = last_published(hub.practice.turn(turn_of("game.y", Club::Driver), 2500));

  hub.change_settings(kLinked);
  EXPECT_EQ(hub.practice.rekey(3000), (BlockChanges{BlockChange::withdraw(game.id)}));
  // Both are number 1: the order between them is by id.
  auto expected = std::vector{ann, other};
  // Ids are random, so which of the two blocks sorts first changes from run to run, and the
  // expected list has to follow.
  if (other.id < ann.id) std::swap(expected[0], expected[1]);
  EXPECT_EQ(hub.practice.open_blocks(), expected);
}

TEST(PracticeRekey, AnIdMovedToAnotherGolferBringsItsSetsNumberAlong) {
  constexpr std::string_view kAnnAndBob =
      "[[golfers]]\nidentifiers = [\"brivane.ann\", \"game.x\"]\nname = \"Ann\"\n"
      "[[golfers]]\nidentifiers = [\"brivane.bob\"]\nname = \"Bob\"\n";
  constexpr std::string_view kMoved =
      "[[golfers]]\nidentifiers = [\"brivane.ann\"]\nname = \"Ann\"\n"
      "[[golfers]]\nidentifiers = [\"brivane.bob\", \"game.x\"]\nname = \"Bob\"\n";
  // game.x, Ann's then, has a shot in set 1; Bob, up, has an empty set 1.
  auto hub = Hub::make(kAnnAndBob, turn_of("game.x", Club::Iron7));
  // game.x shares Ann's key at this point, so this is set 1 of Ann, while Bob's block below is set
  // 1 under his own key.
  const PracticeBlock game = last_published(hub.start);
  hub.practice.trigger("s1", "lm", 1500);
  const PracticeBlock bob = last_published(hub.practice.turn(turn_of("brivane.bob", Club::Driver), 2000));
  ASSERT_EQ(bob.number, 1u);

  // Bob's block matches his club and wins; the game's set keeps number 1.
  hub.change_settings(kMoved);
  // The link moves the game's set with its shot to Bob as set 1, so his open block can't keep that
  // number and becomes 2.
  EXPECT_EQ(hub.practice.rekey(3000),
            (BlockChanges{BlockChange::withdraw(game.id), BlockChange::publish(with_number(bob, 2))}));
  // The game's set, now Bob's, loses its shot: Bob's block closes the gap.
  EXPECT_EQ(hub.practice.finished("s1", "lm"), (BlockChanges{BlockChange::publish(bob)}));
}

TEST(PracticeRekey, OnlyTheLastPublicationOfABlockIsKept) {
  // Ann's empty block carries game.x; game.y, up, has its third block.
  constexpr std::string_view kTwoLinks =
      "[[golfers]]\nidentifiers = [\"brivane.ann\", \"game.x\", \"game.y\"]\nname = \"Ann\"\n";
  auto hub = Hub::make(kLinked, turn_of("game.x", Club::Iron7));
  const PracticeBlock ann = last_published(hub.start);
  // Under kLinked, game.y is not Ann's id yet, so it gets a block of its own and Ann's empty one
  // stays open, still carrying game.x.
  hub.practice.turn(turn_of("game.y", Club::Iron7), 1100);
  // In each round the shot makes the block used, the driver closes it and opens the next, and the
  // 7-iron then changes that empty block in place. Two rounds take game.y from block 1 to block 3.
  for (const char* shot : {"y1", "y2"}) {
    hub.practice.trigger(shot, "lm", 1200);
    hub.practice.data(shot, "lm", false);
    hub.practice.turn(turn_of("game.y", Club::Driver), 1300);
    hub.practice.turn(turn_of("game.y", Club::Iron7), 1400);
  }
  const PracticeBlock third = hub.up();
  ASSERT_EQ(third.number, 3u);

  // Ann's block wins, takes number 3 after game.y's two sets, and follows
  // the turn's golfer: one Publish with both.
  hub.change_settings(kTwoLinks);
  // Built from Ann's block, so its id and start time stay; number, golfer and club follow the
  // merge and the turn.
  PracticeBlock expected = with_number(with_turn(ann, "game.y", Club::Iron7), 3);
  // The two used sets of game.y hold numbers 1 and 2. Its empty third block is withdrawn, so
  // number 3 is free for Ann's block.
  EXPECT_EQ(hub.practice.rekey(3000),
            (BlockChanges{BlockChange::withdraw(third.id), BlockChange::publish(expected)}));
  EXPECT_EQ(hub.practice.open_blocks(), std::vector{expected});
}

TEST(PracticeClock, EpochMilliseconds) {
  using namespace std::chrono;
  // A time before the epoch is clamped to 0; turned into an unsigned number as it is, -1000 would
  // become a huge time.
  EXPECT_EQ(brivane::state::epoch_ms(system_clock::time_point{} - seconds(1)), 0u);
  EXPECT_EQ(brivane::state::epoch_ms(system_clock::time_point{}), 0u);
  EXPECT_EQ(brivane::state::epoch_ms(system_clock::time_point{} + milliseconds(1700000000123)), 1700000000123u);
  // Relies on the clock of the machine that runs the test, which must be set later than this
  // number of milliseconds since the epoch.
  EXPECT_GT(brivane::state::now_ms(), 1700000000000u);
}

}  // namespace
