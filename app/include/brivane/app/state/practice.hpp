#pragma once
// Practice blocks (the dashboard's "sets"): the shots one golfer hits in a
// row with one club. The hub keeps the open block of every golfer, counts the
// shots that belong to each, numbers the blocks per golfer within a practice
// session, and decides when blocks open, change, close and are renumbered.
//
// Practice is plain state owned by the system actor's thread, without locks.
// It never sends anything: every operation that changes blocks returns the
// block changes, and the caller publishes them in list order (a Publish as a
// `practice.block` record, a Withdraw as the removal of that record). Nothing
// is saved; a new run starts again at session 1.
//
// Every table is keyed by golfer key: the own "brivane." id of the configured
// golfer record that lists a golfer id, else the id itself, worked out under
// the settings as they are at that moment. No golfer has a key of its own.

#include <cstdint>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/app/state/settings.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/kinds.hpp"
#include "skelder/lenient.hpp"

namespace brivane::state {

using skelder::kinds::GolferTurn;
using skelder::kinds::PracticeBlock;
using skelder::types::Club;
using skelder::types::GolferId;

// A golfer key; none is the key of no golfer, equal only to itself and
// ordered before every other key. Other keys order bytewise.
using GolferKey = std::optional<std::string>;

// One change to publish: an opened or changed block, or the id of a block
// that closed.
struct BlockChange {
  struct Publish {
    PracticeBlock block;
    bool operator==(const Publish&) const = default;
  };
  struct Withdraw {
    std::string id;
    bool operator==(const Withdraw&) const = default;
  };

  std::variant<Publish, Withdraw> change;

  static BlockChange publish(PracticeBlock block) { return {Publish{std::move(block)}}; }
  static BlockChange withdraw(std::string id) { return {Withdraw{std::move(id)}}; }

  // The published block; null for a withdrawal.
  const PracticeBlock* published() const {
    const auto* p = std::get_if<Publish>(&change);
    return p ? &p->block : nullptr;
  }
  // The withdrawn block's id; null for a publication.
  const std::string* withdrawn() const {
    const auto* w = std::get_if<Withdraw>(&change);
    return w ? &w->id : nullptr;
  }

  bool operator==(const BlockChange&) const = default;
};

using BlockChanges = std::vector<BlockChange>;

class Practice {
 public:
  // Pending shots older than this are given back by expire.
  static constexpr std::uint64_t kPendingLifetimeMs = 45000;
  // At most this many shots wait for their end; a further trigger pushes out
  // the oldest, which stays counted.
  static constexpr std::size_t kMaxPending = 64;

  // A shot triggered and not yet finished.
  struct Pending {
    std::string shot_id;
    std::string block_id;
    std::string from;         // actor id of the launch monitor that triggered it
    std::uint64_t at_ms = 0;  // wall clock at the trigger
    bool has_data = false;
    bool operator==(const Pending&) const = default;
  };

  // The state at start: session 1, the turn stored, and the first block open
  // for the turn's golfer and club; the changes hold that block's Publish.
  // Without settings (or with a null handle) a golfer's key is its id.
  static std::pair<Practice, BlockChanges> with_config(std::optional<SharedSettings> settings,
                                                       const GolferTurn& turn, std::uint64_t now_ms);

  // Applies a new turn of the hub's own: a block without shots follows the
  // turn in place, a block with shots closes on a change of club, and an
  // empty no-golfer block becomes the block of the golfer selected next.
  BlockChanges turn(const GolferTurn& next, std::uint64_t now_ms);

  // Counts a triggered shot in the open block of the golfer up and returns
  // that block's id; a shot id already pending is counted once. None when
  // that golfer has no open block.
  std::optional<std::string> trigger(std::string_view shot_id, std::string_view sender, std::uint64_t now_ms);

  // Marks the oldest pending entry of the shot from the sender (from any
  // sender with `any_sender`) as having data; returns it as marked, or none.
  std::optional<Pending> data(std::string_view shot_id, std::string_view sender, bool any_sender);

  // The shot from the sender ended. Without any data it is given back.
  BlockChanges finished(std::string_view shot_id, std::string_view sender);

  // Gives back every pending shot triggered more than 45000 ms before now.
  BlockChanges expire(std::uint64_t now_ms);

  // The actor left the bus: its pending shots are given back, oldest first.
  BlockChanges gone(std::string_view actor_id);

  // A new set (for the golfer given, no golfer when cleared, the golfer up
  // when absent) or, with `new_session`, a new practice session.
  BlockChanges new_block(const skelder::lenient::Change<GolferId>& golfer, bool new_session, std::uint64_t now_ms);

  // The open blocks, by number and then by id bytewise.
  std::vector<PracticeBlock> open_blocks() const;

  // Regroups the open blocks after the settings changed, merging the blocks
  // of identifiers that now belong to one golfer.
  BlockChanges rekey(std::uint64_t now_ms);

  // The golfer key of a golfer id under the current settings.
  GolferKey key_of(const std::optional<GolferId>& golfer) const;

  // Read-only views, for the hub's status and for tests.
  const GolferTurn& current_turn() const { return turn_; }
  std::uint32_t session() const { return session_; }
  const std::deque<Pending>& pending() const { return pending_; }
  // The shots counted for an open or a remembered closed block; none for
  // any other id.
  std::optional<std::uint32_t> shots_of(std::string_view block_id) const;

 private:
  struct Open {
    PracticeBlock block;
    std::uint32_t shots = 0;
  };
  struct Closed {
    GolferKey key;
    std::optional<GolferId> golfer;
    std::uint32_t number = 0;
    std::uint32_t session = 0;
    std::uint32_t shots = 0;
  };

  Practice();

  // Opens a new block under the key, replacing any block there, and
  // returns it.
  PracticeBlock open_new(const GolferKey& key, std::optional<GolferId> golfer, std::optional<Club> club,
                         std::uint64_t now_ms);
  std::optional<BlockChange> give_back(const std::string& block_id);
  void remember_closed(const GolferKey& key);
  void prune_closed();
  bool is_pending(std::string_view block_id) const;

  skelder::driver::util::ShotIds uuids_;
  std::optional<SharedSettings> settings_;
  GolferTurn turn_;
  std::uint32_t session_ = 1;
  std::deque<Pending> pending_;
  std::unordered_map<GolferKey, Open> open_;
  std::unordered_map<GolferKey, std::uint32_t> numbers_;
  std::unordered_map<std::string, Closed> closed_;
};

// Wall-clock milliseconds since the Unix epoch: 0 for a time before the
// epoch, the largest value when the count does not fit.
std::uint64_t epoch_ms(std::chrono::system_clock::time_point t);
// The same for the current time.
std::uint64_t now_ms();

}  // namespace brivane::state
