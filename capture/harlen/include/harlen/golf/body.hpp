#pragma once
// One frame's body from its 26 pose keypoints, with the geometry swing
// analysis asks of it. Every operation speaks of a right-handed golfer (the
// left side leads); a left-handed body swaps left and right keypoints on
// every lookup. Pixels, x to the right, y downward; angles in degrees.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "harlen/pose/skeleton.hpp"

namespace harlen::golf {

// A pose keypoint as body tracking gives it: pixels of the frame (x to the
// right, y downward) and the model's confidence.
using pose::Keypoint;

inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr std::size_t kKeypoints = 26;

namespace kp {
enum : std::size_t {
  nose, left_eye, right_eye, left_ear, right_ear, left_shoulder, right_shoulder, left_elbow, right_elbow,
  left_wrist, right_wrist, left_hip, right_hip, left_knee, right_knee, left_ankle, right_ankle, head, neck, hip,
  left_big_toe, right_big_toe, left_small_toe, right_small_toe, left_heel, right_heel,
};
}  // namespace kp

enum class Handed : std::uint8_t { right, left };
enum class View : std::uint8_t { face_on, down_the_line };

std::string_view to_text(Handed h);
std::string_view to_text(View v);
std::optional<Handed> handed_from_text(std::string_view s);
std::optional<View> view_from_text(std::string_view s);

struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// The partner of keypoint i on the other side of the body (itself for the
// middle points).
std::size_t mirror_index(std::size_t i);

struct Body {
  std::array<std::optional<Point>, kKeypoints> points{};
  std::array<float, kKeypoints> scores{};
  Handed handed = Handed::right;

  // None unless exactly 26 keypoints are given.
  static std::optional<Body> from_keypoints(std::span<const Keypoint> keypoints, Handed handed, float min_score);
  // Every point absent.
  static Body empty(Handed handed);

  // Index through the mirror table for a left-handed body.
  std::size_t index(std::size_t i) const;
  std::optional<Point> point(std::size_t i) const { return points[index(i)]; }
  float score(std::size_t i) const { return scores[index(i)]; }

  std::optional<Point> pair(std::size_t a, std::size_t b) const;
  std::optional<Point> pelvis() const { return pair(kp::left_hip, kp::right_hip); }
  std::optional<Point> shoulders() const { return pair(kp::left_shoulder, kp::right_shoulder); }
  std::optional<double> width(std::size_t a, std::size_t b) const;
  std::optional<double> torso() const;
  std::optional<double> angle(std::size_t a, std::size_t b, std::size_t c) const;
  std::optional<double> elbow(bool lead) const;
  std::optional<double> knee_flex(bool lead) const;
  std::optional<Point> hands() const;
  std::optional<Point> head() const;
  std::optional<double> spine_tilt(double sign) const;
  std::optional<double> shoulder_tilt() const;

  bool operator==(const Body&) const = default;
};

// The midpoint of two points, safe near the largest doubles.
Point midpoint(Point p, Point q);
double distance(Point p, Point q);

}  // namespace harlen::golf
