/*
 * Keeps the open practice blocks, one per golfer key, and answers each event with an ordered list
 * of publish and withdraw changes for the caller to pass on. A turn opens, relabels or replaces a
 * block; a trigger counts a shot in the open block and queues it as pending; finishing, expiry or
 * a departed sender settles it and may take the count back. Closed blocks are remembered while
 * pending shots still name them. Keys depend on the current settings, so rekey has to run after
 * these change. No lock is taken here, so calls on one object must not overlap.
 */
#include "brivane/app/state/practice.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_set>

#include "brivane/config/rules_golfers.hpp"

namespace brivane::state {

namespace {

// Lowers a count by one, never below 0.
void lower(std::uint32_t& n) {
  // The count is unsigned: one step below 0 would wrap to 4294967295.
  if (n > 0) --n;
}

// Orders blocks by number, then by id bytewise.
bool number_then_id(const PracticeBlock& a, const PracticeBlock& b) {
  // Each golfer key counts its blocks from 1, so two open blocks can share a number; the id then
  // fixes their order.
  return std::tie(a.number, a.id) < std::tie(b.number, b.id);
}

// Keeps only the last Publish of each block id; withdrawals all stay, and
// the order is otherwise kept.
BlockChanges keep_last_publish(BlockChanges changes) {
  std::unordered_map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Later publishes overwrite the index of earlier ones. For publish A, withdraw B, publish A
    // this ends with A at 2, so the result is withdraw B, publish A: the block keeps its later
    // place.
    if (const auto* b = changes[i].published()) last[b->id] = i;
  }
  BlockChanges out;
  out.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto* b = changes[i].published();
    if (b && last[b->id] != i) continue;
    out.push_back(std::move(changes[i]));
  }
  return out;
}

}  // namespace

Practice::Practice() : uuids_(skelder::driver::util::ShotIds::make()) {}

std::pair<Practice, BlockChanges> Practice::with_config(std::optional<SharedSettings> settings,
                                                        const GolferTurn& turn, std::uint64_t now_ms) {
  Practice p;
  // A null pointer inside the optional counts as no settings, because key_of tests only the
  // optional before it dereferences. This must come before key_of, or the first block would be
  // filed under the golfer's plain text.
  if (settings && *settings) p.settings_ = std::move(settings);
  p.turn_ = turn;
  const GolferKey key = p.key_of(turn.golfer);
  BlockChanges changes;
  changes.push_back(BlockChange::publish(p.open_new(key, turn.golfer, turn.club, now_ms)));
  return {std::move(p), std::move(changes)};
}

// No golfer gives the empty key, an ordinary key with its own block and counter. With settings,
// several identifiers of one golfer can give the same key, and the answer can change with the
// document.
GolferKey Practice::key_of(const std::optional<GolferId>& golfer) const {
  if (!golfer) return std::nullopt;
  if (!settings_) return golfer->text();
  // The document is immutable; holding it only pins this one reading.
  const std::shared_ptr<const BrivaneConfig> doc = (*settings_)->current();
  return config::rules::golfer_key(*doc, std::string_view(golfer->text()));
}

// Puts a block with 0 shots under the key, numbered one above the key's counter; a new key starts
// at 1. It overwrites a block already there, so callers first remember and withdraw the old one.
PracticeBlock Practice::open_new(const GolferKey& key, std::optional<GolferId> golfer, std::optional<Club> club,
                                 std::uint64_t now_ms) {
  std::uint32_t& counter = numbers_[key];
  ++counter;
  PracticeBlock block;
  block.id = uuids_.next_key().shot_id;
  block.golfer = std::move(golfer);
  block.club = club;
  block.number = counter;
  block.session = session_;
  block.started_at = now_ms;
  open_[key] = Open{block, 0};
  return block;
}

bool Practice::is_pending(std::string_view block_id) const {
  return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.block_id == block_id; });
}

// Brings the open block in line with the new turn. With block 3 open, another club means withdraw
// 3 and publish 4 if it has shots, but only a new publish of 3 if it is empty. Repeating a turn
// that already matches its block gives no changes.
BlockChanges Practice::turn(const GolferTurn& next, std::uint64_t now_ms) {
  const bool had_golfer = turn_.golfer.has_value();
  turn_ = next;
  const GolferKey key = key_of(turn_.golfer);
  const std::optional<Club> club = turn_.club;
  BlockChanges changes;

  // An empty block opened while nobody was selected becomes the block of the
  // golfer selected now, or goes when that golfer has one already.
  if (!had_golfer && key) {
    const auto empty = open_.find(GolferKey{});
    if (empty != open_.end() && empty->second.shots == 0) {
      Open taken = std::move(empty->second);
      open_.erase(empty);
      if (open_.contains(key)) {
        changes.push_back(BlockChange::withdraw(taken.block.id));
      } else {
        // The block leaves the series of nobody, so that counter steps back. With nobody at 1 and
        // the golfer at 2, the block becomes the golfer's number 3 and the next block of nobody is
        // number 1 again.
        if (const auto n = numbers_.find(GolferKey{}); n != numbers_.end()) lower(n->second);
        std::uint32_t& counter = numbers_[key];
        ++counter;
        taken.block.number = counter;
        // Nothing is published yet: the block still names no golfer, so the comparison further
        // down finds a difference and publishes it with its new number.
        open_.emplace(key, std::move(taken));
      }
    }
  }

  const auto it = open_.find(key);
  if (it == open_.end()) {
    changes.push_back(BlockChange::publish(open_new(key, turn_.golfer, club, now_ms)));
    return changes;
  }
  Open& open = it->second;
  if (open.shots > 0) {
    if (open.block.club != club) {
      // This has to read the block before open_new overwrites the same slot, which the reference
      // also points at.
      remember_closed(key);
      changes.push_back(BlockChange::withdraw(open.block.id));
      changes.push_back(BlockChange::publish(open_new(key, turn_.golfer, club, now_ms)));
    } else if (open.block.golfer != turn_.golfer) {
      // Same key but another identifier: it is still the same golfer, so the block keeps its
      // number and shots and only its label changes.
      open.block.golfer = turn_.golfer;
      changes.push_back(BlockChange::publish(open.block));
    }
  } else if (open.block.club != club || open.block.golfer != turn_.golfer) {
    open.block.club = club;
    open.block.golfer = turn_.golfer;
    changes.push_back(BlockChange::publish(open.block));
  }
  return changes;
}

// Counts the shot for the golfer who is up and returns the id of their open block, or nothing when
// none is open. A shot id that is still pending is not counted twice, whoever sends it.
std::optional<std::string> Practice::trigger(std::string_view shot_id, std::string_view sender,
                                             std::uint64_t now_ms) {
  const auto it = open_.find(key_of(turn_.golfer));
  if (it == open_.end()) return std::nullopt;
  Open& open = it->second;
  const bool known =
      std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.shot_id == shot_id; });
  if (known) return open.block.id;
  // Stops at the maximum; wrapping to 0 would make a full block look empty, and empty blocks may
  // be relabelled or renumbered.
  if (open.shots < std::numeric_limits<std::uint32_t>::max()) ++open.shots;
  // The oldest leaves without being given back: it stays counted.
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  pending_.push_back(Pending{std::string(shot_id), open.block.id, std::string(sender), now_ms, false});
  return open.block.id;
}

// Marks the pending shot as measured, which makes finished leave it counted. The entry stays
// queued and the caller gets a copy; any_sender also accepts data from someone other than the
// sender of the trigger.
std::optional<Practice::Pending> Practice::data(std::string_view shot_id, std::string_view sender, bool any_sender) {
  for (Pending& p : pending_) {
    if (p.shot_id == shot_id && (any_sender || p.from == sender)) {
      p.has_data = true;
      return p;
    }
  }
  return std::nullopt;
}

// Settles a pending shot. Only the sender that triggered it can end it; an unknown shot or another
// sender changes nothing.
BlockChanges Practice::finished(std::string_view shot_id, std::string_view sender) {
  const auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending& p) { return p.shot_id == shot_id && p.from == sender; });
  if (it == pending_.end()) return {};
  const Pending done = std::move(*it);
  pending_.erase(it);
  BlockChanges changes;
  // A shot that ended without any measurement leaves its block uncounted.
  if (!done.has_data) {
    if (auto change = give_back(done.block_id)) changes.push_back(std::move(*change));
  }
  // Pruning comes after the give-back: the entry just erased may have been the last one to name
  // the closed block, and pruning first would drop the block before its count is lowered.
  prune_closed();
  return changes;
}

BlockChanges Practice::expire(std::uint64_t now_ms) {
  BlockChanges changes;
  while (!pending_.empty()) {
    const Pending& oldest = pending_.front();
    // A clock that was set back gives age 0 instead of a huge unsigned difference. Entries stand
    // in order of arrival, so the loop can stop at the first one young enough; an age of exactly
    // the lifetime still stays.
    const std::uint64_t age = now_ms > oldest.at_ms ? now_ms - oldest.at_ms : 0;
    if (age <= kPendingLifetimeMs) break;
    // Copied because pop_front destroys the entry that the reference points at.
    const std::string block_id = oldest.block_id;
    pending_.pop_front();
    if (auto change = give_back(block_id)) changes.push_back(std::move(*change));
  }
  prune_closed();
  return changes;
}

BlockChanges Practice::gone(std::string_view actor_id) {
  // Holds one id per removed shot, repeats included, so a block that loses three shots is lowered
  // three times.
  std::vector<std::string> removed;
  std::deque<Pending> kept;
  for (Pending& p : pending_) {
    if (p.from == actor_id)
      removed.push_back(std::move(p.block_id));
    else
      kept.push_back(std::move(p));
  }
  pending_ = std::move(kept);
  BlockChanges changes;
  for (const std::string& block_id : removed) {
    if (auto change = give_back(block_id)) changes.push_back(std::move(*change));
  }
  prune_closed();
  return changes;
}

// Takes one shot back from an open or remembered block; an unknown id is ignored. A change results
// only when a closed block becomes empty and its number passes to the next block.
std::optional<BlockChange> Practice::give_back(const std::string& block_id) {
  for (auto& [key, open] : open_) {
    if (open.block.id == block_id) {
      // The record carries no count, so there is nothing to publish.
      lower(open.shots);
      return std::nullopt;
    }
  }
  const auto it = closed_.find(block_id);
  if (it == closed_.end()) return std::nullopt;
  Closed& closed = it->second;
  const std::uint32_t before = closed.shots;
  lower(closed.shots);
  if (before > 1) return std::nullopt;

  // The closed block ended with no shots: the golfer's next block, while
  // still empty, takes over its number, so that no gap is left.
  const Closed ended = std::move(closed);
  closed_.erase(it);
  const auto next = open_.find(ended.key);
  if (next == open_.end()) return std::nullopt;
  PracticeBlock& block = next->second.block;
  const auto counter = numbers_.find(ended.key);
  // Example: block 4 closes with one shot and block 5 is open, empty and last numbered. When that
  // shot is given back, block 5 becomes 4 and the counter returns to 4. If block 5 has shots, its
  // number stays. The sum is made in 64 bits so that the largest number does not wrap to 0.
  const bool follows = next->second.shots == 0 && block.session == ended.session &&
                       static_cast<std::uint64_t>(block.number) == std::uint64_t{ended.number} + 1 &&
                       counter != numbers_.end() && counter->second == block.number;
  if (!follows) return std::nullopt;
  block.number = ended.number;
  counter->second = ended.number;
  return BlockChange::publish(block);
}

void Practice::remember_closed(const GolferKey& key) {
  const auto it = open_.find(key);
  if (it == open_.end()) return;
  const Open& open = it->second;
  // Without pending shots no later give-back can concern the block.
  if (!is_pending(open.block.id)) return;
  // The golfer is stored beside the key because rekey works out the key again from it.
  closed_[open.block.id] = Closed{key, open.block.golfer, open.block.number, open.block.session, open.shots};
}

void Practice::prune_closed() {
  std::erase_if(closed_, [&](const auto& entry) { return !is_pending(entry.first); });
}

// With new_session, the golfer argument is ignored, the open blocks are withdrawn and one is
// opened for the current turn. Otherwise one golfer gets a new block: the one set, nobody when
// cleared, or the golfer up when absent.
BlockChanges Practice::new_block(const skelder::lenient::Change<GolferId>& golfer, bool new_session,
                                 std::uint64_t now_ms) {
  BlockChanges changes;
  if (new_session) {
    std::vector<PracticeBlock> blocks;
    blocks.reserve(open_.size());
    for (auto& [key, open] : open_) blocks.push_back(std::move(open.block));
    open_.clear();
    std::sort(blocks.begin(), blocks.end(), number_then_id);
    for (auto& block : blocks) changes.push_back(BlockChange::withdraw(std::move(block.id)));
    // Raised before open_new, which stamps it on the block. Numbers start again at 1, and
    // give_back compares sessions so that a block of an earlier session cannot pass its number
    // into this one.
    ++session_;
    numbers_.clear();
    changes.push_back(BlockChange::publish(open_new(key_of(turn_.golfer), turn_.golfer, turn_.club, now_ms)));
    return changes;
  }

  std::optional<GolferId> target;
  if (golfer.is_set())
    target = golfer.value();
  else if (golfer.is_absent())
    target = turn_.golfer;
  const GolferKey key = key_of(target);
  const bool is_up = key == key_of(turn_.golfer);

  std::optional<Club> club = turn_.club;
  std::optional<GolferId> holder = target;
  const auto it = open_.find(key);
  if (it != open_.end()) {
    // A new set of an empty block does nothing.
    if (it->second.shots == 0) return changes;
    // A golfer who is not up goes on with their own last club.
    club = it->second.block.club;
    holder = it->second.block.golfer;
  }
  // For the golfer up the turn's identifier replaces the one in the old block, so that the next
  // turn call finds no difference to publish.
  if (is_up) holder = turn_.golfer;

  // Needs the block still in open_, so the erase follows. It touches only closed_, which leaves
  // the iterator valid.
  remember_closed(key);
  if (it != open_.end()) {
    changes.push_back(BlockChange::withdraw(it->second.block.id));
    open_.erase(it);
  }
  changes.push_back(BlockChange::publish(open_new(key, std::move(holder), club, now_ms)));
  return changes;
}

std::vector<PracticeBlock> Practice::open_blocks() const {
  std::vector<PracticeBlock> blocks;
  blocks.reserve(open_.size());
  for (const auto& [key, open] : open_) blocks.push_back(open.block);
  std::sort(blocks.begin(), blocks.end(), number_then_id);
  return blocks;
}

// A closed block is found only while it is remembered; after pruning, its id gives nothing, like
// an unknown one.
std::optional<std::uint32_t> Practice::shots_of(std::string_view block_id) const {
  for (const auto& [key, open] : open_) {
    if (open.block.id == block_id) return open.shots;
  }
  if (const auto it = closed_.find(std::string(block_id)); it != closed_.end()) return it->second.shots;
  return std::nullopt;
}

// Files the open blocks under the keys their golfers have now, merges those that meet under one
// key, and then applies the current turn again.
BlockChanges Practice::rekey(std::uint64_t now_ms) {
  struct Entry {
    GolferKey old_key;
    Open open;
  };

  const GolferKey up_key = key_of(turn_.golfer);

  // Groups in key order: no golfer first, then bytewise.
  std::map<GolferKey, std::vector<Entry>> groups;
  for (auto& [key, open] : open_) {
    GolferKey new_key = key_of(open.block.golfer);
    groups[std::move(new_key)].push_back(Entry{key, std::move(open)});
  }
  open_.clear();
  // Without this, give_back would look for the golfer's next block under the old key.
  for (auto& [id, closed] : closed_) closed.key = key_of(closed.golfer);

  struct Withdrawal {
    std::uint32_t number;
    std::string id;
  };
  std::vector<Withdrawal> withdrawals;
  BlockChanges publications;

  const auto counter_of = [&](const GolferKey& key) -> std::uint32_t {
    const auto it = numbers_.find(key);
    return it == numbers_.end() ? 0 : it->second;
  };

  for (auto& [new_key, entries] : groups) {
    if (entries.size() == 1 && entries.front().old_key == new_key) {
      open_.emplace(new_key, std::move(entries.front().open));
      continue;
    }

    // An empty block that was the last one numbered under its old key hands
    // its number back.
    for (const Entry& e : entries) {
      if (e.open.shots != 0) continue;
      const auto it = numbers_.find(e.old_key);
      if (it != numbers_.end() && it->second == e.open.block.number) lower(it->second);
    }

    // The numbers already given under the new key: its own counter, the
    // counters of identifiers that now belong to it, and every block with
    // shots.
    std::uint32_t d = counter_of(new_key);
    for (const Entry& e : entries) {
      // The counter of nobody is left out, as it is a separate series. Another old counter matters
      // only if its key, read as an id, now leads to this key.
      if (e.old_key == new_key || !e.old_key) continue;
      const auto as_id = GolferId::from_str(*e.old_key);
      if (!as_id) continue;
      if (key_of(*as_id) == new_key) d = std::max(d, counter_of(e.old_key));
    }
    for (const Entry& e : entries) {
      if (e.open.shots > 0) d = std::max(d, e.open.block.number);
    }

    // The last entry in this order wins: for the golfer up the turn's club,
    // then shots, then staying under its own key, then number and id.
    const bool up = new_key == up_key;
    const auto rank = [&](const Entry& e) {
      return std::make_tuple(up && e.open.block.club == turn_.club, e.open.shots > 0, e.old_key == new_key,
                             e.open.block.number, std::string_view(e.open.block.id));
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });

    Open kept = std::move(entries.back().open);
    entries.pop_back();
    for (Entry& e : entries) {
      const PracticeBlock& b = e.open.block;
      // Done by hand because remember_closed looks in open_, which these blocks have already left.
      if (is_pending(b.id)) closed_[b.id] = Closed{new_key, b.golfer, b.number, b.session, e.open.shots};
      withdrawals.push_back(Withdrawal{b.number, b.id});
    }
    // A kept block with shots holds on to its number, which d already covers; an empty one takes
    // the next number after d.
    if (kept.shots == 0) {
      ++d;
      if (kept.block.number != d) {
        kept.block.number = d;
        publications.push_back(BlockChange::publish(kept.block));
      }
    }
    numbers_[new_key] = d;
    open_.emplace(new_key, std::move(kept));
  }

  std::sort(withdrawals.begin(), withdrawals.end(),
            [](const Withdrawal& a, const Withdrawal& b) { return std::tie(a.number, a.id) < std::tie(b.number, b.id); });
  BlockChanges changes;
  changes.reserve(withdrawals.size() + publications.size());
  for (auto& w : withdrawals) changes.push_back(BlockChange::withdraw(std::move(w.id)));
  for (auto& p : publications) changes.push_back(std::move(p));
  // A copy, because turn assigns its argument to turn_. This call opens a block if the golfer up
  // has none and adjusts the club; it may publish a block renumbered above once more, hence the
  // final filter.
  const GolferTurn current = turn_;
  for (auto& c : turn(current, now_ms)) changes.push_back(std::move(c));
  return keep_last_publish(std::move(changes));
}

std::uint64_t epoch_ms(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  if (since <= system_clock::duration::zero()) return 0;
  // Counted in a floating type first, so that a count beyond 64 bits
  // saturates instead of wrapping.
  const duration<long double, std::milli> exact = since;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Where long double is no wider than double, the limit rounds up to 2^64, so equality must
  // saturate too.
  if (exact.count() >= static_cast<long double>(kMax)) return kMax;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since).count());
}

std::uint64_t now_ms() { return epoch_ms(std::chrono::system_clock::now()); }

}  // namespace brivane::state
