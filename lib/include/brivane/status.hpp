#pragma once
// A card's status row: the card's status, its text rows and the connection
// state the dashboard shows, with the connection history that the state and
// the red-alert time are derived from.
//
// The web server keeps one record per card key; the dashboard keeps its own
// copy per card and applies the same operations to the card-status events it
// receives, so both derive the same state and alert time. Every operation is
// a pure function of the record and its arguments: time comes in from the
// caller as milliseconds on the caller's own clock.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brivane/shot.hpp"
#include "skelder/codec.hpp"
#include "skelder/kinds.hpp"

namespace brivane::records {

using skelder::kinds::BusActor;

// Row key to display text.
using StatusRows = std::map<std::string, std::string>;

// The state the dashboard shows for a card.
enum class ConnectionState : std::uint8_t {
  Connecting,    // not connected since the card's history began
  Connected,     // the card's status is `connected`
  Reconnecting,  // connected at least once in this history, and not now
  Disabled,      // the card is turned off; no actor runs for it
};

std::string_view to_text(ConnectionState s);
std::ostream& operator<<(std::ostream& os, ConnectionState s);

// How long the `reconnecting` state stays an alert after a lost connection.
inline constexpr std::uint64_t kRedAlertMs = 600'000;

struct ActorStatusResponse {
  // Written to JSON, in this order.
  std::string name;
  ActorStatus status = ActorStatus::Starting;
  StatusRows telemetry;  // a row once present stays present
  std::vector<std::string> flagged;  // row keys that need attention now
  ConnectionState state = ConnectionState::Connecting;
  std::uint64_t red_for_ms = 0;  // alert time left as of the latest observe

  // The connection history, never written.
  std::optional<std::uint64_t> red_until_ms;  // end of the latest loss's alert
  bool seen_connected = false;
  bool card_off = false;
  std::optional<ActorStatus> last_status;  // the previous observe's status

  // A record with no rows and no history, then `observe(status, 0)`.
  static ActorStatusResponse make(std::string name, ActorStatus status);
  // The record of a card that is turned off.
  static ActorStatusResponse disabled(std::string name);

  // Records a status at a time and derives `state` and `red_for_ms`.
  void observe(ActorStatus status, std::uint64_t now_ms);
  // Derives `state` and `red_for_ms` at a time from the history as it stands
  // (what a reader is served), recording nothing.
  void refresh(std::uint64_t now_ms);
  // Observes the status, merges the rows into `telemetry` and, unless the
  // status is `connected`, turns an existing `ready` row to "false".
  void apply_status(ActorStatus status, StatusRows rows, std::uint64_t now_ms);
  // Takes the actor's flagged list and rows and sets the `ready` row; leaves
  // the status, the state and the alert time alone.
  void apply_actor(const BusActor& actor);
  // Begins a new connection history (a card restarted by a settings change).
  void restart();
  // The `error` row, unless it is absent, empty or "none".
  std::optional<std::string> error() const;

  bool operator==(const ActorStatusResponse&) const = default;
};

// The rows of a `bus.actor`: its telemetry, and `battery_pct` set to the
// device's battery level as a decimal integer, or empty when not known.
StatusRows bus_actor_rows(const BusActor& actor);

}  // namespace brivane::records

namespace skelder::json {

template <>
struct EnumInfo<brivane::records::ConnectionState> {
  static constexpr std::string_view name = "ConnectionState";
  static constexpr std::array<std::string_view, 4> texts{"connecting", "connected", "reconnecting", "disabled"};
};

// Only the fields up to `red_for_ms` travel; a record read from JSON starts
// with no history.
template <>
struct RecordInfo<brivane::records::ActorStatusResponse> {
  using T = brivane::records::ActorStatusResponse;
  static constexpr std::string_view name = "ActorStatusResponse";
  static constexpr auto fields = field_list(
      field<Def, Always>("name", &T::name),
      field<Req, Always>("status", &T::status),
      field<Def, Always>("telemetry", &T::telemetry),
      field<Def, OmitEmpty>("flagged", &T::flagged),
      field<Def, Always>("state", &T::state),
      field<Def, Always>("red_for_ms", &T::red_for_ms)
  );
};

}  // namespace skelder::json
