#pragma once
// The model runtime: one loaded ONNX network with a fixed input shape, the
// sessions that run it, the thread pool a run may spread over, and the
// body-tracking configuration record.
//
// The runtime is OpenCV's dnn module. It can neither copy a prepared network
// nor run one on two threads at once, so every session that runs needs an
// import of its own. A load rewrites and checks the model once; its sessions
// share the rewritten bytes, and a session imports them on its first run (on
// the running thread, under no lock) unless it can take the network's one
// spare prepared import: the one the load checked the model with, or one
// that a dropped session gave back. Making a session or a fork imports
// nothing, so a pair that is only ever forked never imports. OpenCV's own
// thread count is process-wide; a run spreads over an installed
// InferencePool through a parallel back end of ours that looks up the pool
// of the calling thread's current run, so runs without a pool stay on their
// own thread.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/model.hpp"

namespace harlen::pose::filter {
// The One Euro filter's parameters.
struct OneEuroParams {
  double min_cutoff = 0.0;  // Hz
  double beta = 0.0;        // per unit of speed
  double d_cutoff = 0.0;    // Hz
  bool operator==(const OneEuroParams&) const = default;
};
}  // namespace harlen::pose::filter

namespace harlen::pose::clip {
// A shared action each clip worker runs once when it starts; callable from
// any thread.
class WorkerHook {
 public:
  explicit WorkerHook(std::function<void()> f)
      : f_(std::make_shared<const std::function<void()>>(std::move(f))) {}
  void run() const {
    if (*f_) (*f_)();
  }
  std::string debug() const { return "WorkerHook(..)"; }

 private:
  std::shared_ptr<const std::function<void()>> f_;
};
}  // namespace harlen::pose::clip

namespace harlen::pose::runtime {

class ThreadPool;

// A cheap-to-copy handle on a thread pool, or on none (one thread: the
// caller's). The pool's threads end when the last handle is dropped.
class InferencePool {
 public:
  InferencePool() = default;
  // No pool for 0 or 1 threads; else exactly `threads` threads named
  // "harlen-pose-0", "harlen-pose-1", ...
  static std::expected<InferencePool, Error> create(std::uint32_t threads);
  const std::shared_ptr<ThreadPool>& pool() const { return pool_; }
  std::uint32_t threads() const { return threads_; }

 private:
  std::shared_ptr<ThreadPool> pool_;
  std::uint32_t threads_ = 1;
};

// One output of a run: the shape as the runtime reports it and the values,
// last dimension fastest.
struct Output {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// "[1, 3549, 85]".
std::string shape_text(std::span<const std::int64_t> shape);

// How many times this process has imported a model into OpenCV.
std::uint64_t model_imports();

struct Plan;
class Session;

// One loaded model.
class Network {
 public:
  // Reads the model from the bytes, fixes its first input to 32-bit float of
  // `input_shape` (1, 3, height, width) and prepares it for that shape (one
  // run on zeros), keeping that import as the spare.
  static std::expected<Network, Error> load(std::string_view name, std::span<const std::uint8_t> bytes,
                                            std::array<std::uint32_t, 4> input_shape);
  // A new session over the same model, with no pool installed; it imports
  // nothing until its first run.
  std::expected<Session, Error> session() const;

  const std::string& name() const;
  const std::array<std::uint32_t, 4>& input_shape() const;

 private:
  friend class Session;
  explicit Network(std::shared_ptr<const Plan> plan) : plan_(std::move(plan)) {}
  std::shared_ptr<const Plan> plan_;
};

// One user's ability to run a network: owns its run state, used by one
// thread at a time. Dropped, it gives its import back as the spare when the
// network has none.
class Session {
 public:
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Runs on exactly 1 x 3 x height x width input values; the first run takes
  // the spare import or imports the model.
  std::expected<std::vector<Output>, Error> run(std::span<const float> input);
  // Installs a copy of the pool handle (a handle without a pool installs none).
  void set_pool(const InferencePool& pool);
  std::uint32_t threads() const;
  bool has_pool() const;
  // A new session over the same model, with no pool installed.
  std::expected<Session, Error> fork() const;

  const std::string& name() const;
  const std::array<std::uint32_t, 4>& input_shape() const;

 private:
  friend class Network;
  struct State;
  explicit Session(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace harlen::pose::runtime

namespace harlen::pose {

// The settings record the hub builds for model loading, tracking and clip
// analysis.
struct PoseConfig {
  std::optional<filter::OneEuroParams> smoothing;
  model::ModelSpec pose_model;
  model::ModelSpec detector_model;
  std::optional<std::uint32_t> workers;
  std::optional<std::uint32_t> inference_threads;
  std::optional<clip::WorkerHook> worker_hook;
  float detect_min_score = 0.3f;
  std::uint32_t detect_every = 10;
  float crop_min_score = 0.3f;
  float min_score = 0.3f;
  float match_iou = 0.3f;
  image::Rotation rotation = image::Rotation::Deg0;

  // `workers`, else the processors available (at most 8; 1 when unknown).
  std::uint32_t worker_count() const;
  // `inference_threads`, else from the processors available: 1 for 1, n / 2
  // for 2 to 7, 4 for 8 or more; 1 when unknown.
  std::uint32_t inference_thread_count() const;

  // The same rules on a given processor count (0: unknown).
  static std::uint32_t worker_count_for(std::optional<std::uint32_t> workers, std::uint32_t processors);
  static std::uint32_t inference_threads_for(std::optional<std::uint32_t> threads, std::uint32_t processors);
};

// The processors available to the process; 0 when they cannot be counted.
std::uint32_t available_processors();

}  // namespace harlen::pose
