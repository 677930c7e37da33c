#pragma once
// Practice blocks on the bus: publishing block changes, and feeding the
// hub's own turn, the shot messages, `bus.sync`, `practice.new_block` and
// departed actors to the practice state. Runs on the "system" thread.

#include <cstdint>

#include "brivane/app/bus.hpp"
#include "brivane/app/state/practice.hpp"

namespace brivane::actors::system::practice {

// Publishes each change in order: a block as `practice.block`, a closed
// block as the removal of its `practice.block` state.
void publish_blocks(const state::BlockChanges& changes, const bus::BusSender& sender);

// Applies one bus message to practice, with the wall clock as "now".
void handle_practice(const bus::BusMsg& msg, state::Practice& practice, const bus::BusSender& sender);
// The same at the given wall-clock time (ms since 1970).
void handle_practice(const bus::BusMsg& msg, state::Practice& practice, const bus::BusSender& sender,
                     std::uint64_t now_ms);

}  // namespace brivane::actors::system::practice
