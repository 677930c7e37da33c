#pragma once
// What the device session runner and the driver actor need to know about
// each kind of driver card, in one place per kind: the settings section and
// its table, the hooks, the driver's description, the shot source kind, how
// long a stop may take, whether the kind holds a fixed shot mode, how its
// session takes the turn hints.
//
// A kind is described by specializing `Kind<D>` for its driver type D,
// usually deriving from `KindDefaults<D, Section>` and stating only what
// differs. Each kind has its own header in kinds/ with its specialization;
// its `info` and its maker (declared in device_actors.hpp) are in the source
// file of its family in src/actors/driver/kinds/, the one unit that compiles
// the kind's DriverActor and device session runner.

#include <chrono>
#include <cstddef>
#include <optional>

#include "brivane/config/sections_common.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/types.hpp"

namespace brivane::actors::driver {

using namespace std::chrono_literals;

// The description of the kind whose driver type is D; specialized per kind.
template <class D>
struct Kind;

// What most kinds share; a specialization derives from it and hides what
// differs with a member of the same name.
template <class D, class S>
struct KindDefaults {
  using Driver = D;
  using Section = S;

  // How long the registry waits for the card's thread after a stop.
  static constexpr std::chrono::milliseconds stop_wait = 3s;
  // The shot mode the card holds the hub in while it runs; none for most.
  static constexpr std::optional<skelder::types::Mode> held_mode = std::nullopt;
  // The card's start rows carry "battery_pct" = "unknown".
  static constexpr bool battery_row = false;
  // A changed driver setting is first checked, old and new, before the
  // restart rule is asked.
  static constexpr bool validates_changes = true;
  // Whether the driver's calls (connect, step, bus, action, hints, close)
  // may wait: on a socket, a device, a sleep. A kind whose calls never wait
  // has all that one call reported wake its readers once, at the call's
  // end (or at a shot's shot.finished), so that a reader woken by its first
  // event does not take the card's core while the call still has the rest
  // to put; a call of a kind that may wait wakes them event by event.
  static constexpr bool calls_wait = true;

  // The driver's settings as the section holds them.
  static typename D::Config driver_settings(const S& section) { return config::driver_settings(section); }

  // Hands changed turn hints to the session: its own hints operation.
  template <class Session>
  static auto give_hints(Session& session, const skelder::driver::TurnHints& hints,
                         skelder::driver::events::Events& events) {
    return session.hints(hints, events);
  }
};

// Whether the kind's card holds its device or port, so that a new actor for
// the card must wait until the old one has stopped.
template <class D>
bool exclusive(const typename Kind<D>::Section& section) {
  return Kind<D>::info(section).fixed_flag;
}

// The raw-frame capture of the simulator links: they exchange JSON or
// framed text, kept as text; `shot_frames` frames around a shot, none idle.
inline skelder::driver::RawCapture text_capture(std::size_t shot_frames) {
  skelder::driver::RawCapture wire;
  wire.idle_frames = 0;
  wire.shot_frames = shot_frames;
  wire.shot_bulk_bytes = 0;
  wire.text_payload = true;
  return wire;
}

}  // namespace brivane::actors::driver
