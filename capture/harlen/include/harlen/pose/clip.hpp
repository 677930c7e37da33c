#pragma once
// Clip analysis: the golfer's pose on every frame of a recorded clip. The
// detector runs on a sparse set of frames, the golfer is followed across
// them by overlap, the box of the frames between is interpolated, all poses
// are estimated in parallel on worker threads, and weak or missing poses are
// then repaired from their neighbours.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/runtime.hpp"
#include "harlen/pose/track.hpp"
#include "harlen/pose/tracker.hpp"

namespace harlen::pose::clip {

// The decoded pictures of one analysis are held to this many bytes at once.
inline constexpr std::uint64_t kDecodeBudget = 256ull << 20;

// One clip frame: its time from the sidecar and its JPEG bytes.
struct ClipFrame {
  std::uint64_t t_ns = 0;
  std::vector<std::uint8_t> jpeg;
};

// What the detector found on one detection frame (the turned picture's size
// and its detections); none when the frame did not decode.
struct FrameDetections {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<geometry::Detection> detections;
};

// The whole analysis of the clip file (a camera's ".avi" in a swing folder,
// with its sidecar beside it).
std::expected<track::PoseTrack, Error> analyze_clip(const PoseModels& models, const std::filesystem::path& clip,
                                                    const PoseConfig& config);
// Everything after reading the clip's frames.
std::expected<track::PoseTrack, Error> analyze_frames(const PoseModels& models, std::span<const ClipFrame> frames,
                                                      const PoseConfig& config);

// The ascending frames the detector runs on: every max(`detect_every`, 1)-th
// frame from 0, and the last one.
std::vector<std::size_t> detection_frames(std::size_t n, std::uint32_t detect_every);
// Workers of a phase of `jobs` jobs: 1 for a configured count of 0, else at
// most one per job.
std::size_t phase_workers(const PoseConfig& config, std::size_t jobs);

// The golfer's box on each detection frame: picked on the first frame with
// a candidate, then followed only by overlap with the last matched box.
std::vector<std::optional<geometry::BBox>> follow_golfer(std::span<const std::optional<FrameDetections>> results,
                                                         std::uint32_t width, std::uint32_t height, float match_iou);
// The box of frame `i` from the known (frame, box) pairs, ascending by frame:
// linear between two known frames, the nearest known box outside them.
std::optional<geometry::BBox> interpolate(std::span<const std::pair<std::size_t, geometry::BBox>> known,
                                          std::size_t i);

// Runs `work` for every job on one unnamed thread per fork (each thread owns
// its fork and runs the hook first); results in job order. The first error
// stops the other workers before their next job and is returned.
template <class R>
std::expected<std::vector<R>, Error> parallel_map(
    std::vector<PoseModels> forks, std::span<const std::size_t> jobs,
    const std::function<std::expected<R, Error>(PoseModels&, std::size_t)>& work,
    const std::optional<WorkerHook>& hook) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::optional<Error> first_error;
  std::mutex slots_mutex;
  std::vector<std::optional<R>> slots(jobs.size());

  auto fail = [&](Error e) {
    stop.store(true);
    std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::move(e);
  };
  auto body = [&](PoseModels fork) {
    try {
      if (hook) hook->run();
      while (!stop.load()) {
        const std::size_t k = next.fetch_add(1);
        if (k >= jobs.size()) break;
        auto r = work(fork, jobs[k]);
        if (!r) {
          fail(std::move(r.error()));
          break;
        }
        std::lock_guard lock(slots_mutex);
        slots[k].emplace(std::move(*r));
      }
    } catch (const std::exception& e) {
      fail(Error::invalid_argument(std::string("a worker failed: ") + e.what()));
    } catch (...) {
      fail(Error::invalid_argument("a worker failed"));
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(forks.size());
  for (auto& fork : forks) {
    try {
      threads.emplace_back(body, std::move(fork));
    } catch (const std::system_error& e) {
      fail(Error::invalid_argument(std::string("a worker could not start: ") + e.what()));
      break;
    }
  }
  for (auto& t : threads) t.join();

  if (first_error) return std::unexpected(std::move(*first_error));
  std::vector<R> out;
  out.reserve(slots.size());
  for (auto& s : slots) {
    if (!s) return std::unexpected(Error::invalid_argument("a worker stopped early"));
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace harlen::pose::clip
