#pragma once
// The shots tab's view state as the list, the table and the clear dialog
// read and change it, in one place.
// joins the view state at merge: each of these becomes the view state's own
// field or operation of the same name.

#include <optional>
#include <string>

#include "brivane/config/root.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/socket.hpp"

namespace brivane::dashboard::shots_view {

inline std::uint64_t rows_version(const ui::BrivaneApp& app) { return app.shots_version; }

// The general settings form's unit system.
inline bool unit_metric(const ui::BrivaneApp& app) {
  const config::BrivaneConfig* doc = app.form.editing();
  if (doc == nullptr) doc = app.form.saved();
  return doc != nullptr && doc->default_units == config::UnitSystem::Metric;
}

inline bool& live_cameras(ui::BrivaneApp& app) { return app.cameras_live; }
inline bool& confirm_clear(ui::BrivaneApp& app) { return app.shot_list.confirm_clear; }

inline const ui::ShotRows& display_rows(ui::BrivaneApp& app) {
  return app.converted_rows(unit_metric(app) ? config::UnitSystem::Metric : config::UnitSystem::Imperial);
}

// A card's display name when it has one.
inline std::optional<std::string> actor_name(const ui::BrivaneApp& app, const std::string& id) {
  auto it = app.cards.find(id);
  if (it != app.cards.end() && !it->second.row.name.empty()) return it->second.row.name;
  return std::nullopt;
}

// 0 new set, 1 new session, 2 clear the history.
inline void send_group_command(ui::BrivaneApp& app, int kind) {
  if (!app.ws_tx) return;
  if (kind == 2) {
    ui::net::send_command(*app.ws_tx, records::UiCommand{records::UiLocalCommand{records::ClearHistoryCommand{}}});
    return;
  }
  if (kind == 1) {
    ui::net::send_command(*app.ws_tx, ui::net::new_block_command(std::nullopt, true));
    return;
  }
  std::optional<skelder::types::GolferId> golfer;
  if (!app.groups.viewing_up() && app.view_golfer) {
    if (auto parsed = skelder::types::GolferId::from_str(*app.view_golfer)) golfer = *parsed;
  }
  app.groups.asked_new_set();
  ui::net::send_command(*app.ws_tx, ui::net::new_block_command(golfer, false));
}

// Clearing touches more than one golfer.
inline bool clear_covers_golfers(const ui::BrivaneApp& app) {
  if (app.golfer_list.known.size() > 1) return true;
  if (app.rows.empty()) return false;
  const auto first = app.groups.keys.key(app.rows.front().golfer);
  for (const auto& row : app.rows) {
    if (app.groups.keys.key(row.golfer) != first) return true;
  }
  return false;
}

}  // namespace brivane::dashboard::shots_view
