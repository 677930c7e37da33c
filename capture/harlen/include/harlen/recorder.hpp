/*
 * Keeps recent frames in a ring and copies the stretch around a trigger into an open clip, which
 * later frames extend until its end time passes. `trigger` works out the bounds, then cuts, joins
 * or starts; `push` feeds the open clips and the ring; `poll` closes clips when frames stop
 * coming, and `flush` closes the rest. The last three hand a closing clip to `finish`, which
 * yields a Clip or a Discarded. Times are host nanoseconds, and frames must stay in rising order
 * because lookups are binary searches. Nothing here locks, so calls from several threads need
 * ordering outside.
 */
#pragma once
// Cuts clips out of a camera's frame stream around triggers. Each trigger
// carries an opaque tag of the caller's type, handed back with its clip.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harlen/clock.hpp"
#include "harlen/frame.hpp"
#include "harlen/ring.hpp"

namespace harlen::recorder {

using Span = std::chrono::nanoseconds;

// The rolls, the join window and the grace are read at each call, while the ring copies `buffer`
// and `buffer_bytes` at construction. A later change to those two reaches the ring through
// `Ring::set_limits`.
struct RecorderConfig {
  std::optional<double> fps;
  Span pre_roll{0};
  Span post_roll{0};
  Span join_window{0};
  Span buffer{0};
  Span end_grace{0};
  std::uint64_t buffer_bytes = 0;

  // Whether the ring's age limit reaches back over a trigger whose impact
  // lies `lead` before it, plus the pre-roll.
  bool buffer_covers(Span lead) const {
    // With a 2 s pre-roll and a 0.5 s lead the buffer must hold at least 2.5 s; equality passes.
    return clock::span_ns(buffer) >= clock::sat_add(clock::span_ns(lead), clock::span_ns(pre_roll));
  }
  bool operator==(const RecorderConfig&) const = default;
};

struct ClipId {
  std::uint64_t value = 0;
  bool operator==(const ClipId&) const = default;
};
std::string debug(ClipId id);
inline std::ostream& operator<<(std::ostream& os, ClipId id) { return os << debug(id); }

// `lead_ns` is how far the impact lies before `at_ns`. The key decides between cutting and
// joining, and an unset roll falls back to the config.
template <class Tag>
struct Trigger {
  std::string key;
  Tag tag;
  std::optional<Span> pre_roll;
  std::optional<Span> post_roll;
  std::uint64_t at_ns = 0;
  std::uint64_t lead_ns = 0;

  static Trigger make(std::uint64_t at_ns, std::string_view key, Tag tag) {
    // Filled by position, so the field order above has to match.
    return Trigger{std::string(key), std::move(tag), std::nullopt, std::nullopt, at_ns, 0};
  }
};

// A clip still collecting frames. `tags` and `keys` grow together, one entry per trigger, while
// `trigger_ns` and `impact_ns` stay those of the first trigger after a join. `start_ns` and
// `end_ns` are both inclusive.
template <class Tag>
struct OpenClip {
  std::vector<Tag> tags;
  std::vector<std::string> keys;
  std::vector<Frame> frames;
  ClipId id;
  std::uint64_t trigger_ns = 0;
  std::uint64_t impact_ns = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t end_ns = 0;
  bool truncated = false;
  bool start_beyond_buffer = false;
};

template <class Tag>
struct Clip {
  std::optional<double> fps;
  std::vector<Tag> tags;
  std::vector<Frame> frames;
  ClipId id;
  // Equals `frames.size()` when no frame lies at or after the trigger, so check it before
  // indexing. `finish` gives out clips whose `impact_index` is in range.
  std::size_t trigger_index = 0;
  std::size_t impact_index = 0;
  std::uint64_t trigger_ns = 0;
  std::uint64_t impact_ns = 0;
  std::uint32_t dropped = 0;
  bool complete = false;
  bool truncated = false;
  bool start_beyond_buffer = false;

  // (frames - 1) / span of the host times in seconds; none for a zero span.
  std::optional<double> measured_fps() const {
    if (frames.empty()) return std::nullopt;
    std::uint64_t span = clock::sat_sub(frames.back().host_ns, frames.front().host_ns);
    if (span == 0) return std::nullopt;
    // Whole seconds and the remainder convert separately, as both fit a double exactly where a
    // large nanosecond count might not. 61 frames over 1 s give 60.
    double secs = double(span / 1'000'000'000) + double(span % 1'000'000'000) / 1e9;
    return double(frames.size() - 1) / secs;
  }
};

// NoImpactFrame means there are frames, but all of them precede the impact.
enum class DiscardReason { NoFrames, NoImpactFrame };
std::string_view debug(DiscardReason r);

template <class Tag>
struct Discarded {
  std::vector<Tag> tags;
  ClipId id;
  DiscardReason reason;
};

template <class Tag>
using RecorderEvent = std::variant<Clip<Tag>, Discarded<Tag>>;

struct Started {
  ClipId clip;
};
struct Joined {
  ClipId clip;
};
// `previous` is the newest clip that was cut, even when the key cut several.
struct Truncated {
  ClipId previous;
  ClipId clip;
};
using TriggerOutcome = std::variant<Started, Joined, Truncated>;
// Started(ClipId(4)), Joined(ClipId(3)), Truncated { previous: ClipId(3), clip: ClipId(4) }.
std::string debug(const TriggerOutcome& o);

// The frame period: 1e9 / fps when the nominal rate is above 0, else the
// median host-time step; none with fewer than two frames or a zero step.
std::optional<double> frame_period_ns(const std::vector<Frame>& frames, std::optional<double> fps);
// Frames lost between consecutive frames, estimated from the period.
std::uint32_t count_dropped(const std::vector<Frame>& frames, std::optional<double> period);
// The gap ratio of two consecutive frames over the period and its threshold:
// device times (1.5) when both have one, else host times (2.5).
bool has_gap(const Frame& a, const Frame& b, double period);

template <class Tag>
class ClipRecorder {
 public:
  // The ring reads `this->config` because the parameter has been moved from by then, so `config`
  // must stay declared before `ring`.
  explicit ClipRecorder(RecorderConfig config)
      : config(std::move(config)), ring(this->config.buffer, this->config.buffer_bytes) {}

  RecorderConfig config;
  Ring ring;

  const std::vector<OpenClip<Tag>>& open() const { return open_; }

  // A trigger at 10 s with a 0.5 s lead, 2 s pre-roll and 1 s post-roll has its impact at 9.5 s
  // and covers 7.5 s to 11 s. The bounds are computed first, since `t` is moved away below.
  TriggerOutcome trigger(Trigger<Tag> t) {
    std::uint64_t impact = clock::sat_sub(t.at_ns, t.lead_ns);
    std::uint64_t pre = clock::span_ns(t.pre_roll.value_or(config.pre_roll));
    std::uint64_t post = clock::span_ns(t.post_roll.value_or(config.post_roll));
    std::uint64_t end = clock::sat_add(t.at_ns, post);
    std::optional<ClipId> cut;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (it->truncated) continue;
      if (std::find(it->keys.begin(), it->keys.end(), t.key) == it->keys.end()) continue;
      // The cut is no earlier than the old clip's own trigger, so a late-reported trigger cannot
      // move the end before it. A clip ending at or before the cut is left alone.
      std::uint64_t cut_ns = std::max(it->trigger_ns, t.at_ns);
      if (cut_ns < it->end_ns) {
        it->end_ns = cut_ns;
        it->truncated = true;
        std::erase_if(it->frames, [&](const Frame& f) { return f.host_ns > cut_ns; });
        if (!cut) cut = it->id;
      }
    }
    // A repeated key opens a new clip at once, even if another open clip lies within the join
    // window.
    if (cut) {
      ClipId id = start(std::move(t), impact, pre, end);
      return Truncated{*cut, id};
    }
    std::uint64_t window = clock::span_ns(config.join_window);
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (it->truncated) continue;
      if (std::find(it->keys.begin(), it->keys.end(), t.key) != it->keys.end()) continue;
      // Measured from the clip's first impact, so a chain of joins cannot widen the window step by
      // step.
      std::uint64_t diff = impact > it->impact_ns ? impact - it->impact_ns : it->impact_ns - impact;
      if (diff > window) continue;
      std::uint64_t new_start = clock::sat_sub(impact, pre);
      if (new_start < it->start_ns) {
        // Fetches just the frames before the present start, so none is doubled. `start_ns` is
        // above `new_start` here, and subtracting 1 cannot wrap.
        auto older = ring.range(new_start, it->start_ns - 1);
        older.insert(older.end(), it->frames.begin(), it->frames.end());
        it->frames = std::move(older);
        it->start_ns = new_start;
        if (clock::sat_sub(t.at_ns, new_start) > clock::span_ns(config.buffer)) it->start_beyond_buffer = true;
      }
      it->end_ns = std::max(it->end_ns, end);
      it->tags.push_back(std::move(t.tag));
      it->keys.push_back(std::move(t.key));
      return Joined{it->id};
    }
    return Started{start(std::move(t), impact, pre, end)};
  }

  std::vector<RecorderEvent<Tag>> push(const Frame& frame) {
    std::vector<RecorderEvent<Tag>> events;
    // Drops a frame that is not newer than the last one, which keeps the ring and the open clips
    // sorted without duplicates.
    if (auto* n = ring.newest(); n && frame.host_ns <= n->host_ns) return events;
    for (std::size_t i = 0; i < open_.size();) {
      // A frame exactly at the end still belongs to the clip. One past it proves the stream
      // covered the end, hence `true`.
      if (open_[i].end_ns < frame.host_ns) {
        OpenClip<Tag> c = std::move(open_[i]);
        open_.erase(open_.begin() + std::ptrdiff_t(i));
        events.push_back(finish(std::move(c), true));
        continue;
      }
      if (frame.host_ns >= open_[i].start_ns) open_[i].frames.push_back(frame);
      ++i;
    }
    ring.push(frame);
    return events;
  }

  // Closes clips without needing a new frame. With an end at 11 s and 0.5 s of grace, a stalled
  // stream closes the clip at 11.5 s as not covered, so it is not complete.
  std::vector<RecorderEvent<Tag>> poll(std::uint64_t now_ns) {
    std::vector<RecorderEvent<Tag>> events;
    std::uint64_t grace = clock::span_ns(config.end_grace);
    const Frame* newest = ring.newest();
    for (std::size_t i = 0; i < open_.size();) {
      bool covered = newest && newest->host_ns > open_[i].end_ns;
      if (covered || now_ns >= clock::sat_add(open_[i].end_ns, grace)) {
        OpenClip<Tag> c = std::move(open_[i]);
        open_.erase(open_.begin() + std::ptrdiff_t(i));
        events.push_back(finish(std::move(c), covered));
        continue;
      }
      ++i;
    }
    return events;
  }

  std::vector<RecorderEvent<Tag>> flush() {
    std::vector<RecorderEvent<Tag>> events;
    const Frame* newest = ring.newest();
    for (auto& c : open_) {
      bool covered = newest && newest->host_ns > c.end_ns;
      events.push_back(finish(std::move(c), covered));
    }
    open_.clear();
    return events;
  }

 private:
  // The ring may already hold frames after the trigger, so the range runs to the end of the clip
  // and `push` adds the rest.
  ClipId start(Trigger<Tag> t, std::uint64_t impact, std::uint64_t pre, std::uint64_t end) {
    ClipId id{next_id_++};
    std::uint64_t start_ns = clock::sat_sub(impact, pre);
    OpenClip<Tag> c;
    c.frames = ring.range(start_ns, end);
    c.start_beyond_buffer = clock::sat_sub(t.at_ns, start_ns) > clock::span_ns(config.buffer);
    c.tags.push_back(std::move(t.tag));
    c.keys.push_back(std::move(t.key));
    c.id = id;
    c.trigger_ns = t.at_ns;
    c.impact_ns = impact;
    c.start_ns = start_ns;
    c.end_ns = end;
    open_.push_back(std::move(c));
    return id;
  }

  // Indexes are the first frames at or after the impact and the trigger. `covered` tells whether a
  // frame newer than the clip's end was seen.
  RecorderEvent<Tag> finish(OpenClip<Tag> c, bool covered) {
    if (c.frames.empty()) return Discarded<Tag>{std::move(c.tags), c.id, DiscardReason::NoFrames};
    auto first_at = [&](std::uint64_t t) {
      return std::size_t(std::lower_bound(c.frames.begin(), c.frames.end(), t,
                                          [](const Frame& f, std::uint64_t v) { return f.host_ns < v; }) -
                         c.frames.begin());
    };
    std::size_t impact_index = first_at(c.impact_ns);
    if (impact_index == c.frames.size()) return Discarded<Tag>{std::move(c.tags), c.id, DiscardReason::NoImpactFrame};
    std::size_t trigger_index = first_at(c.trigger_ns);
    auto period = frame_period_ns(c.frames, config.fps);
    bool complete = covered && trigger_index < c.frames.size();
    bool usable = period && *period > 0;
    // A gap right before the trigger or impact frame means the moment itself may have been lost,
    // so the clip is not complete. Gaps elsewhere count in `dropped` alone.
    if (complete && trigger_index > 0 && usable && has_gap(c.frames[trigger_index - 1], c.frames[trigger_index], *period))
      complete = false;
    if (complete && impact_index > 0 && usable && has_gap(c.frames[impact_index - 1], c.frames[impact_index], *period))
      complete = false;
    Clip<Tag> clip;
    clip.fps = config.fps;
    clip.tags = std::move(c.tags);
    // Must run before the frames are moved into the clip.
    clip.dropped = count_dropped(c.frames, period);
    clip.frames = std::move(c.frames);
    clip.id = c.id;
    clip.trigger_index = trigger_index;
    clip.impact_index = impact_index;
    clip.trigger_ns = c.trigger_ns;
    clip.impact_ns = c.impact_ns;
    clip.complete = complete;
    clip.truncated = c.truncated;
    clip.start_beyond_buffer = c.start_beyond_buffer;
    return clip;
  }

  std::vector<OpenClip<Tag>> open_;
  std::uint64_t next_id_ = 0;
};

}  // namespace harlen::recorder
