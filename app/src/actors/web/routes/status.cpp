/*
 * Builds one status reply from several sources and sends it as JSON. Card rows come from the
 * status table under the names the current config gives, and actor rows come from what actors
 * announced on the bus, each joined to its card by id. Session and config values fill in the rest.
 * The sources are read one after another, so the reply is not a single snapshot of them all.
 */
#include "brivane/app/actors/web/routes/status.hpp"

#include <mutex>
#include <vector>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/codec.hpp"

namespace brivane::actors::web::routes::status {

records::StatusResponse status_response(const WebState& state) {
  const auto& system = *state.system;
  const auto names = actor_names(*system.config().snapshot());

  records::StatusResponse response;
  // Read once, so that all card rows are worked out for the same moment.
  const auto now = state.now_ms();
  response.cards = state.statuses.read([&](const CardTable& table) {
    auto rows = actor_statuses(table, names, now);
    return std::map<std::string, records::ActorStatusResponse>(rows.begin(), rows.end());
  });

  // Copied under the bus-state lock; the card lookups take the application
  // state's own locks, so they wait until the lock is let go.
  std::vector<std::pair<std::string, skelder::kinds::BusActor>> announced;
  {
    std::lock_guard lock(state.bus_state_mutex);
    for (const auto& [key, msg] : state.bus_state.states()) {
      if (key.kind != skelder::message::StateKind::BusActor) continue;
      if (const auto* actor = msg.body.get_if<skelder::kinds::BusActor>()) announced.emplace_back(key.actor, *actor);
    }
  }
  // Only the fields of actor are moved from; id stays whole, as it serves the card lookup and then
  // as the row's key.
  for (auto& [id, actor] : announced) {
    records::StatusActor row;
    row.name = std::move(actor.name);
    row.roles = std::move(actor.roles);
    row.blockers = std::move(actor.blockers);
    row.device = std::move(actor.device);
    row.card = system.card_of_actor(id);
    response.actors.emplace(id, std::move(row));
  }

  response.turn = system.session().turn();
  response.cameras_supported = true;
  response.trackball_supported = false;
  response.clip_dir = clips::clip_dir(system.config().replay()).string();
  response.config_error = system.config().load_error();
  return response;
}

void get_status(std::shared_ptr<WebState> state, http::Exchange exchange) {
  exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(status_response(*state))));
}

}  // namespace brivane::actors::web::routes::status
