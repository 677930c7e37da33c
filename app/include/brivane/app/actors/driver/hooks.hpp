#pragma once
// What differs between the kinds of device card on the hub side: the hooks
// that the device session runner and the card's sink call at fixed points,
// the context they are handed, and the runner's shared part that holds the
// card's section, the messages queued for the session and the hooks.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/shot.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::state {
class SystemState;
}

namespace brivane::actors::driver {

class Sink;

// The sink's record of one open shot, from its shot.trigger to its
// shot.finished.
struct ShotSoFar {
  std::optional<skelder::types::Launch> launch;         // the shot's first launch
  std::optional<skelder::types::FlightResult> flight;   // the shot's first flight
  skelder::types::ShotKey key;
  std::optional<skelder::types::Mode> mode;             // none: unknown
};

// A bus-protocol message queued for the session, with where it came from
// (`BusMsg::origin`: "peer N" for an outside connection's, empty for this
// hub's); a session that takes it hears the origin with the message.
struct Inbound : skelder::message::SkpMessage {
  Inbound(skelder::message::SkpMessage msg, std::string from_origin = {})  // NOLINT: a hub message converts
      : SkpMessage(std::move(msg)), origin(std::move(from_origin)) {}
  std::string origin;
  bool operator==(const skelder::message::SkpMessage& other) const {
    return static_cast<const skelder::message::SkpMessage&>(*this) == other;
  }
  bool operator==(const Inbound&) const = default;
};

// The runner's shared part: borrowed by the runner, the bus drain, the hooks
// and the driver's event callbacks, one at a time.
template <class Section, class H>
struct Shared {
  Section section;                                       // the card's current section
  std::vector<Inbound> pending;                          // queued for the session's bus
  H hooks;
};

// What a hook is handed besides the message or body it works on.
template <class Section>
struct HookCtx {
  const Section& section;
  const std::shared_ptr<state::SystemState>& state;
  const bus::BusSender& bus;
  std::vector<Inbound>& pending;
  records::ActorStatus status = records::ActorStatus::Starting;
  // The card's sink; set for on_skp and before_finished only.
  Sink* sink = nullptr;
};

// Every hook's default; a kind's hooks derive from it and define what
// differs (a member of the same name hides the default). `kReads` names
// the kinds of bus message that `route` and `action` act on; the card's
// receiver takes only those and the runner's own, so that the others do not
// wake the card's thread. Hooks that act on none say so. Hooks may also
// name in `kWakes` those of them that cannot wait for the runner's next
// drain (at most the idle step pause away): only they wake the card's
// thread.
struct HookDefaults {
  static constexpr bus::Interest kReads = bus::Interest::all();
  // Once per session, after the card shows connected and is announced.
  template <class Section>
  void session_started(HookCtx<Section>& /*ctx*/) {}
  // Every bus message the card reads, after the drain's own handling.
  template <class Section>
  void route(const bus::BusMsg& /*msg*/, HookCtx<Section>& /*ctx*/) {}
  // Every bus message, before route: an action to queue for the session.
  std::optional<skelder::driver::ActionRequest> action(const bus::BusMsg& /*msg*/,
                                                       std::string_view /*card*/) {
    return std::nullopt;
  }
  // When a session ends for any reason, before it is closed.
  void session_ended() {}
  // Each body the driver emits (which the hook may change) before the
  // sink's own handling; true: the hook takes the body over.
  template <class Section>
  bool on_skp(skelder::message::SkpBody& /*body*/, HookCtx<Section>& /*ctx*/) {
    return false;
  }
  // When a shot finishes: bodies to send before the shot's end.
  template <class Section>
  std::vector<skelder::message::SkpBody> before_finished(const ShotSoFar& /*shot*/,
                                                         HookCtx<Section>& /*ctx*/) {
    return {};
  }
};

}  // namespace brivane::actors::driver
