#pragma once
// The life of one card around a stop: what becomes of an old actor that has
// not stopped by its deadline, starting a card afresh, starting again the
// cards whose old actor has at last closed, withdrawing a card's bus
// identity, and planning the reconnect of a single card.
//
// Everything here runs on the system thread, except reconnect_target and
// not_reconnected, which only read and may run on any thread (the web
// server's reconnect route asks them). Log lines go to
// "brivane::actors::system".

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/bus.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::actors::system {

// The card row and alert of a card whose old connection is still closing.
inline constexpr std::string_view kPreviousNotClosed =
    "The previous connection has not closed yet. It reconnects when it does.";

// The fate of an old actor at the end of its stop wait.
enum class ReleaseOutcome : std::uint8_t {
  Ended = 0,     // its thread ended by the deadline (or there was none)
  Replaced = 1,  // it still runs, out of the registry, left to end by itself
  Closing = 2,   // it still runs and is being closed in the background
};

namespace restart {

// Why a card cannot be reconnected, as the web route tells it apart.
struct TargetRefusal {
  enum class Kind : std::uint8_t { NotReconnectable, UnknownCard };
  Kind kind;
  std::string text;
  bool operator==(const TargetRefusal&) const = default;
};

// Waits for the card's old actor until the deadline; one still running then
// is left to end beside a new one when it may be replaced while stopping,
// else closed in the background.
ReleaseOutcome release(const std::shared_ptr<state::SystemState>& state, std::string_view card_key,
                       Clock::time_point deadline);

// Shows the card as starting (clearing an error row) and starts its actor.
void start_fresh(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                 ResolvedActor resolved);

// Starts the card unless its old actor is closing in the background; then
// the card shows that it waits for the old connection, and raises an alert.
// True when the card was started.
bool start_released(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                    ResolvedActor resolved, ReleaseOutcome outcome);

// Starts again the cards whose background close has ended and that the saved
// settings still hold, and reports them as restarted. At the start of every
// turn of the system loop.
void restart_closed(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                    const bus::BusSender& sender);

// Withdraws the card's `bus.actor` through the raw queue, under the id it
// announced last, else the one its settings give it; nothing without one.
void send_removal_for(const std::shared_ptr<state::SystemState>& state, const bus::QueueSender& queue,
                      std::string_view card_key);

// Asks each card's actor to stop; each deadline is one common now plus the
// actor's stop wait (now for a card without an actor).
std::vector<std::pair<std::string, Clock::time_point>> stop_together(const std::shared_ptr<state::SystemState>& state,
                                                                     const std::vector<std::string>& card_keys);

// The card key to reconnect ("gspro.<id>" names "openconnect_client.<id>").
std::expected<std::string, TargetRefusal> reconnect_target(const config::BrivaneConfig& settings,
                                                           std::string_view card_id);

// The card's actor from the saved settings, or the text of the refusal.
std::expected<ResolvedActor, std::string> reconnect_check(const state::SystemState& state, std::string_view card_id);

// The refusal text; "'<card id>' was not reconnected" when nothing refuses.
std::string not_reconnected(const state::SystemState& state, std::string_view card_id);

// Asks the card's actor to stop and gives the plan that starts it again, or
// the refusal text.
std::expected<Plan, std::string> reconnect(const std::shared_ptr<state::SystemState>& state,
                                           std::optional<std::string> request_id, std::string_view card_id);

}  // namespace restart

}  // namespace brivane::actors::system
