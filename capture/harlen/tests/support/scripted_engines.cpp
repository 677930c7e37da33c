/*
 * Wraps two test functions as a person detector and a pose engine, and notes each call in a shared
 * log. Pictures carry their frame number as a grey level, which the engines read back for the log
 * and scripts can use to choose an answer. The log has its own lock, but the scripts run outside
 * it, so a script used by several forks must itself bear calls from several threads.
 */
#include "support/scripted_engines.hpp"

#include <cmath>

namespace harlen::testing {

using pose::Pose;
using pose::geometry::BBox;
using pose::geometry::Detection;
using pose::image::Image;

void EngineLog::add(bool detect, EngineCall c) {
  std::lock_guard lock(mutex_);
  (detect ? detects_ : estimates_).push_back(c);
}
// Returns a copy made under the lock, so the caller can go through it while workers still add
// calls.
std::vector<EngineCall> EngineLog::detects() const {
  std::lock_guard lock(mutex_);
  return detects_;
}
std::vector<EngineCall> EngineLog::estimates() const {
  std::lock_guard lock(mutex_);
  return estimates_;
}
std::size_t EngineLog::forks() const {
  std::lock_guard lock(mutex_);
  return forks_;
}
void EngineLog::forked() {
  std::lock_guard lock(mutex_);
  ++forks_;
}
void EngineLog::clear() {
  std::lock_guard lock(mutex_);
  detects_.clear();
  estimates_.clear();
  forks_ = 0;
}

namespace {

class Detector final : public pose::PersonDetector {
 public:
  Detector(std::shared_ptr<const DetectFn> fn, std::shared_ptr<EngineLog> log) : fn_(std::move(fn)), log_(std::move(log)) {}
  void set_inference_pool(const pose::runtime::InferencePool&) override {}
  std::expected<std::unique_ptr<pose::PersonDetector>, Error> fork() const override {
    // Only detector forks are counted, so forking a detector and a pose engine together counts as
    // one.
    log_->forked();
    return std::make_unique<Detector>(fn_, log_);
  }
  std::expected<std::vector<Detection>, Error> detect(const Image& picture) override {
    // Logged before the script runs, so a call that fails is on record too.
    log_->add(true, {picture_tag(picture), std::nullopt});
    return (*fn_)(picture);
  }

 private:
  std::shared_ptr<const DetectFn> fn_;
  std::shared_ptr<EngineLog> log_;
};

class Estimator final : public pose::PoseEngine {
 public:
  Estimator(std::shared_ptr<const PoseFn> fn, std::shared_ptr<EngineLog> log) : fn_(std::move(fn)), log_(std::move(log)) {}
  void set_inference_pool(const pose::runtime::InferencePool&) override {}
  std::expected<std::unique_ptr<pose::PoseEngine>, Error> fork() const override {
    return std::make_unique<Estimator>(fn_, log_);
  }
  std::expected<Pose, Error> estimate(const Image& picture, const BBox& box) override {
    log_->add(false, {picture_tag(picture), box});
    return (*fn_)(picture, box);
  }

 private:
  std::shared_ptr<const PoseFn> fn_;
  std::shared_ptr<EngineLog> log_;
};

}  // namespace

pose::PoseModels scripted_models(DetectFn detect, PoseFn estimate, std::shared_ptr<EngineLog> log) {
  return pose::PoseModels(std::make_unique<Estimator>(std::make_shared<const PoseFn>(std::move(estimate)), log),
                          std::make_unique<Detector>(std::make_shared<const DetectFn>(std::move(detect)), log),
                          "scripted-pose", "scripted-detector");
}

Image tagged_picture(std::uint32_t width, std::uint32_t height, std::uint32_t tag) {
  // The level is cut to 8 bits, so tags above 31 wrap: 32 * 8 = 256 reads back as 0.
  return *Image::create(width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, std::uint8_t(tag * 8)));
}

std::uint32_t picture_tag(const Image& picture) {
  const auto p = picture.pixel(0, 0);
  // Rounding absorbs small JPEG errors: levels 76 to 83 all give tag 10. A picture without a first
  // pixel gives 0, the same as tag 0.
  return p ? std::uint32_t(std::lround((*p)[0] / 8.0)) : 0;
}

std::vector<pose::Keypoint> keypoints_over(const BBox& box, float score, std::size_t strong, float weak) {
  std::vector<pose::Keypoint> k;
  for (std::size_t i = 0; i < 26; ++i) {
    const float x = i % 2 ? box.x2 : box.x1;
    // i / 2 is an integer division that gives rows 0 to 12, so the last pair lies exactly on y2.
    // For a box from y 10 to 40, keypoints 2 and 3 lie at 12.5.
    const float y = box.y1 + (box.y2 - box.y1) * float(i / 2) / 12.0f;
    k.push_back({x, y, i < strong ? score : weak});
  }
  return k;
}

}  // namespace harlen::testing
