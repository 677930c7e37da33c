#pragma once
// One message of the hub's bus: a bus-protocol message (from one of the
// hub's own actors or from an outside `/skp` peer) or a local event.
//
// Once put on the bus a message is shared by every reader and never changes
// again (`MsgPtr`); copying a `BusMsg` copies it in depth.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "brivane/app/bus/events.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::bus {

using skelder::message::SkpMessage;

// A golfer turn with the cause text it was published with.
struct CausedTurn {
  skelder::kinds::GolferTurn turn;
  std::optional<std::string> cause;
  bool operator==(const CausedTurn&) const = default;
};

struct BusMsg {
  // A bus-protocol message. `peer` is absent for a message of this hub and
  // names the `/skp` connection it came from otherwise; `cause` is for the
  // hub's own readers and never goes to a peer.
  struct Skp {
    std::optional<PeerId> peer;
    SkpMessage msg;
    std::optional<std::string> cause;
  };
  // A local event and the card key of the actor that sent it.
  struct Local {
    std::string card;
    LocalEvent event;
  };

  std::variant<Skp, Local> value;

  // A local event from `card`.
  static BusMsg local(std::string_view card, LocalEvent event);
  static BusMsg local(std::string&& card, LocalEvent event);
  static BusMsg local(const char* card, LocalEvent event);
  // A bus-protocol message of this hub.
  static BusMsg own(SkpMessage msg, std::optional<std::string> cause = std::nullopt);
  // A bus-protocol message received from a peer.
  static BusMsg from_peer(PeerId peer, SkpMessage msg);

  const Skp* as_skp() const { return std::get_if<Skp>(&value); }
  const Local* as_local() const { return std::get_if<Local>(&value); }

  // The turn of a `golfer.turn` sent by `actor` (from this hub or a peer)
  // and its cause; none for any other message.
  std::optional<CausedTurn> turn_of(std::string_view actor) const;
};

// A message as the bus holds and hands it out.
using MsgPtr = std::shared_ptr<const BusMsg>;

}  // namespace brivane::bus
