#pragma once
// The dashboard's card-status rows: the row as the hub serves it, plus the
// local fields the dashboard derives from it to time its alerts on its own
// clock (milliseconds of the input clock).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "brivane/status.hpp"

namespace brivane::ui {

using records::ActorStatus;
using records::ActorStatusResponse;
using records::ConnectionState;

struct CardEntry {
  ActorStatusResponse row;
  // The local time at which the card turns into an alert.
  std::optional<std::uint64_t> alert_at;
  // The card has left its first connecting phase.
  bool ever_connected = false;
  // The row's state is disabled.
  bool turned_off = false;
  // The row's status as received.
  ActorStatus last_status = ActorStatus::Disconnected;

  // A served row placed on the local clock at `now_ms`.
  static CardEntry rebased(ActorStatusResponse row, std::uint64_t now_ms);
  // A row as the hub serves it (a snapshot, a status reply): it carries no
  // connection history, so one is seeded from its served fields first, so
  // that later events derive the same state and alert time as the hub.
  static CardEntry served(ActorStatusResponse row, std::uint64_t now_ms);
  // Re-derives the local fields from the row at `now_ms`.
  void rebase(std::uint64_t now_ms);

  bool operator==(const CardEntry&) const = default;
};

// Card key to row.
using Cards = std::map<std::string, CardEntry>;

}  // namespace brivane::ui
