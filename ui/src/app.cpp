#include "brivane/ui/app.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/socket.hpp"
#include "brivane/config/rules_golfers.hpp"

namespace brivane::ui {

const std::set<std::string>& all_log_kinds() {
  static const std::set<std::string> kinds{
      "alert_error",   "alert_warn",         "alert_critical", "shot.trigger",   "shot.launch",       "shot.flight",
      "shot.club",     "shot.impact",        "shot.finished",  "shot",           "bus.actor",         "shot_video",
      "shot_video_removed", "shot_pose",     "shot_swing",     "golfer.turn",    "golfer.select",     "golfer.profile",
      "practice.block", "practice.new_block", "game.round",    "game.ball",      "game.stroke",       "game.scores",
      "game.aim",      "clear_shot_history", "card_status",    "bus.sync",       "bus.reply",         "config_outcome",
      "card_keys"};
  return kinds;
}

std::unique_ptr<BrivaneApp> BrivaneApp::create(std::shared_ptr<net::HubApi> hub, prefs::PrefsFile prefs,
                                               SocketConnector connect) {
  auto app = std::make_unique<BrivaneApp>();
  app->hub = std::move(hub);
  app->pending = app->hub->pending();
  app->connect = connect ? std::move(connect) : SocketConnector(&net::connect_ws);
  app->hub->fetch_settings();
  app->pane = prefs::cameras_pane(prefs) ? Pane::Cameras : Pane::Data;
  app->reference = prefs::amateur_reference(prefs) ? Reference::Amateur : Reference::Tour;
  app->prefs_file = std::move(prefs);
  return app;
}

ShotFilter BrivaneApp::filter() const {
  ShotFilter f;
  f.device = device_filter;
  f.golfer = GolferPart{view_golfer, &groups.keys};
  return f;
}

const ShotRows& BrivaneApp::converted_rows(config::UnitSystem units) {
  auto key = std::pair(shots_version, units);
  if (caches.converted_key != key) {
    caches.converted.clear();
    caches.converted.reserve(rows.size());
    for (const auto& r : rows) caches.converted.push_back(r.to_unit_system(units));
    caches.converted_key = key;
  }
  return caches.converted;
}

namespace {

std::string named(BrivaneApp& app, const std::string& id) {
  return numbered_name(golfer_name(app.saved(), app.states, app.golfer_names, id), id, app.numbered_golfers);
}

GolferList build_golfer_list(BrivaneApp& app) {
  GolferList list;
  std::set<std::string> known_ids;
  auto add_known = [&](const std::string& id, bool game) {
    if (!known_ids.insert(id).second) return;
    list.known.push_back(KnownGolfer{id, named(app, id), game});
  };
  const config::BrivaneConfig* saved = app.saved();
  if (saved != nullptr) {
    for (const auto& record : saved->golfers) {
      auto id = record.own_id();
      if (!id && !record.identifiers.empty()) id = record.identifiers.front();
      if (id) add_known(*id, false);
    }
  }
  auto configured = [&](const std::string& id) {
    return saved != nullptr && config::rules::golfer_of(*saved, id) != nullptr;
  };
  for (const auto& [key, msg] : app.states) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    const auto* p = msg.body.get_if<skelder::kinds::GolferProfile>();
    if (p != nullptr && !configured(p->id.text())) add_known(p->id.text(), true);
  }
  bool without_golfer = false;
  std::set<std::string> past_ids;
  for (const auto& row : app.rows) {
    if (!row.golfer) {
      without_golfer = true;
      continue;
    }
    if (known_ids.contains(*row.golfer) || configured(*row.golfer) || !past_ids.insert(*row.golfer).second) continue;
    list.past.push_back(PastGolfer{named(app, *row.golfer), *row.golfer});
  }
  if (without_golfer && (!list.known.empty() || !list.past.empty())) {
    list.past.push_back(PastGolfer{"No golfer", std::nullopt});
  }
  return list;
}

}  // namespace

void refresh_shot_caches(BrivaneApp& app) {
  app.groups.set_golfers(GolferKeys::of(app.saved()), app.turn_golfer);
  if (app.caches.names_key != app.shots_version) {
    app.caches.device_ids.clear();
    for (const auto& row : app.rows) {
      if (std::ranges::find(app.caches.device_ids, row.key) == app.caches.device_ids.end()) {
        app.caches.device_ids.push_back(row.key);
      }
    }
    app.caches.names_key = app.shots_version;
  }
  if (app.device_filter && std::ranges::find(app.caches.device_ids, *app.device_filter) == app.caches.device_ids.end()) {
    app.device_filter.reset();
  }
  app.golfer_list = build_golfer_list(app);
}

void set_view(BrivaneApp& app, std::optional<std::string> golfer) {
  GroupView choice = NoGolfer{};
  if (golfer) choice = *app.groups.keys.key(golfer);
  app.view_golfer = std::move(golfer);
  app.groups.set_view(std::move(choice));
  auto filter = app.filter();
  if (!app.focus.index(app.rows, filter)) {
    app.focus.follow();
    if (!app.focus.index(app.rows, filter)) app.cameras_live = true;
  }
}

void follow_view(BrivaneApp& app) {
  if (!app.follow_turns || !app.turn_golfer) return;
  const auto& id = *app.turn_golfer;
  bool viewable = std::ranges::any_of(app.golfer_list.known, [&](const KnownGolfer& g) { return g.id == id; }) ||
                  std::ranges::any_of(app.golfer_list.past, [&](const PastGolfer& g) { return g.id == id; });
  if (viewable) set_view(app, id);
}

void send_group_command(BrivaneApp& app) {
  auto pick = std::move(app.pending_pick);
  app.pending_pick.reset();
  app.new_set_prompt = false;
  if (!pick || !app.ws_tx) return;
  std::optional<skelder::types::GolferId> golfer;
  if (pick->first) {
    auto parsed = skelder::types::GolferId::from_str(*pick->first);
    if (!parsed) return;
    golfer = *parsed;
  }
  auto picked_key = app.groups.keys.key(pick->first);
  if (golfer && picked_key != pick->second) {
    net::send_command(*app.ws_tx, net::select_command(*golfer));
    return;
  }
  app.groups.asked_new_set();
  net::send_command(*app.ws_tx, net::new_block_command(golfer, false));
}

void sync_cameras_pane(BrivaneApp& app) {
  bool shots_shown = app.page == Page::Shots;
  bool pane_shown = shots_shown && app.pane == Pane::Cameras;
  if (pane_shown && !app.focus.index(app.rows, app.filter())) app.cameras_live = true;
  app.pane_memo = {pane_shown && app.cameras_supported && app.cameras_enabled(), shots_shown};
}

void send_tuning(BrivaneApp& app) {
  if (!app.tuning.due() || !app.form.loaded()) return;
  auto doc = app.form.to_request();
  doc.body_tracking = *app.tuning.edited;
  app.tuning.sent = app.tuning.edited;
  app.hub->post_tuning(doc);
}

void take_status(BrivaneApp& app, records::StatusResponse status) {
  for (const auto& [actor, info] : status.actors) {
    if (info.card) app.actor_cards.insert_or_assign(actor, *info.card);
  }
  if (!status.turn) {
    if (!app.socket_open) {
      app.club.reset();
      app.handedness.reset();
    }
  } else {
    if (status.turn->mode) app.mode_text = std::string(skelder::json::to_text(*status.turn->mode));
    if (!app.socket_open) {
      app.club = status.turn->club;
      app.handedness = status.turn->handedness;
    }
  }
  app.cameras_supported = status.cameras_supported;
  app.trackball_supported = status.trackball_supported;
  app.status_seen = true;
  app.clip_dir = std::move(status.clip_dir);
  app.config_error = std::move(status.config_error);
  app.cards.clear();
  for (auto& [key, row] : status.cards) app.cards.emplace(key, CardEntry::served(std::move(row), app.now_ms));
}

}  // namespace brivane::ui
