#pragma once
// One message of the hub's bus: a bus-protocol message (from one of the
// hub's own actors or from an outside `/skp` peer) or a local event.
//
// Once put on the bus a message is shared by every reader and never changes
// again (`MsgPtr`); copying a `BusMsg` copies it in depth.

#include <cstddef>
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
    // What a peer's message counts as holding (`peer_message_bytes`), for
    // the byte bounds of the bus and the dashboard feed; 0 for the hub's own.
    std::size_t bytes = 0;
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
  // A bus-protocol message received from a peer, counted as holding `bytes`.
  static BusMsg from_peer(PeerId peer, SkpMessage msg, std::size_t bytes = 0);

  const Skp* as_skp() const { return std::get_if<Skp>(&value); }
  // Where a bus-protocol message came from, as the hub's queues name their
  // sources: "peer N" for the `/skp` connection N's, empty for this hub's.
  static std::string origin(const Skp& skp);
  const Local* as_local() const { return std::get_if<Local>(&value); }

  // The turn of a `golfer.turn` sent by `actor` (from this hub or a peer)
  // and its cause; none for any other message.
  std::optional<CausedTurn> turn_of(std::string_view actor) const;
};

// A message as the bus holds and hands it out.
using MsgPtr = std::shared_ptr<const BusMsg>;

// What a peer's message read from `text` may hold in memory once read: its
// characters twice over (a text's block may be twice its length) and room
// for every value in it, since a parsed value, a record's field or a text
// of a few characters costs far more than the characters that wrote it.
// Never less than what a message read from the text holds.
std::size_t peer_message_bytes(std::string_view text);

}  // namespace brivane::bus
