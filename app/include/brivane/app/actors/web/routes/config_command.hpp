#pragma once
// Handing a settings action to the system actor and waiting for its outcome.
//
// The command goes on the bus as a local event from "web" with a fresh
// request id; the receiver that waits for the answer is subscribed before the
// command is sent, so the outcome cannot pass by unseen. The answer is the
// settings-outcome local event that carries the same request id; every other
// message is skipped. When the wait ends its receiver is dropped, and an
// outcome that comes later is not looked at (the system actor applies the
// action all the same).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brivane/app/actors/web/state.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/config/actions.hpp"

namespace brivane::actors::web::routes {

// The time a route gives the system actor to apply a settings action.
inline constexpr std::chrono::seconds kConfigLimit{10};

// What a route keeps of a settings outcome.
struct Outcome {
  std::vector<std::string> restarted;
  std::vector<std::string> stopped;
  std::optional<std::string> error;  // the change could not be saved and was not applied
  // Set when it was not applied because the settings changed since the
  // command's version: the version in effect.
  std::optional<std::uint64_t> stale_against = std::nullopt;
  bool operator==(const Outcome&) const = default;
};

// How a wait for an outcome ended: the outcome arrived, the time limit
// passed first, or the bus closed first.
using web::WaitEnd;

// A settings command on the bus whose outcome has not been waited for yet.
// Move-only; waiting consumes it.
class PendingConfig {
 public:
  PendingConfig(Executor executor, std::string request_id, bus::QueueReceiver rx);
  PendingConfig(PendingConfig&&) noexcept = default;
  PendingConfig& operator=(PendingConfig&&) noexcept = default;

  const std::string& request_id() const { return request_id_; }

  // Waits at most `limit`, then calls `done` once, on the executor, with the
  // outcome (absent unless the end is Answered).
  using Done = std::function<void(WaitEnd, std::optional<Outcome>)>;
  void wait(std::chrono::nanoseconds limit, Done done) &&;

 private:
  Executor executor_;
  std::string request_id_;
  bus::QueueReceiver rx_;
};

// A new request id: eight lower-case hexadecimal digits.
std::string new_request_id();

// The outcome in a bus message, when it is the settings outcome of the
// request `request_id`.
std::optional<Outcome> outcome_of(const bus::BusMsg& msg, std::string_view request_id);

// Subscribes a receiver on the web state's bus, then sends the command from
// "web" with a new request id; with a version, the action is applied only
// while the settings are still at it.
PendingConfig send_config_command(WebState& state, config::ConfigAction action,
                                  std::optional<std::uint64_t> version = std::nullopt);

// send_config_command, then waits at most `limit`: `done` gets the outcome,
// or none when the limit passed or the bus closed.
void send_config_command_within(WebState& state, config::ConfigAction action, std::chrono::nanoseconds limit,
                                std::function<void(std::optional<Outcome>)> done,
                                std::optional<std::uint64_t> version = std::nullopt);

}  // namespace brivane::actors::web::routes
