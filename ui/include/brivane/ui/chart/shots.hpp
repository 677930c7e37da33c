#pragma once
// What both shot charts read of a shot row: its readings in display units,
// its traced path when it has a drawable shape, and which rows a chart
// draws (the focused shot, its set, the faint recent shots).

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brivane/shot.hpp"
#include "brivane/ui/groups.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/filter.hpp"

namespace brivane::ui::chart {

inline constexpr double kYardsPerMetre = 1.0936132983377078;
inline constexpr double kFeetPerMetre = 3.280839895013123;

// A length in yards (imperial) or metres.
double distance_in(const skelder::units::Distance& d, bool metric);
// A height in feet (imperial) or metres.
double height_in(const skelder::units::Distance& d, bool metric);

// Carry and total in yards or metres, apex in feet or metres: the derived
// flight's value, else the device's own.
struct Readings {
  std::optional<double> carry;
  std::optional<double> total;
  std::optional<double> apex;
  bool operator==(const Readings&) const = default;
};
Readings readings(const ShotRow& row, bool metric);

// The row's traced path when it has two or more flight points, or one
// flight point and two or more ground points (a roll: putts, rolled chips).
const records::FlightPath* path(const ShotRow& row);
bool roll_only(const records::FlightPath& p);

// The rows a chart draws.
struct Drawn {
  bool focus_drawn = false;
  std::optional<std::size_t> focus;
  std::vector<std::size_t> members;  // the focus excluded
  std::vector<std::size_t> recent;   // at most the last 200
};

// The focused shot is drawn when it is an auto-chip shot or a member; the
// recent rows are the shown rows of the latest session outside the set.
// `keep` decides which rows can be drawn at all.
template <class Keep>
Drawn drawn_rows(std::span<const ShotRow> rows, const ShotGroups& groups, bool recent,
                 std::span<const std::size_t> members, std::optional<std::size_t> focus, const ShotFilter& filter,
                 const Keep& keep);

// With the dispersion chart's test of what can be plotted.
Drawn drawn_sets(std::span<const ShotRow> rows, const ShotGroups& groups, bool recent,
                 std::span<const std::size_t> members, std::optional<std::size_t> focus, const ShotFilter& filter,
                 bool carry);

// "#12 · Mevo · 7I": the shot number, the device label when given and the club.
std::string shot_title(const ShotRow& row, const std::optional<std::string>& label);

// ---- template ----

inline constexpr std::size_t kRecentLimit = 200;

template <class Keep>
Drawn drawn_rows(std::span<const ShotRow> rows, const ShotGroups& groups, bool recent,
                 std::span<const std::size_t> members, std::optional<std::size_t> focus, const ShotFilter& filter,
                 const Keep& keep) {
  Drawn out;
  out.focus = focus;
  const bool focus_in = focus && *focus < rows.size();
  auto is_member = [&](std::size_t i) { return std::binary_search(members.begin(), members.end(), i); };
  out.focus_drawn = focus_in && (is_auto_chip(rows[*focus].key) || is_member(*focus));
  for (std::size_t i : members) {
    if (i == focus || i >= rows.size() || !keep(rows[i])) continue;
    out.members.push_back(i);
  }
  if (!recent) return out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ShotRow& row = rows[i];
    if (i == focus || is_member(i) || !filter.passes(row) || is_auto_chip(row.key) || !row.block) continue;
    const SetInfo* set = groups.get(*row.block);
    if (set == nullptr || set->session != groups.session || !keep(row)) continue;
    out.recent.push_back(i);
  }
  if (out.recent.size() > kRecentLimit)
    out.recent.erase(out.recent.begin(), out.recent.end() - static_cast<std::ptrdiff_t>(kRecentLimit));
  return out;
}

}  // namespace brivane::ui::chart
