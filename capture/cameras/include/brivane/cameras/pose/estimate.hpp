#pragma once
// A live pose estimator: the golfer's pose on one picture of a camera.

#include <cstdint>
#include <expected>
#include <optional>

#include "harlen/error.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/skeleton.hpp"

namespace brivane::cameras::pose {

class Estimate {
 public:
  virtual ~Estimate() = default;
  // None: nobody was found. `t_ns` is the frame's time, for smoothing.
  virtual std::expected<std::optional<harlen::pose::Pose>, harlen::Error> estimate(
      const harlen::pose::image::Image& image, std::uint64_t t_ns) = 0;
};

}  // namespace brivane::cameras::pose
