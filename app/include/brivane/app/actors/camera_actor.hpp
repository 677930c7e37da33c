#pragma once
// A camera card: one actor per camera section, running the camera service's
// capture loop for that camera on the thread "device:" + card key. The
// actor feeds the loop every shot trigger of the bus and turns the camera's
// events into local events of its card; capture, clips and body tracking
// are the camera service's.

#include <memory>
#include <mutex>

#include "brivane/app/actors/actor.hpp"
#include "brivane/app/actors/device_actors.hpp"
#include "brivane/cameras/camera.hpp"
#include "brivane/config/camera.hpp"

namespace brivane::actors {

class CameraActor final : public Actor {
 public:
  explicit CameraActor(config::CameraSection section) : section_(std::move(section)) {}

  skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                    bus::BusReceiver rx) override;
  // True when the camera's section is gone or names another camera or mode;
  // a new name or position is taken without a restart.
  bool reconfigure(const std::shared_ptr<state::SystemState>& state, const bus::BusSender& tx) override;

 private:
  mutable std::mutex mutex_;
  config::CameraSection section_;
};

namespace camera {

// The next input of the capture loop, read from the receiver without
// waiting: nothing yet, closed, or the next shot.trigger of any sender
// (every other message is skipped). A trigger's card is the sender's card
// key, or its actor id when it belongs to no card of this hub; its device
// kind is the stored-shot device kind of that card's kind.
cameras::camera::Input next_input(const state::SystemState& state, bus::BusReceiver& rx);

}  // namespace camera

}  // namespace brivane::actors
