/*
 * Drives the app's state once per frame and applies the user's answers to it. begin() takes the
 * replies that have arrived, routes them to their owners, reads the socket, refreshes what depends
 * on the rows and settings, and sends new requests last. Requests go out through app.hub and their
 * answers come back in a later drain(), so flags such as models_listing and wizard_saving mark
 * what is still outstanding. The body-tracking prompt is a state machine held in app.models, moved
 * on by both the hub's replies and the user's actions.
 */
#include "brivane/ui/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brivane/config/root.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/socket.hpp"
#include "brivane/ui/messages.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/wizard.hpp"

namespace brivane::ui {

namespace frame {
namespace {

using config::BodyTrackingMode;
using records::ModelFilesState;

// The negated test sends NaN to 0 along with negative times. The limit literal rounds to 2^64 as a
// double, so whatever passes the check fits the integer and the cast is defined.
std::uint64_t input_ms(double now_s) {
  if (!(now_s > 0)) return 0;
  double ms = now_s * 1000.0;
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

// --- Body-tracking model prompt ----------------------------------------------

config::BodyTrackingSection tracking_in_effect(const BrivaneApp& app) {
  // Values tuned but not yet part of the saved settings win, so the model checks follow what the
  // user last chose.
  return app.tuning.wanted ? *app.tuning.wanted : app.form.saved_body_tracking();
}

namespace {

// Without an asked mode nothing changes, which is the case for checks started by auto_check.
void apply_asked(BrivaneApp& app, std::optional<BodyTrackingMode> asked) {
  if (!asked) return;
  // The tuned values keep their other choices.
  auto values = app.tuning.wanted ? *app.tuning.wanted : app.form.saved_body_tracking();
  values.mode = *asked;
  app.tuning.wanted = values;
  app.form.set_body_tracking_mode(*asked);
}

// Recording the model here keeps auto_check from asking about it again. Open replays are told to
// ask again now that the files are there.
void models_ready(BrivaneApp& app) {
  app.models = ModelsNone{};
  app.models_checked = tracking_in_effect(app).model;
  if (app.replay) app.replay->ask_again();
  if (app.shot_replay) app.shot_replay->ask_again();
}

// Moves app.models on by one reply. What a reply means depends on the current state, so an answer
// that arrives after the prompt was closed finds ModelsNone and is dropped.
void model_reply(BrivaneApp& app, net::ModelsCall call, const net::OrError<records::BodyTrackingModels>& result) {
  using net::ModelsCall;
  if (call == ModelsCall::ListModels) app.models_listing = false;
  if (auto* checking = std::get_if<ModelsChecking>(&app.models)) {
    // While checking, only a listing counts; a late start or cancel answer belongs to an earlier
    // download.
    if (call != ModelsCall::ListModels) return;
    if (!result) {
      // models_checked was already set by check_models, so a failed listing closes the prompt
      // without auto_check starting the same check again on the next frame.
      app.models = ModelsNone{};
      return;
    }
    auto asked = checking->asked;
    switch (result->state) {
      case ModelFilesState::Downloading:
        apply_asked(app, asked);
        // The hub is already downloading, so the state starts out confirmed and poll_models may
        // follow it at once.
        app.models = ModelsDownloading{*result, true};
        break;
      case ModelFilesState::Ready:
        apply_asked(app, asked);
        app.models_checked = result->model;
        app.models = ModelsNone{};
        break;
      default:
        // The asked mode is only carried along here; it takes effect in answer_models if the user
        // chooses to download.
        app.models = ModelsAsking{*result, asked};
        break;
    }
    return;
  }
  auto* down = std::get_if<ModelsDownloading>(&app.models);
  if (down == nullptr) return;  // none or asking: dropped
  if (call == ModelsCall::CancelDownload) return;
  if (call == ModelsCall::StartDownload) {
    records::BodyTrackingModels next = down->models;
    if (result) {
      next = *result;
    } else {
      // The request's own failure is the reason the dialog shows.
      next.state = ModelFilesState::Failed;
      next.error = result.error();
    }
    if (next.state == ModelFilesState::Ready) {
      models_ready(app);
      return;
    }
    app.models = ModelsDownloading{std::move(next), true};
    return;
  }
  // Listings count only once the start request has been answered. Before that, one could still
  // report the files as missing and close the dialog. A failed listing is ignored too, as the next
  // poll asks again.
  if (!down->confirmed || down->models.state != ModelFilesState::Downloading || !result) return;
  switch (result->state) {
    case ModelFilesState::Missing:
      // Missing after a confirmed start means that no download is running any more, so the dialog
      // closes.
      app.models = ModelsNone{};
      break;
    case ModelFilesState::Ready:
      models_ready(app);
      break;
    default:
      // A Failed state stored here also ends the polling, since poll_models goes on only while the
      // state is Downloading.
      down->models = *result;
      break;
  }
}

// An open replay needs poses whatever the page. Otherwise the cameras pane must be showing with
// cameras enabled, and then either the live view in Live mode or a shot in focus.
bool poses_needed(const BrivaneApp& app, BodyTrackingMode mode) {
  if (app.replay) return true;
  if (app.page != Page::Shots || app.pane != Pane::Cameras || !app.cameras_supported || !app.cameras_enabled()) {
    return false;
  }
  if (app.cameras_live) return mode == BodyTrackingMode::Live;
  return app.focus.index(app.rows, app.filter()).has_value();
}

void auto_check(BrivaneApp& app) {
  auto effect = tracking_in_effect(app);
  if (effect.mode == BodyTrackingMode::Off) {
    // Forgetting the checked model means that turning tracking back on checks the files again.
    app.models_checked.reset();
    return;
  }
  // A prompt in any other state is left alone, so an automatic check cannot replace a question or
  // a download in progress.
  if (!app.form.loaded() || !std::holds_alternative<ModelsNone>(app.models)) return;
  if (app.models_checked == effect.model) return;
  if (poses_needed(app, effect.mode)) check_models(app, std::nullopt);
}

// Returns true for as long as a confirmed download runs, even when no request went out, because
// begin uses it to schedule the next repaint. models_listing keeps a single listing outstanding,
// so a slow hub is not sent more.
bool poll_models(BrivaneApp& app, double now_s) {
  const auto* down = std::get_if<ModelsDownloading>(&app.models);
  if (down == nullptr || !down->confirmed || down->models.state != ModelFilesState::Downloading) return false;
  if (!app.models_listing && now_s >= app.models_poll_at) {
    app.models_poll_at = now_s + 0.25;
    app.models_listing = true;
    app.hub->body_models(net::ModelsCall::ListModels);
  }
  return true;
}

// --- Replies -----------------------------------------------------------------

void take_shots(BrivaneApp& app, std::vector<records::ShotData> shots) {
  ShotRows rows;
  rows.reserve(shots.size());
  for (auto& shot : shots) {
    // Both name steps read the shot and must come before from_shot, which is handed it by move.
    keep_remote_name(app.remote_names, app.actor_cards, shot);
    if (auto name = shot_golfer_name(shot)) app.golfer_names.insert_or_assign(name->first, name->second);
    rows.push_back(ShotRow::from_shot(std::move(shot)));
  }
  app.rows = std::move(rows);
  app.rows_changed();
  // The focus is matched against the new rows, so this has to follow their replacement.
  app.focus.sync(app.rows, app.filter());
}

// Replies that drain only collects; begin routes them after the settings, shots and groups of the
// same batch are in place.
struct Moved {
  std::vector<std::pair<std::string, net::OrError<net::Reconnected>>> reconnects;
  std::vector<net::ReplayReply> clips;
  std::vector<std::pair<std::uint64_t, net::LiveReply>> live;
  std::vector<std::pair<net::ModelsCall, net::OrError<records::BodyTrackingModels>>> models;
  std::optional<net::Done> tuning;
};

// Empties the pending replies and applies those that change shared state directly. When nothing
// could be taken, the result is empty and the resend check at the end is not reached in this
// frame.
Moved drain(BrivaneApp& app) {
  Moved moved;
  auto taken = app.pending->try_take();
  if (!taken) return moved;
  auto& v = *taken;
  if (v.status_reply) take_status(app, std::move(*v.status_reply));
  // A list asked for under a generation below reply_floor is discarded, so a slow answer cannot
  // put back older rows. Groups follow the same rule.
  if (v.shots_reply && v.shots_generation >= app.reply_floor) take_shots(app, std::move(*v.shots_reply));
  if (v.blocks_reply && v.blocks_generation >= app.reply_floor) app.groups.replace(*v.blocks_reply);
  if (v.auto_chip_result) {
    app.auto_chip_busy = false;
    app.auto_chip_error.reset();
    if (!*v.auto_chip_result) app.auto_chip_error = v.auto_chip_result->error();
  }
  if (v.cameras_reply) {
    app.cameras.fetching = false;
    if (*v.cameras_reply) {
      app.cameras.list = std::move(**v.cameras_reply);
      app.cameras.error.reset();
    } else {
      // The previous camera list stays in place when a fetch fails; only the error is added.
      app.cameras.error = v.cameras_reply->error();
    }
  }
  moved.reconnects = std::move(v.action_replies);
  moved.clips = std::move(v.clip_replies);
  moved.live = std::move(v.live_replies);
  moved.models = std::move(v.model_replies);
  moved.tuning = std::move(v.tuning_result);
  for (auto& [number, doc, version] : v.settings_replies) {
    const auto answer = app.form.fetches.answered(number, doc.has_value());
    // The follow-up fetch is sent even if this reply is not taken, so it has to come before the
    // skip below.
    if (answer.next) app.hub->fetch_settings(*answer.next);
    if (!answer.take) continue;
    // Only the first settings taken decide has_cards here. A later save by the wizard sets it to
    // true.
    if (!app.settings_seen) {
      app.settings_seen = true;
      app.has_cards = has_card_sections(*doc);
    }
    app.form.load_fetched(*doc, version);
    app.groups.set_grouping(doc->shot_grouping);
  }
  // A save refused as made on older settings goes again once the settings
  // fetched since have come (it waits for them, still saving).
  if (v.save_result && v.save_stale && app.form.stale_save()) v.save_result.reset();
  if (v.save_result) {
    const auto& outcome = *v.save_result;
    // This precedes finish_save so that the ids the hub issued are in the form when the save is
    // closed.
    if (outcome) app.form.keep_issued_golfer_ids(outcome->golfers);
    if (app.wizard_saving) {
      app.wizard_saving = false;
      if (outcome) {
        app.has_cards = true;
        app.wizard_error.reset();
        // The flag is read near the end of begin, so the new status is requested in this same
        // frame.
        app.refetch_status = true;
      } else {
        app.wizard_error = outcome.error();
      }
    }
    // Once refused too often the save has already failed.
    if (app.form.saving()) app.form.finish_save(outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
  }
  if (auto resend = app.form.resend_due()) post_request(app, *resend);
  return moved;
}

// Offers the reply to one candidate after another and stops at the first that claims it. The last
// card found by tag gets whatever is left.
void route_clip(BrivaneApp& app, const net::ReplayReply& reply) {
  if (app.replay && app.replay->reply(reply)) return;
  if (app.shot_replay && app.shot_replay->reply(reply)) return;
  for (auto& [key, clip] : app.card_clips) {
    if (clip.reply(reply)) return;
  }
  if (auto* card = app.last_cards.find_mut(tag_of(reply))) card->reply(reply);
}

void socket_events(BrivaneApp& app) {
  if (!app.ws_rx) return;
  auto poll = net::poll_ws(*app.ws_rx);
  // A connection that never came up (no hub listening, refused) also ends
  // with an error and a close: that only drops the socket, and the cards
  // stay. Once the connection was up, its end is the hub's: whether the hub
  // closed the socket or went away, the stream ends the same way, and the
  // cards go with it.
  bool drop = false;
  // Items are handled in arrival order, so messages received ahead of a close still take effect.
  // The socket ends are reset only after the loop.
  for (auto& item : poll.items) {
    if (auto* m = std::get_if<net::WsReceived>(&item)) {
      handle_ui_message(app, std::move(m->message));
    } else if (std::holds_alternative<net::WsOpened>(item)) {
      app.socket_connected = true;
    } else if (std::holds_alternative<net::WsError>(item)) {
      drop = true;
    } else if (std::holds_alternative<net::WsClosed>(item)) {
      if (app.socket_connected) app.cards.clear();
      drop = true;
    }
  }
  if (drop) {
    app.ws_tx.reset();
    app.ws_rx.reset();
    app.socket_open = false;
  }
}

// Releases clips and live views that the current page no longer shows, then requests frames for
// those that remain.
void keep_views(BrivaneApp& app, bool minimised) {
  const bool shots = app.page == Page::Shots;
  const bool pane = shots && app.pane == Pane::Cameras;
  const auto enabled = app.form.saved_cameras();
  const bool cams = app.cameras_supported && !enabled.empty();

  // Until settings are loaded, card videos count as on.
  const bool card_videos = !app.form.loaded() || app.form.saved()->replay.shot_cards;
  if (!(shots && !(cams && pane) && app.cards_view && card_videos)) app.card_clips.clear();

  if (!(pane && cams && !app.cameras_live)) app.shot_replay.reset();
  // The live choice is switched off only on the word of loaded settings, not while they are still
  // awaited.
  if (app.form.loaded() && !cams) app.cameras_live = false;

  auto asked = std::move(app.live_asked);
  // The requests last one frame: whoever still wants a picture must ask again before the next
  // call. The clear is needed because a moved-from set has no guaranteed content.
  app.live_asked.clear();
  std::vector<std::string> wanted;
  const bool all = app.cameras_live && pane && cams;
  for (const auto& id : enabled) {
    // Walking the enabled cameras, not the asked ids, means that a request for a camera since
    // disabled is ignored.
    if (all || asked.contains(id)) wanted.push_back(id);
  }
  keep_live_views(app, wanted, minimised);
  // Every view kept fetches its frames, whichever page wanted it (the live
  // pane, or a camera card of the Settings page whose picture shows). The
  // replies are timed on the app's clock; so are the requests.
  shots::request_live_frames(app, static_cast<double>(app.now_ms) / 1000.0);
}

}  // namespace

void check_models(BrivaneApp& app, std::optional<config::BodyTrackingMode> asked) {
  // Set before the answer is known, so that neither a failure nor a cancelled prompt makes
  // auto_check repeat the question for this model.
  app.models_checked = tracking_in_effect(app).model;
  app.models = ModelsChecking{asked};
  app.models_listing = true;
  app.hub->body_models(net::ModelsCall::ListModels);
}

// The order matters: the clock is set before anything is timed by it, replies are applied before
// caches are refreshed, and the refetch flags come last so that requests raised earlier in the
// frame go out with it.
FrameOutput begin(BrivaneApp& app, const FrameInput& input) {
  FrameOutput out;
  app.now_ms = input_ms(input.now_s);
  app.screen_w = input.screen_w;

  // A connect that yields nothing is tried again next frame. After a success socket_started stays
  // set here, so a dropped socket is not reopened by this block.
  if (!app.ws_tx && !app.socket_started && app.connect) {
    if (auto handles = app.connect()) {
      app.ws_tx.emplace(std::move(handles->sender));
      app.ws_rx.emplace(std::move(handles->receiver));
      app.socket_open = true;
      app.socket_started = true;
    }
  }

  if (!app.first_fetch_done) {
    app.first_fetch_done = true;
    // The settings were asked for as the app was made.
    if (!app.form.last_fetch_s) app.form.last_fetch_s = input.now_s;
    app.hub->fetch_status();
    app.hub->fetch_shots(app.generation);
    app.hub->fetch_groups(app.generation);
  }

  Moved moved = drain(app);

  for (const auto& [key, outcome] : moved.reconnects) {
    ReconnectOutcome r;
    r.accepted = outcome.has_value();
    // A reconnect the hub deferred is accepted but not yet started.
    r.started = outcome && !outcome->deferred;
    if (!outcome) r.error = outcome.error();
    app.reconnects.reply(key, r, app.now_ms);
  }
  app.reconnects.time_out(app.cards, app.now_ms);

  for (auto& [token, reply] : moved.live) {
    route_live_reply(app, token, std::move(reply), static_cast<double>(app.now_ms) / 1000.0);
  }
  if (moved.tuning) app.tuning.reply(*moved.tuning);
  for (const auto& [call, result] : moved.models) model_reply(app, call, result);
  for (const auto& clip : moved.clips) route_clip(app, clip);

  socket_events(app);
  // Whatever page is shown, the settings follow the hub: another screen's
  // save reaches this one's units, cameras, cards and golfers.
  // A change the hub told of asks at once (after the fetch out, if any);
  // settings still missing the retry time after the last ask are asked
  // again at once.
  if (page_frame::settings_fetch_due(app.form.loaded(), app.form.reload_wanted, app.form.last_fetch_s, input.now_s)) {
    // Read before the next line overwrites it; afterwards the field would always hold a value.
    const bool retry = app.form.last_fetch_s.has_value();
    app.form.last_fetch_s = input.now_s;
    app.fetch_settings(retry);
  }

  refresh_shot_caches(app);
  app.focus.observe(app.rows, app.filter(), input.now_s);
  app.groups.observe_club(app.club, app.rows);
  sync_cameras_pane(app);

  keep_views(app, input.minimised);
  release_unused_textures(app);

  send_tuning(app);
  auto_check(app);
  if (poll_models(app, input.now_s)) out.repaint_after_s.push_back(0.25);

  if (app.refetch_status) {
    app.refetch_status = false;
    app.hub->fetch_status();
  }
  if (app.refetch_shots) {
    app.refetch_shots = false;
    app.hub->fetch_shots(app.generation);
  }
  if (app.refetch_groups) {
    app.refetch_groups = false;
    app.hub->fetch_groups(app.generation);
  }
  return out;
}

// Applies the picks to local state and, where the hub must know, sends a command. Mode and club
// change locally even without a socket; only the sending is skipped.
void apply_picks(BrivaneApp& app, const Picks& picks) {
  static constexpr Mode kModes[] = {Mode::Full, Mode::Chipping, Mode::Putting};
  if (picks.mode && *picks.mode < 3) {
    Mode mode = kModes[*picks.mode];
    app.mode_text = std::string(skelder::json::to_text(mode));
    if (app.socket_open) net::send_command(*app.ws_tx, net::select_command(mode));
  }
  if (picks.club) {
    app.club = *picks.club;
    if (app.socket_open) net::send_command(*app.ws_tx, net::select_command(*picks.club));
  }
  // With fewer than two known golfers there is no turn to give but the golfer's own.
  const bool few = app.golfer_list.known.size() < 2;
  if (picks.golfer) {
    app.pending_view.reset();
    // When turns are followed, or there are too few golfers to choose from, the pick goes to the
    // hub as the golfer's turn. Otherwise it changes only the view on this screen. Text that is no
    // valid id sends nothing.
    if (app.follow_turns || few) {
      auto id = skelder::types::GolferId::from_str(*picks.golfer);
      if (id && app.socket_open) net::send_command(*app.ws_tx, net::select_command(*id));
    } else {
      set_view(app, *picks.golfer);
    }
  }
  if (picks.view) {
    if (app.follow_turns || few) app.pending_view = PendingView{*picks.view, app.groups.up_key()};
    set_view(app, *picks.view);
  }
  if (picks.chip) {
    app.auto_chip_error.reset();
    // Cleared by drain when the result arrives, whether it succeeded or failed.
    app.auto_chip_busy = true;
    app.auto_chip_target = *picks.chip;
    app.hub->post_auto_chip(*picks.chip);
  }
  if (picks.open_golfer_settings) {
    app.page = Page::Settings;
    if (!app.form.locked()) {
      app.settings_item = 4;
      app.settings_nav.selected = 4;
      app.settings_nav.changed = true;
    }
  }
}

// A toast lasts 2.8 s and fades over the last 0.3 s: at age 1.0 it is fully opaque and needs no
// repaint for 1.5 s, and at 2.65 its opacity is 0.5 with a repaint due at once.
std::optional<ToastShown> toast_state(BrivaneApp& app, double now_s) {
  if (!app.toast) return std::nullopt;
  double age = now_s - app.toast->raised_s;
  if (age >= 2.8) {
    app.toast.reset();
    return std::nullopt;
  }
  ToastShown shown;
  shown.text = app.toast->text;
  shown.opacity = static_cast<float>(std::min((2.8 - age) / 0.3, 1.0));
  shown.repaint_after_s = age < 2.5 ? 2.5 - age : 0.0;
  return shown;
}

// The wizard needs settings that showed no card sections, and waits as Empty until the status is
// seen. Cards still held keep the main page up after the socket is gone.
PageKind page_kind(const BrivaneApp& app) {
  if (app.form.loaded() && app.settings_seen && !app.has_cards) {
    return app.status_seen ? PageKind::Wizard : PageKind::Empty;
  }
  if (app.socket_open || !app.cards.empty()) return PageKind::Main;
  return PageKind::Disconnected;
}

void answer_removal(BrivaneApp& app, bool confirmed) {
  auto removal = std::move(app.pending_removal);
  app.pending_removal.reset();
  // The key is looked up again because the entry may have left the form while the question was
  // open.
  if (!confirmed || !removal || !app.form.position(removal->key)) return;
  // The entry stays listed until the hub has taken the card out.
  post_save(app, SaveTarget::remove(removal->key));
}

ModelPage model_page(const BrivaneApp& app) {
  if (std::holds_alternative<ModelsChecking>(app.models)) return ModelPage::Checking;
  if (std::holds_alternative<ModelsAsking>(app.models)) return ModelPage::Asking;
  // While downloading the view follows the hub's latest answer.
  if (const auto* d = std::get_if<ModelsDownloading>(&app.models)) {
    return d->models.state == ModelFilesState::Failed ? ModelPage::Failed : ModelPage::Progress;
  }
  return ModelPage::Hidden;
}

void answer_models(BrivaneApp& app, std::optional<body_models::Action> action, bool dismissed) {
  using body_models::Action;
  // The values tuned from the cameras tab take the mode; without any they
  // start from the settings in effect (the defaults before any are loaded).
  auto tune_mode = [&app](BodyTrackingMode mode) {
    if (!app.tuning.wanted) app.tuning.wanted = app.form.saved_body_tracking();
    app.tuning.wanted->mode = mode;
    app.form.set_body_tracking_mode(mode);
  };
  if (!action) {
    // Dismissing closes only the question; a check or a download carries on.
    if (dismissed && std::holds_alternative<ModelsAsking>(app.models)) app.models = ModelsNone{};
    return;
  }
  switch (*action) {
    case Action::Cancel:
      app.models = ModelsNone{};
      return;
    case Action::CancelDownload:
      app.hub->body_models(net::ModelsCall::CancelDownload);
      // Cancelling a download also turns tracking off, as the chosen mode would otherwise lack its
      // files.
      [[fallthrough]];
    case Action::TurnOff:
      tune_mode(BodyTrackingMode::Off);
      app.models = ModelsNone{};
      return;
    case Action::Download:
    case Action::Retry: {
      records::BodyTrackingModels models;
      if (auto* a = std::get_if<ModelsAsking>(&app.models)) {
        // Accepting the download is what puts the asked mode into effect. A retry comes from
        // ModelsDownloading, where that has already happened.
        if (a->asked) tune_mode(*a->asked);
        models = std::move(a->models);
      } else if (auto* d = std::get_if<ModelsDownloading>(&app.models)) {
        models = std::move(d->models);
      } else {
        return;
      }
      // The old error and progress are cleared so that a retry does not show them. The state
      // starts unconfirmed, which holds back poll_models until the start request is answered.
      models.error.reset();
      models.download.reset();
      models.state = ModelFilesState::Downloading;
      app.models = ModelsDownloading{std::move(models), false};
      app.hub->body_models(net::ModelsCall::StartDownload);
      return;
    }
  }
}

void apply_wizard(BrivaneApp& app, const std::vector<WizardEntry>& entries) {
  if (app.wizard_saving) return;
  // The presets go into a copy, so the live form does not gain entries from a save that may fail.
  // wizard_saving blocks a second save until drain sees the result.
  SettingsForm copy = app.form;
  for (const auto& e : entries) copy.add_preset(e.kind, e.name, e.address);
  auto doc = copy.to_request();
  app.wizard_saving = true;
  app.wizard_error.reset();
  app.form.begin_save_with(SaveTarget::all(), doc);
  app.hub->post_settings(doc, std::nullopt);
}

}  // namespace frame
}  // namespace brivane::ui
