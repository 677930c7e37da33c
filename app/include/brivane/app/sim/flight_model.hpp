#pragma once
// The flight-model actor: reads the hub's bus, assembles every shot that
// simulator outputs would take, models its flight and publishes what the
// device did not measure as `shot.flight` (basis modeled) from its own bus
// actor "Simulation", after the shot's decimated path as the local event
// `ShotFlightPath`.
//
// It runs on the detached thread "flight-model" that the system actor
// starts; `run_flight_model` is that thread's body. The loop never waits on
// the bus: it drains it and sleeps 20 ms only when nothing is waiting.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brivane/app/actors/simout.hpp"
#include "brivane/app/bus.hpp"
#include "skelder/accumulator.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::sim {

// The bus actor's name and role.
inline constexpr std::string_view kSimulationActorName = "Simulation";
inline constexpr std::string_view kFlightModelRole = "flight_model";
// The heartbeat the announcement declares, in seconds.
inline constexpr double kSimulationHeartbeat = 2;
// How long the loop waits for a message before it looks at the mode again.
inline constexpr std::chrono::milliseconds kFlightModelIdle{20};
// How long an open shot is kept for its messages.
inline constexpr std::chrono::seconds kFlightShotExpiry{45};

class FlightModel {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // What one turn of the loop found on the bus.
  enum class Turn : std::uint8_t {
    Handled,  // one message was read
    Idle,     // nothing was waiting
    Closed,   // the bus closed or the actor was asked to stop
  };

  // `tx` belongs to the card "simulation" and carries the flight model's bus
  // id; the hub's id is read from the state once, here.
  FlightModel(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx);

  // One turn: follows the simulation mode (announcing or withdrawing the
  // actor), then reads at most one message and handles it, at `now`.
  Turn step(Instant now);

  // Turns until the bus is closed, sleeping 20 ms after every idle turn.
  void run();

  // Whether the actor's announcement is currently published.
  bool announced() const { return announced_; }

 private:
  void follow_mode();
  void announce() const;
  void handle(const bus::BusMsg& msg, Instant now);
  void publish(const skelder::accumulator::CompletedShot& shot) const;

  std::shared_ptr<state::SystemState> state_;
  bus::BusSender tx_;
  bus::BusReceiver rx_;
  std::string hub_id_;
  std::string own_id_;  // empty when the sender has no bus id
  skelder::accumulator::ShotAccumulator shots_{kFlightShotExpiry};
  actors::simout::ShotOwners owners_;
  bool announced_ = false;
};

// The body of the "flight-model" thread.
void run_flight_model(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx);

}  // namespace brivane::sim
