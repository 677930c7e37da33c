#pragma once
// The dashboard feed: what the state updater and the shot store put on the
// web state's dashboard broadcast, and the snapshot that opens (and, after a
// lag, restarts) every dashboard connection.
//
// The state updater calls `follow` for every bus message in bus order, and
// `send_shot` and `gone` from the same task, so every dashboard sees one
// sequence. Sending while no dashboard listens drops the message.
#include <optional>
#include <string_view>

#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus/message.hpp"
#include "brivane/shot.hpp"
#include "brivane/ui_messages.hpp"

namespace brivane::actors::web::ui_socket {

// One bus message or local event: a bus message updates the bus state and
// goes to dashboards as `skp` (except `shot.raw`), a peer's weighing on the
// feed what it weighs on the bus; a local event that dashboards show goes as
// `local`. A settings outcome counts one more configuration generation and
// is followed by the current card keys. Once peers' messages of a bus bound
// have passed and neither the bus nor the feed holds any of them, the heap's
// free memory is given back to the system.
void follow(WebState& state, const bus::BusMsg& msg);

// A stored or changed shot, sent as `shot`; one with no launch, club data,
// impact or flight is dropped.
void send_shot(WebState& state, records::ShotData shot);

// An actor that left: the bus state forgets it and its states, and the
// dashboards get the withdrawal of its `bus.actor`.
void gone(WebState& state, std::string_view actor);

// An outside actor that no connection speaks for any more, forgotten at
// once where it left (not when the bus's news of it is read): as `gone`,
// and what its states weighed is given back. Its messages still on the bus
// then change nothing of the bus state (`follow`).
void forget_actor(WebState& state, std::string_view actor);

// What a dashboard needs to draw its cards, at this moment; without the
// bus state's states (all of it that weighs) when `states` is false.
records::UiSnapshot snapshot(const WebState& state, bool states = true);

// The dashboard form of a local event; none for the events dashboards do
// not show.
std::optional<records::UiLocalEvent> ui_event(const bus::LocalEvent& event, WebState& state);

}  // namespace brivane::actors::web::ui_socket
