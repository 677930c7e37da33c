#pragma once
// The web server's state updater: the one task that folds every message of
// the hub's bus into the web state. It keeps the shot history (shots being
// assembled between their trigger and their finish, then stored at the back
// of the history with their raw frames, path, clips and game stroke), the
// card status table and the practice block store, and it is the only
// producer of the dashboard feed.
//
// Only the updater writes the history, the pending shots and `raw_bytes`;
// every other part of the server reads the history under its read lock.
// Locks are held for one step each and never across a wait; when both are
// needed the block store's lock is taken before the history's and released
// after it.
//
// Log lines go to the target "brivane::actors::web::store".

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/app/actors/simout.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/actors/web/store/stored_shot.hpp"
#include "brivane/app/bus/message.hpp"
#include "brivane/app/bus/queue.hpp"
#include "brivane/clips.hpp"
#include "brivane/export.hpp"
#include "brivane/shot.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/source_queue.hpp"

namespace brivane::actors::web::store {

inline constexpr std::string_view kLogTarget = "brivane::actors::web::store";

using Instant = std::chrono::steady_clock::time_point;

// The accounted size of the history's raw frames may not exceed this.
inline constexpr std::uint64_t kRawBudget = 16'777'216;
// What an evicted shot's raw frames say instead.
inline constexpr std::string_view kEvictedText = "evicted: session raw budget";
// A pending shot whose trigger is older than this is dropped; the assembler
// keeps its shots as long.
inline constexpr std::chrono::seconds kPendingLife{45};
// At most this many shots are pending at once. Outside `/skp` peers can
// send triggers under any number of sender ids, so the age limit alone does
// not bound it; a new trigger beyond it drops the oldest pending shot of
// the source (a `/skp` connection, else the hub's own card) that loses by
// the rule of `skelder/source_queue.hpp`: the one that holds the most, of
// equals the one whose shots finish with data least. A connection that
// opens shots it never finishes loses its own, never a monitor's, however
// many connections hold one each. A run of such drops is told once when it
// begins and once with its count when none came for 5 s.
inline constexpr std::size_t kPendingCap = 256;

// One shot between its trigger and its finish.
struct PendingShot {
  std::optional<skelder::kinds::GameStroke> stroke;  // the stroke a game reported for it
  ExportContext context;                             // built at the trigger
  std::string card;                                  // the sender's card key, else its actor id
  std::string source;                                // "peer N" for a `/skp` connection's, else the card
  records::ShotVideos videos;                        // clips that arrived before the finish
  std::optional<records::ShotRaw> raw;
  std::optional<records::FlightPath> path;
  skelder::kinds::GolferTurn turn;  // the session's turn at the trigger
  Instant created;                  // when the trigger was handled
  std::chrono::system_clock::time_point time;  // the same, on the wall clock
  bool putting_fixed = false;       // the card held the hub in the fixed putting mode
};

// The updater's assembly state; owned by the updater task alone.
class PendingShots {
 public:
  // An empty assembler (45 s expiry), no owners, no game actors, nothing
  // pending.
  PendingShots();

  skelder::accumulator::ShotAccumulator assembler;
  simout::ShotOwners owners;
  std::set<std::string, std::less<>> game_actors;  // actors whose latest `bus.actor` has the role "game"
  std::map<std::string, PendingShot, std::less<>> pending;  // by shot id
  skelder::source_queue::Standing standing;  // how each source's shots finished lately
  skelder::source_queue::QuietRun capped{std::chrono::seconds(5)};  // the cap's run of drops

  // Makes room for one more pending shot at the cap: drops the oldest
  // pending shot of the source that loses by the rule.
  void make_room(Instant now);
  // A pending shot has left: `finished` with its data, or not.
  void settled(const PendingShot& shot, bool finished);
  // Logs a run of drops at the cap that has ended, with its count.
  static void tell_capped(const std::optional<skelder::source_queue::RunLoss>& run);

  // Lets the assembler drop its expired shots, then drops every pending
  // shot whose trigger lies more than 45 s before `now` (one exactly 45 s
  // old stays).
  void discard_expired(Instant now);
  // Drops the card's pending shots, except the one with the shot id `except`
  // (all of them without one). The same as `drop_pending`.
  void discard_actor(std::string_view card, std::optional<std::string_view> except,
                     Instant now = std::chrono::steady_clock::now());
  void drop_pending(std::string_view card, std::optional<std::string_view> except,
                    Instant now = std::chrono::steady_clock::now()) {
    discard_actor(card, except, now);
  }
  // Drops one pending shot (the assembler forgets it too); false when it is
  // not pending.
  bool discard(std::string_view shot_id, Instant now);
  // Drops every pending shot (a run of drops at the cap ends with them).
  void discard_all(Instant now);

  // The assembler's operations at `now` (of a message that came through
  // the connection `via`, where known).
  std::optional<skelder::accumulator::ShotEvent> feed(const skelder::message::SkpMessage& message, Instant now,
                                                      std::string_view via = {});
  void forget_actor(std::string_view actor, Instant now);
};

// The task: reads `rx` on the web state's executor and folds every message
// into the state until the bus closes (or the receive is cancelled). A
// receiver that fell behind is logged as "web state updater: lagged,
// dropped N events" and reading goes on.
void state_updater(std::shared_ptr<WebState> state, bus::QueueReceiver rx);

// One step of the task: a `shot.finished` is stored before it goes to the
// dashboards (`ui_socket::follow`); every other message goes to the
// dashboards first, then to the store.
void update(WebState& state, PendingShots& pending, const bus::BusMsg& msg);
void update_at(WebState& state, PendingShots& pending, const bus::BusMsg& msg, Instant now);

// Folds one bus message or local event into the web state, at the steady
// clock's now (`_at`: at the given instant). Nothing is reported.
void store_bus_event(WebState& state, PendingShots& pending, const bus::BusMsg& msg);
void store_bus_event_at(WebState& state, PendingShots& pending, const bus::BusMsg& msg, Instant now);

// Whether the history holds a shot with this id (under the read lock).
bool stored(const WebState& state, std::string_view shot_id);

// The accounted size of a shot's raw frames: 256 per frame plus the lengths
// of its hex and text payloads.
std::uint64_t accounted_size(const records::ShotRaw& raw);

// Appends the shot, removing the oldest entry when the history holds 1000,
// then strips raw frames oldest first (the new shot's own last) until the
// accounted total fits `budget`. `raw_bytes` is the total before and after.
// The entry removed by the length limit, if any.
std::optional<StoredShot> store_shot(ShotHistory& history, std::uint64_t& raw_bytes, StoredShot shot,
                                     std::uint64_t budget);

// Forgets an actor that left: the dashboards learn it, its card's pending
// shots go, and the assembler, the owners and the game actors forget it.
void actor_gone(WebState& state, std::string_view actor, PendingShots& pending,
                Instant now = std::chrono::steady_clock::now());

// "shot.launch from a1 arrived after shot 7 (x) finished" when the sender is
// the shot's own actor; none otherwise.
std::optional<std::string> late_warning(const skelder::accumulator::CompletedShot& shot, std::string_view sender,
                                        const skelder::message::SkpMessage& message);

// Adds a late launch, club data or impact (only where the shot has none) or
// a flight (always) to an assembled shot; other kinds change nothing.
void attach_message(skelder::accumulator::CompletedShot& shot, std::string_view sender,
                    const skelder::message::SkpMessage& message);

// Recomputes the measured parts of the entry's data (launch, club, impact,
// metrics, source, flights, path) from its assembled shot; the rest stays.
void rebuild(StoredShot& entry);

}  // namespace brivane::actors::web::store
