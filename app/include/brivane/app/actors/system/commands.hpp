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

#include "brivane/app/actors/system/reload.hpp"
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

// The shot grouping commands of the dashboards' socket (those without a
// request id, which no one waits on): each replaces the one held before,
// and only the latest is applied, once the system actor has nothing more to
// read and at most once every kGroupingEvery (or at once before any other
// settings command, and at the end), so that a flood of them costs a save
// a second at most. A grouping command that changes nothing (the settings
// hold that grouping already) saves nothing, whatever road it came by, and
// is answered at once.
inline constexpr std::chrono::milliseconds kGroupingEvery{1000};

class HeldGrouping {
 public:
  using Clock = std::chrono::steady_clock;

  // Holds the command when it is such a grouping command: true when held.
  bool hold(const bus::LocalEvent& event);
  // When the held command is due, if one is held.
  std::optional<Clock::time_point> due() const;
  // The command to apply now, if one is held; none is held after it, and
  // the next one is due kGroupingEvery after `now`.
  std::optional<bus::LocalEvent> take(Clock::time_point now);

 private:
  std::optional<bus::LocalEvent> held_;
  std::optional<Clock::time_point> applied_;
};

}  // namespace brivane::actors::system
