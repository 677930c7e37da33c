#pragma once
// What of the bus reaches a simulator output's session: which actor may send
// a shot's messages (ShotOwners), which launch monitor feeds the output in
// the current shot type (Feed, with the output's Routing), which launch
// monitors the session is told about (RoutedView) and the club, hand and
// mode the simulator holds (Held).
//
// Everything here belongs to one thread: the output's card thread, or
// whichever other user keeps a ShotOwners of its own (the shot store, the
// flight model). The shared state's parts lock inside their own operations.
//
// Refused shot messages are logged under "brivane::actors::simout".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/config/outputs.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::simout {

inline constexpr std::string_view kLogTarget = "brivane::actors::simout";

using Instant = std::chrono::steady_clock::time_point;
using config::outputs::Routing;

// How long a shot's trigger keeps the shot's messages to its sender.
inline constexpr std::chrono::seconds kOwnerLife{45};
// The most shots whose owners are held; past it the oldest claim goes, so a
// peer flooding new shot ids cannot grow a feed without bound.
inline constexpr std::size_t kMaxOwners = 1024;
// The most launch monitors a feed keeps; an announcement of a further one
// is not kept (it could not be routed to by name anyway).
inline constexpr std::size_t kMaxMonitors = 256;

// Who may send a shot's messages: the actor that sent its trigger. One per
// user; not shared between threads.
class ShotOwners {
 public:
  struct Owner {
    std::string actor;  // the sender of the shot's trigger
    Instant created;    // when that trigger was admitted
  };

  // Whether the message may be used. Only shot.trigger, shot.launch,
  // shot.club, shot.impact and shot.finished are checked: such a message of
  // a known shot is admitted from the shot's owner only; one of an unknown
  // shot is admitted, and a trigger claims the shot for its sender. Owners
  // older than 45 s are forgotten first, and at kMaxOwners claims the oldest
  // one goes. The first refusal of each sender is logged as a warning.
  bool admits(const skelder::message::SkpMessage& message, Instant now);

  // The sender is warned again at its next refused message.
  void forget_actor(std::string_view actor);

  // The owner of a shot that has one at `now`.
  const std::string* owner(std::string_view shot_id, Instant now) const;

  const std::map<std::string, Owner, std::less<>>& owners() const { return owners_; }
  const std::set<std::string, std::less<>>& warned() const { return warned_; }

 private:
  // Drops the claims older than 45 s at `now`, oldest first, and, while
  // `room` is set, the oldest ones until a new claim fits.
  void forget_old(Instant now, bool room);

  std::map<std::string, Owner, std::less<>> owners_;  // by shot id
  // The claims in the order they were made; an entry whose shot has since
  // been claimed anew (or forgotten) no longer matches its owner's instant.
  std::deque<std::pair<std::string, Instant>> order_;
  std::set<std::string, std::less<>> warned_;
};

// What a feed makes of one bus message.
enum class FeedAnswer : std::uint8_t {
  Forward,    // hand the message to the simulator session
  TurnTaken,  // the hub's golfer turn was taken
  Ignore,
};

// The hub's golfer turn as the feed last read it, with the cause it came
// with.
using CausedTurn = bus::CausedTurn;

// Which launch monitor's messages reach one output.
struct Feed {
  std::string brivane_id{"brivane"};    // the hub's own bus id
  std::string auto_chip_id{"autochip"}; // auto-chip's bus id
  Routing routing;
  std::optional<CausedTurn> turn;       // the hub's latest golfer.turn
  ShotOwners owners;
  std::map<std::string, skelder::kinds::BusActor, std::less<>> monitors;  // launch monitors by actor id
  std::shared_ptr<state::SystemState> state;

  // An empty feed; the ids come from the state when there is one.
  static Feed make(Routing routing, std::shared_ptr<state::SystemState> state);

  // Decides what becomes of one bus message read at `now`, and keeps the
  // feed's view of the bus (turn, monitors, owners) current.
  FeedAnswer handle(const bus::BusMsg& message, Instant now);

  // Whether shots of the actor may reach simulators: not those of an actor
  // that plays the game, nor of a Pureplay Accessory card.
  bool feeds_simulators(std::string_view actor) const;

  // The mode of the stored turn; full without one.
  skelder::types::Mode current_mode() const;
  // The launch monitor routed for the current mode; none: any.
  const std::optional<std::string>& routed_monitor() const;
};

// The launch monitors the simulator session was last told about.
class RoutedView {
 public:
  using Entries = std::map<std::string, skelder::kinds::BusActor>;

  // Forgets every announcement, so that the next update announces every
  // routed launch monitor again.
  void clear() { entries_.clear(); }

  // Recomputes the routed launch monitors and appends to `inbox` a bus.actor
  // removal for each that left the view and the announcement of each that
  // entered it or changed, removals first, each group by actor id.
  template <class Message>
  void update(const Feed& feed, std::vector<Message>& inbox);

  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

// The club, hand and mode the simulator holds.
struct Held {
  std::optional<skelder::types::Handedness> handedness;
  std::optional<skelder::types::Mode> mode;
  std::optional<skelder::types::Club> club;

  // Whether the held values must be sent back to the hub after its turn
  // changed to `turn` for `cause`: something is held, a held value differs
  // from the turn's, and no simulator card caused the turn. Without a state
  // (null) no actor counts as a simulator card.
  bool reasserts(const skelder::kinds::GolferTurn& turn, const std::optional<std::string>& cause,
                 const state::SystemState* state) const;

  bool operator==(const Held&) const = default;
};

}  // namespace brivane::actors::simout
