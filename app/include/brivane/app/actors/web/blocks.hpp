#pragma once
// The web server's record of the practice blocks seen during its run, open
// and closed, with the number of stored shots of each and the time of its
// first stored shot; beside it the accounted size of the raw device frames
// that the shot history holds.
//
// A plain value: the web state keeps it behind a read-write lock, the state
// updater is its only writer and holds the write lock for every operation
// below. None of them fails: unknown ids and other messages change nothing
// and give none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "brivane/api.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::web::blocks {

// One block: its latest `practice.block` payload, whether it is still open,
// its stored shots and the earliest time (ms since the epoch) among them.
// The same record, in the same JSON form, as a row of the blocks reply.
using BlockRecord = records::BlockInfo;

// The blocks a store keeps, as many as the shot history's shots: past it,
// a new block pushes out the oldest closed one (one without stored shots
// first), so that a dashboard opening new blocks without pause costs no
// more than that.
inline constexpr std::size_t kMaxBlocks = 1000;

struct BlockStore {
  std::vector<BlockRecord> blocks;  // in the order first seen, at most kMaxBlocks but open ones
  std::uint64_t raw_bytes = 0;      // the history's raw-frame total; `clear` leaves it alone

  bool operator==(const BlockStore&) const = default;
};

// Folds in a `practice.block` (a new record, or the known one updated and
// reopened, its tallies kept) or the withdrawal of a `practice.block` state
// (the record closed). A copy of the changed record; none for any other
// message and for a withdrawal of an unknown block.
std::optional<BlockRecord> apply(BlockStore& store, const skelder::message::SkpMessage& message);

// One more stored shot for the block, taken at `time_ms` (ms since the
// epoch). None, and nothing changes, for an unknown id.
std::optional<BlockRecord> count(BlockStore& store, std::string_view block_id, std::uint64_t time_ms);

// One stored shot fewer for the block (never below 0). None for an unknown
// id.
std::optional<BlockRecord> release(BlockStore& store, std::string_view block_id);

// Removes every record; `raw_bytes` stays.
void clear(BlockStore& store);

}  // namespace brivane::actors::web::blocks
