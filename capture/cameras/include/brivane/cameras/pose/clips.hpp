#pragma once
// The queue of recorded clips waiting for body tracking, and its one worker
// thread "pose:clips": clips are tracked one at a time, below normal
// priority, each followed by its pose track beside the clip, the clip's
// entry marked, `ShotPoseEvent`, the swing report, the entry marked again
// and `ShotSwingEvent`. A recorded clip waits 3 s first; a requested one
// goes to the front and starts at once. Clips of an older clip-store
// generation, or whose folder went away, are dropped without a word.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "brivane/cameras/pose/report.hpp"

namespace brivane::cameras::pose {

class ClipQueue : public std::enable_shared_from_this<ClipQueue> {
 public:
  // Starts a named thread running the body; the system's error when it
  // cannot.
  using Spawn = std::function<std::expected<void, std::error_code>(std::string name, std::function<void()> body)>;
  ClipQueue();
  explicit ClipQueue(Spawn spawn);

  // Whether the clip is waiting or being tracked.
  bool has(std::string_view clip_id, std::string_view camera) const;
  // True when the clip was waiting or being tracked already (the job is
  // dropped); false when it was queued. At most `bound` (0 counts as 1)
  // clips wait; the oldest are dropped first.
  bool push(std::shared_ptr<Cameras> service, ClipJob job, std::uint64_t bound);
  // Drops every waiting clip and says how many; the one being tracked ends.
  std::size_t clear();
  // Ends the queue for good, as the program does on its way out: the
  // waiting clips are dropped, later ones are refused, and the worker is
  // waited for until `deadline`. True when no worker thread is left (it
  // has let go of the camera service too).
  bool stop(std::chrono::steady_clock::time_point deadline);
  std::size_t waiting() const;
  bool running() const;

  struct Queued {
    ClipJob job;
    std::chrono::steady_clock::time_point queued_at;
  };
  struct Inner {
    std::deque<Queued> waiting;
    std::optional<std::pair<std::string, std::string>> current;
    bool running = false;
  };

 private:
  friend void work(std::shared_ptr<Cameras> service, std::shared_ptr<ClipQueue> queue);
  Spawn spawn_;
  mutable std::mutex mutex_;
  Inner inner_;
  bool stopped_ = false;
  std::size_t workers_ = 0;  // worker threads whose body has not ended yet
  std::condition_variable workers_ended_;
};

// The most clips that may wait: the replay's keep count (1 to 1000) times
// the camera sections (at least 1).
std::uint64_t bound(const BrivaneConfig& doc);
// Workers for one clip: a quarter of the processors, at least 1.
std::uint32_t clip_threads();
// Runs `lower_this_thread` on each analysis worker.
harlen::pose::clip::WorkerHook worker_hook();
// The configuration of one clip's analysis.
PoseConfig clip_config(const Models& models, PoseModel model, std::uint8_t quarter_turns);
// The body facts of the golfer with that id among the configured golfers.
std::optional<GolferFacts> clip_golfer_facts(const Cameras& service,
                                             const std::optional<skelder::types::GolferId>& golfer);
std::string timing_line(std::string_view camera, std::string_view shot, std::size_t frames, double elapsed_s,
                        std::uint32_t threads, std::size_t with_person);
// The line on where the swing put the impact; none when the clip's impact
// was not known.
std::optional<std::string> impact_line(const ClipJob& job, const Written& written);

// The body of the thread "pose:clips".
void work(std::shared_ptr<Cameras> service, std::shared_ptr<ClipQueue> queue);

}  // namespace brivane::cameras::pose
