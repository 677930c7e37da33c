#pragma once
// A person detector and a pose engine whose answers the test scripts as
// functions of the picture (and the box), so that the tracker's and the
// clip analysis' choices can be followed call by call. Forks share the
// script and the call log; they may run on several threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "harlen/pose/engine.hpp"
#include "harlen/pose/tracker.hpp"

namespace harlen::testing {

using DetectFn = std::function<std::expected<std::vector<pose::geometry::Detection>, Error>(const pose::image::Image&)>;
using PoseFn = std::function<std::expected<pose::Pose, Error>(const pose::image::Image&, const pose::geometry::BBox&)>;

struct EngineCall {
  std::uint32_t tag = 0;  // picture_tag of the picture
  std::optional<pose::geometry::BBox> box;  // with a pose estimate
  bool operator==(const EngineCall&) const = default;
};

// What the engines were asked, in order.
class EngineLog {
 public:
  void add(bool detect, EngineCall c);
  std::vector<EngineCall> detects() const;
  std::vector<EngineCall> estimates() const;
  std::size_t forks() const;
  void forked();
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<EngineCall> detects_;
  std::vector<EngineCall> estimates_;
  std::size_t forks_ = 0;
};

// Models whose engines run the scripts and write to `log`.
pose::PoseModels scripted_models(DetectFn detect, PoseFn estimate, std::shared_ptr<EngineLog> log);

// A grey picture whose level tells which frame it is: tag * 8 in every channel.
pose::image::Image tagged_picture(std::uint32_t width, std::uint32_t height, std::uint32_t tag);
// The tag of such a picture, read back from its first pixel.
std::uint32_t picture_tag(const pose::image::Image& picture);

// 26 keypoints over a box (two columns at its left and right edges, thirteen
// rows from its top to its bottom), each scoring `score`, except that only
// the first `strong` keypoints keep it and the rest score `weak`.
std::vector<pose::Keypoint> keypoints_over(const pose::geometry::BBox& box, float score, std::size_t strong = 26,
                                           float weak = 0.0f);

}  // namespace harlen::testing
