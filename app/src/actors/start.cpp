/*
 * Starts one card's actor: registers its source, builds its bus sender, announces the card when it
 * is an output, then launches the thread and files the actor with its stop and mute flags in the
 * shared state.
 */
#include "brivane/app/actors/start.hpp"

#include "brivane/app/actors/names.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/loose.hpp"
#include "brivane/config/rules_ids.hpp"
#include "skelder/kinds.hpp"

namespace brivane::actors {
namespace {

// Heartbeat of the announcement of an output card, in seconds.
constexpr double kOutputHeartbeatS = 2.0;

}  // namespace

void start_actor(std::string card_key, std::shared_ptr<Actor> actor, const std::shared_ptr<state::SystemState>& state,
                 const bus::QueueSender& queue) {
  const auto skp_id = state->actor_of_card(card_key);
  auto stop = bus::make_flag();

  if (const auto kind = actor->source(); kind != state::SourceKind::None) {
    // Without an SKP id the card key stands in as the source's id.
    state->sources().register_card_source(card_key, skp_id ? *skp_id : card_key, kind);
  }

  bus::BusSender tx(card_key, queue, stop);
  if (skp_id) tx = std::move(tx).with_skp_id(*skp_id);
  tx = std::move(tx).with_beats(state->beats());
  auto rx = tx.subscribe();

  if (config::rules::is_output_card(card_key)) {
    const auto names = actor_names(*state->config().snapshot());
    std::string name;
    // A name that is missing or only white space falls back to the card key.
    if (auto it = names.find(card_key); it != names.end()) name = std::string(records::trim_white(it->second));
    if (name.empty()) name = card_key;
    tx.skp(skelder::kinds::BusActor::make(std::move(name), kOutputHeartbeatS));
  }

  // Fetched before the next line moves the sender into the actor.
  auto muted = tx.muted_flag();
  auto thread = actor->start(state, std::move(tx), std::move(rx));
  state->register_actor(std::move(card_key), std::move(actor), ActorHandle{std::move(stop), std::move(muted), std::move(thread)});
}

}  // namespace brivane::actors
