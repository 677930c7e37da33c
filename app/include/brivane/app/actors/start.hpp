#pragma once
// Starting one actor and registering it under its card key.

#include <memory>
#include <string>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/bus.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors {

// Gives the actor its bus handles (its bus id from the card, the hub's
// heartbeat table, a new stop flag), files its shot source kind, announces
// an output card at once, starts the actor and registers it, replacing an
// earlier registration of the card.
void start_actor(std::string card_key, std::shared_ptr<Actor> actor, const std::shared_ptr<state::SystemState>& state,
                 const bus::QueueSender& queue);

}  // namespace brivane::actors
