#pragma once
// The golfer's set-up angles on live frames, smoothed over time with a One
// Euro filter, and the helpers that turn a mirrored picture's keypoints back
// to the golfer's true sides.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brivane/pose.hpp"
#include "harlen/golf/body.hpp"
#include "harlen/pose/filter.hpp"

namespace harlen::golf {

// Each keypoint moved to its mirror partner's place with x = width - x; a
// list that is not 26 long comes back as it is.
std::vector<Keypoint> unmirror_keypoints(std::span<const Keypoint> keypoints, float width);
// The same for a live pose, its person box included.
brivane::records::LivePose unmirror(const brivane::records::LivePose& pose, float width);

struct HeadShift {
  double sideways = 0.0;  // torso lengths, toward the target
  double upward = 0.0;    // torso lengths
  bool operator==(const HeadShift&) const = default;
};

struct Posture {
  std::optional<double> spine_angle;
  std::optional<double> shoulder_tilt;
  std::optional<double> lead_knee_flex;
  std::optional<double> trail_knee_flex;
  std::optional<double> lead_arm_angle;
  std::optional<double> trail_elbow_angle;
  std::optional<Point> head;
  std::optional<double> torso;
  View view = View::face_on;
  Handed handed = Handed::right;

  std::optional<HeadShift> head_shift(const Posture& reference) const;
  bool operator==(const Posture&) const = default;
};

Posture posture(std::span<const Keypoint> keypoints, View view, Handed handed);

// Each posture value smoothed on its own One Euro channel; a value that is
// absent on a frame restarts its channel.
class PostureFilter {
 public:
  explicit PostureFilter(const pose::filter::OneEuroParams& p);
  Posture filter(std::uint64_t t_ns, const Posture& p);
  void reset();

 private:
  std::array<pose::filter::OneEuroState, 9> ch_;
};

// One live camera's posture smoothing, remade whenever its key changes.
class LivePostureFilter {
 public:
  brivane::records::LivePosture measure(const brivane::records::LivePose& pose, std::uint32_t width,
                                        std::uint64_t t_ns, View view, Handed handed, bool mirrored,
                                        double smoothing);
  void reset();
  bool has_filter() const { return filter_.has_value(); }

 private:
  struct Key {
    double smoothing;
    View view;
    Handed handed;
    bool mirrored;
    bool operator==(const Key&) const = default;
  };
  std::optional<PostureFilter> filter_;
  Key key_{};
};

}  // namespace harlen::golf
