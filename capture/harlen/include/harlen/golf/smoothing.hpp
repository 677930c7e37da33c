#pragma once
// One body per pose-track frame, with short keypoint drop-outs bridged in
// time and each keypoint's track low-pass filtered without phase shift.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/golf/body.hpp"
#include "harlen/pose/track.hpp"

namespace harlen::golf {

// Swing analysis reads a clip's pose track as body tracking wrote it.
using pose::track::PoseFrame;
using pose::track::PoseTrack;

struct Smoothing {
  float min_score = 0.3f;
  std::uint64_t max_gap_ns = 150'000'000;
  double cutoff_hz = 8.0;  // 0 or less: no filtering
  std::uint32_t order = 2;

  bool operator==(const Smoothing&) const = default;
};

// The index of the time nearest `t` in ascending `times` (a tie goes to the
// earlier; past the last, the last). `times` must not be empty.
std::size_t nearest_index(std::span<const std::uint64_t> times, std::uint64_t t);

struct Frames {
  std::vector<std::uint64_t> t_ns;
  std::vector<Body> bodies;
};

// With `split`, no filtered run spans the impact: frames up to `impact_ns`
// and the frames after it are filtered apart.
std::expected<Frames, Error> smooth(const PoseTrack& track, Handed handed, const Smoothing& settings, bool split,
                                    std::uint64_t impact_ns);

// The smoothed right-handed bodies written back into a copy of the track.
std::expected<PoseTrack, Error> smooth_track(const PoseTrack& track, const Smoothing& settings, bool split,
                                             std::uint64_t impact_ns);

}  // namespace harlen::golf
