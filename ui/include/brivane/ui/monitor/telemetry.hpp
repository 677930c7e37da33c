#pragma once
// What a device card shows of its status row: the telemetry lines with
// their alert flags, the column widths they are laid out in, and the mark
// drawn in place of them when there are none.

#include <string>
#include <vector>

#include "brivane/status.hpp"

namespace brivane::ui::monitor {

// True when some telemetry row has a value, the `error` row "none" aside.
bool has_telemetry(const records::ActorStatusResponse& row);

struct TelemetryLine {
  std::string name;
  std::string value;
  bool flagged = false;  // the row names it among the ones needing attention
  bool operator==(const TelemetryLine&) const = default;
};
// Every telemetry row, sorted by the bytes of its name.
std::vector<TelemetryLine> telemetry_lines(const records::ActorStatusResponse& row);

// The two columns of the telemetry body in `width` points, given the width
// of the widest name: the name column takes at most 0.45 of the width
// (rounded up), the value column the rest after an 18-point gap.
inline constexpr float kTelemetryGap = 18;
struct TelemetryColumns {
  float name = 0;
  float value = 0;
};
TelemetryColumns telemetry_columns(float width, float widest_name);

// The mark of a card without telemetry.
enum class CardMark { Disabled, Connected, Loading };
CardMark card_mark(const records::ActorStatusResponse& row);

}  // namespace brivane::ui::monitor
