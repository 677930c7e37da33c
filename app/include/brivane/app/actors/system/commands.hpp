#pragma once
// Settings commands: how the system actor applies one `ConfigCommand` that
// the web server sent. It changes the saved settings, turns off the cards
// whose address another enabled card already holds, follows a changed clip
// folder, then reloads the running actors (or reconnects one card, or
// answers at once). Every command is answered by exactly one settings
// outcome from "system", except a removal whose card id holds no ".".
//
// Runs on the system thread only. Log lines go to "brivane::actors::system".

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/actors/system/session.hpp"
#include "brivane/app/bus.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::system {

// Applies the command that `event` carries; any other local event only
// hands the body-tracking settings on. `queue` is the raw sending side of
// the bus, `sender` the system actor's own.
void handle_config_command(const bus::LocalEvent& event, const std::shared_ptr<state::SystemState>& state,
                           const bus::QueueSender& queue, const bus::BusSender& sender, StopWaits& stop_waits);

// The settings that commands change often, one small change at a time: the
// shot grouping (by the dashboards' socket or POST /api/shots/grouping) and
// the golfer picked with the handedness of the golfer up (by the dashboards'
// socket or POST /api/select). Each is held, the latest in place of the one
// before, and applied once the system actor has nothing more to read and at
// most once every kSaveEvery (or at once before any other settings command
// that changes something, and at the end), so that a flood of them costs a
// save a second at most.
// A grouping command that changes nothing (the settings hold that grouping
// already) saves nothing, whatever road it came by, and is answered at
// once. A grouping command with a request id that a later one replaces is
// answered when the later one is applied (its caller reads what took
// effect). A command made on a given settings version is not held.
inline constexpr std::chrono::milliseconds kSaveEvery{1000};

class HeldSaves {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether anything is held.
  bool holds() const { return grouping_.has_value() || !picks_.empty(); }

  // Holds the command when it is such a grouping command: true when held.
  // One that changes nothing, while nothing is held, is not held: it is
  // applied (and answered) at once.
  bool hold(const bus::LocalEvent& event, const state::SystemState& state);
  // The golfer picks held (handle_select adds to them).
  session::GolferPicks& picks() { return picks_; }
  // When what is held is due, if anything is held.
  std::optional<Clock::time_point> due() const;

  struct Taken {
    std::optional<bus::LocalEvent> grouping;
    std::vector<std::string> replaced;  // the request ids of the grouping commands it replaced
    session::GolferPicks picks;
  };
  // What to apply now; nothing is held after it, and what comes next is
  // due kSaveEvery after `now`.
  Taken take(Clock::time_point now);

 private:
  std::optional<bus::LocalEvent> grouping_;
  std::vector<std::string> replaced_;
  session::GolferPicks picks_;
  std::optional<Clock::time_point> applied_;
};

// Whether the event is a settings command that changes nothing: one whose
// change leaves the settings as they are (the same grouping, an unchanged
// document posted again), or a malformed removal. It writes nothing, and
// runs without what is held being applied first. A reconnection is a
// command all the same.
bool changes_nothing(const bus::LocalEvent& event, const state::SystemState& state);

// Applies what was taken: the picks, then the grouping command, then
// answers the grouping commands it replaced.
void apply_held(HeldSaves::Taken taken, const std::shared_ptr<state::SystemState>& state,
                const bus::QueueSender& queue, const bus::BusSender& sender, StopWaits& stop_waits,
                state::SessionWriter& writer, Profiles& profiles);

}  // namespace brivane::actors::system
