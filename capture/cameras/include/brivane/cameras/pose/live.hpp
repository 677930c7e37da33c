#pragma once
// The live pose worker of one watched camera: a thread "pose:<card>" that
// takes the newest frame offered (at most 15 a second), finds the golfer's
// pose on it, smooths the keypoints, measures the posture for the camera's
// view and hands the frame back with the pose as compact JSON text. Frames
// offered while it is busy replace each other; none builds up.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brivane/cameras/body.hpp"
#include "brivane/cameras/pose/estimate.hpp"
#include "brivane/pose.hpp"
#include "harlen/error.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/skeleton.hpp"

namespace brivane::cameras::pose {

// The worker's monotonic clock and its sleep.
struct LiveClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  static LiveClock steady();
};

// Makes an estimator for the settings and rotation; none while the models
// are not ready (or when making one failed; the maker logs that).
using EstimatorMaker = std::function<std::unique_ptr<Estimate>(const LiveSettings&, std::uint8_t rotation)>;
using LiveOutput = std::function<void(std::uint64_t time_ns, harlen::Bytes jpeg, std::shared_ptr<const std::string> pose)>;

class PoseWorker final : public LiveWorker {
 public:
  // Starts the thread "pose:" and the camera name; an error is the text of
  // a thread that could not start.
  static std::expected<std::unique_ptr<PoseWorker>, std::string> start(std::string camera,
                                                                       std::function<LiveSettings()> settings,
                                                                       EstimatorMaker maker, LiveOutput output);
  static std::expected<std::unique_ptr<PoseWorker>, std::string> start_on(LiveClock clock, std::string camera,
                                                                          std::function<LiveSettings()> settings,
                                                                          EstimatorMaker maker, LiveOutput output);
  // Stops the thread without waiting for it.
  ~PoseWorker() override;

  bool alive() const override;
  bool offer(std::uint64_t time_ns, harlen::Bytes jpeg) override;

  struct Shared;

 private:
  struct Thread;
  PoseWorker(std::shared_ptr<Shared> shared, std::unique_ptr<Thread> thread);
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Thread> thread_;
};

// The pose text of a live frame: "halpe26", the keypoints (x and y to 0.1,
// scores to 0.01; none without a pose), the box (to 0.1), the time taken
// (to 0.1 ms) and the posture when one was measured. Empty when writing
// fails.
std::shared_ptr<const std::string> wire(const std::optional<harlen::pose::Pose>& pose, float ms,
                                        const std::optional<records::LivePosture>& posture);

}  // namespace brivane::cameras::pose
