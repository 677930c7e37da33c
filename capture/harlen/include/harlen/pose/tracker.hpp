#pragma once
// The loaded pair of networks of body tracking, and the tracker that follows
// one golfer through a camera's frames: the person detector finds the golfer
// now and then, and between detections each pose gives the box in which the
// pose model looks on the next frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/engine.hpp"
#include "harlen/pose/filter.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/runtime.hpp"
#include "harlen/pose/skeleton.hpp"

namespace harlen::pose::tracker {
class PoseTracker;
}

namespace harlen::pose {

// A pose engine and a person detector, with the names of their models. Used
// by one thread at a time; every further thread takes a fork.
class PoseModels {
 public:
  PoseModels(std::unique_ptr<PoseEngine> pose, std::unique_ptr<PersonDetector> detector, std::string pose_name,
             std::string detector_name);
  PoseModels(PoseModels&&) noexcept = default;
  PoseModels& operator=(PoseModels&&) noexcept = default;

  // Reads and checks both model files of the configuration from the models
  // folder and builds the engines; the detector keeps detections scoring at
  // least `detect_min_score`.
  static std::expected<PoseModels, Error> load(const std::filesystem::path& dir, const PoseConfig& config);
  // A pair sharing the loaded networks, with inference sessions of its own.
  std::expected<PoseModels, Error> fork() const;
  // A new tracker on a fork, with an inference pool of
  // `inference_thread_count` threads; it keeps a copy of the configuration.
  std::expected<tracker::PoseTracker, Error> tracker(const PoseConfig& config) const;

  PoseEngine& pose() { return *pose_; }
  PersonDetector& detector() { return *detector_; }
  // The model names ("rtmpose-m-halpe26", "yolox-tiny").
  const std::string& pose_name() const { return pose_name_; }
  const std::string& detector_name() const { return detector_name_; }

 private:
  std::unique_ptr<PoseEngine> pose_;
  std::unique_ptr<PersonDetector> detector_;
  std::string pose_name_;
  std::string detector_name_;
};

}  // namespace harlen::pose

namespace harlen::pose::tracker {

// The filter states of one keypoint's x and y.
struct OneEuroPair {
  filter::OneEuroState x;
  filter::OneEuroState y;
};

// Follows one golfer frame by frame; used by one thread at a time.
//
// Searching (no crop): every frame detects and picks the golfer anew.
// Tracking: the pose is looked for in the crop the last pose gave, with a
// detection that may only continue the followed box every `detect_every`
// accepted frames. Recovering (an accepted pose gave no crop): the next
// frame detects first.
class PoseTracker {
 public:
  PoseTracker(std::unique_ptr<PoseEngine> pose, std::unique_ptr<PersonDetector> detector, PoseConfig config);
  PoseTracker(PoseTracker&&) noexcept = default;
  PoseTracker& operator=(PoseTracker&&) noexcept = default;

  // The golfer's pose on a frame as the camera gave it (turned by the
  // configuration's rotation first), in the turned picture's pixels; none
  // when the frame shows no golfer. `t_ns` is only used for smoothing.
  std::expected<std::optional<Pose>, Error> estimate(const image::Image& picture, std::uint64_t t_ns);
  // The same on a picture that is already turned.
  std::expected<std::optional<Pose>, Error> track_upright(const image::Image& picture, std::uint64_t t_ns);
  // One detection and the choice of the golfer's box: with a crop, only a
  // detection overlapping it by `match_iou` (or, unless `keep_crop`, the
  // golfer picked anew); without one, the picked golfer (none when
  // `keep_crop`). Changes no tracking state.
  std::expected<std::optional<geometry::BBox>, Error> detect(const image::Image& picture, bool keep_crop);

  const PoseConfig& config() const { return config_; }
  const std::optional<geometry::BBox>& crop() const { return crop_; }
  const std::optional<geometry::BBox>& last_box() const { return last_box_; }
  std::uint32_t frames_since_detect() const { return frames_since_detect_; }
  bool redetect() const { return redetect_; }
  const std::vector<OneEuroPair>& filters() const { return filters_; }

 private:
  std::optional<Pose> lose();
  void smooth(Pose& pose, double t);

  std::unique_ptr<PoseEngine> pose_;
  std::unique_ptr<PersonDetector> detector_;
  PoseConfig config_;
  std::vector<OneEuroPair> filters_;
  std::optional<geometry::BBox> crop_;
  std::optional<geometry::BBox> last_box_;
  std::uint32_t frames_since_detect_ = 0;
  bool redetect_ = false;
};

// The detection that most looks like the golfer on a width x height
// picture: large, confident and near the centre. Later ones win ties.
std::optional<geometry::BBox> pick_golfer(std::span<const geometry::Detection> detections, std::uint32_t width,
                                          std::uint32_t height);
// The detection overlapping `reference` most, by at least `min_iou`.
std::optional<geometry::BBox> match_by_iou(std::span<const geometry::Detection> detections,
                                           const geometry::BBox& reference, float min_iou);
// The next frame's box from a pose: its keypoints scoring `min_score` widened
// by a quarter; none when fewer than half of them score that, or when it has
// shrunk below 0.36 of the previous box's area.
std::optional<geometry::BBox> next_crop(const Pose& pose, const std::optional<geometry::BBox>& previous,
                                        float min_score);

}  // namespace harlen::pose::tracker
