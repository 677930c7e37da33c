#pragma once
// The golfer session: the hub's current golfer turn (who is up, with which
// club, hand and shot mode), the one source of the hub's own `golfer.turn`.
//
// Two handles share the turn. `SessionWriter` belongs to the system actor's
// thread and makes every change; `Session` is a cheap read-only handle that
// any thread may copy and read. Nothing here publishes on the bus: each
// operation that can change the turn returns the new turn, or nothing when
// the turn stayed as it was, and the caller publishes it.
//
// Golfer keys (see config::rules::golfer_key) are worked out under the
// settings as they are at the moment of each operation. No golfer has a key
// of its own, the empty key.
//
// Locks: the settings document is taken once per operation (the settings'
// read lock); inside a change the club memory's mutex, then the turn's write
// lock, then the cause's write lock are taken, and released in reverse
// order. The holders' mutex is never held while the turn changes.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/app/state/settings.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::state {

using skelder::kinds::GolferSelect;
using skelder::kinds::GolferTurn;
using skelder::message::SkpMessage;
using skelder::types::Handedness;

namespace detail {

// The turn that the writer and every reader share.
struct TurnCell {
  mutable std::shared_mutex mutex;
  GolferTurn turn;
};

}  // namespace detail

// Read-only view of the current turn; copies share the one turn.
class Session {
 public:
  // A copy of the current turn, taken under the read lock.
  GolferTurn turn() const;

 private:
  friend class SessionWriter;
  explicit Session(std::shared_ptr<const detail::TurnCell> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<const detail::TurnCell> cell_;
};

// The one writer of the turn. Owned by one thread; a moved-from writer must
// not be used again.
class SessionWriter {
 public:
  // The session at start: the start golfer's own id (none when there is no
  // start golfer or its id does not read as a golfer id), handedness `lh`
  // when that golfer's record says so and `rh` otherwise, mode `full`, no
  // club; no cause, no club memory, no holders. `settings` must not be null.
  static SessionWriter create(SharedSettings settings);

  SessionWriter(SessionWriter&&) noexcept = default;
  SessionWriter& operator=(SessionWriter&&) noexcept = default;
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;
  ~SessionWriter() = default;

  // Another read handle on this session's turn.
  Session reader() const;

  // A copy of the current turn.
  GolferTurn turn() const;
  // The cause given with the last change that altered the turn; none until
  // the first one.
  std::optional<std::string> cause() const;

  // Applies a `golfer.select` request. Switching to a golfer of another
  // golfer key brings back the club that golfer last had (unless the
  // request names a club) and the handedness of the golfer's record (unless
  // the request names one). Returns the new turn when it changed; then the
  // cause becomes `cause`. Otherwise nothing, and the cause stays.
  std::optional<GolferTurn> change(std::string_view cause, const GolferSelect& request);

  // Follows a change of the settings. `previous` maps each of the hub's own
  // golfer ids, as its `golfer.profile` records stood before the change, to
  // the handedness they carried. Moves the club memory to the new golfer
  // keys; selects the start golfer when the first golfer arrives in a hub
  // that had none or when the golfer up was deleted (no golfer when none is
  // left); takes over an edited handedness of the golfer up.
  std::optional<GolferTurn> follow_golfers(std::string_view cause,
                                           const std::map<std::string, std::optional<Handedness>>& previous);

  // Follows the `golfer.profile` records of other actors, for every bus
  // message. `own` is the hub's own actor id, which is ignored as a sender
  // and is the cause of any change made here. The golfer up is replaced when
  // the last actor holding its profile withdraws it or leaves the bus.
  std::optional<GolferTurn> follow_profiles(std::string_view own, const SkpMessage& message);

  // The actor `actor` has left the bus: it holds no profile any more.
  std::optional<GolferTurn> actor_gone(std::string_view own, std::string_view actor);

 private:
  struct ClubEntry {
    std::optional<skelder::types::Club> club;
    std::uint64_t sequence = 0;
  };

  // Everything only the writer touches, on the heap so that the writer
  // stays movable.
  struct Inner {
    SharedSettings settings;
    mutable std::shared_mutex cause_mutex;
    std::optional<std::string> cause;
    std::mutex clubs_mutex;
    std::map<std::string, ClubEntry> clubs;  // by golfer key; "" for no golfer
    std::atomic<std::uint64_t> sequence{0};
    std::mutex holders_mutex;
    std::map<std::string, std::set<std::string>> holders;  // golfer id -> actor ids
  };

  SessionWriter(std::shared_ptr<detail::TurnCell> cell, std::unique_ptr<Inner> inner)
      : cell_(std::move(cell)), inner_(std::move(inner)) {}

  // The golfer ids in `ids` are held by no other actor any more: replaces
  // the golfer up when it is one of them and not one of the hub's own.
  std::optional<GolferTurn> golfers_gone(std::string_view cause, const std::vector<std::string>& ids);

  std::shared_ptr<detail::TurnCell> cell_;
  std::unique_ptr<Inner> inner_;
};

}  // namespace brivane::state
