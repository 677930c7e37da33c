/*
 * Sorts log kinds under five headings and edits a filter, a map from kind to shown or hidden, one
 * heading at a time. A listed kind that the filter does not hold is passed over, so no function
 * here adds an entry to the map. The kind tables are constexpr, so the spans handed out stay valid
 * for the whole run.
 */
#include "brivane/ui/log/filter.hpp"

#include <algorithm>
#include <array>

namespace brivane::ui {
namespace {

constexpr std::array<std::string_view, 8> kMonitorKinds{"shot.trigger", "shot.launch",   "shot.flight", "shot.club",
                                                        "shot.impact",  "shot.finished", "shot",        "bus.actor"};
constexpr std::array<std::string_view, 11> kGameKinds{
    "golfer.turn", "golfer.select", "golfer.profile", "practice.block", "practice.new_block", "game.round",
    "game.ball",   "game.stroke",   "game.scores",    "game.aim",       "clear_shot_history"};
constexpr std::array<std::string_view, 4> kCameraKinds{"shot_video", "shot_video_removed", "shot_pose", "shot_swing"};
constexpr std::array<std::string_view, 5> kSystemKinds{"card_status", "bus.sync", "bus.reply", "config_outcome",
                                                       "card_keys"};
constexpr std::array<std::string_view, 3> kAlertKinds{"alert_error", "alert_warn", "alert_critical"};
constexpr std::array<LogGroup, 5> kLogGroups{{
    {"Launch Monitor", kMonitorKinds},
    {"Game", kGameKinds},
    {"Camera", kCameraKinds},
    {"System", kSystemKinds},
    {"Alert", kAlertKinds},
}};

}  // namespace

std::span<const LogGroup> log_groups() { return kLogGroups; }

// A kind missing from the filter counts as shown: only an entry that is present and false unticks
// the group.
bool group_ticked(const LogFilter& filter, const LogGroup& group) {
  return std::ranges::none_of(group.kinds, [&](std::string_view kind) {
    auto it = filter.find(std::string(kind));
    return it != filter.end() && !it->second;
  });
}

void set_group(LogFilter& filter, const LogGroup& group, bool shown) {
  for (std::string_view kind : group.kinds) {
    if (auto it = filter.find(std::string(kind)); it != filter.end()) it->second = shown;
  }
}

// Rows keep the order of the group's table, and the views point into that table, not into the
// filter's keys.
std::vector<std::string_view> group_rows(const LogFilter& filter, const LogGroup& group) {
  std::vector<std::string_view> out;
  for (std::string_view kind : group.kinds) {
    if (filter.contains(std::string(kind))) out.push_back(kind);
  }
  return out;
}

}  // namespace brivane::ui
