#pragma once
// The flight-model actor: reads the hub's bus, assembles every shot that
// simulator outputs would take, models its flight and publishes what the
// device did not measure as `shot.flight` (basis modeled) from its own bus
// actor "Simulation", after the shot's decimated path as the local event
// `ShotFlightPath`.
//
// It runs on the thread "flight-model" that the system actor starts;
// `run_flight_model` is that thread's body. Reading comes first: every
// message waiting is handled before a shot is modelled, so the bus never
// overwrites messages the loop has not read, and completed shots wait in a
// backlog to be modelled one at a time, in the order they completed.
// Modelling a drive takes milliseconds, so a burst of a hundred shots is
// modelled in well under a second. Only a flood that keeps the backlog
// full (1024 shots, several seconds of modelling) has waiting shots
// skipped: those of the source that has the most waiting (an outside
// connection, else the shot's actor), its oldest first, so that a flood
// skips its own shots and never those of a monitor sending at a device's
// pace. A source is logged when it begins to lose shots and, with their
// count, once the backlog has been emptied ("flight model: behind, ..."). With
// nothing to do the loop waits on its queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "brivane/app/actors/simout.hpp"
#include "brivane/app/bus.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/source_queue.hpp"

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
// The mode changes only with a settings change, which the system actor
// follows with a message (its outcome), so this is only a safety net.
inline constexpr std::chrono::milliseconds kFlightModelIdle{1000};
// The niceness of the flight-model thread: modelling is background work, so
// on a busy machine the threads that carry a shot to a simulator go first.
inline constexpr int kFlightModelNice = 10;
// How long a newly completed shot waits before it is modelled, its messages
// still read meanwhile. The readers that carry the shot on (the simulator
// links, the web server) were woken by the same messages, often onto the
// same core; a model run of a few milliseconds that started first would hold
// them up, since the scheduler lets a running thread finish its time slice
// before a woken one of the same or higher priority takes the core.
inline constexpr std::chrono::milliseconds kFlightModelGrace{1};
// How many completed shots may wait to be modelled: more than the bus holds
// messages of shots, so that only a flood that outruns the model for
// seconds on end skips any (for each new one the oldest waiting one of the
// source that has the most waiting).
inline constexpr std::size_t kFlightBacklog = 1024;
// How long an open shot is kept for its messages.
inline constexpr std::chrono::seconds kFlightShotExpiry{45};

class FlightModel {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // What one turn of the loop did.
  enum class Turn : std::uint8_t {
    Handled,  // one message was read, or one waiting shot modelled
    Idle,     // nothing was waiting
    Closed,   // the bus closed or the actor was asked to stop
  };

  // `tx` belongs to the card "simulation" and carries the flight model's bus
  // id; the hub's id is read from the state once, here.
  FlightModel(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx);

  // One turn: follows the simulation mode (announcing or withdrawing the
  // actor), then reads at most one message and handles it, at `now`; when
  // none is waiting, models the oldest shot of the backlog (the one that
  // completed first).
  Turn step(Instant now);

  // Turns until the bus is closed, waiting on the queue after every idle
  // turn.
  void run();

  // Whether the actor's announcement is currently published.
  bool announced() const { return announced_; }
  // Completed shots waiting to be modelled, and the shots skipped so far.
  std::size_t backlog() const { return backlog_.size(); }
  std::uint64_t skipped() const { return backlog_.lost(); }

 private:
  // Waits out the grace of a newly completed shot, reading messages meanwhile;
  // false when the bus closed.
  bool wait_out_grace();
  void follow_mode();
  void announce() const;
  void handle(const bus::BusMsg& msg, Instant now);
  void model_next();
  // Logs what each source lost in a run of skipped shots that has ended.
  void log_skipped();
  void publish(const skelder::accumulator::CompletedShot& shot) const;

  std::shared_ptr<state::SystemState> state_;
  bus::BusSender tx_;
  bus::BusReceiver rx_;
  std::string hub_id_;
  std::string own_id_;  // empty when the sender has no bus id
  skelder::accumulator::ShotAccumulator shots_{kFlightShotExpiry};
  actors::simout::ShotOwners owners_;
  bool announced_ = false;
  skelder::source_queue::SourceQueue<skelder::accumulator::CompletedShot> backlog_{kFlightBacklog};
};

// The body of the "flight-model" thread.
void run_flight_model(std::shared_ptr<state::SystemState> state, bus::BusSender tx, bus::BusReceiver rx);

}  // namespace brivane::sim
