/*
 * Tracks practice blocks from the messages that announce and remove them, and counts the shots
 * taken in each. An announcement adds a record or refreshes the one with the same id, while a
 * removal only marks its record closed, so shots can still be counted or released on it later.
 * Those calls change the store in place and hand back a copy of the record, or nullopt when no
 * record matches or the message does not concern blocks.
 */
#include "brivane/app/actors/web/blocks.hpp"

#include <algorithm>

namespace brivane::actors::web::blocks {

namespace {

// The first record with the id; null when there is none.
BlockRecord* find(BlockStore& store, std::string_view id) {
  // The pointer returned leads into store.blocks, so do not keep it across an insertion or an
  // erasure.
  const auto it = std::ranges::find_if(store.blocks, [&](const BlockRecord& r) { return r.id == id; });
  return it == store.blocks.end() ? nullptr : &*it;
}

// Makes room: the oldest closed block that holds no stored shot goes, else
// the oldest closed one. Open blocks stay (one a golfer at most).
void drop_oldest_closed(BlockStore& store) {
  auto it = std::ranges::find_if(store.blocks, [](const BlockRecord& r) { return !r.open && r.shots == 0; });
  if (it == store.blocks.end()) it = std::ranges::find_if(store.blocks, [](const BlockRecord& r) { return !r.open; });
  if (it != store.blocks.end()) store.blocks.erase(it);
}

}  // namespace

std::optional<BlockRecord> apply(BlockStore& store, const skelder::message::SkpMessage& message) {
  if (const auto* block = message.body.get_if<skelder::kinds::PracticeBlock>()) {
    if (auto* record = find(store, block->id)) {
      // Only the PracticeBlock part is overwritten; what BlockRecord adds to it survives a
      // repeated announcement.
      static_cast<skelder::kinds::PracticeBlock&>(*record) = *block;
      record->open = true;
      return *record;
    }
    BlockRecord record;
    static_cast<skelder::kinds::PracticeBlock&>(record) = *block;
    record.open = true;
    store.blocks.push_back(record);
    // The new record is open, so it cannot be the one dropped.
    if (store.blocks.size() > kMaxBlocks) drop_oldest_closed(store);
    return record;
  }
  if (const auto* removal = message.body.get_if<skelder::message::StateRemoval>()) {
    if (removal->kind != skelder::message::StateKind::PracticeBlock || !removal->id) return std::nullopt;
    auto* record = find(store, *removal->id);
    if (!record) return std::nullopt;
    record->open = false;
    return *record;
  }
  return std::nullopt;
}

std::optional<BlockRecord> count(BlockStore& store, std::string_view block_id, std::uint64_t time_ms) {
  auto* record = find(store, block_id);
  if (!record) return std::nullopt;
  ++record->shots;
  // Shots may come out of order: times 5000 and then 3000 leave 3000.
  record->first_shot_at = record->first_shot_at ? std::min(*record->first_shot_at, time_ms) : time_ms;
  return *record;
}

std::optional<BlockRecord> release(BlockStore& store, std::string_view block_id) {
  auto* record = find(store, block_id);
  if (!record) return std::nullopt;
  if (record->shots > 0) --record->shots;
  return *record;
}

void clear(BlockStore& store) { store.blocks.clear(); }

}  // namespace brivane::actors::web::blocks
