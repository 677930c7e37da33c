/*
 * Turns camera replies, config and telemetry into what the live camera view shows. A reply is
 * matched to its view by token in route_live_reply, LiveView::reply keeps the newest frame, and a
 * later call to LiveView::texture decodes it and puts it in a texture. Body tracking changes run
 * through a second loop: send_tuning settles earlier ones, sends at most one at a time, and
 * Tuning::reply records the outcome. The remaining functions work out picture shapes, column
 * widths and status texts, and decide when views and clip textures are given up.
 */
#include "brivane/ui/cameras/live.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "brivane/config/root.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/frame.hpp"
#include "brivane/ui/frames.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/cameras/swing.hpp"
#include "brivane/ui/text.hpp"
#include "skelder/numconv.hpp"

namespace brivane::ui {

namespace {

constexpr double kFpsWindowS = 2.0;
constexpr double kRetryS = 1.0;

// The whole trimmed text has to be a number: " 12.5 " gives 12.5, while "12px" gives none because
// parsing stops before the end.
std::optional<float> parse_float(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  float v = 0;
  auto [end, ec] = skelder::num::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The pattern must take exactly one double. Output longer than 63 characters is cut to fit the
// buffer.
std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

}  // namespace

// --- Live view ---------------------------------------------------------------

void LiveView::reply(net::LiveReply r, double now_s) {
  // Cleared before the kind of reply is looked at, so a failure or a reply without a frame ends
  // the request too.
  in_flight = false;
  if (std::holds_alternative<net::LiveFailed>(r)) {
    retry_at = now_s + kRetryS;
  } else if (auto* none = std::get_if<net::LiveNoFrame>(&r)) {
    pose_state = std::move(none->pose_state);
  } else if (auto* f = std::get_if<net::LiveFrame>(&r)) {
    pose_state = std::move(f->pose_state);
    // A repeated sequence number is the same picture again: it refreshes the pose state but must
    // not count as an arrival, or the frame rate would read too high.
    if (f->seq != last_seq) {
      last_seq = f->seq;
      // A pose without a time (not finite) counts as none.
      if (f->pose && std::isfinite(f->pose->ms)) {
        // Moving average that takes one fifth of the new time: 20 ms followed by 30 ms gives 22
        // ms. The first time after a reset is taken as it is.
        ms = ms ? 0.2f * f->pose->ms + 0.8f * *ms : f->pose->ms;
      } else {
        ms.reset();
      }
      // Overwrites a frame that texture() has not taken yet, so a slow drawer skips to the newest
      // picture instead of working through a queue. The pose is moved here, after its time has
      // been read above.
      pending = Frame{std::move(f->jpeg), std::move(f->pose)};
      // Times are added in order of arrival, oldest in front, which the trimming below and fps()
      // both rely on. The trimming runs for each kind of reply, not just for new frames.
      arrivals.push_back(now_s);
    }
  }
  while (!arrivals.empty() && now_s - arrivals.front() > kFpsWindowS) arrivals.pop_front();
}

// Hands back the picture last put in a texture, even when nothing new is pending or the new frame
// could not be decoded. Without a store the pending frame stays put for a later call.
std::optional<Picture> LiveView::texture(const std::shared_ptr<TextureStore>& textures, std::string_view camera) {
  if (pending && textures) {
    Frame frame = std::move(*pending);
    // Taken out before decoding, so a JPEG that does not decode is tried once and then dropped.
    pending.reset();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.jpeg.data());
    if (auto rgb = frames::decode(std::span(bytes, frame.jpeg.size()))) {
      bool shown = false;
      // A texture id has meaning just within the store that made it, so overwriting in place needs
      // the same store as last time.
      if (picture && store == textures) {
        shown = textures->update(picture->id, *rgb);
        if (shown) {
          picture->width = rgb->width;
          picture->height = rgb->height;
        }
      }
      if (!shown) {
        // First frame, another store, or a texture that could not be
        // overwritten: a new one.
        if (picture) release();
        // The old texture is already gone at this point, so if creation fails the function returns
        // no picture.
        if (auto id = textures->create("live:" + std::string(camera), *rgb)) {
          picture = Picture{*id, rgb->width, rgb->height};
          store = textures;
          shown = true;
        }
      }
      // The pose changes together with the picture, so it belongs to the frame on screen. A frame
      // without a pose clears the previous one.
      if (shown) pose = std::move(frame.pose);
    }
  }
  return picture;
}

// Counts the gaps between arrivals, not the arrivals: five frames from 10.0 s to 11.6 s give 4 /
// 1.6 = 2.5. The window is applied again here because reply() trims just when a reply comes in,
// and old times would otherwise linger after the replies stop.
std::optional<double> LiveView::fps(double now_s) const {
  auto first = std::ranges::find_if(arrivals, [&](double e) { return now_s - e <= kFpsWindowS; });
  if (first == arrivals.end()) return std::nullopt;
  const double e = *first;
  const double l = arrivals.back();
  const auto n = static_cast<double>(std::distance(first, arrivals.end()));
  // One arrival has no gap, and arrivals with equal times would divide by zero; both give no rate.
  if (n > 1 && e < l) return (n - 1) / (l - e);
  return std::nullopt;
}

// Height over width, so 640 by 480 gives 0.75. This is the direction that the sizing code below
// expects.
std::optional<float> LiveView::aspect() const {
  if (!picture || picture->width == 0) return std::nullopt;
  return static_cast<float>(picture->height) / static_cast<float>(picture->width);
}

// Goes back to the store that made the texture, which may differ from the one now in use. Both
// members are cleared, so a second call does nothing.
void LiveView::release() {
  if (picture && store) store->release(picture->id);
  picture.reset();
  store.reset();
}

// --- Tuning ------------------------------------------------------------------

bool Tuning::same(const config::BodyTrackingSection& a, const config::BodyTrackingSection& b) {
  // These fields alone decide whether something has changed. A newly tunable field must be
  // compared here too, or due() would not send a change to that field alone.
  return a.mode == b.mode && a.model == b.model && a.min_score == b.min_score && a.smoothing == b.smoothing &&
         a.detect_every == b.detect_every && a.show_skeleton == b.show_skeleton;
}

// Forgets the wanted values once they are in effect. It holds on to them while a request is out,
// or while the last acknowledged values differ from the wanted ones, since a newer change then
// still has to be sent.
void Tuning::settle(const config::BodyTrackingSection& in_effect) {
  if (!wanted || sent || (acked && !same(*acked, *wanted))) return;
  if (same(*wanted, in_effect)) {
    wanted.reset();
    acked.reset();
  }
}

// Gives the values to send and marks them as sent, so the caller must really post them. Nothing is
// due while a request is out, nor once the wanted values are acknowledged, even if the config in
// effect has yet to catch up.
std::optional<config::BodyTrackingSection> Tuning::due(const config::BodyTrackingSection& in_effect) {
  if (!wanted || sent || same(*wanted, in_effect) || (acked && same(*acked, *wanted))) return std::nullopt;
  sent = wanted;
  return sent;
}

void Tuning::reply(const net::Done& outcome) {
  auto values = std::move(sent);
  sent.reset();
  if (outcome) {
    // Records what was sent, not what is wanted now. If the two differ by this time, due() sees
    // that and sends the newer values.
    acked = std::move(values);
  } else {
    // A refused request drops the wanted values altogether, so the values in effect count again.
    wanted.reset();
    acked.reset();
  }
}

// --- Sizes -------------------------------------------------------------------

std::optional<float> resolution_aspect(std::string_view text) {
  // "1280x720" gives 720 / 1280 = 0.5625. The text after the first x must be a number as a whole,
  // so a second x gives none.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_float(text.substr(0, x));
  const auto h = parse_float(text.substr(x + 1));
  // Written as "not greater than zero" so that NaN is refused along with zero and negative sizes.
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return *h / *w;
}

// Prefers the shape of the picture in the texture, then the resolution reported by the camera's
// card, then the default.
float BrivaneApp::camera_aspect(std::string_view camera) const {
  const BrivaneApp& app = *this;
  const std::string id(camera);
  float aspect = kDefaultAspect;
  std::optional<float> from_view;
  if (auto v = app.live_views.find(id); v != app.live_views.end()) from_view = v->second.aspect();
  if (from_view) {
    aspect = *from_view;
  } else if (auto c = app.cards.find(id); c != app.cards.end()) {
    if (auto r = c->second.row.telemetry.find("resolution"); r != c->second.row.telemetry.end()) {
      aspect = resolution_aspect(r->second).value_or(kDefaultAspect);
    }
  }
  const auto rotation = shots::saved_rotation(app, camera);
  // A quarter turn swaps the sides: 0.5625 becomes about 1.78. The check for a positive value
  // keeps the division defined.
  if (rotation && (*rotation == 90 || *rotation == 270) && aspect > 0) aspect = 1 / aspect;
  return aspect;
}

// Takes the smaller of an equal share of the width and the width whose picture still fits the
// height. A count of zero is treated as one, and pictures flatter than the default shape are sized
// as if they had it.
float column_width(std::size_t count, float width, float height, float aspect) {
  const float n = static_cast<float>(std::max<std::size_t>(count, 1));
  const float by_width = (width - kColumnGap * (n - 1)) / n;
  const float by_height = (height - kColumnHeader) / std::max(aspect, kDefaultAspect);
  const float w = std::min(by_width, by_height);
  // NaN is caught separately because std::max(w, 1.0f) would pass it through.
  return std::isnan(w) ? 1.0f : std::max(w, 1.0f);
}

// --- Texts -------------------------------------------------------------------

std::optional<std::string> pose_status_text(const net::PoseState& state) {
  if (state.state == "missing") return "Body tracking models not downloaded";
  if (state.state == "loading") return "Loading body tracking models";
  if (state.state == "downloading") return "Downloading body tracking models";
  if (state.state == "failed") {
    if (!state.error) return "Body tracking failed";
    return "Body tracking failed: " + *state.error;
  }
  // Any other state has nothing to report.
  return std::nullopt;
}

// With one camera the line can read "RTMPose-m · min score 0.30 · smoothing off · detect every 3 ·
// 29.8 fps · 12 ms". Rates and times that are missing or not finite are left out.
std::string readout(const config::BodyTrackingSection& tuned, std::span<const CameraReading> cameras) {
  std::vector<std::string> parts;
  parts.emplace_back(tuned.model == config::PoseModel::RtmposeS ? "RTMPose-s" : "RTMPose-m");
  parts.push_back("min score " + format("%.2f", tuned.min_score));
  parts.push_back(tuned.smoothing > 0 ? "smoothing " + format("%.1f", tuned.smoothing) : "smoothing off");
  parts.push_back("detect every " + std::to_string(tuned.detect_every));
  if (!tuned.show_skeleton) parts.emplace_back("skeleton off");
  // From two cameras on, each one's name, rate and time are joined by blanks into a single part,
  // so the numbers stay with their camera.
  const bool several = cameras.size() >= 2;
  for (const auto& c : cameras) {
    std::vector<std::string> pieces;
    if (several) pieces.push_back(c.name);
    if (c.fps && std::isfinite(*c.fps)) pieces.push_back(format("%.1f", *c.fps) + " fps");
    if (c.ms && std::isfinite(*c.ms)) pieces.push_back(format("%.0f", *c.ms) + " ms");
    if (several) {
      std::string joined;
      for (const auto& p : pieces) joined += (joined.empty() ? "" : " ") + p;
      parts.push_back(std::move(joined));
    } else {
      parts.insert(parts.end(), pieces.begin(), pieces.end());
    }
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

std::vector<std::pair<std::string, std::string>> posture_tiles(config::CameraPosition position,
                                                               const std::optional<records::LivePosture>& posture) {
  using P = config::CameraPosition;
  using records::LivePosture;
  using Field = std::optional<float> LivePosture::*;
  // Holds pointers to members, so one loop below can read whichever angles suit the position. The
  // same spine_angle is a side bend seen from the front and a forward bend seen along the target
  // line. Other positions leave the list empty.
  std::vector<std::pair<const char*, Field>> fields;
  if (position == P::GolferFront) {
    fields = {{"Side bend", &LivePosture::spine_angle},
              {"Shoulder tilt", &LivePosture::shoulder_tilt},
              {"Lead elbow", &LivePosture::lead_arm_angle}};
  } else if (position == P::TargetLine) {
    fields = {{"Forward bend", &LivePosture::spine_angle},
              {"Lead knee flex", &LivePosture::lead_knee_flex},
              {"Trail knee flex", &LivePosture::trail_knee_flex},
              {"Trail elbow", &LivePosture::trail_elbow_angle}};
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [label, field] : fields) {
    // Tiles without a value keep their label and show the placeholder, so the set of tiles depends
    // on the position alone.
    std::string text = cameras::kNoValue;
    if (posture) {
      if (const auto& v = (*posture).*field; v && std::isfinite(*v)) text = ui::fixed(*v, 0) + "°";
    }
    out.emplace_back(label, std::move(text));
  }
  return out;
}

// --- The app's views and tuning ---------------------------------------------

config::BodyTrackingMode live_mode(const BrivaneApp& app) { return frame::tracking_in_effect(app).mode; }

bool golfer_left_handed(const BrivaneApp& app) { return app.handedness == skelder::types::Handedness::Left; }

// Brings the views in line with the wanted cameras. When page_visible says the page is not
// visible, the wanted set is empty and the views are all dropped. The set also removes duplicate
// ids.
void keep_live_views(BrivaneApp& app, const std::vector<std::string>& wanted, bool minimised) {
  const std::set<std::string> keep = page_visible(minimised) ? std::set<std::string>(wanted.begin(), wanted.end())
                                                             : std::set<std::string>{};
  for (auto it = app.live_views.begin(); it != app.live_views.end();) {
    if (keep.contains(it->first)) {
      ++it;
      continue;
    }
    // Released before erasing, because the texture id and its store are held in the view and would
    // be lost with it.
    it->second.release();
    it = app.live_views.erase(it);
  }
  for (const auto& id : keep) {
    if (app.live_views.contains(id)) continue;
    LiveView view;
    // A fresh token for each new view keeps a late reply to a dropped view from landing in a newer
    // view of the same camera.
    view.token = ++app.live_seq;
    app.live_views.emplace(id, std::move(view));
  }
}

// Collects the textures still held by both replays and by the card clips, then passes that set to
// the store. Anything else that comes to hold clip textures must be added here, or its textures
// would count as unused.
void release_unused_textures(BrivaneApp& app) {
  if (!app.textures) return;
  std::set<replay::Texture> in_use;
  auto keep = [&](const replay::Texture& t) { in_use.insert(t); };
  for (const auto* view : {app.replay ? &*app.replay : nullptr, app.shot_replay ? &*app.shot_replay : nullptr}) {
    if (view == nullptr) continue;
    view->textures.for_each(keep);
    for (const auto& c : view->cameras) {
      if (c.shown) keep(c.shown->second);
    }
  }
  for (const auto& [camera, clip] : app.card_clips) {
    clip.textures.for_each(keep);
    if (clip.shown) keep(clip.shown->second);
  }
  app.textures->release_clips(in_use);
}

// A token that matches no view belongs to one dropped since the request, and its reply is
// discarded.
void route_live_reply(BrivaneApp& app, std::uint64_t token, net::LiveReply reply, double now_s) {
  auto it = std::ranges::find_if(app.live_views, [&](const auto& kv) { return kv.second.token == token; });
  if (it != app.live_views.end()) it->second.reply(std::move(reply), now_s);
}

// Acts on the change from hidden to shown, by comparing this call with the pair remembered from
// the last one: whether the pane was shown, and whether the shots page was.
void sync_cameras_pane(BrivaneApp& app) {
  const bool shots_shown = app.page == Page::Shots;
  const bool pane_now = shots_shown && app.cameras_supported && app.cameras_enabled() && app.pane == Pane::Cameras;
  if (pane_now && !app.pane_memo.first) {
    // Coming from another page: the focus follows the latest shot again.
    if (!app.pane_memo.second) {
      app.focus.selected.reset();
      app.focus.scroll_pending = true;
    }
    // Read after the focus may have been reset above, since the index depends on it. Live pictures
    // are chosen when the focus finds no shot in the filtered rows.
    app.cameras_live = !app.focus.index(app.rows, app.filter()).has_value();
  }
  // Stored on each call, also while the pane is hidden; otherwise the next entry would not be
  // noticed.
  app.pane_memo = {pane_now, shots_shown};
}

void send_tuning(BrivaneApp& app) {
  const auto in_effect = app.form.saved_body_tracking();
  // Settling comes first, so values that have already taken effect are cleared before due() looks
  // for something to send.
  app.tuning.settle(in_effect);
  auto section = app.tuning.due(in_effect);
  if (!section) return;
  // The saved config is the base where there is one, and just its body tracking section is
  // replaced. The form's own request is used when nothing is saved.
  config::BrivaneConfig doc = app.form.saved() != nullptr ? *app.form.saved() : app.form.to_request();
  doc.body_tracking = *section;
  app.hub->post_tuning(doc);
}

}  // namespace brivane::ui
