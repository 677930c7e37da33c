/*
 * Keeps the dashboard's in-memory state consistent between the shot rows, the saved settings and
 * the hub's messages. refresh_shot_caches is the central pass: it derives golfer keys, builds the
 * golfer list from them, settles whose shots are viewed, then refreshes converted rows and the
 * device filter, and later steps read what earlier ones wrote. Row-derived lists are cached under
 * keys holding shots_version, so they are recomputed when that number or another key part differs.
 * The rest starts the app, sends group commands over the socket and merges the hub's polled
 * status.
 */
#include "brivane/ui/app.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/settings/card_order.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/socket.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/golfer.hpp"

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

// The order matters: pending and the first settings fetch both need app->hub in place, and prefs
// is moved into the app last because the pane and the reference are read from it first. An empty
// connector falls back to net::connect_ws.
std::unique_ptr<BrivaneApp> BrivaneApp::create(std::shared_ptr<net::HubApi> hub, prefs::PrefsFile prefs,
                                               SocketConnector connect) {
  auto app = std::make_unique<BrivaneApp>();
  app->hub = std::move(hub);
  app->pending = app->hub->pending();
  app->connect = connect ? std::move(connect) : SocketConnector(&net::connect_ws);
  app->fetch_settings();
  app->pane = prefs::cameras_pane(prefs) ? Pane::Cameras : Pane::Data;
  app->reference = prefs::amateur_reference(prefs) ? Reference::Amateur : Reference::Tour;
  app->prefs_file = std::move(prefs);
  return app;
}

// A request goes out only when the form's fetch tracker hands back a number, and that number
// travels with the request.
void BrivaneApp::fetch_settings(bool again) {
  if (const auto number = form.fetches.ask(again)) hub->fetch_settings(*number);
}

// The filter points at groups.keys rather than copying it, so it must not outlive the app.
ShotFilter BrivaneApp::filter() const {
  ShotFilter f;
  f.device = device_filter;
  f.golfer = GolferPart{view_golfer, &groups.keys};
  return f;
}

std::vector<OrderedCard> BrivaneApp::device_cards() const {
  std::vector<OrderedCard> entries;
  entries.reserve(form.entries.size());
  for (const auto& entry : form.entries) entries.push_back(OrderedCard{entry.card_key(), entry.name()});
  return device_card_order(entries, cards);
}

std::vector<std::string> BrivaneApp::clip_card_sources() const {
  const config::BrivaneConfig* s = saved();
  if (s != nullptr && !s->replay.shot_cards) return {};
  std::vector<std::string> out;
  for (auto& card : device_cards()) {
    if (split_actor_id(card.key).first == "camera") out.push_back(std::move(card.key));
  }
  return out;
}

bool BrivaneApp::unit_metric() const { return form.loaded() && form.units == config::UnitSystem::Metric; }

// Changing rows without changing shots_version would leave this list stale for the same units.
const ShotRows& BrivaneApp::converted_rows(config::UnitSystem units) {
  return caches.display_rows.get(std::pair(shots_version, units), [&] {
    ShotRows out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(r.to_unit_system(units));
    return out;
  });
}

// Being const, this only peeks at the cache: a hit points into the cached rows, while a miss
// converts just this one row and holds the result itself. An index past the end gives none.
std::optional<DisplayRow> BrivaneApp::display_row(std::size_t i) const {
  const auto units = display_units();
  if (const ShotRows* cached = caches.display_rows.peek(std::pair(shots_version, units)); cached && i < cached->size()) {
    return DisplayRow(&(*cached)[i]);
  }
  if (i < rows.size()) return DisplayRow(rows[i].to_unit_system(units));
  return std::nullopt;
}

// The result holds ascending indices into rows, not rows. groups.changes is part of the key
// because the filter compares golfers through groups.keys, which can change while the shots stay
// the same.
const std::vector<std::size_t>& BrivaneApp::visible_rows() {
  const ShotFilter f = filter();
  return caches.visible_rows.get(std::tuple(shots_version, groups.changes, f.key()), [&] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (f.passes(rows[i])) out.push_back(i);
    }
    return out;
  });
}

const std::vector<std::string>& BrivaneApp::device_ids() {
  return caches.device_ids.get(shots_version, [&] { return ui::device_ids(rows); });
}

bool BrivaneApp::cameras_case() const {
  return page == Page::Shots && cameras_supported && cameras_enabled() && pane == Pane::Cameras;
}

BodyView BrivaneApp::body_view() const {
  if (cameras_case()) return BodyView::Cameras;
  return cards_view ? BodyView::Cards : BodyView::Table;
}

// With no rows only the known golfers count, and that early return also protects rows.front()
// below. With one known golfer, the answer is still true when two rows resolve to different golfer
// keys.
bool BrivaneApp::clear_covers_golfers() const {
  if (rows.empty()) return golfer_list.known.size() > 1;
  if (golfer_list.known.size() >= 2) return true;
  const auto first = groups.keys.key(rows.front().golfer);
  return std::ranges::any_of(rows.begin() + 1, rows.end(),
                             [&](const ShotRow& r) { return groups.keys.key(r.golfer) != first; });
}

std::optional<std::string> actor_name(const Cards& cards, const NameMap& names, std::string_view id) {
  const std::string key(id);
  if (auto it = cards.find(key); it != cards.end() && !it->second.row.name.empty()) return it->second.row.name;
  if (auto it = names.find(key); it != names.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> BrivaneApp::device_name(const ShotRow& row, bool show) const {
  if (!show) return std::nullopt;
  return device_label(row.key, actor_name(cards, remote_names, row.key));
}

namespace {

// The golfers the golfer menu offers this frame.
GolferList build_golfer_list(BrivaneApp& app) {
  GolferList list;
  const config::BrivaneConfig* saved = app.saved();
  auto name_of = [&](const std::string& id) { return golfer_name(saved, app.states, app.golfer_names, id); };
  if (saved != nullptr) list.known = known_golfers(*saved, app.states, app.golfer_names);
  std::vector<std::string> outside;
  for (const auto& [key, msg] : app.states) {
    if (key.kind != skelder::message::StateKind::GolferProfile) continue;
    if (const auto* p = msg.body.get_if<skelder::kinds::GolferProfile>()) outside.push_back(p->id.text());
  }
  // The golfer whose turn it is gets listed even without a profile among the states. If the
  // profile is there too, the id is in the vector twice, which the sort and unique below undo.
  if (app.turn_golfer && !config::rules::is_own_golfer_id(*app.turn_golfer)) outside.push_back(*app.turn_golfer);
  std::ranges::sort(outside);
  outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
  for (const auto& id : outside) {
    // An id that the settings resolve to a configured golfer is skipped, as known_golfers has
    // already covered the configured ones.
    if (saved != nullptr && config::rules::golfer_of(*saved, id) != nullptr) continue;
    list.known.push_back(KnownGolfer{id, name_of(id), true});
  }

  auto is_known = [&](const std::string& key) {
    return std::ranges::any_of(list.known, [&](const KnownGolfer& g) { return g.id == key; });
  };
  bool no_golfer_due = false;
  // Walking from the last row back orders past golfers by their latest shot: rows by A, B, A, C,
  // none of them known, give C, A, B.
  for (auto it = app.rows.rbegin(); it != app.rows.rend(); ++it) {
    if (!it->golfer) {
      no_golfer_due = true;
      continue;
    }
    const std::string key = *app.groups.keys.key(it->golfer);
    if (is_known(key) || std::ranges::any_of(list.past, [&](const PastGolfer& g) { return g.id == key; })) continue;
    list.past.push_back(PastGolfer{numbered_name(name_of(key), key, app.numbered_golfers), key});
  }
  // The entry for shots without a golfer comes last, and only when there is another golfer to tell
  // it apart from.
  if (no_golfer_due && (!list.known.empty() || !list.past.empty())) {
    list.past.push_back(PastGolfer{"No golfer", std::nullopt});
  }
  return list;
}

}  // namespace

void refresh_shot_caches(BrivaneApp& app) {
  app.groups.set_golfers(GolferKeys::of(app.saved()), app.turn_golfer);
  app.golfer_list = build_golfer_list(app);
  follow_view(app);
  app.converted_rows(app.display_units());
  const auto& ids = app.device_ids();
  // A filter on a device that no longer has rows would hide every shot, so it is dropped.
  if (app.device_filter && std::ranges::find(ids, *app.device_filter) == ids.end()) app.device_filter.reset();
}

// The group view is set even when the golfer is unchanged, because the golfer up may have changed
// meanwhile. With "a" up, viewing "a" gives FollowUp, viewing "b" gives "b" and viewing none gives
// NoGolfer; with nobody up, viewing none is FollowUp.
void set_view(BrivaneApp& app, std::optional<std::string> golfer) {
  const bool changed = golfer != app.view_golfer;
  if (changed) {
    app.view_golfer = std::move(golfer);
    app.focus.selected.reset();
    app.focus.scroll_pending = true;
  }
  GroupView choice = FollowUp{};
  if (app.view_golfer != app.groups.up_key()) {
    if (app.view_golfer) {
      choice = *app.view_golfer;
    } else {
      choice = NoGolfer{};
    }
  }
  app.groups.set_view(std::move(choice));
  // This runs after view_golfer is assigned, since filter() reads it: the cameras go live when the
  // new view has no shot to focus.
  if (changed && app.body_view() == BodyView::Cameras) {
    app.cameras_live = !app.focus.index(app.rows, app.filter()).has_value();
  }
}

// Fewer than two known golfers forces following, whatever follow_turns says. A pending view
// overrides the golfer up only while the up key is still the one it was recorded with and its
// golfer is viewable; once the turn moves on it is dropped for good.
void follow_view(BrivaneApp& app) {
  const auto up = app.groups.up_key();
  if (app.follow_turns || app.golfer_list.known.size() < 2) {
    auto pending = std::move(app.pending_view);
    app.pending_view.reset();
    if (pending && pending->up_key == up && app.golfer_list.viewable(pending->want)) {
      set_view(app, pending->want);
      app.pending_view = std::move(pending);
    } else {
      set_view(app, up);
    }
    return;
  }
  app.pending_view.reset();
  // Without following, the chosen golfer stays until the list no longer offers it, then the view
  // returns to the golfer up.
  set_view(app, app.golfer_list.viewable(app.view_golfer) ? app.view_golfer : up);
}

// Fills the members cache and returns the key it was filled under. The focused shot's own set is
// the reference, with the currently shown set as the fallback when there is no focused row or its
// set is not found.
MembersKey refresh_members(BrivaneApp& app, std::optional<std::size_t> focused) {
  MembersKey key{focused, app.device_filter, app.view_golfer, app.shots_version, app.groups.changes,
                 app.groups.grouping, app.club};
  const ShotRow* row = focused && *focused < app.rows.size() ? &app.rows[*focused] : nullptr;
  const SetInfo* set = nullptr;
  if (row != nullptr && row->block) set = app.groups.get(*row->block);
  if (set == nullptr) set = app.groups.shown_current(app.club);
  app.caches.members.get(key, [&] {
    std::vector<std::size_t> out;
    // Without grouping, the focused shot is its own only member.
    if (app.groups.grouping == ShotGrouping::None) {
      if (row != nullptr) out.push_back(*focused);
      return out;
    }
    if (set == nullptr) return out;
    MemberFilter filter;
    filter.reference = set;
    filter.club = set->club;
    // A putt focused inside its own set is grouped with putts, even when the set was made for
    // another club.
    if (row != nullptr && row->block == set->id && row->club_selected == Club::Putter) filter.club = Club::Putter;
    filter.device = app.device_filter;
    filter.golfer.emplace(app.view_golfer);
    filter.grouping = app.groups.grouping;
    for (std::size_t i = 0; i < app.rows.size(); ++i) {
      if (app.groups.is_member(app.rows[i], filter)) out.push_back(i);
    }
    return out;
  });
  return key;
}

// Kind 0 starts a new set, 1 a new session and 2 clears the history; other values do nothing. A
// new set needs the viewed golfer to be up or known, and target stays empty when that golfer is
// up.
void send_group_command(BrivaneApp& app, int kind) {
  const bool up = app.groups.viewing_up();
  std::optional<skelder::types::GolferId> target;
  if (!up && app.view_golfer) {
    if (auto id = skelder::types::GolferId::from_str(*app.view_golfer)) target = *id;
  }
  const bool known = app.view_golfer && std::ranges::any_of(app.golfer_list.known, [&](const KnownGolfer& g) {
                       return g.id == *app.view_golfer;
                     });
  if (kind == 0 && !up && !known) return;
  if (!app.socket_open || !app.ws_tx) return;
  switch (kind) {
    case 0:
      // Noted only after the checks above, so a closed socket does not leave the groups expecting
      // a new set.
      app.groups.asked_new_set();
      net::send_command(*app.ws_tx, net::new_block_command(target, false));
      break;
    case 1:
      net::send_command(*app.ws_tx, net::new_block_command(std::nullopt, true));
      break;
    case 2:
      net::send_command(*app.ws_tx, records::UiCommand(records::UiLocalCommand(records::ClearHistoryCommand{})));
      break;
    default:
      break;
  }
}

// While the socket is open, club and handedness are left alone here; with it closed, the status
// supplies them, or clears them when it has no turn. The mode is taken either way. Cards are
// replaced as a whole, whereas actor_cards only gains or updates entries, so actors absent from
// this status keep theirs.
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
