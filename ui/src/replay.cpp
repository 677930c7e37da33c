/*
 * Drives the replay of recorded clips: it maps playback time to frames, picks which bytes to
 * fetch, caches them and moves the playhead. Track turns a sidecar's relative times into absolute
 * nanoseconds, so that several cameras share one clock. A frame index leads to window_for, whose
 * range is fetched and put into ByteCache, from which single frames are then read. Time sums
 * saturate instead of wrapping, and searches rely on frames in ascending time.
 */
#include "brivane/ui/replay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivane::ui::replay {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t offset_by(std::uint64_t base, std::int64_t off) {
  if (off >= 0) return sat_add(base, static_cast<std::uint64_t>(off));
  // Adding one before negating avoids overflow for the smallest 64-bit value, which has no
  // positive counterpart. For -5 this gives 4 and then 5.
  return sat_sub(base, static_cast<std::uint64_t>(-(off + 1)) + 1);
}

}  // namespace

Track Track::from_sidecar(const harlen::sidecar::Sidecar& s) {
  Track t;
  t.frames = s.frames;
  t.start_ns = s.start_ns;
  t.trigger_ns = offset_by(s.start_ns, s.trigger_ns);
  t.impact_ns = offset_by(s.start_ns, s.impact_ns);
  t.width = s.width;
  t.height = s.height;
  return t;
}

std::uint64_t Track::time(std::size_t i) const {
  // An index past the end gives the start time, so callers must check the index where the
  // difference matters.
  if (i >= frames.size()) return start_ns;
  return sat_add(start_ns, frames[i].t_ns);
}

std::uint64_t Track::end_ns() const { return frames.empty() ? start_ns : time(frames.size() - 1); }

// For frames at 0, 10 and 20 and t = 15, the search ends with lo = 2 and returns 1. A time before
// the first frame also returns 0, as does an empty track.
std::size_t Track::frame_at(std::uint64_t t) const {
  // Frames are in ascending time: the last whose time is at or before t.
  std::size_t lo = 0, hi = frames.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (time(mid) <= t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? 0 : lo - 1;
}

// Unlike frame_at, this gives nothing outside the recorded range. The result is relative to the
// track's start, not absolute.
std::optional<std::uint64_t> Track::shown_t_ns(std::uint64_t t) const {
  if (frames.empty() || t < time(0) || t > end_ns()) return std::nullopt;
  return frames[frame_at(t)].t_ns;
}

// Picks the frames to fetch around frame i: from 100 ms before it to 400 ms after. If they exceed
// the byte limit, frames are dropped from the end first and then from the front, but never i
// itself, so one oversized frame still makes a window.
std::optional<Window> window_for(const Track& track, std::size_t i) {
  const auto& f = track.frames;
  if (i >= f.size()) return std::nullopt;
  std::uint64_t t = track.time(i);
  std::uint64_t from = sat_sub(t, 100'000'000), to = sat_add(t, 400'000'000);
  std::size_t first = i;
  while (first > 0 && track.time(first - 1) >= from) --first;
  std::size_t last = i;
  while (last + 1 < f.size() && track.time(last + 1) <= to) ++last;
  auto bytes = [&](std::size_t a, std::size_t b) {
    // Measures from the start of frame a to the end of frame b, including any gaps in the file
    // between them.
    return sat_sub(sat_add(f[b].offset, f[b].len), f[a].offset);
  };
  while (bytes(first, last) > kMaxWindowBytes && last > i) --last;
  while (bytes(first, last) > kMaxWindowBytes && first < i) ++first;
  return Window{first, last};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> span(std::span<const Track> tracks) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& t : tracks) {
    if (t.frames.empty()) continue;
    if (!out) {
      out = std::pair{t.start_ns, t.end_ns()};
    } else {
      out->first = std::min(out->first, t.start_ns);
      out->second = std::max(out->second, t.end_ns());
    }
  }
  return out;
}

std::uint64_t start_point(std::span<const Track> tracks, std::uint64_t lo, std::uint64_t hi, float pre_roll_s) {
  // The clamp keeps the conversion to an unsigned integer in range, and NaN counts as no pre-roll.
  double pre_s = std::isnan(pre_roll_s) ? 0.0 : std::clamp(double(pre_roll_s), 0.0, 10.0);
  auto pre = static_cast<std::uint64_t>(pre_s * 1e9);
  for (const auto& t : tracks) {
    if (t.frames.empty()) continue;
    // The first track with frames decides alone. An impact at 5 s with a pre-roll of 1.5 s starts
    // at 3.5 s, if that lies between lo and hi.
    std::uint64_t anchor = t.impact_ns.value_or(t.trigger_ns);
    return std::clamp(sat_sub(anchor, pre), lo, hi);
  }
  return lo;
}

std::optional<std::uint64_t> impact(std::span<const Track> tracks) {
  for (const auto& t : tracks) {
    if (!t.frames.empty()) return t.impact_ns;
  }
  return std::nullopt;
}

bool ByteCache::has(std::uint64_t i) const {
  // Looks only at the index ranges; frame can still find nothing if a chunk came back shorter than
  // its range.
  return std::ranges::any_of(chunks_, [&](const Chunk& c) { return c.first <= i && i <= c.last; });
}

// The span points into the cached chunk, so it must not be used after an insert that may have
// dropped that chunk.
std::optional<std::span<const std::uint8_t>> ByteCache::frame(const Track& track, std::size_t i) {
  ++clock_;
  if (i >= track.frames.size() || chunks_.empty()) return std::nullopt;
  const auto& fi = track.frames[i];
  for (auto& c : chunks_) {
    if (!(c.first <= i && i <= c.last) || c.first >= track.frames.size()) continue;
    std::uint64_t base = track.frames[c.first].offset;
    if (fi.offset < base) continue;
    std::uint64_t need = fi.offset + fi.len - base;
    // A chunk too short for this frame is skipped, as another one covering the same index may hold
    // it in full.
    if (c.bytes.size() < need) continue;
    c.used = clock_;
    return std::span<const std::uint8_t>(c.bytes).subspan(fi.offset - base, fi.len);
  }
  return std::nullopt;
}

void ByteCache::insert(std::uint64_t first, std::uint64_t last, std::vector<std::uint8_t> bytes) {
  ++clock_;
  // A range fetched again replaces its older copy instead of counting twice against the budget.
  std::erase_if(chunks_, [&](const Chunk& c) { return c.first == first && c.last == last; });
  chunks_.push_back(Chunk{std::move(bytes), first, last, clock_});
  auto total = [&] {
    std::uint64_t n = 0;
    for (const auto& c : chunks_) n += c.bytes.size();
    return n;
  };
  while (chunks_.size() > 1 && total() > budget_) {
    auto oldest = chunks_.begin();
    // The search stops before the last chunk, the one just added, so the newest data survives even
    // if it alone exceeds the budget. Among the others the least recently used goes first.
    for (auto it = chunks_.begin(); it != chunks_.end() - 1; ++it) {
      if (it->used < oldest->used) oldest = it;
    }
    chunks_.erase(oldest);
  }
}

Playback Playback::starting_at(std::uint64_t start) { return Playback{start, start, 0, true, true}; }

void Playback::seek(std::pair<std::uint64_t, std::uint64_t> s, std::uint64_t t) {
  at_ns = std::clamp(t, s.first, s.second);
}

// Stops playback and moves to the nearest frame time strictly before or after the playhead over
// all tracks. With frames at 10 and 20 in one and 15 in another, a step forward from 10 goes to
// 15. With no such frame the playhead stays.
void Playback::step(std::span<const Track> tracks, bool forward) {
  playing = false;
  std::optional<std::uint64_t> best;
  for (const auto& t : tracks) {
    for (std::size_t i = 0; i < t.frames.size(); ++i) {
      std::uint64_t ft = t.time(i);
      if (forward ? ft > at_ns && (!best || ft < *best) : ft < at_ns && (!best || ft > *best)) best = ft;
    }
  }
  if (best) at_ns = *best;
}

bool Playback::toggle(std::pair<std::uint64_t, std::uint64_t> s) {
  // Pressing play at the end starts over, where it would otherwise stop again at once.
  if (!playing && at_ns >= s.second) at_ns = std::clamp(start_ns, s.first, s.second);
  playing = !playing;
  return playing;
}

void Playback::advance(double seconds, std::pair<std::uint64_t, std::uint64_t> s) {
  if (!playing) return;
  double factor = kSpeeds[std::min<std::size_t>(speed, std::size(kSpeeds) - 1)];
  double ns = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0) * 1e9 * factor;
  // Converting a double beyond the 64-bit range is undefined, so anything from 1.8e19, just under
  // 2^64, becomes the maximum.
  std::uint64_t step = ns >= 1.8e19 ? kMax : static_cast<std::uint64_t>(ns);
  at_ns = sat_add(at_ns, step);
  if (at_ns >= s.second) {
    if (looping) {
      // A loop returns to start_ns, not to the beginning of the span, and drops any time that ran
      // past the end.
      at_ns = std::clamp(start_ns, s.first, s.second);
    } else {
      at_ns = s.second;
      playing = false;
    }
  }
}

}  // namespace brivane::ui::replay
