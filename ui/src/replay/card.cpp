/*
 * Loops one camera's clip on a card, within a fixed texture budget. reply() fills the clip and
 * creates the playback; frame() then sizes, advances, requests and picks a picture, while
 * decode_next() separately turns fetched bytes into textures. When the budget is too small for all
 * frames, only those a stride apart are kept, and fetching, decoding and lookup all go through
 * kept_at() or the same steps so that they agree on the indexes.
 */
#include "brivane/ui/replay/card.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivane::ui {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

}  // namespace

CardClip CardClip::make(std::uint64_t generation, std::string shot_id, std::string camera, double lead_s) {
  CardClip c;
  c.clip = replay::Clip::make(camera);
  c.shot_id = std::move(shot_id);
  c.camera = std::move(camera);
  c.generation = generation;
  c.lead_s = lead_s;
  return c;
}

std::size_t CardClip::start_frame() const {
  if (!ready()) return 0;
  return clip.track->frame_at(playback->start_ns);
}

// Smallest step at which the frames from the start frame on fit the texture budget, at 4 bytes per
// pixel. With 100 frames and room for 40 textures it is (100 + 39) / 40 = 3, and kept_count() is
// then 34.
std::size_t CardClip::stride() const {
  if (!ready()) return 1;
  const std::uint64_t n = clip.track->frames.size() - start_frame();
  // A card with no area yet would give 0 bytes here and a division by zero on the next line.
  const std::uint64_t frame_bytes = std::max<std::uint64_t>(std::uint64_t{size.first} * size.second * 4, 1);
  const std::uint64_t per_budget = std::max<std::uint64_t>(kCardTextureBudget / frame_bytes, 1);
  return std::max<std::size_t>((n + per_budget - 1) / per_budget, 1);
}

std::size_t CardClip::kept_count() const {
  if (!ready()) return 1;
  const std::size_t n = clip.track->frames.size() - start_frame();
  const std::size_t s = stride();
  return std::max<std::size_t>((n + s - 1) / s, 1);
}

// The last frame is shown for as long as the one before it: times 0, 10 and 20 end the loop at 30.
// A lone frame adds nothing.
std::uint64_t CardClip::loop_end() const {
  if (!clip.has_frames()) return 0;
  const auto& t = *clip.track;
  const std::size_t last = t.frames.size() - 1;
  const std::uint64_t interval = last == 0 ? 0 : t.time(last) - std::min(t.time(last), t.time(last - 1));
  return sat_add(t.time(last), interval);
}

// Rounds down to the kept grid: with start frame 10 and stride 3, frame 15 becomes 13. Frames
// before the start map to the start. The result is empty only when the clip is not ready, so code
// that has checked ready() dereferences it directly.
std::optional<std::size_t> CardClip::kept_at(std::size_t i) const {
  if (!ready()) return std::nullopt;
  const std::size_t sf = start_frame();
  if (i < sf) return sf;
  const std::size_t s = stride();
  return sf + (i - sf) / s * s;
}

// The capacity follows from the card size and the start frame, so this has to run after either
// changes.
void CardClip::reset_textures() {
  textures = decltype(textures)(kept_count());
}

bool CardClip::reply(const net::ReplayReply& r) {
  // A different tag means the reply was asked for by another clip.
  if (std::visit([](const auto& x) { return x.tag; }, r) != generation) return false;
  if (const auto* f = std::get_if<net::ClipFrames>(&r)) {
    clip.take_frames(f->chunk, f->bytes);
  } else if (const auto* s = std::get_if<net::ClipSidecar>(&r)) {
    clip.take_sidecar(s->sidecar);
    if (clip.has_frames()) {
      const auto& t = *clip.track;
      const replay::Track one[] = {t};
      // A lead that is infinite or not a number counts as none.
      const double lead = std::isfinite(lead_s) ? lead_s : 0.0;
      playback = replay::Playback::starting_at(
          replay::start_point(one, t.start_ns, t.end_ns(), static_cast<float>(lead)));
      reset_textures();
    }
  }
  return true;
}

void CardClip::resize(std::pair<std::uint32_t, std::uint32_t> pixels) {
  if (pixels == size) return;
  size = pixels;
  reset_textures();
  // The shown picture was cropped for the old size and would otherwise outlive the cache.
  shown.reset();
}

void CardClip::tick(double now_s) {
  if (!ready() || !started) {
    // Forgetting the time keeps the wait from counting as played time on the first tick after it.
    last_time.reset();
    return;
  }
  const auto previous = last_time;
  last_time = now_s;
  // last_time has already moved on, so a pause is not made up for when playing resumes.
  if (!previous || !playback->playing) return;
  playback->advance(std::max(now_s - *previous, 0.0), {clip.track->start_ns, loop_end()});
}

std::vector<replay::Fetch> CardClip::due() {
  std::vector<std::size_t> wanted;
  if (ready()) {
    const auto& t = *clip.track;
    const std::uint64_t end = loop_end();
    std::uint64_t ahead = sat_add(playback->at_ns, replay::kLookaheadNs);
    // Looking past the end continues from the loop's start: with start 0 and end 100, 130 becomes
    // 30.
    if (ahead > end) ahead = std::min(sat_add(playback->start_ns, ahead - end), end);
    for (std::uint64_t at : {playback->at_ns, ahead}) {
      const std::size_t k = *kept_at(t.frame_at(at));
      if (!textures.contains(k)) wanted.push_back(k);
    }
  }
  // Called even with nothing wanted, since the first call is what asks for the sidecar.
  return clip.due(wanted);
}

std::optional<replay::Texture> CardClip::frame_texture() {
  if (!ready()) return std::nullopt;
  const std::size_t sf = start_frame();
  const std::size_t s = stride();
  const std::size_t f = *kept_at(clip.track->frame_at(playback->at_ns));
  // Walks back from the current kept frame to the nearest decoded one. The test for the start
  // comes before the subtraction, as k is unsigned. If none is found, the picture shown before
  // stays.
  for (std::size_t k = f;; k -= s) {
    if (textures.contains(k)) {
      if (!shown || shown->first != k) shown = std::pair{k, *textures.get(k)};
      break;
    }
    if (k < sf + s) break;
  }
  if (!started) {
    // Time stands still until the start frame is on show or is known not to come: the clip failed,
    // its fetches were given up or it would not decode.
    started = (shown && shown->first == sf) || clip.error || clip.given_up(sf) != nullptr ||
              std::ranges::find(undecodable, sf) != undecodable.end();
  }
  return shown ? std::optional(shown->second) : std::nullopt;
}

std::optional<double> CardClip::next_due() const {
  if (!ready() || !started || playback->start_ns >= loop_end()) return std::nullopt;
  const auto& t = *clip.track;
  const std::size_t next = *kept_at(t.frame_at(playback->at_ns)) + stride();
  const std::uint64_t at = next < t.frames.size() ? t.time(next) : kMax;
  const std::uint64_t delay = at > playback->at_ns ? at - playback->at_ns : 0;
  // Nanoseconds become seconds, with kCardFrameS as the shortest delay.
  return std::max(static_cast<double>(delay) / 1e9, kCardFrameS);
}

std::optional<std::size_t> CardClip::next_to_decode() const {
  if (!ready()) return std::nullopt;
  const std::size_t n = clip.track->frames.size();
  const std::size_t sf = start_frame();
  const std::size_t s = stride();
  const std::size_t here = *kept_at(clip.track->frame_at(playback->at_ns));
  auto wanted = [&](std::size_t i) {
    return !textures.contains(i) && std::ranges::find(undecodable, i) == undecodable.end() && clip.bytes.has(i);
  };
  // Frames still ahead come first, then those before the position: with start 0, stride 2, ten
  // frames and position 6, the order is 6, 8, 0, 2, 4.
  for (std::size_t i = here; i < n; i += s) {
    if (wanted(i)) return i;
  }
  for (std::size_t i = sf; i < here; i += s) {
    if (wanted(i)) return i;
  }
  return std::nullopt;
}

bool CardClip::decode_next(const replay::TextureMaker& make) {
  const auto i = next_to_decode();
  if (!i) return false;
  std::optional<replay::Texture> made;
  if (auto bytes = clip.bytes.frame(*clip.track, *i)) {
    // Decoded no larger than the card needs: a 1280x720 frame on a card a
    // few hundred pixels wide is decoded at a half or a quarter of its size.
    const auto at_least = frames::decode_size_for(clip.track->width, clip.track->height, {size.first, size.second});
    if (auto rgb = frames::decode(*bytes, at_least)) {
      const auto [w, h] = size;
      const auto rect = frames::crop(rgb->width, rgb->height, w, h);
      frames::RgbFrame out{w, h, frames::crop_scale(rgb->pixels, rgb->width, rect, w, h)};
      if (make) made = make("card:" + camera + ":" + std::to_string(*i), out);
    }
  }
  if (!made) {
    // Noting the failure makes next_to_decode() pass over this frame, so one bad frame does not
    // hold up the rest.
    undecodable.push_back(*i);
    return false;
  }
  textures.insert(*i, *made);
  return true;
}

std::optional<replay::Texture> CardClip::frame(replay::Context& ctx, std::pair<std::uint32_t, std::uint32_t> pixels,
                                               bool fetch) {
  // The size comes first because the stride, and with it the frames that due() asks for, depends
  // on it.
  resize(pixels);
  tick(ctx.now_s);
  if (fetch) {
    const auto out = due();
    if (!out.empty() && ctx.send) ctx.send(generation, shot_id, out);
  }
  auto texture = frame_texture();
  if (fetch) {
    // Asked after frame_texture(), which may just have set started; before that there is no delay
    // to give.
    if (const auto delay = next_due()) ctx.repaint_after(*delay);
  }
  return texture;
}

}  // namespace brivane::ui
