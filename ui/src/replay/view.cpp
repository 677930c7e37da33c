/*
 * Plays one shot's cameras together on a single shared position. prepare() sends requests, moves
 * the position and builds the timeline; act() applies a player action against that timeline, and
 * frame_texture() gives one camera's picture at the position. Answers come back through reply(),
 * where the first sidecar that yields a span creates the playback. Flags on each camera record
 * what exists and what has been asked for, so that requests() can run on every draw without
 * repeating itself.
 */
#include "brivane/ui/replay/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivane::ui {
namespace {

using replay::Fetch;
using replay::Track;
namespace fetch = replay::fetch;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::string display_name(const Cards& status, const std::string& camera) {
  auto it = status.find(camera);
  if (it != status.end() && !it->second.row.name.empty()) return it->second.row.name;
  return camera;
}

// The error text is dropped: a failed file looks the same as one that has not arrived.
template <class T, class R>
std::shared_ptr<const T> shared_or_none(const net::OrError<R>& r) {
  if (!r) return nullptr;
  return std::make_shared<const T>(*r);
}

}  // namespace

ReplayView ReplayView::make(std::uint64_t generation, const ShotRow& row, const Cards& status, bool narrow,
                            double lead_s) {
  ReplayView v;
  for (const auto& entry : row.video) {
    Camera c;
    c.clip = replay::Clip::make(entry.camera);
    c.video = entry;
    c.name = display_name(status, entry.camera);
    c.rotation = entry.rotation;
    v.cameras.push_back(std::move(c));
  }
  v.shot_id = row.shot_id;
  v.shot_number = row.shot_number;
  v.left_handed = row.handedness == Handedness::Left;
  v.generation = generation;
  v.lead_s = lead_s;
  // Upper limit on cached textures; frame_texture() lowers it further when the pictures are large.
  v.kept = narrow ? 8 : 32;
  v.textures = decltype(v.textures)(v.kept);
  return v;
}

// Cameras without a track are left out, so an index into the result is not an index into cameras.
std::vector<Track> ReplayView::tracks() const {
  std::vector<Track> out;
  for (const auto& c : cameras) {
    if (c.clip.track) out.push_back(*c.clip.track);
  }
  return out;
}

bool ReplayView::reply(const net::ReplayReply& r) {
  // The generation tells this view's replies from those another view asked for.
  if (std::visit([](const auto& x) { return x.tag; }, r) != generation) return false;
  const std::string& camera = std::visit([](const auto& x) -> const std::string& { return x.camera; }, r);
  auto it = std::ranges::find_if(cameras, [&](const Camera& c) { return c.video.camera == camera; });
  if (it == cameras.end()) return false;
  Camera& c = *it;
  std::visit(
      [&]<class T>(const T& x) {
        if constexpr (std::is_same_v<T, net::ClipSidecar>) {
          c.clip.take_sidecar(x.sidecar);
          // Only the first usable span sets the position; sidecars that arrive later must not
          // throw the viewer back to the start.
          if (playback) return;
          const auto all = tracks();
          const auto s = replay::span(all);
          if (!s) return;
          const double lead = std::isfinite(lead_s) ? lead_s : 0.0;
          playback = replay::Playback::starting_at(
              replay::start_point(all, s->first, s->second, static_cast<float>(lead)));
        } else if constexpr (std::is_same_v<T, net::ClipFrames>) {
          c.clip.take_frames(x.chunk, x.bytes);
        } else if constexpr (std::is_same_v<T, net::ClipPose>) {
          c.pose.track = x.pose ? std::optional(*x.pose) : std::nullopt;
        } else if constexpr (std::is_same_v<T, net::ClipSwing>) {
          c.swing.report = shared_or_none<records::SwingReportFile>(x.swing);
          // Ends on a failed reply as well, so the camera does not stay marked as retracking.
          c.retracking = false;
        } else if constexpr (std::is_same_v<T, net::ClipGrades>) {
          c.swing.grades = shared_or_none<records::BodyGrades>(x.grades);
        } else {
          // When the analysis did not succeed, analyze_asked stays set and nothing is posted again
          // until ask_again().
          if (!x.done) return;
          for (auto& other : cameras) {
            // Marks both files as present, which lets the next requests() fetch them.
            if (other.video.camera == camera) other.video.pose = other.video.swing = true;
          }
        }
      },
      r);
  return true;
}

std::vector<Fetch> ReplayView::requests() {
  std::vector<Fetch> out;
  for (auto& c : cameras) {
    std::vector<std::size_t> wanted;
    if (playback && c.clip.track) {
      const Track& t = *c.clip.track;
      if (!t.frames.empty()) {
        wanted.push_back(t.frame_at(playback->at_ns));
        // The look ahead is only worth fetching while the position moves.
        if (playback->playing) wanted.push_back(t.frame_at(sat_add(playback->at_ns, replay::kLookaheadNs)));
      }
    }
    for (auto& f : c.clip.due(wanted)) out.push_back(std::move(f));
    if (!analysis) continue;
    const std::string& id = c.video.camera;
    // A missing pose leads to one analysis request; once the pose exists, its file is fetched
    // instead, also once.
    if (!c.video.pose && !c.analyze_asked) {
      c.analyze_asked = true;
      out.emplace_back(fetch::Analyze{id});
    } else if (c.video.pose && !c.pose.requested) {
      c.pose.requested = true;
      out.emplace_back(fetch::Pose{id});
    }
    if (swing_wanted && c.video.swing) {
      if (!c.swing.requested) {
        c.swing.requested = true;
        out.emplace_back(fetch::Swing{id});
      } else if (c.swing.report && c.swing.grades_key != grades_key) {
        c.swing.grades_key = grades_key;
        out.emplace_back(fetch::Grades{id});
      }
    }
  }
  return out;
}

replay::Timeline ReplayView::prepare(replay::Context& ctx, bool fetch, bool analysis_on) {
  analysis = analysis_on;
  replay::Timeline tl;
  tl.tracks = tracks();
  tl.span = replay::span(tl.tracks);
  tl.impact = replay::impact(tl.tracks);

  if (!fetch) {
    // While nothing is fetched no time passes, so playing resumes without a jump.
    last_time.reset();
  } else {
    const auto out = requests();
    if (!out.empty() && ctx.send) ctx.send(generation, shot_id, out);

    const double now = ctx.now_s;
    const auto previous = last_time;
    last_time = now;
    if (playback && tl.span) {
      bool moves = true;
      if (!started()) {
        const auto* w = std::get_if<replay::Waiting>(&start_wait);
        // The wait is timed from the first draw that has a playback and a span; later draws carry
        // that moment along in Waiting.
        const double since = w ? w->since : now;
        bool loading = false;
        // After kStartWaitS seconds playing begins even if some camera is still loading.
        if (now - since < replay::kStartWaitS) {
          for (const auto& c : cameras) {
            const auto& clip = c.clip;
            if (clip.track) {
              if (clip.track->frames.empty()) continue;
              const std::size_t i = clip.track->frame_at(playback->at_ns);
              // A frame that cannot come any more, through a clip error or spent tries, does not
              // hold up the other cameras.
              if (!clip.bytes.has(i) && !clip.error && clip.given_up(i) == nullptr) loading = true;
            } else if (!clip.error) {
              loading = true;
            }
          }
        }
        start_wait = loading ? replay::StartWait(replay::Waiting{since}) : replay::StartWait(replay::Started{});
        // The draw that ends the wait does not move the position either. As last_time is already
        // now, the next draw advances by one draw's time and not by the whole wait.
        moves = false;
      }
      if (moves && previous && playback->playing) playback->advance(std::max(now - *previous, 0.0), *tl.span);
    }
    // Keeps draws coming during the wait too, since playing is already set then.
    if (playback && playback->playing) ctx.repaint_after(0);
  }

  if (analysis) {
    static constexpr std::pair<const char*, int> kNames[] = {{"Address", 0}, {"Takeaway", 1}, {"Top", 2}, {"Finish", 3}};
    // Sums of 64-bit times: two values near the 64-bit limit would already overflow a 64-bit sum.
    unsigned __int128 sum[4] = {};
    std::uint64_t count[4] = {};
    for (const auto& c : cameras) {
      if (!c.clip.track || !c.swing.report) continue;
      const auto& ev = c.swing.report->events;
      if (ev.impact_source == records::SwingImpactSource::Given) continue;
      const std::optional<records::SwingEvent>* events[4] = {&ev.address, &ev.takeaway, &ev.top, &ev.finish};
      for (int k = 0; k < 4; ++k) {
        if (!*events[k]) continue;
        // Event times count from the clip's own start; adding that start puts all cameras on the
        // shared timeline before averaging.
        sum[k] += static_cast<unsigned __int128>(c.clip.track->start_ns) + (*events[k])->t_ns;
        ++count[k];
      }
    }
    for (const auto& [name, k] : kNames) {
      if (count[k] == 0) continue;
      // Adding half the count rounds to the nearest: 10 and 13 give (23 + 1) / 2 = 12.
      const unsigned __int128 avg = (sum[k] + count[k] / 2) / count[k];
      tl.markers.emplace_back(name, avg > kMax ? kMax : static_cast<std::uint64_t>(avg));
    }
  }
  return tl;
}

void ReplayView::act(const std::optional<replay::PlayerAction>& a, const replay::Timeline& timeline) {
  if (!a || !playback || !timeline.span) return;
  auto& p = *playback;
  const auto s = *timeline.span;
  std::visit(
      [&]<class T>(const T& x) {
        if constexpr (std::is_same_v<T, replay::action::Toggle>) {
          if (started()) {
            p.toggle(s);
          } else {
            // During the start wait playing may already be set although nothing moves, so the
            // press means stop; a plain toggle could start what the user wanted to hold.
            p.playing = false;
          }
          // Toggle, step and seek end the start wait, while speed and loop leave it running.
          start_wait = replay::Started{};
        } else if constexpr (std::is_same_v<T, replay::action::Step>) {
          p.step(timeline.tracks, x.forward);
          start_wait = replay::Started{};
        } else if constexpr (std::is_same_v<T, replay::action::Speed>) {
          p.speed = x.index;
        } else if constexpr (std::is_same_v<T, replay::action::Loop>) {
          p.looping = x.on;
        } else if constexpr (std::is_same_v<T, replay::action::Seek>) {
          p.playing = false;
          p.seek(s, x.t_ns);
          start_wait = replay::Started{};
        }
      },
      *a);
}

std::optional<replay::Texture> ReplayView::frame_texture(replay::Context& ctx, std::size_t k,
                                                        std::optional<frames::Size> shown_px) {
  if (!playback || k >= cameras.size() || !cameras[k].clip.track) return std::nullopt;
  // Pictures decoded for a smaller size than shown now go; a smaller size
  // keeps the larger pictures (and decodes at their size), so a size that
  // goes back and forth decodes nothing twice.
  const auto grows = [&](const frames::Size& s) {
    // decoded_for holds the largest width and height asked for so far; unset means pictures are
    // decoded at full size.
    return !decoded_for || s.width > decoded_for->width || s.height > decoded_for->height;
  };
  // Full size is wanted now, so pictures decoded for a limited size have to go.
  if (!shown_px) {
    if (decoded_for) {
      textures = decltype(textures)(textures.capacity());
      // The shown picture is held outside the cache and would otherwise be returned again for the
      // same frame at its old size.
      for (auto& cam : cameras) cam.shown.reset();
      decoded_for.reset();
    }
  } else if (grows(*shown_px)) {
    // With no earlier limit the cached pictures are full size and can stay.
    if (decoded_for) {
      textures = decltype(textures)(textures.capacity());
      for (auto& cam : cameras) cam.shown.reset();
    }
    // Each side grows on its own: 400x300 followed by 300x400 gives 400x400.
    decoded_for = frames::Size{std::max(shown_px->width, decoded_for ? decoded_for->width : 0),
                               std::max(shown_px->height, decoded_for ? decoded_for->height : 0)};
  }
  Camera& c = cameras[k];
  const Track& t = *c.clip.track;
  if (t.frames.empty()) return c.shown ? std::optional(c.shown->second) : std::nullopt;
  const std::size_t i = t.frame_at(playback->at_ns);
  // While the frame at the position has no bytes or does not decode, the camera's last picture
  // stays on show instead of a gap.
  if (!c.shown || c.shown->first != i) {
    if (auto* tex = textures.get({k, i})) {
      c.shown = std::pair{i, *tex};
    } else if (auto bytes = c.clip.bytes.frame(t, i)) {
      auto rgb = decoded_for ? frames::decode(*bytes, *decoded_for) : frames::decode(*bytes);
      if (rgb && ctx.texture) {
        const std::string name = "replay:" + std::to_string(k) + ":" + std::to_string(i);
        if (auto made = ctx.texture(name, *rgb)) {
          const std::uint64_t bytes = std::max<std::uint64_t>(std::uint64_t{rgb->width} * rgb->height * 4, 1);
          // The limit is the lower of kept and what the byte budget holds at this picture's size;
          // a 1280x720 picture takes 3,686,400 bytes.
          textures.set_capacity(static_cast<std::size_t>(std::min<std::uint64_t>(kept, kReplayTextureBudget / bytes)));
          textures.insert({k, i}, *made);
          c.shown = std::pair{i, *made};
        }
      }
    }
  }
  return c.shown ? std::optional(c.shown->second) : std::nullopt;
}

std::optional<std::string> ReplayView::camera_error(std::size_t k) const {
  if (k >= cameras.size()) return std::nullopt;
  const auto& clip = cameras[k].clip;
  // Until playback and track exist only an error of the clip as a whole can be reported, and it
  // also comes before errors of single frames.
  if (!playback || !clip.track || clip.error) return clip.error;
  if (clip.track->frames.empty()) return std::nullopt;
  if (const auto* text = clip.given_up(clip.track->frame_at(playback->at_ns))) return *text;
  return std::nullopt;
}

// Height over width of the tallest camera picture, so that each one fits the same box. It starts
// from 9/16, which is also the lowest result. A 1280x720 track turned by 90 degrees counts as
// 720x1280, about 1.78.
float ReplayView::aspect() const {
  float best = 0.5625f;
  for (const auto& c : cameras) {
    if (!c.clip.track || c.clip.track->width == 0 || c.clip.track->height == 0) continue;
    float w = static_cast<float>(c.clip.track->width), h = static_cast<float>(c.clip.track->height);
    if (c.rotation == 90 || c.rotation == 270) std::swap(w, h);
    best = std::max(best, h / w);
  }
  return best;
}

void ReplayView::pose_ready(std::string_view camera) {
  for (auto& c : cameras) {
    // Makes the next requests() fetch the pose file instead of posting an analysis.
    if (c.video.camera == camera) c.video.pose = true;
  }
}

void ReplayView::swing_ready(std::string_view camera) {
  for (auto& c : cameras) {
    if (c.video.camera == camera) c.video.swing = true;
  }
}

// Clears one camera's results so that its new files are fetched once the ready flags come back.
void ReplayView::forget_analysis(std::string_view camera) {
  for (auto& c : cameras) {
    if (c.video.camera != camera) continue;
    c.video.pose = c.video.swing = false;
    c.pose = {};
    c.swing = {};
    // With the pose flag cleared, requests() would otherwise post an analysis of its own.
    c.analyze_asked = true;
    c.retracking = true;
  }
}

// Lets requests() post the analysis once more for cameras that still have no pose.
void ReplayView::ask_again() {
  for (auto& c : cameras) {
    if (!c.video.pose) c.analyze_asked = false;
  }
}

void ReplayView::set_grades_key(std::string_view key) {
  if (key != grades_key) grades_key = std::string(key);
}

// A saved rotation wins over the one stored with the video. Starting from c.video.rotation each
// time means that a saved value which disappears leaves no trace.
void ReplayView::set_rotations(const std::function<std::optional<std::uint16_t>(std::string_view)>& saved_rotation) {
  for (auto& c : cameras) {
    const auto r = saved_rotation ? saved_rotation(c.video.camera) : std::nullopt;
    c.rotation = r ? *r : c.video.rotation;
  }
}

std::string replay_title(std::uint32_t shot_number) {
  return "Replay \u00b7 Shot #" + std::to_string(shot_number);
}

}  // namespace brivane::ui
