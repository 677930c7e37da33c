/*
 * Holds the current golfer turn in a cell that one writer shares with its readers. After the
 * starting turn, updates go through change, which merges a request into the turn and returns the
 * result, or nothing if it is the same. The follow methods turn edited golfer records and departed
 * bus actors into such requests. Where locks nest, the order is clubs, turn, cause; the follow
 * methods release theirs before they call change.
 */
#include "brivane/app/state/session.hpp"

#include <algorithm>
#include <utility>

#include "brivane/config/rules_golfers.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/lenient.hpp"

namespace brivane::state {

namespace {

using config::GolferRecord;
using skelder::kinds::GolferProfile;
using skelder::lenient::Change;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
using skelder::types::GolferId;
using skelder::types::Mode;

// The golfer key of a turn's golfer; the empty key for no golfer.
std::string key_of(const BrivaneConfig& doc, const std::optional<GolferId>& golfer) {
  std::optional<std::string_view> id;
  if (golfer) id = golfer->text();
  return config::rules::golfer_key(doc, id).value_or(std::string{});
}

// The record's own id read as a golfer id; none when it has none or it does
// not read.
std::optional<GolferId> own_golfer_id(const GolferRecord* record) {
  if (record == nullptr) return std::nullopt;
  const auto own = config::rules::own_id(*record);
  if (!own) return std::nullopt;
  auto id = GolferId::from_str(*own);
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace

// --- Session -------------------------------------------------------------------

GolferTurn Session::turn() const {
  std::shared_lock lock(cell_->mutex);
  return cell_->turn;
}

// --- SessionWriter ---------------------------------------------------------------

SessionWriter SessionWriter::create(SharedSettings settings) {
  // No lock is needed while nobody else has the cell. The settings pointer must not be null, and
  // the document must stay alive as long as the start record is read from it.
  auto cell = std::make_shared<detail::TurnCell>();
  {
    const auto doc = settings->current();
    const GolferRecord* start = config::rules::start_golfer(*doc);
    GolferTurn& first = cell->turn;
    first.golfer = own_golfer_id(start);
    first.handedness = (start != nullptr && start->handed == Handedness::Left) ? Handedness::Left : Handedness::Right;
    first.mode = Mode::Full;
    first.club = std::nullopt;
  }
  auto inner = std::make_unique<Inner>();
  inner->settings = std::move(settings);
  return SessionWriter(std::move(cell), std::move(inner));
}

// The reader shares the cell, so it sees later turns and keeps the cell alive by itself.
Session SessionWriter::reader() const { return Session(cell_); }

GolferTurn SessionWriter::turn() const {
  std::shared_lock lock(cell_->mutex);
  return cell_->turn;
}

std::optional<std::string> SessionWriter::cause() const {
  std::shared_lock lock(inner_->cause_mutex);
  return inner_->cause;
}

// Applies a request on top of the current turn: absent fields stay, cleared ones are emptied, set
// ones replaced. Both locks are held to the end, so no other change can slip in between the
// comparison and the write.
std::optional<GolferTurn> SessionWriter::change(std::string_view cause, const GolferSelect& request) {
  const auto doc = inner_->settings->current();
  std::lock_guard clubs_lock(inner_->clubs_mutex);
  std::unique_lock turn_lock(cell_->mutex);
  const GolferTurn& current = cell_->turn;
  GolferTurn candidate = current;

  if (!request.golfer.is_absent()) {
    if (request.golfer.is_set())
      candidate.golfer = request.golfer.value();
    else
      candidate.golfer.reset();
  }
  std::string key = key_of(*doc, candidate.golfer);
  // Keys are compared, not ids: switching between two identifiers of one golfer keeps the current
  // club and handedness.
  if (key != key_of(*doc, current.golfer)) {
    // Another golfer is up: bring back what belongs to that golfer.
    if (request.club.is_absent()) {
      // If golfer A had a club, B takes over and A returns without naming a club, A's last club is
      // back. A golfer with no entry carries on with the club of the current turn.
      if (const auto it = inner_->clubs.find(key); it != inner_->clubs.end()) candidate.club = it->second.club;
    }
    if (!request.handedness && candidate.golfer) {
      const GolferRecord* record = config::rules::golfer_of(*doc, candidate.golfer->text());
      if (record != nullptr && record->handed) candidate.handedness = record->handed;
    }
  }

  // Runs after the recall above, so that an explicit request wins over remembered values.
  if (request.club.is_set())
    candidate.club = request.club.value();
  else if (request.club.is_cleared())
    candidate.club.reset();
  if (request.handedness) candidate.handedness = request.handedness;
  if (request.mode) candidate.mode = request.mode;

  // Leaves before anything is stored, so a request without effect changes neither the cause nor
  // the club memory.
  if (candidate == current) return std::nullopt;

  const std::uint64_t number = inner_->sequence.fetch_add(1);
  // The number records which entry is newer; follow_golfers needs it when two entries meet under
  // one key.
  inner_->clubs.insert_or_assign(std::move(key), ClubEntry{candidate.club, number});
  cell_->turn = candidate;
  {
    // Still under the turn lock, so that two changes cannot store their causes in the opposite
    // order to their turns.
    std::unique_lock cause_lock(inner_->cause_mutex);
    inner_->cause.emplace(cause);
  }
  return candidate;
}

// Adapts the club memory and the turn to edited golfer records. The previous map gives the
// handedness that each earlier golfer id had before the edit.
std::optional<GolferTurn> SessionWriter::follow_golfers(
    std::string_view cause, const std::map<std::string, std::optional<Handedness>>& previous) {
  std::optional<GolferSelect> request;
  {
    const auto doc = inner_->settings->current();

    // The club memory follows the new golfer keys; of two entries that meet
    // under one key the later one stays.
    {
      // The lock ends with this block because change takes the same mutex later.
      std::lock_guard clubs_lock(inner_->clubs_mutex);
      std::map<std::string, ClubEntry> rekeyed;
      for (auto& [old_key, entry] : inner_->clubs) {
        std::string new_key =
            old_key.empty() ? std::string{} : config::rules::golfer_key(*doc, old_key).value_or(std::string{});
        const auto [it, inserted] = rekeyed.try_emplace(std::move(new_key), entry);
        // Entries numbered 4 and 7 that meet leave 7, whichever is visited first.
        if (!inserted && entry.sequence > it->second.sequence) it->second = entry;
      }
      inner_->clubs = std::move(rekeyed);
    }

    const GolferTurn now = turn();
    const GolferRecord* start = config::rules::start_golfer(*doc);
    const std::optional<GolferId> start_id = own_golfer_id(start);
    auto select_start = [&] {
      GolferSelect r;
      r.golfer = start_id ? Change<GolferId>::set(*start_id) : Change<GolferId>::cleared();
      return r;
    };

    if (!now.golfer) {
      // With nobody up, the start golfer is chosen only when the list was empty before and no
      // longer is; otherwise the choice of nobody stands.
      if (previous.empty() && !doc->golfers.empty() && start_id) request = select_start();
    } else {
      const std::string& up = now.golfer->text();
      const GolferRecord* record = config::rules::golfer_of(*doc, up);
      if (record == nullptr) {
        // Only a golfer who was in the earlier records is replaced. One who was never listed there
        // stays up.
        if (previous.contains(up) && start_id != now.golfer) request = select_start();
      } else if (record->handed) {
        const auto own = config::rules::own_id(*record);
        const auto before = own ? previous.find(std::string(*own)) : previous.end();
        // Only an edited handedness is passed on, so an unrelated edit does not undo one chosen by
        // request.
        if (before != previous.end() && before->second != record->handed) {
          GolferSelect r;
          r.handedness = record->handed;
          request = std::move(r);
        }
      }
    }
  }
  if (!request) return std::nullopt;
  return change(cause, *request);
}

// Tracks which senders hold each golfer profile. An id counts as gone when its last holder removes
// it or leaves the bus; messages from our own actor are ignored.
std::optional<GolferTurn> SessionWriter::follow_profiles(std::string_view own, const SkpMessage& message) {
  if (message.from == own) return std::nullopt;

  if (const auto* profile = message.body.get_if<GolferProfile>()) {
    std::lock_guard lock(inner_->holders_mutex);
    inner_->holders[profile->id.text()].insert(message.from);
    return std::nullopt;
  }

  const auto* removal = message.body.get_if<StateRemoval>();
  if (removal == nullptr) return std::nullopt;
  if (removal->kind == StateKind::BusActor) return actor_gone(own, message.from);
  if (removal->kind != StateKind::GolferProfile || !removal->id) return std::nullopt;

  std::vector<std::string> gone;
  {
    std::lock_guard lock(inner_->holders_mutex);
    const auto it = inner_->holders.find(*removal->id);
    // A removal from a sender that does not hold this id has no effect.
    if (it == inner_->holders.end() || it->second.erase(message.from) == 0) return std::nullopt;
    if (it->second.empty()) {
      // The id is copied out before the erase destroys it, and the lock is released before
      // golfers_gone runs.
      gone.push_back(it->first);
      inner_->holders.erase(it);
    }
  }
  return golfers_gone(own, gone);
}

std::optional<GolferTurn> SessionWriter::actor_gone(std::string_view own, std::string_view actor) {
  std::vector<std::string> gone;
  {
    std::lock_guard lock(inner_->holders_mutex);
    const std::string name(actor);
    for (auto it = inner_->holders.begin(); it != inner_->holders.end();) {
      if (it->second.erase(name) != 0 && it->second.empty()) {
        gone.push_back(it->first);
        // The erase returns the next position, so this branch must not advance the iterator
        // itself.
        it = inner_->holders.erase(it);
      } else {
        ++it;
      }
    }
  }
  return golfers_gone(own, gone);
}

// Acts only if the golfer up is among the ids and is not from our own namespace; those stay up
// even when a profile with their id disappears.
std::optional<GolferTurn> SessionWriter::golfers_gone(std::string_view cause, const std::vector<std::string>& ids) {
  GolferSelect request;
  {
    const GolferTurn now = turn();
    if (!now.golfer || ids.empty()) return std::nullopt;
    if (std::find(ids.begin(), ids.end(), now.golfer->text()) == ids.end()) return std::nullopt;
    if (now.golfer->ns() == config::kOwnIdNamespace) return std::nullopt;

    const auto doc = inner_->settings->current();
    const GolferRecord* record = config::rules::golfer_of(*doc, now.golfer->text());
    if (const auto id = own_golfer_id(record)) {
      // The departed id is one of a hub golfer's identifiers: that golfer
      // stays up under its own id, with its record's handedness. The change
      // below would not take the handedness itself, as the golfer key does
      // not change, so the request carries it.
      request.golfer = Change<GolferId>::set(*id);
      // The record cannot be null here, since own_golfer_id gives no id for a null record.
      request.handedness = record->handed;
    } else {
      const GolferRecord* start = config::rules::start_golfer(*doc);
      if (const auto start_id = own_golfer_id(start))
        request.golfer = Change<GolferId>::set(*start_id);
      else
        request.golfer = Change<GolferId>::cleared();
      // Without a start record the request names no handedness, and the current one remains.
      if (start != nullptr) request.handedness = start->handed;
    }
  }
  request.mode = Mode::Full;
  return change(cause, request);
}

}  // namespace brivane::state
