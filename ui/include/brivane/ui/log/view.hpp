#pragma once
// What the Log tab shows apart from the drawing: the two cells of an entry
// with their colours, which entries the kind filter lets through, and the
// texts of the tab's top row and filter popup.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/app.hpp"
#include "brivane/ui/log/filter.hpp"

namespace brivane::ui::log {

inline constexpr float kCellTextSize = 11;
inline constexpr std::uint32_t kSourceColour = 0xBEAAEB;
inline constexpr std::uint32_t kWarnColour = 0xF7C948;
inline constexpr std::uint32_t kErrorColour = 0xF35B63;
inline constexpr std::uint32_t kDetailColour = 0x94A2B6;

// One text of a cell; no colour means the theme's text colour.
struct CellText {
  std::string text;
  std::optional<std::uint32_t> colour;  // 0xRRGGBB
  bool operator==(const CellText&) const = default;
};
using Cell = std::array<CellText, 3>;

// The time of day of an arrival time: the text after its first "T" (all of
// it when there is none) without trailing "Z"s.
std::string time_of_day(std::string_view time);

// First: time of day, card name, description (coloured by severity).
// Second: kind, sender, the message's JSON or "(no payload)".
std::array<Cell, 2> log_cells(const LogEntry& entry);

// The filter keeps the kinds switched on out of `all_log_kinds()`; a kind
// outside those is always shown.
bool shown(const std::set<std::string>& on, std::string_view kind);
// Indexes of the entries shown, oldest first.
std::vector<std::size_t> shown_entries(const std::deque<LogEntry>& entries, const std::set<std::string>& on);

// "Filters: all", else "Filters: <on>/<all>".
std::string filter_button_text(const std::set<std::string>& on);
// "<n> events"
std::string events_text(std::size_t count);

// Every filterable kind switched on.
bool all_on(const std::set<std::string>& on);
void set_all(std::set<std::string>& on, bool shown);

// The filter as the popup's boxes edit it (every filterable kind, on or
// off), and back.
LogFilter filter_map(const std::set<std::string>& on);
std::set<std::string> kinds_on(const LogFilter& filter);

}  // namespace brivane::ui::log
