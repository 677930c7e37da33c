#pragma once
// The Halpe-26 keypoint layout and the records that carry a pose.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "harlen/pose/geometry.hpp"

namespace harlen::pose::skeleton {

enum class BodySide : std::uint8_t { Left, Right };

inline constexpr std::size_t kHalpe26Keypoints = 26;

// The keypoint names in Halpe-26 order.
inline constexpr std::array<std::string_view, kHalpe26Keypoints> kHalpe26Names = {
    "nose",          "left_eye",       "right_eye",      "left_ear",        "right_ear",     "left_shoulder",
    "right_shoulder", "left_elbow",     "right_elbow",    "left_wrist",      "right_wrist",   "left_hip",
    "right_hip",     "left_knee",      "right_knee",     "left_ankle",      "right_ankle",   "head",
    "neck",          "hip",            "left_big_toe",   "right_big_toe",   "left_small_toe", "right_small_toe",
    "left_heel",     "right_heel"};

// The keypoint layout; Halpe-26 is the only one.
enum class Skeleton : std::uint8_t { Halpe26 };

// The index (0 to 25) of a name, case-sensitive.
std::optional<std::size_t> index(std::string_view name);
// Left for "left_" names, right for "right_" names; none otherwise and above 25.
std::optional<BodySide> side(std::size_t index);
// "halpe26", and back (nothing for any other text).
std::string_view to_text(Skeleton s);
std::optional<Skeleton> skeleton_from_text(std::string_view text);

}  // namespace harlen::pose::skeleton

namespace harlen::pose {

// A keypoint in pixels of the turned picture and the model's confidence (the
// mean of its two SimCC maxima; 0 or below when the model saw nothing).
struct Keypoint {
  float x = 0.0f;
  float y = 0.0f;
  float score = 0.0f;
  bool operator==(const Keypoint&) const = default;
};

// One person's pose: keypoints in skeleton order, the box they were
// estimated in and their mean score.
struct Pose {
  std::vector<Keypoint> keypoints;
  geometry::BBox bbox;
  float score = 0.0f;

  static Pose create(std::vector<Keypoint> keypoints, geometry::BBox bbox);
  // The keypoint of a Halpe-26 name; none for another name or too few keypoints.
  std::optional<Keypoint> keypoint(std::string_view name) const;
  // A box around the keypoints scoring at least `min_score` (all of them when
  // fewer than three do), its size scaled by `scale`; none unless valid.
  std::optional<geometry::BBox> keypoint_box(float min_score, float scale) const;

  bool operator==(const Pose&) const = default;
};

}  // namespace harlen::pose
