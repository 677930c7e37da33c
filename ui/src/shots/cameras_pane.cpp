/*
 * Keeps the camera side of the app state up to date: live frame requests, the cards of the last
 * shot, the replay beside the shots, and renewed tracking of clips. The functions work directly on
 * BrivaneApp and send their requests through its hub, without waiting for answers here. The update
 * functions can be called repeatedly, because they compare the state with the current rows and act
 * on the difference. Two small sizing helpers and a few handlers for the user's choices complete
 * it.
 */
#include "brivane/ui/shots/cameras_pane.hpp"

#include <algorithm>
#include <cmath>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/cameras/shot_pane.hpp"
#include "brivane/ui/helpers.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::ui::shots {

// n cards have n - 1 gaps between them. Zero is handled apart because it would otherwise give a
// negative gap.
float row_width(std::size_t n, float w) {
  const float count = static_cast<float>(n);
  return n == 0 ? 0 : count * w + (count - 1) * kColumnGap;
}

// The posture row counts just while live tracking is on. With a spacing of 8, tracking takes 34,
// the posture row adds 68 and a shown card adds 154, 256 together.
float live_reserved(bool live_tracking, bool posture_row, bool shown_card, float spacing) {
  float reserved = 0;
  if (live_tracking) {
    reserved += 26 + spacing;
    if (posture_row) reserved += 2 * spacing + 52;
  }
  if (shown_card) reserved += spacing + 146;
  return reserved;
}

std::string grades_key(const BrivaneApp& app, const std::optional<std::string>& golfer) {
  return app.form.grades_key(golfer);
}

std::optional<std::uint16_t> saved_rotation(const BrivaneApp& app, std::string_view entry) {
  return app.form.saved_rotation(entry);
}

void request_live_frames(BrivaneApp& app, double now_s) {
  for (auto& [camera, view] : app.live_views) {
    // A view is passed over while its request is open or its retry time lies ahead. The flag is
    // set before the fetch, so calling this again does not start a second request for the same
    // camera.
    if (view.in_flight || view.retry_at > now_s) continue;
    view.in_flight = true;
    app.hub->fetch_live(view.token, camera, view.last_seq);
  }
}

namespace {

// Searches from the back, so the latest row wins when several carry the same id.
const ShotRow* newest_with_id(const ShotRows& rows, const std::string& shot_id) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->shot_id == shot_id) return &*it;
  }
  return nullptr;
}

void ask(BrivaneApp& app, LastShot& card, const std::string& key) {
  const ShotRow* row = newest_with_id(app.rows, card.shot_id);
  if (row == nullptr) return;
  // The card is asked with the row's present clips, not those it was made from, so clips that
  // arrive later can be fetched too. The generation goes along to tell which card a fetch belongs
  // to.
  for (const auto& fetch : card.due(row->video, key)) {
    if (fetch.kind == LastShot::FetchKind::Swing) {
      app.hub->fetch_swing(card.generation, card.shot_id, fetch.name);
    } else {
      app.hub->fetch_grades(card.generation, card.shot_id, fetch.name);
    }
  }
}

}  // namespace

// Swaps cards without a gap: the new shot's card loads as pending while the old one stays shown,
// and takes its place once ready. With tracking off both are dropped; with no matching shot both
// are left alone.
void update_last_shot_cards(BrivaneApp& app) {
  auto& cards = app.last_cards;
  if (live_mode(app) == config::BodyTrackingMode::Off) {
    cards.clear();
    return;
  }
  const auto latest = latest_index(app.rows, app.filter());
  if (!latest) return;
  const ShotRow& row = app.rows[*latest];
  const std::string key = grades_key(app, row.golfer ? row.golfer : app.turn_golfer);
  // The latest shot is already on show, so a card still loading for another shot is no longer
  // wanted.
  if (cards.shown && cards.shown->shot_id == row.shot_id) {
    cards.pending.reset();
  } else if (!cards.pending || cards.pending->shot_id != row.shot_id) {
    cards.pending = LastShot::make(row, next_clip_tag());
  }
  if (cards.shown) ask(app, *cards.shown, key);
  if (cards.pending) ask(app, *cards.pending, key);
  if (cards.pending && cards.pending->ready()) {
    cards.shown = std::move(cards.pending);
    // Moving out of an optional leaves it holding a moved-from card, so it has to be emptied
    // explicitly.
    cards.pending.reset();
  }
}

namespace {

// Number and order of the cameras must match too; keep_shot_replay relies on this to pair clips
// and views by index.
bool same_cameras(const ReplayView& view, const records::ShotVideos& clips) {
  return std::ranges::equal(view.cameras, clips, [](const ReplayView::Camera& a, const records::ShotVideo& b) {
    return a.video.camera == b.camera;
  });
}

ReplayView replay_of(const BrivaneApp& app, const ShotRow& row) {
  // Works on a copy, so the app's handedness fills a gap for the replay without being written into
  // the stored row.
  ShotRow shown = row;
  if (!shown.handedness) shown.handedness = app.handedness;
  return ReplayView::make(next_clip_tag(), shown, app.cards, narrow_replay(app.screen_w),
                          app.form.replay.start_before_impact_in_effect_s());
}

}  // namespace

void keep_shot_replay(BrivaneApp& app, std::size_t i) {
  if (i >= app.rows.size() || app.rows[i].video.empty()) {
    app.shot_replay.reset();
    return;
  }
  const ShotRow& row = app.rows[i];
  auto& view = app.shot_replay;
  if (!view || view->shot_id != row.shot_id || !same_cameras(*view, row.video)) {
    view = replay_of(app, row);
    view->swing_wanted = true;
    return;
  }
  // The same clips are already in the view, so it is kept and newly finished analysis is just
  // marked on it. Flags are raised here but not lowered.
  for (std::size_t k = 0; k < row.video.size(); ++k) {
    if (row.video[k].pose) view->cameras[k].video.pose = true;
    if (row.video[k].swing) view->cameras[k].video.swing = true;
  }
}

void retrack_clips(BrivaneApp& app, std::size_t i) {
  if (i >= app.rows.size() || live_mode(app) == config::BodyTrackingMode::Off) return;
  // A copy, because the loop below changes the rows while it still needs the id.
  const std::string shot_id = app.rows[i].shot_id;
  for (const auto& camera : cameras::retrack_due(app.rows[i], app, app.retracked)) {
    // The pair goes into the set that retrack_due is given, so later calls can tell it was already
    // requested.
    app.retracked.emplace(shot_id, camera);
    app.hub->post_retrack(shot_id, camera);
    if (forget_analysis(app.rows, shot_id, camera)) app.rows_changed();
    if (app.shot_replay && app.shot_replay->shot_id == shot_id) app.shot_replay->forget_analysis(camera);
  }
}

void open_replay(BrivaneApp& app, std::size_t i) {
  if (i >= app.rows.size() || app.rows[i].video.empty()) return;
  app.replay = replay_of(app, app.rows[i]);
}

std::string no_shots_yet(std::string_view name) { return std::string(name) + " has no shots yet."; }

EmptyText empty_state_text(const BrivaneApp& app, std::string_view message) {
  if (app.groups.viewing_up()) return EmptyText{"Waiting for the first shot", std::string(message)};
  const std::string name = viewed_name(app.golfer_list, app.view_golfer, [&](std::string_view id) {
    return golfer_name(app.saved(), app.states, app.golfer_names, id);
  });
  return EmptyText{no_shots_yet(name), std::nullopt};
}

void pick_cards_view(BrivaneApp& app, bool cards) {
  // Must run before cards_view is overwritten, as it detects the switch away from the cards. A
  // scroll is requested when the focused shot is not the latest one.
  if (!cards && app.cards_view) {
    const ShotFilter f = app.filter();
    if (app.focus.index(app.rows, f) != latest_index(app.rows, f)) app.focus.scroll_pending = true;
  }
  app.cards_view = cards;
}

void toggle_live(BrivaneApp& app) {
  if (app.cameras_live) {
    app.cameras_live = false;
    return;
  }
  app.cameras_live = true;
  // Sampled when live view is switched on, not when it is switched off.
  app.live_has_cameras = app.cameras_enabled();
}

void pick_reference(BrivaneApp& app, Reference reference) {
  app.reference = reference;
  app.prefs_file.store(prefs::kBodyReference, reference == Reference::Amateur ? "amateur" : "tour");
}

}  // namespace brivane::ui::shots
