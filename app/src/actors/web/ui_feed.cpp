#include "brivane/app/actors/web/ui_feed.hpp"

#include <mutex>
#include <type_traits>

#include "brivane/app/actors/names.hpp"
#include "brivane/app/actors/web/heap.hpp"
#include "brivane/app/state/state.hpp"

namespace brivane::actors::web::ui_socket {

namespace {

// A peer's message weighs on the feed what it weighs on the bus.
void publish(WebState& state, records::UiMessage message, std::size_t bytes = 0) {
  // Counted before it is put: a dashboard that subscribes once it is put
  // finds the count moved, unless the snapshot it is sent was made after.
  state.ui_published.fetch_add(1);
  state.ui_tx.put(std::make_shared<const records::UiMessage>(std::move(message)), bytes);
}

// Gives the heap's free memory back once peers' messages of some weight have
// passed and neither the bus nor the feed holds any of them any more: only
// between them, during a flood that the readers keep up with, at the hub's
// own messages (a heartbeat every 2 s), and once after its end.
void give_back(const WebState& state, std::size_t bytes) {
  heap::passed(bytes, [&] { return state.bus.held_bytes() == 0 && state.ui_tx.held_bytes() == 0; });
}

}  // namespace

std::optional<records::UiLocalEvent> ui_event(const bus::LocalEvent& event, WebState& state) {
  using Out = std::optional<records::UiLocalEvent>;
  return std::visit(
      [&](const auto& e) -> Out {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, bus::events::ConfigOutcome>) {
          const auto generation = state.ui_seq.fetch_add(1, std::memory_order_relaxed) + 1;
          return records::ConfigOutcomeEvent{e.request_id, e.restarted, e.stopped, e.started, generation, e.error};
        } else if constexpr (std::is_same_v<E, bus::events::CardStatus>) {
          return records::CardStatusEvent{e.status, e.telemetry};
        } else if constexpr (std::is_same_v<E, bus::events::Alert>) {
          return records::AlertEvent{e.severity, e.message};
        } else if constexpr (std::is_same_v<E, bus::events::ClearShotHistory>) {
          return records::ClearShotHistoryEvent{};
        } else if constexpr (std::is_same_v<E, bus::events::ShotVideo>) {
          return records::ShotVideoEvent{e.keys,      e.position, e.duration_ms, e.fps, e.trigger_offset_ms,
                                         e.impact_offset_ms, e.complete, e.dropped};
        } else if constexpr (std::is_same_v<E, bus::events::ShotVideoRemoved>) {
          return records::ShotVideoRemovedEvent{e.keys};
        } else if constexpr (std::is_same_v<E, bus::events::ShotPose>) {
          return records::ShotPoseEvent{e.keys, static_cast<std::uint16_t>(e.rotation)};
        } else if constexpr (std::is_same_v<E, bus::events::ShotSwing>) {
          return records::ShotSwingEvent{e.keys};
        } else {
          return std::nullopt;
        }
      },
      event.variant());
}

namespace {

void follow_one(WebState& state, const bus::BusMsg& msg) {
  if (const auto* skp = msg.as_skp()) {
    // A peer's message read after its actor was forgotten (its connection
    // closed) brings nothing of it back.
    if (skp->peer && !state.peer_actors.spoken_for(skp->msg.from)) return;
    {
      std::lock_guard lock(state.bus_state_mutex);
      state.bus_state.apply(skp->msg);
    }
    if (skp->msg.body.is<skelder::types::RawFrame>()) return;
    publish(state, skp->msg, skp->bytes);
    return;
  }
  const auto* local = msg.as_local();
  auto event = ui_event(local->event, state);
  if (!event) return;
  const bool outcome = std::holds_alternative<records::ConfigOutcomeEvent>(*event);
  publish(state, records::UiLocal{local->card, std::move(*event)});
  if (outcome) {
    publish(state, records::UiLocal{local->card, records::CardKeysEvent{state.system->card_keys()}});
  }
}

}  // namespace

void follow(WebState& state, const bus::BusMsg& msg) {
  follow_one(state, msg);
  give_back(state, msg.as_skp() ? msg.as_skp()->bytes : 0);
}

void send_shot(WebState& state, records::ShotData shot) {
  if (!shot.launch && !shot.club && !shot.impact && shot.flights.empty()) return;
  publish(state, std::move(shot));
}

void gone(WebState& state, std::string_view actor) {
  {
    std::lock_guard lock(state.bus_state_mutex);
    state.bus_state.forget_actor(actor);
  }
  publish(state, skelder::message::SkpMessage::make(
                     std::string(actor), skelder::message::StateRemoval{skelder::message::StateKind::BusActor, {}}));
}

void forget_actor(WebState& state, std::string_view actor) {
  gone(state, actor);
  state.peer_actors.forget(actor);
}

records::UiSnapshot snapshot(const WebState& state, bool states) {
  records::UiSnapshot s;
  if (states) {
    std::lock_guard lock(state.bus_state_mutex);
    for (const auto& [key, message] : state.bus_state.states()) s.states.push_back(message);
  }
  s.card_keys = state.system->card_keys();
  const auto names = actor_names(*state.system->config().snapshot());
  const auto now = state.now_ms();
  auto cards = state.statuses.read([&](const CardTable& table) { return actor_statuses(table, names, now); });
  s.cards = {std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end())};
  s.actor_id = state.system->brivane_id();
  s.config_generation = state.ui_seq.load(std::memory_order_relaxed);
  return s;
}

}  // namespace brivane::actors::web::ui_socket
