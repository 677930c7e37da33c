#pragma once
// The system actor: the hub's own supervisor on the bus. Its "system"
// thread holds the golfer session's writer, applies settings commands,
// reloads and restarts cards, keeps practice blocks and publishes the hub's
// own announcement, turn, golfer profiles and practice blocks.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/session.hpp"
#include "skelder/channel.hpp"
#include "skelder/thread.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::system {

// What the "system" thread sends once it runs.
struct Ready {};
using ReadySender = skelder::channel::Sender<Ready>;
using ReadyReceiver = skelder::channel::Receiver<Ready>;

// The body of the flight model's thread: the shared state, the flight
// model's sender (card "simulation") and its receiver.
using FlightModel = std::move_only_function<void(std::shared_ptr<state::SystemState>, bus::BusSender, bus::BusReceiver)>;

class SystemActor final : public Actor {
 public:
  // `flight_model` runs on the detached "flight-model" thread; without one
  // the hub runs no flight model.
  SystemActor(std::shared_ptr<state::SystemState> state, bus::QueueSender queue, state::SessionWriter session,
              ReadySender ready, std::optional<FlightModel> flight_model = std::nullopt);

  // Starts "flight-model" (when there is a flight model) and "system", and
  // gives the "system" thread's handle. A second call ends the process.
  skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                    bus::BusReceiver rx) override;

 private:
  template <class T>
  struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    // Takes the value out; none when it was taken before.
    std::optional<T> take() {
      std::lock_guard lock(mutex);
      std::optional<T> out = std::move(value);
      value.reset();
      return out;
    }
  };

  Slot<state::SessionWriter> session_;
  Slot<std::shared_ptr<state::SystemState>> state_;
  Slot<bus::QueueSender> queue_;
  Slot<ReadySender> ready_;
  std::optional<FlightModel> flight_model_;
};

// The body of the "system" thread: reports on `ready` once it runs, then
// reads the bus until it is closed or the actor's stop flag is set.
void run_system(ReadySender ready, state::SessionWriter session, std::shared_ptr<state::SystemState> state,
                bus::QueueSender queue, bus::BusSender tx, bus::BusReceiver rx);

}  // namespace brivane::actors::system
