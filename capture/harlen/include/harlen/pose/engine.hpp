#pragma once
// The two engine interfaces of body tracking: a person detector and a pose
// estimator. Each engine holds one session; forks share the loaded model and
// start without an inference pool.

#include <expected>
#include <memory>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/runtime.hpp"
#include "harlen/pose/skeleton.hpp"

namespace harlen::pose {

class PersonDetector {
 public:
  virtual ~PersonDetector() = default;
  virtual void set_inference_pool(const runtime::InferencePool& pool) = 0;
  virtual std::expected<std::unique_ptr<PersonDetector>, Error> fork() const = 0;
  // The people in the picture, highest score first.
  virtual std::expected<std::vector<geometry::Detection>, Error> detect(const image::Image& image) = 0;
};

class PoseEngine {
 public:
  virtual ~PoseEngine() = default;
  virtual void set_inference_pool(const runtime::InferencePool& pool) = 0;
  virtual std::expected<std::unique_ptr<PoseEngine>, Error> fork() const = 0;
  // The pose of the person standing in `box`, in the picture's pixels.
  virtual std::expected<Pose, Error> estimate(const image::Image& image, const geometry::BBox& box) = 0;
};

}  // namespace harlen::pose
