#pragma once
// The pose track of one clip as swing analysis reads it: per frame the time
// on the clip's time base, the person score and box, and 26 keypoints in
// Halpe-26 order (none when nobody was found).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harlen::golf {

// One keypoint: pixels of the frame (x to the right, y downward) and the
// model's confidence.
struct Keypoint {
  float x = 0.0f;
  float y = 0.0f;
  float score = 0.0f;

  bool operator==(const Keypoint&) const = default;
};

struct PoseFrame {
  std::uint64_t t_ns = 0;
  std::optional<float> score;
  std::optional<std::array<float, 4>> bbox;  // x1, y1, x2, y2
  std::vector<Keypoint> keypoints;           // 26, or empty

  bool operator==(const PoseFrame&) const = default;
};

struct PoseTrack {
  std::uint32_t version = 1;
  std::string skeleton;
  std::string model;
  std::string detector;
  std::uint32_t rotation = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<PoseFrame> frames;  // in time order

  bool operator==(const PoseTrack&) const = default;
};

}  // namespace harlen::golf
