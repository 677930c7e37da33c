/*
 * Turns a driver's calls into DeviceEvents. Shot data and alerts go through bus(), status updates
 * through status_change(), and log text through emit() once its level passes. The shorter
 * overloads build owned values and hand them to a common one. Wire traffic takes one of two ways,
 * a RawFrame on the bus or a hex line in the trace log, chosen by the host flags on each call.
 */
#include "skelder/driver/events.hpp"

#include <algorithm>

#include "skelder/kinds.hpp"

namespace skelder::driver::events {

// Gives direction, label and payload separated by single spaces, with two lowercase digits per
// byte: 0x0A 0xFF becomes 0aff. The 2 in the reserve is for the two spaces; an empty payload
// leaves the second one at the end.
std::string audit_text(types::RawDir dir, std::string_view label,
                       std::span<const std::uint8_t> payload) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const std::string_view direction = types::to_text(dir);
  std::string text;
  text.reserve(direction.size() + label.size() + 2 + 2 * payload.size());
  text += direction;
  text += ' ';
  text += label;
  text += ' ';
  for (const std::uint8_t byte : payload) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

void Events::log(Level level, std::string_view text) const {
  if (enabled(level)) {
    emit(DeviceEvent::Log{std::string(text), level});
  }
}

// Moves the text just when the level is enabled; otherwise the caller's string is left untouched.
void Events::log(Level level, std::string&& text) const {
  if (enabled(level)) {
    emit(DeviceEvent::Log{std::move(text), level});
  }
}

void Events::alert(types::Severity severity, std::string message) const {
  bus(kinds::BusAlert{severity, std::move(message)});
}

// Sends a complete list, so ready(true) clears blockers set through blockers() too, and
// ready(false) replaces them with kNotArmed alone.
void Events::ready(bool is_ready) const {
  std::vector<std::string> list;
  if (!is_ready) {
    list.emplace_back(kNotArmed);
  }
  blockers(std::move(list));
}

void Events::blockers(std::string_view one) const {
  blockers(std::vector<std::string>{std::string(one)});
}

void Events::blockers(std::vector<std::string> list) const {
  status_change(StatusChange::Blockers{std::move(list)});
}

void Events::blockers(std::initializer_list<std::string_view> list) const {
  std::vector<std::string> owned(list.begin(), list.end());
  blockers(std::move(owned));
}

void Events::telemetry(std::string_view name, std::string_view value) const {
  telemetry({{name, value}});
}

void Events::telemetry(
    std::initializer_list<std::pair<std::string_view, std::string_view>> rows) const {
  std::map<std::string, std::string> map;
  // A name given twice keeps its last value.
  for (const auto& [name, value] : rows) {
    map.insert_or_assign(std::string(name), std::string(value));
  }
  status_change(StatusChange::Telemetry{std::move(map)});
}

void Events::battery(unsigned percent) const {
  // Clamps before narrowing: 300 cast straight to eight bits would turn into 44.
  status_change(StatusChange::Battery{static_cast<std::uint8_t>(std::min(percent, unsigned{kMaxBatteryPct}))});
}

void Events::battery(std::optional<std::uint8_t> percent) const {
  if (percent) {
    battery(static_cast<unsigned>(*percent));
  } else {
    // An empty value is sent on as such and clears the reading, whereas 0 is a real level.
    status_change(StatusChange::Battery{std::nullopt});
  }
}

void Events::wire(types::RawDir dir, std::string_view label, std::vector<std::uint8_t>&& payload,
                  std::optional<std::uint64_t> timestamp_ms, bool log_only) const {
  // The payload is moved from on the bus path alone; the audit path just reads it.
  if (!log_only && wants_raw()) {
    types::RawFrame frame;
    frame.dir = dir;
    frame.seq = 0;
    frame.timestamp = timestamp_ms;
    frame.label = std::string(label);
    frame.data = std::move(payload);
    bus(std::move(frame));
    return;
  }
  audit(dir, label, payload);
}

void Events::wire(types::RawDir dir, std::string_view label,
                  std::span<const std::uint8_t> payload, std::optional<std::uint64_t> timestamp_ms,
                  bool log_only) const {
  // Copies the payload only once the bus path is chosen. The vector overload tests wants_raw()
  // again, so a flag switched off in between sends the frame to audit() instead.
  if (!log_only && wants_raw()) {
    wire(dir, label, std::vector<std::uint8_t>(payload.begin(), payload.end()), timestamp_ms,
         false);
    return;
  }
  audit(dir, label, payload);
}

void Events::audit(types::RawDir dir, std::string_view label,
                   std::span<const std::uint8_t> payload) const {
  // Tested before audit_text() runs, so no hex is built when tracing is off.
  if (flags_->min_level() != Level::Trace) {
    return;
  }
  emit(DeviceEvent::Log{audit_text(dir, label, payload), Level::Trace});
}

void Events::shot_trigger(types::ShotKey key, std::optional<std::uint64_t> timestamp_ms) const {
  bus(kinds::ShotTrigger{std::move(key), timestamp_ms});
}

void Events::launch(types::ShotKey key, types::Launch launch) const {
  bus(kinds::ShotLaunch{std::move(key), std::move(launch)});
}

void Events::club(types::ShotKey key, types::ClubData club) const {
  bus(kinds::ShotClub{std::move(key), std::move(club)});
}

void Events::impact(types::ShotKey key, types::FaceImpact impact) const {
  bus(kinds::ShotImpact{std::move(key), std::move(impact)});
}

void Events::flight(types::ShotKey key, types::FlightResult flight) const {
  bus(kinds::ShotFlight{std::move(key), std::move(flight)});
}

void Events::shot_finished(types::ShotKey key) const { bus(kinds::ShotFinished{std::move(key)}); }

std::string Events::debug_string() const {
  return "Events { flags: " + flags_->debug_string() + " }";
}

}  // namespace skelder::driver::events
