/*
 * Applies incoming messages to the app's state: handle_ui_message writes a log line first and then
 * hands the message to the function for its type. Bus messages go through apply_skp, which stores
 * the state they carry before acting on it, and a snapshot replays its states along the same path
 * without logging them. Data that has to be fetched is not fetched here but marked with the
 * refetch and reload flags. Handlers that change the shot rows call rows_changed afterwards.
 */
#include "brivane/ui/messages.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "brivane/config/rules_ids.hpp"
#include "brivane/loose.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/log_text.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::ui {
namespace {

using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;
namespace kinds = skelder::kinds;


// If the message cannot be serialised the text stays empty, which the log cell shows as "(no
// payload)", and the rest of the log line is still written.
std::string write_json(const records::UiMessage& m) {
  try {
    return skelder::json::to_json(m);
  } catch (...) {
    return {};
  }
}

// True when an actor repeats exactly what is already held for it. This has to run before
// store_state, which would replace the held message with the new one and make each of them look
// like a repeat. A first or changed report returns false and is logged.
bool repeat_heartbeat(const BrivaneApp& app, const SkpMessage& m) {
  const auto* actor = m.body.get_if<kinds::BusActor>();
  if (actor == nullptr) return false;
  auto key = m.state_key();
  if (!key) return false;
  auto it = app.states.find(*key);
  if (it == app.states.end()) return false;
  const auto* held = it->second.body.get_if<kinds::BusActor>();
  return held != nullptr && *held == *actor;
}

// Prefers the card key over the raw actor id, because log_line uses the result to look up the
// card's name. A bus sender without a card is shown by its id, and a snapshot has no sender.
std::string sender_label(const BrivaneApp& app, const records::UiMessage& message) {
  struct {
    const BrivaneApp& app;
    std::string operator()(const records::UiSnapshot&) const { return {}; }
    std::string operator()(const SkpMessage& m) const {
      auto it = app.actor_cards.find(m.from);
      return it != app.actor_cards.end() ? it->second : m.from;
    }
    std::string operator()(const records::UiLocal& l) const { return l.card; }
    std::string operator()(const records::ShotData& s) const { return s.card ? *s.card : s.from; }
  } v{app};
  return std::visit(v, message);
}

// An alert can come as a local event or as a bus message; anything else has no severity and is
// drawn without a warning or error colour.
std::optional<skelder::types::Severity> severity_of(const records::UiMessage& message) {
  if (const auto* l = std::get_if<records::UiLocal>(&message)) {
    if (const auto* a = std::get_if<records::AlertEvent>(&l->event)) return a->severity;
  }
  if (const auto* m = std::get_if<SkpMessage>(&message)) {
    if (const auto* a = m->body.get_if<kinds::BusAlert>()) return a->severity;
  }
  return std::nullopt;
}

// Snapshots and repeated heartbeats leave no line. The rest are written before the message is
// applied, so the card name is the one held up to then.
void log_line(BrivaneApp& app, const records::UiMessage& message) {
  if (std::holds_alternative<records::UiSnapshot>(message)) return;
  if (const auto* m = std::get_if<SkpMessage>(&message); m != nullptr && repeat_heartbeat(app, *m)) return;
  LogEntry e;
  e.card = sender_label(app, message);
  if (!app.cards.empty()) {
    if (auto it = app.cards.find(e.card); it != app.cards.end()) e.name = it->second.row.name;
  }
  e.time = utc_now_text();
  e.kind = message_type(message);
  e.text = event_debug(message);
  e.json = write_json(message);
  e.severity = severity_of(message);
  app.log.push_back(std::move(e));
  while (app.log.size() > kLogLimit) app.log.pop_front();
}

bool same_key_id(const ShotKey& k, const std::string& id) { return k.shot_id == id; }

// A true result also means that the view holds a value, which apply_local relies on when it
// dereferences the view right after the call.
bool shows_shot(const std::optional<ReplayView>& view, const std::vector<ShotKey>& keys) {
  return view && std::ranges::any_of(keys, [&](const ShotKey& k) { return same_key_id(k, view->shot_id); });
}

void apply_snapshot(BrivaneApp& app, records::UiSnapshot snap) {
  // A hub id left by an earlier snapshot means this is not the first one, so data fetched before
  // it may be out of date. The test must come before the id is replaced.
  if (!app.hub_actor.empty()) {
    app.refetch_status = true;
    app.refetch_groups = true;
    app.refetch_shots = true;
  }
  app.hub_actor = std::move(snap.actor_id);
  app.actor_cards = std::move(snap.card_keys);
  app.states.clear();
  app.cards.clear();
  for (auto& [key, row] : snap.cards) app.cards.emplace(key, CardEntry::served(std::move(row), app.now_ms));
  // The states come last because apply_actor looks up both actor_cards and cards, which must
  // already hold the snapshot's content.
  for (auto& state : snap.states) apply_skp(app, std::move(state));
}

void apply_shot(BrivaneApp& app, records::ShotData shot) {
  // This and the golfer's name are taken before the shot is moved into its row.
  keep_remote_name(app.remote_names, app.actor_cards, shot);
  auto name = shot_golfer_name(shot);
  auto row = ShotRow::from_shot(std::move(shot));
  std::optional<std::size_t> found;
  // Searches from the newest row back. Both the shot id and the row key must match, so the same
  // shot reported under two keys keeps two rows.
  for (std::size_t i = app.rows.size(); i-- > 0;) {
    if (app.rows[i].shot_id == row.shot_id && app.rows[i].key == row.key) {
      found = i;
      break;
    }
  }
  if (found) {
    // A late update to an older shot must not put an older name back: if a row further on belongs
    // to the same golfer, the name already held is kept. With rows A, B, A, an update to the first
    // A leaves the name alone.
    bool later_same_golfer = row.golfer && std::any_of(app.rows.begin() + static_cast<std::ptrdiff_t>(*found) + 1,
                                                       app.rows.end(), [&](const ShotRow& r) { return r.golfer == row.golfer; });
    if (name && !later_same_golfer) app.golfer_names.insert_or_assign(name->first, name->second);
    app.rows[*found] = std::move(row);
  } else {
    if (name) app.golfer_names.insert_or_assign(name->first, name->second);
    // Only a new row drops the pending view; replacing a row leaves it in place.
    app.pending_view.reset();
    app.rows.push_back(std::move(row));
  }
  app.rows_changed();
  app.refetch_groups = true;
}

// "camera.left" gives "camera". Without a dot find returns npos, so the whole text is compared.
bool is_camera_card(std::string_view card) { return card.substr(0, card.find('.')) == "camera"; }

void apply_card_status(BrivaneApp& app, const std::string& card, records::CardStatusEvent ev) {
  app.reconnects.errors.erase(card);
  if (ev.status == ActorStatus::Starting) app.reconnects.started(card);
  auto it = app.cards.find(card);
  // A status can arrive for a card with no entry yet; it gets one with an empty name.
  if (it == app.cards.end()) {
    CardEntry fresh;
    fresh.row = new_actor(std::string());
    it = app.cards.emplace(card, std::move(fresh)).first;
  }
  // Compares with the status held so far, so it must run before apply_status. Only the step to
  // Connected marks the cameras stale, not a repeated Connected.
  if (ev.status == ActorStatus::Connected && is_camera_card(card) && it->second.row.status != ActorStatus::Connected) {
    app.cameras_stale = true;
  }
  it->second.row.apply_status(ev.status, std::move(ev.telemetry), app.now_ms);
  it->second.rebase(app.now_ms);
}

// The hub's settings changed (on this dashboard or another): they are
// fetched again at once, also while the first fetch is still out (its
// answer may predate the change).
void settings_changed(BrivaneApp& app) {
  app.form.reload_wanted = true;
  app.form.last_fetch_s.reset();
}

// A stopped card loses its entry, and comes back as disabled only if the form has it turned off. A
// restarted card keeps its entry. Cards on neither list are left as they are.
void apply_config_outcome(BrivaneApp& app, const records::ConfigOutcomeEvent& ev) {
  for (const auto& key : ev.stopped) {
    auto it = app.cards.find(key);
    if (it == app.cards.end()) continue;
    // The name is taken out before erase destroys the entry, since the disabled card needs it.
    std::string name = std::move(it->second.row.name);
    app.cards.erase(it);
    if (!app.form.turned_off(key)) continue;
    app.cards.emplace(key, CardEntry::rebased(ActorStatusResponse::disabled(std::move(name)), app.now_ms));
  }
  for (const auto& key : ev.restarted) {
    if (auto it = app.cards.find(key); it != app.cards.end()) {
      it->second.row.restart();
      it->second.rebase(app.now_ms);
    }
    // Recorded even when the restarted card has no entry.
    app.reconnects.started(key);
  }
  app.refetch_status = true;
  app.refetch_groups = true;
  settings_changed(app);
}

void clear_history(BrivaneApp& app) {
  // The generation is raised first so that the floor takes the new value: from 4, both end at 5.
  ++app.generation;
  app.reply_floor = app.generation;
  app.rows.clear();
  app.rows_changed();
  app.groups.clear();
  app.focus = ShotFocus{};
  app.view_golfer.reset();
  app.clear_caches();
  app.new_set_prompt = false;
  app.replay.reset();
  app.shot_replay.reset();
  app.card_row = CardRow{};
  app.card_clips.clear();
  app.pane_memo = {false, false};
}

void apply_local(BrivaneApp& app, records::UiLocal local) {
  // Stays valid through the visit, because only the event is moved out of the message and not its
  // card.
  const std::string& card = local.card;
  std::visit(
      [&](auto&& ev) {
        using E = std::remove_cvref_t<decltype(ev)>;
        if constexpr (std::is_same_v<E, records::CardStatusEvent>) {
          apply_card_status(app, card, std::move(ev));
        } else if constexpr (std::is_same_v<E, records::ConfigOutcomeEvent>) {
          apply_config_outcome(app, ev);
        } else if constexpr (std::is_same_v<E, records::CardKeysEvent>) {
          app.actor_cards = std::move(ev.card_keys);
        } else if constexpr (std::is_same_v<E, records::ClearShotHistoryEvent>) {
          clear_history(app);
        } else if constexpr (std::is_same_v<E, records::ShotVideoEvent>) {
          records::ShotVideo v;
          v.camera = card;
          v.position = ev.position;
          v.duration_ms = ev.duration_ms;
          v.fps = ev.fps;
          v.trigger_offset_ms = ev.trigger_offset_ms;
          v.impact_offset_ms = ev.impact_offset_ms;
          v.complete = ev.complete;
          v.dropped = ev.dropped;
          // The rows are marked as changed only if the call reports that it altered one; the
          // removal, pose and swing branches follow the same rule.
          if (stamp_video(app.rows, ev.keys, v)) app.rows_changed();
        } else if constexpr (std::is_same_v<E, records::ShotVideoRemovedEvent>) {
          if (remove_video(app.rows, ev.keys)) app.rows_changed();
          // An open replay of an affected shot is closed whether or not a row changed.
          if (shows_shot(app.shot_replay, ev.keys)) app.shot_replay.reset();
          if (shows_shot(app.replay, ev.keys)) app.replay.reset();
        } else if constexpr (std::is_same_v<E, records::ShotPoseEvent>) {
          if (mark_pose(app.rows, ev.keys, card, ev.rotation)) app.rows_changed();
          // Body tracking is passed on to both replay views, a finished swing analysis only to
          // shot_replay.
          if (shows_shot(app.replay, ev.keys)) app.replay->pose_ready(card);
          if (shows_shot(app.shot_replay, ev.keys)) app.shot_replay->pose_ready(card);
        } else if constexpr (std::is_same_v<E, records::ShotSwingEvent>) {
          if (mark_swing(app.rows, ev.keys, card)) app.rows_changed();
          if (shows_shot(app.shot_replay, ev.keys)) app.shot_replay->swing_ready(card);
        }
        // An alert changes nothing beyond its log line.
      },
      std::move(local.event));
}

// --- Bus messages -------------------------------------------------------------

void store_state(BrivaneApp& app, const SkpMessage& m) {
  // A message without a state key is an event with nothing to keep.
  auto key = m.state_key();
  if (!key) return;
  if (const auto* removal = m.body.get_if<StateRemoval>()) {
    if (removal->kind == StateKind::BusActor) {
      // When the actor itself is removed, the states stored under its id go with it, not just its
      // own entry. Any other removal takes out the single state it names.
      std::erase_if(app.states, [&](const auto& kv) { return kv.first.actor == m.from; });
    } else {
      app.states.erase(*key);
    }
    return;
  }
  app.states.insert_or_assign(*key, m);
}

// An actor without a card has no row to update, so only its trimmed name is kept. A blank name
// does not overwrite one remembered earlier.
void apply_actor(BrivaneApp& app, const std::string& from, const kinds::BusActor& actor) {
  auto card = app.actor_cards.find(from);
  if (card == app.actor_cards.end()) {
    auto name = records::trim_white(actor.name);
    if (!name.empty()) app.remote_names.insert_or_assign(from, std::string(name));
    return;
  }
  // An output card's row is left unchanged by a report that names no device.
  if (config::rules::is_output_card(card->second) && !actor.device) return;
  if (auto row = app.cards.find(card->second); row != app.cards.end()) row->second.row.apply_actor(actor);
}

// Adds an unfinished row as soon as a shot is triggered, filled from the current turn. When the
// stored shot arrives with the same id and key, apply_shot replaces this row.
void apply_trigger(BrivaneApp& app, const std::string& from, const ShotKey& key) {
  auto row_key = shot_row_key(app, from);
  if (!row_key) return;
  // A repeated trigger, or one that comes after the shot's data, must not add a second row.
  for (const auto& r : app.rows) {
    if (r.shot_id == key.shot_id && r.key == *row_key) return;
  }
  // Starts from the turn's club, but the putter carries over: if the newest row under this key
  // that is not a placeholder was a putt, the new row is one too, even when the turn says
  // otherwise. The loop stops at that row, so older putts have no effect.
  std::optional<Club> club = app.club;
  for (auto it = app.rows.rbegin(); it != app.rows.rend(); ++it) {
    if (it->key != *row_key || it->is_placeholder()) continue;
    if (it->club_selected == Club::Putter) club = Club::Putter;
    break;
  }
  app.pending_view.reset();
  ShotRow row;
  row.key = *row_key;
  row.shot_id = key.shot_id;
  row.shot_number = key.shot_number;
  row.golfer = app.turn_golfer;
  row.finished = false;
  row.handedness = app.handedness;
  row.club_selected = club;
  app.rows.push_back(std::move(row));
  app.rows_changed();
}

void apply_finished(BrivaneApp& app, const std::string& from, const ShotKey& key) {
  auto row_key = shot_row_key(app, from);
  if (!row_key) return;
  for (auto it = app.rows.rbegin(); it != app.rows.rend(); ++it) {
    if (it->shot_id != key.shot_id || it->key != *row_key) continue;
    // A second finished message for the same shot changes nothing, so the rows are not marked
    // again.
    if (!it->finished) {
      it->finished = true;
      app.rows_changed();
    }
    return;
  }
}

// A blank name, which is also how a removed profile arrives, does not clear the stored one. From
// the hub it leads to the settings being fetched again; from another actor it is ignored.
void apply_profile(BrivaneApp& app, const std::string& from, const std::string& id, const std::string& name) {
  if (!records::trim_white(name).empty()) {
    app.golfer_names.insert_or_assign(id, name);
    return;
  }
  if (from == app.hub_actor) settings_changed(app);
}

// Only the hub decides whose turn it is. A golfer, handedness or club missing from the message
// clears the earlier value, whereas a missing mode keeps the last mode text.
void apply_turn(BrivaneApp& app, const std::string& from, const kinds::GolferTurn& turn) {
  if (from != app.hub_actor) return;
  app.pending_view.reset();
  app.turn_golfer.reset();
  if (turn.golfer) app.turn_golfer = turn.golfer->text();
  app.handedness = turn.handedness;
  app.club = turn.club;
  if (turn.mode) app.mode_text = std::string(skelder::json::to_text(*turn.mode));
}

}  // namespace

std::string utc_now_text() {
  using namespace std::chrono;
  auto now = system_clock::now();
  // The remainder is the part below a second: 1714557600123 ms leaves 123.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 print as 2024-05. Fixed widths make
  // the texts sort by time.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// The order matters: log_line compares with the state held before this message, and applying the
// message moves its content away.
void handle_ui_message(BrivaneApp& app, records::UiMessage message) {
  log_line(app, message);
  std::visit(
      [&](auto&& m) {
        using M = std::remove_cvref_t<decltype(m)>;
        if constexpr (std::is_same_v<M, records::UiSnapshot>) {
          apply_snapshot(app, std::move(m));
        } else if constexpr (std::is_same_v<M, SkpMessage>) {
          apply_skp(app, std::move(m));
        } else if constexpr (std::is_same_v<M, records::UiLocal>) {
          apply_local(app, std::move(m));
        } else {
          apply_shot(app, std::move(m));
        }
      },
      std::move(message));
}

void apply_skp(BrivaneApp& app, SkpMessage message) {
  // Stores a copy, so the references taken from the message below stay valid. A body type with no
  // branch here has no effect beyond this step.
  store_state(app, message);
  const std::string& from = message.from;
  std::visit(
      [&](const auto& body) {
        using B = std::remove_cvref_t<decltype(body)>;
        if constexpr (std::is_same_v<B, kinds::BusActor>) {
          apply_actor(app, from, body);
        } else if constexpr (std::is_same_v<B, kinds::ShotTrigger>) {
          apply_trigger(app, from, body.key);
        } else if constexpr (std::is_same_v<B, kinds::ShotFinished>) {
          apply_finished(app, from, body.key);
        } else if constexpr (std::is_same_v<B, kinds::GolferProfile>) {
          apply_profile(app, from, body.id.text(), body.name);
        } else if constexpr (std::is_same_v<B, kinds::GolferTurn>) {
          apply_turn(app, from, body);
        } else if constexpr (std::is_same_v<B, kinds::PracticeBlock>) {
          if (from == app.hub_actor) app.refetch_groups = true;
        } else if constexpr (std::is_same_v<B, StateRemoval>) {
          if (body.kind == StateKind::GolferProfile) apply_profile(app, from, body.id.value_or(""), "");
          if (body.kind == StateKind::PracticeBlock && from == app.hub_actor) app.refetch_groups = true;
        }
      },
      message.body.variant());
}

// Gives the key under which an actor's shots are filed: its card if it has one, otherwise its own
// id, provided that its stored report claims the launch monitor role. The hub without a card, an
// unknown actor and one without the role give nothing, and apply_trigger and apply_finished then
// ignore the message.
std::optional<std::string> shot_row_key(const BrivaneApp& app, std::string_view actor) {
  if (auto it = app.actor_cards.find(std::string(actor)); it != app.actor_cards.end()) return it->second;
  if (actor == app.hub_actor) return std::nullopt;
  skelder::message::StateKey key{StateKind::BusActor, std::string(actor), std::nullopt};
  auto it = app.states.find(key);
  if (it == app.states.end()) return std::nullopt;
  const auto* a = it->second.body.get_if<kinds::BusActor>();
  if (a != nullptr && a->has_role("launch_monitor")) return std::string(actor);
  return std::nullopt;
}

}  // namespace brivane::ui
