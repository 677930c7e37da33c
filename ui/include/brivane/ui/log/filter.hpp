#pragma once
// The Log tab's filter by entry kind and its groups of kinds.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::ui {

// The Log tab's filter: entry kind to shown. A kind missing from it counts
// as shown and gets no checkbox.
using LogFilter = std::map<std::string, bool>;
struct LogGroup {
  std::string_view name;
  std::span<const std::string_view> kinds;
};
// Launch Monitor, Game, Camera, System, Alert.
std::span<const LogGroup> log_groups();
// No kind of the group is switched off.
bool group_ticked(const LogFilter& filter, const LogGroup& group);
// Sets every kind of the group that the filter holds.
void set_group(LogFilter& filter, const LogGroup& group, bool shown);
// The group's kinds that the filter holds: the indented checkboxes.
std::vector<std::string_view> group_rows(const LogFilter& filter, const LogGroup& group);

}  // namespace brivane::ui
