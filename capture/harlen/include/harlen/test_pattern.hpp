#pragma once
// A built-in camera without hardware: a moving white square and the frame's
// number over a dark gradient, encoded as JPEG at the configured rate.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "harlen/camera.hpp"
#include "harlen/source.hpp"

namespace harlen::test_pattern {

struct TestPatternConfig {
  std::optional<std::uint64_t> max_frames;
  std::optional<std::uint64_t> start_ns;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::uint32_t fps = 60;
  bool realtime = true;
  std::uint8_t quality = 80;
};

class TestPattern final : public Source {
 public:
  static std::vector<Format> modes();
  static camera::CameraInfo camera_info();
  static TestPatternConfig config_for(const camera::FormatRequest& request);
  static std::expected<TestPattern, Error> create(TestPatternConfig config);

  std::expected<std::optional<Frame>, Error> next_frame(std::chrono::nanoseconds timeout) override;
  const camera::CameraInfo& info() const override { return info_; }
  const Format& format() const override { return format_; }

 private:
  TestPattern() = default;
  TestPatternConfig config_;
  camera::CameraInfo info_;
  Format format_;
  std::vector<std::uint8_t> background_;
  std::vector<std::uint8_t> work_;
  std::uint64_t start_ = 0;
  std::uint64_t period_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t next_index_ = 0;
};

}  // namespace harlen::test_pattern

namespace harlen {
using test_pattern::TestPattern;
using test_pattern::TestPatternConfig;
}  // namespace harlen
