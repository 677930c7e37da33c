/*
 * Puts config actions on the bus and turns the matching outcome event into a callback.
 * send_config_command subscribes, posts the command under a fresh request id and returns a
 * PendingConfig; its wait then hands the receiver to await_bus with outcome_of as the filter. The
 * id is what ties an outcome to its command.
 */
#include "brivane/app/actors/web/routes/config_command.hpp"

#include <memory>

#include <fmt/format.h>

#include "brivane/app/state/config_file.hpp"

namespace brivane::actors::web::routes {

PendingConfig::PendingConfig(Executor executor, std::string request_id, bus::QueueReceiver rx)
    : executor_(std::move(executor)), request_id_(std::move(request_id)), rx_(std::move(rx)) {}

void PendingConfig::wait(std::chrono::nanoseconds limit, Done done) && {
  auto id = std::move(request_id_);
  await_bus<Outcome>(
      executor_, std::move(rx_), [id = std::move(id)](const bus::BusMsg& msg) { return outcome_of(msg, id); }, limit,
      std::move(done));
}

// Pads to at least eight hex digits, so an id of 255 becomes "000000ff".
std::string new_request_id() { return fmt::format("{:08x}", state::generate_id()); }

std::optional<Outcome> outcome_of(const bus::BusMsg& msg, std::string_view request_id) {
  const auto* local = msg.as_local();
  if (!local) return std::nullopt;
  const auto* outcome = local->event.get_if<bus::LocalEvent::ConfigOutcome>();
  // An outcome without a request id, or with the id of another command, counts as no match, just
  // like a message of another kind.
  if (!outcome || !outcome->request_id || *outcome->request_id != request_id) return std::nullopt;
  return Outcome{outcome->restarted, outcome->stopped, outcome->error, outcome->stale_against};
}

PendingConfig send_config_command(WebState& state, config::ConfigAction action, std::optional<std::uint64_t> version) {
  auto id = new_request_id();
  // Only the outcomes reach it, and a flood of other messages never costs
  // it its own.
  auto rx = state.bus.subscribe();
  const auto outcomes = bus::Interest::local<bus::LocalEvent::ConfigOutcome>().bits();
  rx.only(outcomes);
  rx.keep(outcomes);
  // Put after the subscription: an outcome published before the receiver existed would be missed.
  state.bus.put(std::make_shared<const bus::BusMsg>(
      bus::BusMsg::local("web", bus::LocalEvent::ConfigCommand{id, std::move(action), version})));
  return PendingConfig(state.executor, std::move(id), std::move(rx));
}

void send_config_command_within(WebState& state, config::ConfigAction action, std::chrono::nanoseconds limit,
                                std::function<void(std::optional<Outcome>)> done,
                                std::optional<std::uint64_t> version) {
  // The WaitEnd is dropped here, so `done` can tell only whether an outcome came, not why the wait
  // ended.
  send_config_command(state, std::move(action), version)
      .wait(limit, [done = std::move(done)](WaitEnd, std::optional<Outcome> outcome) { done(std::move(outcome)); });
}

}  // namespace brivane::actors::web::routes
