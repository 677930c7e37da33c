/*
 * Prepares one actor's telemetry for its card: whether there is anything to show, the lines in
 * name order, the widths of the two columns and the state mark.
 */
#include "brivane/ui/monitor/telemetry.hpp"

#include <algorithm>
#include <cmath>

namespace brivane::ui::monitor {

bool has_telemetry(const records::ActorStatusResponse& row) {
  return std::ranges::any_of(row.telemetry, [](const auto& kv) {
    // An empty value does not count, nor does an "error" entry that says "none", so a row holding
    // only those has no telemetry.
    return !kv.second.empty() && !(kv.first == "error" && kv.second == "none");
  });
}

std::vector<TelemetryLine> telemetry_lines(const records::ActorStatusResponse& row) {
  // The map's order is the byte order of the names.
  std::vector<TelemetryLine> out;
  out.reserve(row.telemetry.size());
  for (const auto& [name, value] : row.telemetry) {
    const bool flagged = std::ranges::find(row.flagged, name) != row.flagged.end();
    out.push_back(TelemetryLine{name, value, flagged});
  }
  return out;
}

TelemetryColumns telemetry_columns(float width, float widest_name) {
  TelemetryColumns c;
  // In double: 0.45 of a round width stays round.
  c.name = static_cast<float>(std::ceil(std::min(0.45 * width, static_cast<double>(widest_name))));
  c.value = std::max(width - c.name - kTelemetryGap, 0.0f);
  return c;
}

CardMark card_mark(const records::ActorStatusResponse& row) {
  // Disabled is tested first, so it wins even over a status of Connected.
  if (row.state == records::ConnectionState::Disabled) return CardMark::Disabled;
  if (row.status == records::ActorStatus::Connected) return CardMark::Connected;
  return CardMark::Loading;
}

}  // namespace brivane::ui::monitor
