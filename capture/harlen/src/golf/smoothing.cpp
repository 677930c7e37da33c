/*
 * Smooths the keypoints of a pose track over time. smooth turns each frame into a Body and then
 * takes one keypoint at a time across all frames, bridging short gaps and low-pass filtering each
 * unbroken run. smooth_track calls it and writes the result back into track form. Bodies, times
 * and input frames share one index throughout.
 */
#include "harlen/golf/smoothing.hpp"

#include <algorithm>
#include <cmath>

#include "harlen/golf/butterworth.hpp"

namespace harlen::golf {

// Needs ascending times and at least one entry. A tie goes to the earlier entry: with times 10 and
// 20, a `t` of 15 gives index 0. A `t` past the end gives the last index.
std::size_t nearest_index(std::span<const std::uint64_t> times, std::uint64_t t) {
  auto it = std::lower_bound(times.begin(), times.end(), t);
  if (it == times.end()) return times.size() - 1;
  const auto j = static_cast<std::size_t>(it - times.begin());
  if (j == 0) return 0;
  return (t - times[j - 1] <= times[j] - t) ? j - 1 : j;
}

std::expected<Frames, Error> smooth(const PoseTrack& track, Handed handed, const Smoothing& settings, bool split,
                                    std::uint64_t impact_ns) {
  const std::size_t n = track.frames.size();
  Frames out;
  out.t_ns.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Equal times are allowed; only a step back is refused, as the searches and unsigned
    // differences below rely on the order.
    if (i > 0 && track.frames[i].t_ns < track.frames[i - 1].t_ns) {
      return std::unexpected(Error::invalid_argument("pose track frame times go backwards"));
    }
    out.t_ns.push_back(track.frames[i].t_ns);
  }
  out.bodies.reserve(n);
  for (const PoseFrame& f : track.frames) {
    auto b = Body::from_keypoints(f.keypoints, handed, settings.min_score);
    // A frame without a body gets an empty one, so that indexes still match the track.
    out.bodies.push_back(b ? *b : Body::empty(handed));
  }

  std::vector<std::uint64_t> intervals;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (out.t_ns[i + 1] > out.t_ns[i]) intervals.push_back(out.t_ns[i + 1] - out.t_ns[i]);
  }
  const bool filtering = !intervals.empty() && settings.cutoff_hz > 0.0;
  double fs = 0.0, cutoff = 0.0;
  if (filtering) {
    std::sort(intervals.begin(), intervals.end());
    // The median interval ignores a few dropped frames: 10, 10 and 30 ms give 10 ms, so 100 Hz.
    // Zero intervals were left out above, so the division holds.
    const double period = static_cast<double>(intervals[intervals.size() / 2]) * 1e-9;
    fs = 1.0 / period;
    // Keeps the cutoff below half the sample rate, which a digital filter needs; at 30 Hz it is at
    // most 12 Hz.
    cutoff = std::min(settings.cutoff_hz, 0.4 * fs);
  }
  std::size_t split_at = n;
  if (split) {
    // The first frame after the impact starts the second part, and a frame exactly at the impact
    // belongs to the first.
    split_at = static_cast<std::size_t>(
        std::upper_bound(out.t_ns.begin(), out.t_ns.end(), impact_ns) - out.t_ns.begin());
  }

  // Per-keypoint scratch series, reused across keypoints.
  std::vector<std::optional<Point>> pts(n);
  std::vector<float> sc(n);
  std::vector<double> xs, ys;
  for (std::size_t k = 0; k < kKeypoints; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      pts[i] = out.bodies[i].points[k];
      sc[i] = out.bodies[i].scores[k];
    }
    // Bridge short gaps between present samples.
    std::optional<std::size_t> last;
    for (std::size_t j = 0; j < n; ++j) {
      // Looks at the body, not at `pts`, so bridged points never count as measured ends of a gap.
      if (!out.bodies[j].points[k]) continue;
      if (last && j > *last + 1 && out.t_ns[j] - out.t_ns[*last] <= settings.max_gap_ns) {
        const std::size_t i = *last;
        const double d = out.t_ns[j] == out.t_ns[i] ? 1.0 : static_cast<double>(out.t_ns[j] - out.t_ns[i]);
        const Point a = *pts[i], b = *pts[j];
        // Bridged points get half the weaker neighbour's score: 0.8 and 0.6 give 0.3.
        const float s = std::min(sc[i], sc[j]) * 0.5f;
        for (std::size_t m = i + 1; m < j; ++m) {
          const double f = static_cast<double>(out.t_ns[m] - out.t_ns[i]) / d;
          pts[m] = Point{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
          sc[m] = s;
        }
      }
      last = j;
    }
    // Filter each run of present samples on its own.
    std::size_t i = 0;
    while (i < n) {
      if (!pts[i]) {
        out.bodies[i].points[k].reset();
        out.bodies[i].scores[k] = 0.0f;
        ++i;
        continue;
      }
      // A run ends at a missing sample or at the split. The `j > i` test lets a run that begins at
      // the split move on; without it the outer loop would never advance.
      std::size_t j = i;
      while (j < n && pts[j] && !(split && j == split_at && j > i)) ++j;
      xs.clear();
      ys.clear();
      for (std::size_t m = i; m < j; ++m) {
        xs.push_back(pts[m]->x);
        ys.push_back(pts[m]->y);
      }
      if (filtering) {
        auto fx = filtfilt(xs, settings.order, cutoff, fs);
        if (!fx) return std::unexpected(fx.error());
        auto fy = filtfilt(ys, settings.order, cutoff, fs);
        if (!fy) return std::unexpected(fy.error());
        xs = std::move(*fx);
        ys = std::move(*fy);
      }
      for (std::size_t m = i; m < j; ++m) {
        out.bodies[m].points[k] = Point{xs[m - i], ys[m - i]};
        out.bodies[m].scores[k] = sc[m];
      }
      i = j;
    }
  }
  return out;
}

std::expected<PoseTrack, Error> smooth_track(const PoseTrack& track, const Smoothing& settings, bool split,
                                             std::uint64_t impact_ns) {
  auto frames = smooth(track, Handed::right, settings, split, impact_ns);
  if (!frames) return std::unexpected(frames.error());
  PoseTrack out = track;
  const std::size_t n = std::min(track.frames.size(), frames->bodies.size());
  out.frames.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PoseFrame& in = track.frames[i];
    PoseFrame& f = out.frames[i];
    const Body& b = frames->bodies[i];
    const bool any = std::any_of(b.points.begin(), b.points.end(), [](const auto& p) { return p.has_value(); });
    if (!any) {
      // A frame with no keypoint left keeps only its time.
      f = PoseFrame{};
      f.t_ns = in.t_ns;
      continue;
    }
    f.keypoints.assign(kKeypoints, Keypoint{});
    float sum = 0.0f;
    for (std::size_t k = 0; k < kKeypoints; ++k) {
      if (b.points[k]) {
        f.keypoints[k] = {static_cast<float>(b.points[k]->x), static_cast<float>(b.points[k]->y), b.scores[k]};
      } else if (k < in.keypoints.size()) {
        // A keypoint lost in smoothing keeps its input position, with score 0 to mark it as not
        // found.
        f.keypoints[k] = {in.keypoints[k].x, in.keypoints[k].y, 0.0f};
      }
      sum += f.keypoints[k].score;
    }
    // Missing keypoints count as zero: 13 of them at 0.8 give 0.4.
    f.score = sum / 26.0f;
  }
  return out;
}

}  // namespace harlen::golf
