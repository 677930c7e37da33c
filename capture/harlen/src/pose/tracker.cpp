/*
 * Follows one person from picture to picture and gives a pose for each, or nullopt when the person
 * is lost. PoseModels loads the models once and forks them for each tracker, which then owns its
 * engines. For a picture the tracker takes a crop, carried over or newly detected, estimates the
 * pose, may retry once on a low score, and derives the next crop from the keypoints. Crop, last
 * box, counters and filters live on between calls, so pictures must come in order and calls must
 * not overlap.
 */
#include "harlen/pose/tracker.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "harlen/pose/model.hpp"
#include "harlen/pose/rtmpose.hpp"
#include "harlen/pose/yolox.hpp"

namespace harlen::pose {

using geometry::BBox;
using geometry::Detection;

PoseModels::PoseModels(std::unique_ptr<PoseEngine> pose, std::unique_ptr<PersonDetector> detector,
                       std::string pose_name, std::string detector_name)
    : pose_(std::move(pose)),
      detector_(std::move(detector)),
      pose_name_(std::move(pose_name)),
      detector_name_(std::move(detector_name)) {}

std::expected<PoseModels, Error> PoseModels::load(const std::filesystem::path& dir, const PoseConfig& config) {
  std::unique_ptr<PoseEngine> pose;
  {
    // The inner scope frees these bytes before the detector's file is read, so the two files are
    // not held in memory together.
    auto bytes = model::read_verified(config.pose_model, dir);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto engine = rtmpose::RtmPose::from_verified_bytes(config.pose_model, *bytes);
    if (!engine) return std::unexpected(std::move(engine.error()));
    pose = std::make_unique<rtmpose::RtmPose>(std::move(*engine));
  }
  auto bytes = model::read_verified(config.detector_model, dir);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto detector = yolox::Yolox::from_verified_bytes(config.detector_model, *bytes);
  if (!detector) return std::unexpected(std::move(detector.error()));
  // clear alone keeps the capacity; shrink_to_fit asks for the memory back.
  bytes->clear();
  bytes->shrink_to_fit();
  // Suppression keeps the detector's own constant IoU threshold (0.45).
  detector->set_score_threshold(config.detect_min_score);
  return PoseModels(std::move(pose), std::make_unique<yolox::Yolox>(std::move(*detector)), config.pose_model.name,
                    config.detector_model.name);
}

std::expected<PoseModels, Error> PoseModels::fork() const {
  auto pose = pose_->fork();
  if (!pose) return std::unexpected(std::move(pose.error()));
  auto detector = detector_->fork();
  if (!detector) return std::unexpected(std::move(detector.error()));
  return PoseModels(std::move(*pose), std::move(*detector), pose_name_, detector_name_);
}

std::expected<tracker::PoseTracker, Error> PoseModels::tracker(const PoseConfig& config) const {
  auto fork = this->fork();
  if (!fork) return std::unexpected(std::move(fork.error()));
  // Both engines get this one pool instead of one each. It is set on the fork, so the engines held
  // here keep their own setting.
  auto pool = runtime::InferencePool::create(config.inference_thread_count());
  if (!pool) return std::unexpected(std::move(pool.error()));
  fork->pose_->set_inference_pool(*pool);
  fork->detector_->set_inference_pool(*pool);
  return tracker::PoseTracker(std::move(fork->pose_), std::move(fork->detector_), config);
}

}  // namespace harlen::pose

namespace harlen::pose::tracker {

namespace {

// A key whose integer order is the IEEE total order of the floats.
std::int32_t total_order(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Non-negative floats already sort by their bits. For negative ones the 31 bits below the sign
  // are flipped, so that a larger magnitude sorts lower: -1.0 becomes 0xC07FFFFF and -2.0 becomes
  // 0xBFFFFFFF, the smaller integer.
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

float area(const BBox& b) {
  const auto side = [](float s) { return s > 0.0f ? s : 0.0f; };  // NaN and negative count 0
  return side(b.x2 - b.x1) * side(b.y2 - b.y1);
}

}  // namespace

std::optional<BBox> pick_golfer(std::span<const Detection> detections, std::uint32_t width, std::uint32_t height) {
  const float w = float(width), h = float(height);
  // The floors of 1 here and for r keep the divisions below defined for a picture of size zero.
  const float a = std::max(w * h, 1.0f);
  const float r = std::max(0.5f * std::sqrt(w * w + h * h), 1.0f);
  std::optional<BBox> best;
  std::int32_t best_key = 0;
  for (const auto& d : detections) {
    const auto& b = d.bbox;
    if (!std::isfinite(b.x1) || !std::isfinite(b.y1) || !std::isfinite(b.x2) || !std::isfinite(b.y2)) continue;
    if (b.x2 <= b.x1 || b.y2 <= b.y1) continue;
    const float share = (b.x2 - b.x1) * (b.y2 - b.y1) / a;
    // In a 1920x1080 picture this drops boxes under 10368 square pixels, roughly 102 by 102.
    if (share < 0.005f) continue;
    const float dx = (b.x1 + b.x2) / 2.0f - w / 2.0f;
    const float dy = (b.y1 + b.y2) / 2.0f - h / 2.0f;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // Favours large, sure and central boxes. A share of 0.04 with score 0.9 gives 0.18 at the
    // centre and 0.06 at distance r, half the diagonal, where the divisor is 3.
    const float score = std::sqrt(share) * d.score / (2.0f * dist / r + 1.0f);
    const std::int32_t key = total_order(score);
    // With equal keys the later detection wins. Testing best first lets the first candidate in
    // whatever its key.
    if (!best || key >= best_key) {
      best = b;
      best_key = key;
    }
  }
  return best;
}

std::optional<BBox> match_by_iou(std::span<const Detection> detections, const BBox& reference, float min_iou) {
  std::optional<BBox> best;
  std::int32_t best_key = 0;
  for (const auto& d : detections) {
    const float iou = d.bbox.iou(reference);
    // The negated form also drops a NaN overlap.
    if (!(iou >= min_iou)) continue;
    const std::int32_t key = total_order(iou);
    if (!best || key >= best_key) {
      best = d.bbox;
      best_key = key;
    }
  }
  return best;
}

std::optional<BBox> next_crop(const Pose& pose, const std::optional<BBox>& previous, float min_score) {
  const std::size_t n = pose.keypoints.size();
  const std::size_t c = std::size_t(
      std::count_if(pose.keypoints.begin(), pose.keypoints.end(), [&](const Keypoint& k) { return k.score >= min_score; }));
  // At least half the keypoints must be confident: of 26, 13 pass and 12 do not.
  if (2 * c < n) return std::nullopt;
  auto box = pose.keypoint_box(min_score, 1.25f);
  if (!box) return std::nullopt;
  // Refuses a sudden collapse, 0.36 being 0.6 squared. After a 200 by 400 box of area 80000, a new
  // box below 28800 is rejected, measured after its enlargement by 1.25.
  if (previous && 0.36f * area(*previous) > area(*box)) return std::nullopt;
  return box;
}

PoseTracker::PoseTracker(std::unique_ptr<PoseEngine> pose, std::unique_ptr<PersonDetector> detector, PoseConfig config)
    : pose_(std::move(pose)), detector_(std::move(detector)), config_(std::move(config)) {}

std::expected<std::optional<Pose>, Error> PoseTracker::estimate(const image::Image& picture, std::uint64_t t_ns) {
  // With a rotation set, the pose stays in the coordinates of the turned picture.
  if (config_.rotation == image::Rotation::Deg0) return track_upright(picture, t_ns);
  const image::Image turned = picture.rotated(config_.rotation);
  return track_upright(turned, t_ns);
}

std::expected<std::optional<BBox>, Error> PoseTracker::detect(const image::Image& picture, bool keep_crop) {
  auto detections = detector_->detect(picture);
  if (!detections) return std::unexpected(std::move(detections.error()));
  if (crop_) {
    // While a crop is held, the detection that overlaps it best is preferred. If none matches,
    // keep_crop returns nullopt, and otherwise the choice is made anew over all detections.
    auto m = match_by_iou(*detections, *crop_, config_.match_iou);
    if (keep_crop || m) return m;
  } else if (keep_crop) {
    return std::nullopt;
  }
  return pick_golfer(*detections, picture.width(), picture.height());
}

std::optional<Pose> PoseTracker::lose() {
  // Without a crop the next call must search. The filters go too, so that old positions do not
  // pull on whoever is found next.
  crop_.reset();
  last_box_.reset();
  redetect_ = false;
  filters_.clear();
  return std::nullopt;
}

std::expected<std::optional<Pose>, Error> PoseTracker::track_upright(const image::Image& picture, std::uint64_t t_ns) {
  std::optional<BBox> frame_crop = crop_;
  bool fresh = false;
  const bool searching = !crop_;
  // The floor of 1 makes a detect_every of 0 behave like 1, a detection on each picture. With 5, a
  // detection at picture 0 is followed by the next at picture 5, unless redetect_ asks sooner.
  if (searching || redetect_ || frames_since_detect_ >= std::max<std::uint32_t>(config_.detect_every, 1)) {
    const bool keep_crop = !searching;
    auto found = detect(picture, keep_crop);
    if (!found) return std::unexpected(std::move(found.error()));
    frames_since_detect_ = 0;
    redetect_ = false;
    if (*found) {
      frame_crop = *found;
      last_box_ = *found;
      fresh = true;
    } else if (!keep_crop) {
      // Only a search that finds nobody ends here. If a carried crop merely has no match, it is
      // used again, so frame_crop is set from here on.
      return lose();
    }
  }

  auto first = pose_->estimate(picture, *frame_crop);
  if (!first) return std::unexpected(std::move(first.error()));
  Pose pose = std::move(*first);

  if (pose.score < config_.min_score) {
    // One retry: a fresh box is retried in the previous frame's crop; a
    // carried crop after a detection that may pick the golfer anew.
    std::optional<Pose> retry;
    std::optional<BBox> retry_box;
    if (fresh) {
      // Without an older, different crop there is nothing new to try.
      if (crop_ && !(*crop_ == *frame_crop)) {
        auto again = pose_->estimate(picture, *crop_);
        if (!again) return std::unexpected(std::move(again.error()));
        retry = std::move(*again);
      }
    } else {
      frames_since_detect_ = 0;
      auto found = detect(picture, false);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found) {
        auto again = pose_->estimate(picture, **found);
        if (!again) return std::unexpected(std::move(again.error()));
        retry = std::move(*again);
        retry_box = *found;
      }
    }
    // The retry must be strictly better; on a tie the first pose stays.
    if (retry && retry->score > pose.score) {
      pose = std::move(*retry);
      if (retry_box) last_box_ = retry_box;
    }
  }
  if (pose.score < config_.min_score) return lose();

  auto next = next_crop(pose, last_box_, config_.crop_min_score);
  redetect_ = !next;
  // A returned pose always leaves a crop behind: from its keypoints, else the last detected box,
  // else the crop just used. In the latter two cases redetect_ forces a detection on the next
  // call.
  crop_ = next ? next : last_box_ ? last_box_ : frame_crop;
  // Stops at the maximum, since wrapping to 0 would put off the next detection.
  if (frames_since_detect_ < std::numeric_limits<std::uint32_t>::max()) ++frames_since_detect_;
  // Runs after next_crop, so the crop follows the raw keypoints and not the smoothed ones. The
  // filters take time in seconds.
  if (config_.smoothing) smooth(pose, double(t_ns) / 1e9);
  return std::optional<Pose>(std::move(pose));
}

void PoseTracker::smooth(Pose& pose, double t) {
  // New filters are made for the first pose, after a loss, or when the keypoint count changes. x
  // and y are filtered apart, and scores stay as they are.
  if (filters_.size() != pose.keypoints.size()) {
    const auto fresh = filter::OneEuroState::with(*config_.smoothing);
    filters_.assign(pose.keypoints.size(), OneEuroPair{fresh, fresh});
  }
  for (std::size_t i = 0; i < pose.keypoints.size(); ++i) {
    auto& k = pose.keypoints[i];
    k.x = float(filters_[i].x.apply(double(k.x), t));
    k.y = float(filters_[i].y.apply(double(k.y), t));
  }
}

}  // namespace harlen::pose::tracker
