/*
 * Keeps the connection state of one card, its red alert countdown and its telemetry rows. A status
 * change goes through `observe`, which updates the remembered flags and then calls `refresh` to
 * work out the state and the time left on the alert. The caller passes the time in, so `refresh`
 * can be called again later to run the countdown down. Telemetry is merged by key, so a row stays
 * until it is overwritten.
 */
#include "brivane/status.hpp"

#include <limits>
#include <ostream>

namespace brivane::records {

namespace {

constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint64_t>::max();

// Comparing with `kMaxMs - b` cannot wrap, whereas `a + b` could; a sum past the limit stays at
// the limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxMs - b ? kMaxMs : a + b; }

}  // namespace

std::string_view to_text(ConnectionState s) { return skelder::json::to_text(s); }

std::ostream& operator<<(std::ostream& os, ConnectionState s) { return os << to_text(s); }

ActorStatusResponse ActorStatusResponse::make(std::string name, ActorStatus status) {
  ActorStatusResponse r;
  r.name = std::move(name);
  r.observe(status, 0);
  return r;
}

ActorStatusResponse ActorStatusResponse::disabled(std::string name) {
  ActorStatusResponse r;
  r.name = std::move(name);
  r.status = ActorStatus::Disconnected;
  r.state = ConnectionState::Disabled;
  // `refresh` looks at this flag first, so later statuses keep the card Disabled until a Starting
  // one clears it.
  r.card_off = true;
  r.last_status = ActorStatus::Disconnected;
  return r;
}

void ActorStatusResponse::observe(ActorStatus next, std::uint64_t now_ms) {
  status = next;
  switch (next) {
    case ActorStatus::Starting:
      // A card that starts again is neither connected nor off.
      red_until_ms.reset();
      seen_connected = false;
      card_off = false;
      break;
    case ActorStatus::Connected:
      seen_connected = true;
      break;
    case ActorStatus::Disconnected:
    case ActorStatus::Reconnecting:
      // Only a change away from `connected` starts the alert; a further loss
      // while already not connected keeps the deadline.
      if (last_status == ActorStatus::Connected) red_until_ms = saturating_add(now_ms, kRedAlertMs);
      break;
  }
  // The switch above needs the old value and `refresh` needs the new one, so this stays between
  // them.
  last_status = next;
  refresh(now_ms);
}

void ActorStatusResponse::refresh(std::uint64_t now_ms) {
  if (card_off) {
    state = ConnectionState::Disabled;
    red_for_ms = 0;
    return;
  }
  const bool connected = last_status.value_or(status) == ActorStatus::Connected;
  state = connected        ? ConnectionState::Connected
          : seen_connected ? ConnectionState::Reconnecting
                           : ConnectionState::Connecting;
  if (!connected && seen_connected && red_until_ms) {
    // The check keeps the unsigned subtraction from wrapping: a deadline of 5000 leaves 2000 at
    // time 3000 and 0 at time 6000.
    red_for_ms = *red_until_ms > now_ms ? *red_until_ms - now_ms : 0;
  } else {
    red_for_ms = 0;
  }
}

void ActorStatusResponse::apply_status(ActorStatus next, StatusRows rows, std::uint64_t now_ms) {
  observe(next, now_ms);
  for (auto& [key, value] : rows) telemetry.insert_or_assign(key, std::move(value));
  if (next != ActorStatus::Connected) {
    // This comes after the merge, so it also overrides a `ready` row that `rows` has just set.
    if (auto ready = telemetry.find("ready"); ready != telemetry.end()) ready->second = "false";
  }
}

void ActorStatusResponse::apply_actor(const BusActor& actor) {
  flagged = actor.flagged;
  for (auto& [key, value] : bus_actor_rows(actor)) {
    if (!value.empty()) {
      telemetry.insert_or_assign(key, std::move(value));
    } else if (auto it = telemetry.find(key); it != telemetry.end()) {
      // Shown before and not known now.
      it->second = "unknown";
    }
  }
  // Written after the loop so that it replaces a `ready` row from the actor.
  telemetry.insert_or_assign("ready", status == ActorStatus::Connected && actor.blockers.empty() ? "true" : "false");
}

// `last_status` is kept, so a card that had lost its connection shows Connecting here, not
// Reconnecting.
void ActorStatusResponse::restart() {
  const bool was_connected = last_status == ActorStatus::Connected;
  red_until_ms.reset();
  seen_connected = was_connected;
  state = card_off        ? ConnectionState::Disabled
          : was_connected ? ConnectionState::Connected
                          : ConnectionState::Connecting;
  red_for_ms = 0;
}

std::optional<std::string> ActorStatusResponse::error() const {
  const auto it = telemetry.find("error");
  if (it == telemetry.end() || it->second.empty() || it->second == "none") return std::nullopt;
  return it->second;
}

StatusRows bus_actor_rows(const BusActor& actor) {
  StatusRows rows;
  if (actor.telemetry) rows = *actor.telemetry;
  const bool has_level = actor.device && actor.device->battery_pct;
  // An empty text marks an unknown level; `apply_actor` turns it into `unknown` if a level was
  // shown before.
  rows.insert_or_assign("battery_pct", has_level ? std::to_string(*actor.device->battery_pct) : std::string());
  return rows;
}

}  // namespace brivane::records
