#pragma once
// Settings commands: how the system actor applies one `ConfigCommand` that
// the web server sent. It changes the saved settings, turns off the cards
// whose address another enabled card already holds, follows a changed clip
// folder, then reloads the running actors (or reconnects one card, or
// answers at once). Every command is answered by exactly one settings
// outcome from "system", except a removal whose card id holds no ".".
//
// Runs on the system thread only. Log lines go to "brivane::actors::system".

#include <memory>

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

}  // namespace brivane::actors::system
