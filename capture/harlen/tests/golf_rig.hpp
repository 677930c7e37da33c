#pragma once
// Synthetic pose tracks for the swing analysis tests: a standing golfer
// whose hands trace a still address, a backswing, a quick downswing and a
// follow-through to a still finish.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "harlen/golf/body.hpp"
#include "harlen/golf/smoothing.hpp"

namespace golf_rig {

using harlen::pose::Keypoint;
using harlen::pose::track::PoseFrame;
using harlen::pose::track::PoseTrack;
namespace kp = harlen::golf::kp;

// A face-on right-handed golfer with the torso 100 px long, the hands at
// (hx, hy).
inline std::vector<Keypoint> standing(double hx, double hy, float score = 0.9f) {
  std::vector<Keypoint> k(26, Keypoint{0, 0, score});
  auto set = [&](std::size_t i, double x, double y) { k[i] = Keypoint{float(x), float(y), score}; };
  const double cx = 640;
  // The lead (left) side stands toward +x, the target.
  set(kp::left_shoulder, cx + 45, 300);
  set(kp::right_shoulder, cx - 45, 300);
  set(kp::left_hip, cx + 30, 400);
  set(kp::right_hip, cx - 30, 400);
  set(kp::left_knee, cx + 33, 500);
  set(kp::right_knee, cx - 33, 500);
  set(kp::left_ankle, cx + 35, 600);
  set(kp::right_ankle, cx - 35, 600);
  set(kp::head, cx, 240);
  set(kp::nose, cx, 250);
  set(kp::neck, cx, 290);
  set(kp::hip, cx, 400);
  set(kp::left_wrist, hx + 3, hy);
  set(kp::right_wrist, hx - 3, hy);
  set(kp::left_elbow, (cx + 45 + hx) / 2, (300 + hy) / 2);
  set(kp::right_elbow, (cx - 45 + hx) / 2, (300 + hy) / 2);
  for (std::size_t i : {kp::left_eye, kp::right_eye, kp::left_ear, kp::right_ear, kp::left_big_toe, kp::right_big_toe,
                        kp::left_small_toe, kp::right_small_toe, kp::left_heel, kp::right_heel})
    set(i, cx, 250);
  return k;
}

// The mirror image: a left-handed golfer in the same picture.
inline std::vector<Keypoint> mirrored(const std::vector<Keypoint>& k, double width = 1280) {
  std::vector<Keypoint> out(k.size());
  for (std::size_t i = 0; i < k.size(); ++i) {
    out[harlen::golf::mirror_index(i)] = Keypoint{float(width - k[i].x), k[i].y, k[i].score};
  }
  return out;
}

struct SwingShape {
  double fps = 60;
  double address_s = 0.6;
  double back_s = 0.8;
  double down_s = 0.25;
  double through_s = 0.35;
  double finish_s = 0.6;
};

// The hands' position at time t (seconds) of the swing.
inline std::pair<double, double> hands_at(double t, const SwingShape& s) {
  const double ax = 640, ay = 480, topx = 560, topy = 220, fx = 720, fy = 220;
  auto ease = [](double u) { return 0.5 - 0.5 * std::cos(std::numbers::pi * u); };
  if (t < s.address_s) return {ax, ay};
  t -= s.address_s;
  if (t < s.back_s) {
    const double u = ease(t / s.back_s);
    return {ax + (topx - ax) * u, ay + (topy - ay) * u};
  }
  t -= s.back_s;
  if (t < s.down_s) {
    const double u = t / s.down_s;
    const double e = u * u;  // speeding up into impact
    return {topx + (ax - topx) * e, topy + (ay - topy) * e};
  }
  t -= s.down_s;
  if (t < s.through_s) {
    const double u = std::sin(0.5 * std::numbers::pi * t / s.through_s);
    return {ax + (fx - ax) * u, ay + (fy - ay) * u};
  }
  return {fx, fy};
}

// The time of the hands' low point after the downswing, seconds.
inline double bottom_s(const SwingShape& s) { return s.address_s + s.back_s + s.down_s; }

inline PoseTrack swing_track(bool left = false, const SwingShape& s = {}) {
  PoseTrack t;
  t.model = "rtmpose-m";
  t.width = 1280;
  t.height = 720;
  const double total = s.address_s + s.back_s + s.down_s + s.through_s + s.finish_s;
  const int n = int(total * s.fps);
  for (int i = 0; i < n; ++i) {
    const double time = i / s.fps;
    auto [hx, hy] = hands_at(time, s);
    PoseFrame f;
    f.t_ns = std::uint64_t(std::llround(time * 1e9));
    f.keypoints = standing(hx, hy);
    if (left) f.keypoints = mirrored(f.keypoints);
    t.frames.push_back(f);
  }
  return t;
}

}  // namespace golf_rig
