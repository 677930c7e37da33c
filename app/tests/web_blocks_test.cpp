/*
 * Tests the store that keeps a record of each practice block: apply() opens, updates or closes
 * records from messages, count() and release() move a record's shot tally, and clear() empties the
 * list. The first three return the record as it stands after the change, or nothing when no record
 * was touched, and the tests compare that with the store itself. Records are found by id and keep
 * their place in the list. The list is bounded, but only closed blocks make room.
 */
#include "brivane/app/actors/web/blocks.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "skelder/codec.hpp"

namespace {

namespace blocks = brivane::actors::web::blocks;
using blocks::BlockRecord;
using blocks::BlockStore;
using skelder::kinds::PracticeBlock;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::Club;

constexpr const char* kHub = "00000000000000aa";
constexpr const char* kBlockA = "3f1c2b4a-5d6e-4f70-8a9b-0c1d2e3f4a5b";
constexpr const char* kBlockB = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Golfer, session and start time are fixed, so blocks built here differ only in id, club and
// number.
PracticeBlock block(std::string id, std::optional<Club> club, std::uint32_t number = 1) {
  PracticeBlock b;
  b.id = std::move(id);
  b.golfer = *skelder::types::GolferId::from_str("brivane.ann");
  b.club = club;
  b.number = number;
  b.session = 2;
  b.started_at = 1'700'000'000'000;
  return b;
}

SkpMessage published(const PracticeBlock& b) { return SkpMessage::make(kHub, b); }

// The id is optional because a removal can come without one, which closes no block.
SkpMessage withdrawn(StateKind kind, std::optional<std::string> id) {
  return SkpMessage::make(kHub, StateRemoval{kind, std::move(id)});
}

TEST(BlockStoreApply, OpensUpdatesInPlaceAndCloses) {
  BlockStore store;
  const auto first = blocks::apply(store, published(block(kBlockA, Club::Iron7)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, kBlockA);
  EXPECT_EQ(first->club, Club::Iron7);
  EXPECT_TRUE(first->open);
  EXPECT_EQ(first->shots, 0u);
  // The time is absent until a shot is counted, rather than 0.
  EXPECT_EQ(first->first_shot_at, std::nullopt);
  blocks::apply(store, published(block(kBlockB, Club::Driver, 2)));
  // The tally is kept by the store and is not part of the published block, so the republish below
  // must carry it over rather than start from zero.
  blocks::count(store, kBlockA, 5000);

  // Republished with a new club: the same record, rolled in place, tallies kept.
  const auto rolled = blocks::apply(store, published(block(kBlockA, Club::PitchingWedge)));
  ASSERT_TRUE(rolled);
  EXPECT_EQ(rolled->club, Club::PitchingWedge);
  EXPECT_EQ(rolled->number, 1u);
  EXPECT_TRUE(rolled->open);
  EXPECT_EQ(rolled->shots, 1u);
  EXPECT_EQ(rolled->first_shot_at, 5000u);
  // Still two records: the republish found the first by its id and left it ahead of the second.
  ASSERT_EQ(store.blocks.size(), 2u);
  EXPECT_EQ(store.blocks[0], *rolled);
  EXPECT_EQ(store.blocks[1].id, kBlockB);

  // Withdrawn: the record stays, closed, counts kept; a republish reopens it.
  const auto closed = blocks::apply(store, withdrawn(StateKind::PracticeBlock, kBlockA));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->open);
  EXPECT_EQ(closed->shots, 1u);
  EXPECT_EQ(closed->club, Club::PitchingWedge);
  EXPECT_EQ(store.blocks[0], *closed);
  EXPECT_TRUE(blocks::apply(store, published(block(kBlockA, Club::PitchingWedge)))->open);

  // As a row of the blocks reply.
  EXPECT_EQ(skelder::json::to_json(store.blocks[0]),
            std::string(R"({"id":")") + kBlockA +
                R"(","golfer":"brivane.ann","club":"PW","number":1,"session":2,"started_at":1700000000000,)"
                R"("open":true,"shots":1,"first_shot_at":5000})");
}

// The telling case is the GolferProfile removal that carries the id of an open block: matching on
// the id without the kind would close it.
TEST(BlockStoreApply, OtherMessagesChangeNothing) {
  BlockStore store;
  blocks::apply(store, published(block(kBlockA, std::nullopt)));
  const BlockStore before = store;
  for (const auto& msg : {withdrawn(StateKind::PracticeBlock, kBlockB), withdrawn(StateKind::PracticeBlock, std::nullopt),
                          withdrawn(StateKind::GolferProfile, kBlockA), withdrawn(StateKind::BusActor, std::nullopt),
                          SkpMessage::make(kHub, skelder::kinds::BusSync{})}) {
    EXPECT_EQ(blocks::apply(store, msg), std::nullopt) << msg.kind();
    EXPECT_EQ(store, before) << msg.kind();
  }
}

TEST(BlockStoreCount, CountsReleasesAndKeepsTheEarliestShot) {
  BlockStore store;
  blocks::apply(store, published(block(kBlockA, Club::Iron7)));
  blocks::count(store, kBlockA, 5000);
  // Shots need not be counted in order of time: after 5000, a shot at 4000 moves the first time
  // back, and a later one at 6000 leaves it.
  const auto counted = blocks::count(store, kBlockA, 4000);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->shots, 2u);
  EXPECT_EQ(counted->first_shot_at, 4000u);
  EXPECT_EQ(blocks::count(store, kBlockA, 6000)->first_shot_at, 4000u);

  // Three shots were counted, so the releases leave 2, 1 and 0; the fourth finds 0 and stays there
  // instead of going below.
  for (std::uint32_t left : {2u, 1u, 0u, 0u}) {
    const auto released = blocks::release(store, kBlockA);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->shots, left);
    // A release lowers the tally only. The earliest time stays, even when no shot is left.
    EXPECT_EQ(released->first_shot_at, 4000u);
  }
  EXPECT_EQ(store.blocks[0].shots, 0u);
}

TEST(BlockStoreCount, UnknownIdsChangeNothing) {
  BlockStore store;
  blocks::apply(store, published(block(kBlockA, Club::Iron7)));
  const BlockStore before = store;
  EXPECT_EQ(blocks::count(store, kBlockB, 5000), std::nullopt);
  EXPECT_EQ(blocks::release(store, kBlockB), std::nullopt);
  // An empty id is treated like any other id that no record has.
  EXPECT_EQ(blocks::count(store, "", 5000), std::nullopt);
  EXPECT_EQ(store, before);
}

// Applying messages updates a known id in place and so makes no twins; the list is filled by hand
// to get two records with one id.
TEST(BlockStoreCount, TheFirstRecordWithAnIdIsUsed) {
  BlockStore store;
  BlockRecord a;
  // Assigning through the base fills the published part of the record and leaves the store's own
  // fields to be set apart.
  static_cast<PracticeBlock&>(a) = block(kBlockA, Club::Iron7);
  a.open = true;
  BlockRecord twin = a;
  twin.club = Club::Driver;
  store.blocks = {a, twin};

  blocks::count(store, kBlockA, 5000);
  blocks::apply(store, published(block(kBlockA, Club::Iron9)));
  blocks::apply(store, withdrawn(StateKind::PracticeBlock, kBlockA));
  EXPECT_EQ(store.blocks[0].shots, 1u);
  EXPECT_EQ(store.blocks[0].club, Club::Iron9);
  EXPECT_FALSE(store.blocks[0].open);
  // The count, the republish and the removal each stopped at the first match.
  EXPECT_EQ(store.blocks[1], twin);
}

TEST(BlockStoreApply, ANewBlockPastTheBoundPushesOutTheOldestClosedOne) {
  // As a dashboard opening new blocks without pause makes them: each new
  // one opens as the last closes.
  BlockStore store;
  const auto id = [](std::size_t n) { return "block-" + std::to_string(n); };
  blocks::apply(store, published(block(id(0), Club::Driver)));
  blocks::count(store, id(0), 5000);  // a closed block with a stored shot
  for (std::size_t n = 1; n < 3 * blocks::kMaxBlocks; ++n) {
    // The last block is closed before the next one opens, so there is a closed record to push out
    // once the list is full.
    blocks::apply(store, withdrawn(StateKind::PracticeBlock, id(n - 1)));
    blocks::apply(store, published(block(id(n), Club::Driver)));
    ASSERT_LE(store.blocks.size(), blocks::kMaxBlocks);
  }
  ASSERT_EQ(store.blocks.size(), blocks::kMaxBlocks);
  // The block with a shot stays while empty ones can go; the newest stays
  // open.
  EXPECT_EQ(store.blocks.front().id, id(0));
  EXPECT_EQ(store.blocks.front().shots, 1u);
  // Block 0 takes one place and the newest blocks the rest. With a bound of 4, ids 0 to 11 are
  // made and 0, 9, 10 and 11 remain, so the second is 2 * 4 + 1 = 9.
  EXPECT_EQ(store.blocks[1].id, id(2 * blocks::kMaxBlocks + 1));
  EXPECT_EQ(store.blocks.back().id, id(3 * blocks::kMaxBlocks - 1));
  EXPECT_TRUE(store.blocks.back().open);

  // Open blocks are never pushed out.
  BlockStore open;
  // Nothing is withdrawn here, so no record can go and the list grows 5 past the bound.
  for (std::size_t n = 0; n < blocks::kMaxBlocks + 5; ++n) blocks::apply(open, published(block(id(n), Club::Driver)));
  EXPECT_EQ(open.blocks.size(), blocks::kMaxBlocks + 5);
}

TEST(BlockStoreClear, RemovesEveryRecordAndKeepsRawBytes) {
  BlockStore store;
  // Not derived from the records, so emptying the list must leave it alone.
  store.raw_bytes = 123456;
  blocks::apply(store, published(block(kBlockA, Club::Iron7)));
  blocks::apply(store, published(block(kBlockB, Club::Driver)));
  blocks::clear(store);
  EXPECT_TRUE(store.blocks.empty());
  EXPECT_EQ(store.raw_bytes, 123456u);
  // A count that comes after the clear finds no record and does not bring one back.
  EXPECT_EQ(blocks::count(store, kBlockA, 1), std::nullopt);
}

}  // namespace
