#pragma once
// The interface of every long-running part of the hub: the web server, each
// launch-monitor and simulator card, each camera, the random-club mock and
// the system actor.
//
// The runtime starts an actor once, handing it the shared state and its own
// bus handles; afterwards the actor registry keeps it under its card key and
// can ask it to stop, how long stopping may take, whether it can take changed
// settings, and what kind of shot source it is.
//
// Ownership: the registry holds the actor through a shared handle and lets go
// of it when the registration ends. Whatever an actor's threads use must be
// owned by those threads (a shared handle of the actor or of its parts), so
// that letting go of the actor never pulls anything from under a running
// thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "brivane/app/bus.hpp"
#include "brivane/app/state/sources.hpp"
#include "skelder/thread.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors {

using namespace std::chrono_literals;

class Actor {
 public:
  virtual ~Actor() = default;

  // Starts the actor's threads and returns at once: the handle of its main
  // thread, or an empty handle when it runs no thread of its own. Called
  // exactly once per actor object.
  virtual skelder::thread::JoinHandle start(std::shared_ptr<state::SystemState> state, bus::BusSender tx,
                                            bus::BusReceiver rx) = 0;
  // Asks the actor to stop; never waits. By default nothing: the actor stops
  // because its receiver reports shutdown once its stop flag is set.
  virtual void stop() {}
  // How long the registry waits for the actor to finish after asking it to stop.
  virtual std::chrono::milliseconds stop_wait() const { return 3s; }
  // Whether a new actor for the same card may start while this one stops.
  virtual bool replaceable_while_stopping() const { return false; }
  // Offered after the settings changed: takes the change in place (false) or
  // answers true when the actor must be stopped and started again. `tx` is a
  // sender made for the card, from which the actor takes its card key.
  virtual bool reconfigure(const std::shared_ptr<state::SystemState>& /*state*/, const bus::BusSender& /*tx*/) {
    return false;
  }
  // What kind of shot source the actor is.
  virtual state::SourceKind source() const { return state::SourceKind::None; }
  // Why the actor cannot run from the section it was made of (a setting its
  // driver refuses), or none: such an actor starts only to show the reason.
  virtual std::optional<std::string> settings_refusal() const { return std::nullopt; }
};

// What starting an actor leaves behind.
struct ActorHandle {
  bus::Flag shutdown;                  // the actor's stop flag
  bus::Flag muted;                     // its bus sender's muted flag
  skelder::thread::JoinHandle thread;  // its main thread, if it runs one
};

}  // namespace brivane::actors
