/*
 * Formats log entries as two-part cells and decides which of them a set of switched-on kinds lets
 * through. The set may also hold names outside all_log_kinds(): they are left out of the counts,
 * and set_all neither adds nor removes them. filter_map and kinds_on convert between that set and
 * the map the group functions edit.
 */
#include "brivane/ui/log/view.hpp"

#include <algorithm>


namespace brivane::ui::log {

// "2024-05-01T10:20:30.123Z" becomes "10:20:30.123"; without a 'T' the text is kept from its
// start.
std::string time_of_day(std::string_view time) {
  if (const auto t = time.find('T'); t != std::string_view::npos) time.remove_prefix(t + 1);
  while (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
  return std::string(time);
}

std::array<Cell, 2> log_cells(const LogEntry& entry) {
  std::optional<std::uint32_t> text_colour;
  if (entry.severity) {
    text_colour = *entry.severity == skelder::types::Severity::Warn ? kWarnColour : kErrorColour;
  }
  return {{
      {{{time_of_day(entry.time), std::nullopt}, {entry.name, kSourceColour}, {entry.text, text_colour}}},
      {{{entry.kind, kDetailColour},
        {entry.card, kDetailColour},
        {entry.json.empty() ? std::string("(no payload)") : entry.json, kDetailColour}}},
  }};
}

// A kind outside the known list has no switch, so it is shown whatever the set says.
bool shown(const std::set<std::string>& on, std::string_view kind) {
  const std::string k(kind);
  return !all_log_kinds().contains(k) || on.contains(k);
}

// The results are positions in the deque, so they go stale once entries are dropped from its
// front.
std::vector<std::size_t> shown_entries(const std::deque<LogEntry>& entries, const std::set<std::string>& on) {
  std::vector<std::size_t> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (shown(on, entries[i].kind)) out.push_back(i);
  }
  return out;
}

namespace {
std::size_t count_on(const std::set<std::string>& on) {
  const auto& all = all_log_kinds();
  return static_cast<std::size_t>(std::ranges::count_if(on, [&](const std::string& k) { return all.contains(k); }));
}
}  // namespace

bool all_on(const std::set<std::string>& on) { return count_on(on) == all_log_kinds().size(); }

void set_all(std::set<std::string>& on, bool shown) {
  if (shown) {
    on.insert(all_log_kinds().begin(), all_log_kinds().end());
  } else {
    std::erase_if(on, [](const std::string& k) { return all_log_kinds().contains(k); });
  }
}

std::string filter_button_text(const std::set<std::string>& on) {
  if (all_on(on)) return "Filters: all";
  return "Filters: " + std::to_string(count_on(on)) + "/" + std::to_string(all_log_kinds().size());
}

std::string events_text(std::size_t count) { return std::to_string(count) + " events"; }

// Off kinds get an entry too, because the group functions skip a kind that has none.
LogFilter filter_map(const std::set<std::string>& on) {
  LogFilter filter;
  for (const std::string& k : all_log_kinds()) filter.emplace(k, on.contains(k));
  return filter;
}

std::set<std::string> kinds_on(const LogFilter& filter) {
  std::set<std::string> on;
  for (const auto& [kind, shown] : filter) {
    if (shown) on.insert(kind);
  }
  return on;
}

}  // namespace brivane::ui::log
