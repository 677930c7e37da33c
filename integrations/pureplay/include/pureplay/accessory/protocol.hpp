#pragma once
// The Accessory protocol's envelope: reading and classifying the game's
// frames, writing the hub's four requests, choosing the events to follow,
// taking typed payloads out of events and responses, and the game's words
// for blockers, clubs and handedness. Every operation is a plain function.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pureplay/accessory/records.hpp"
#include "skelder/types.hpp"

namespace brivane::pureplay::accessory::protocol {

// A frame or payload that cannot be read: the JSON reader's message.
struct ParseError {
  std::string message;
  const std::string& to_string() const { return message; }
  bool operator==(const ParseError&) const = default;
};

// The JSON object of every incoming frame.
struct Envelope {
  std::string type;
  std::optional<Value> id;
  std::optional<std::string> event;
  std::optional<std::uint64_t> seq;
  std::optional<Value> request_id;
  std::optional<bool> ok;
  std::optional<Value> data;
  std::optional<Value> error;
  bool operator==(const Envelope&) const = default;
};

struct Event {
  std::optional<std::uint64_t> seq;
  std::string name;  // lower case; empty without `event`
  std::optional<std::string> request_id;
  Value data;  // null when absent
  bool operator==(const Event&) const = default;
};

struct Response {
  std::optional<ResponseError> error;
  std::optional<std::string> id;
  Value data;  // null when absent
  bool ok = false;
  bool operator==(const Response&) const = default;
};

struct PairingPending {
  Pending pending;
  bool operator==(const PairingPending&) const = default;
};

// A message of a type the hub does not read, its type as received.
struct Other {
  std::string type;
  bool operator==(const Other&) const = default;
};

using Incoming = std::variant<Hello, PairingPending, Paired, Response, Event, Other>;

// The 18 events the hub can follow, in subscription order.
inline constexpr std::array<std::string_view, 18> kFollowedEvents{
    "context.invalidated", "match.started",       "match.ended",        "hole.started",
    "turn.changed",        "player.joined",       "player.left",        "player.changed",
    "player.club_changed", "player.bag_changed",  "shot.initialized",   "shot.launched",
    "shot.completed",      "shot.cancelled",      "shot.replayed",      "shot.ready_changed",
    "lie.changed",         "score.updated",
};

// The hub's client name and version in the pair request.
inline constexpr std::string_view kClientName = "brivane";
inline constexpr std::string_view kClientVersion = "0.3.1";

// Reads and classifies one frame's text.
std::expected<Incoming, ParseError> parse(std::string_view text);

// The requests, as compact JSON with the keys of every object in order.
std::string pair(const std::optional<std::string>& token);
std::string subscribe(const std::vector<std::string>& events);
std::string state_get(std::string_view id);
std::string command(std::string_view id, std::string_view name, std::int64_t player_id,
                    const std::optional<std::string>& club_id);

// The followed events the game offers (all of them when it lists none).
std::vector<std::string> events_to_subscribe(const std::optional<Capabilities>& capabilities);

// An id of any JSON type as text: a string as it is, anything else as its
// compact JSON; none for absent or null.
std::optional<std::string> id_text(const std::optional<Value>& id);

// Absent or null data reads as the record with every field at its default.
template <class R>
std::expected<R, ParseError> data_as(std::optional<Value> data) {
  if (!data || data->is_null()) return R{};
  auto r = skelder::json::Codec<R>::read(*data);
  if (!r) return std::unexpected(ParseError{r.error().to_string()});
  return std::move(*r);
}

template <class R>
std::expected<R, ParseError> payload(const Event& event) {
  return data_as<R>(event.data);
}

// The text of a blocker code; `blockers_text`: empty when ready, else the
// texts of its blockers joined by ", ".
std::string blocker_text(std::string_view code);
std::string blockers_text(const Readiness& readiness);

// The hub's club of a game club name, matched without regard to ASCII case.
std::optional<skelder::types::Club> club(std::string_view name);
// "rh" or "lh" in any case.
std::optional<skelder::types::Handedness> hand(std::string_view code);

// ASCII letters in lower case.
std::string ascii_lower(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace brivane::pureplay::accessory::protocol

namespace skelder::json {

template <>
struct RecordInfo<brivane::pureplay::accessory::protocol::Envelope> {
  using T = brivane::pureplay::accessory::protocol::Envelope;
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields = field_list(
      field<Req, Always>("type", &T::type),
      field<Opt, OmitNone>("id", &T::id),
      field<Opt, OmitNone>("event", &T::event),
      field<Opt, OmitNone>("seq", &T::seq),
      field<Opt, OmitNone>("requestId", &T::request_id),
      field<Opt, OmitNone>("ok", &T::ok),
      field<Opt, OmitNone>("data", &T::data),
      field<Opt, OmitNone>("error", &T::error)
  );
};

}  // namespace skelder::json
