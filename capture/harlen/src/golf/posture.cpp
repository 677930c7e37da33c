/*
 * Turns one frame's keypoints into golf posture angles and steadies them from frame to frame.
 * LivePostureFilter::measure is the full path: it undoes mirroring when told to, derives a
 * Posture, passes it through a PostureFilter and rounds the angles that belong to the view.
 * Between calls it holds the filter and the key that filter was built for.
 */
#include "harlen/golf/posture.hpp"

#include <cmath>

namespace harlen::golf {

// Reflects x about the picture width and moves each point to its mirrored index, because a flipped
// picture also swaps left and right joints. At width 640, x 100 becomes 540. A list of any other
// length than kKeypoints comes back unchanged.
std::vector<Keypoint> unmirror_keypoints(std::span<const Keypoint> keypoints, float width) {
  std::vector<Keypoint> out(keypoints.begin(), keypoints.end());
  if (keypoints.size() != kKeypoints) return out;
  for (std::size_t i = 0; i < kKeypoints; ++i) {
    const Keypoint& k = keypoints[i];
    out[mirror_index(i)] = Keypoint{width - k.x, k.y, k.score};
  }
  return out;
}

brivane::records::LivePose unmirror(const brivane::records::LivePose& pose, float width) {
  brivane::records::LivePose out = pose;
  if (pose.keypoints.size() == kKeypoints) {
    for (std::size_t i = 0; i < kKeypoints; ++i) {
      const auto& k = pose.keypoints[i];
      out.keypoints[mirror_index(i)] = {width - k[0], k[1], k[2]};
    }
  }
  if (pose.bbox) {
    const auto& b = *pose.bbox;
    // The two side edges trade places so that the lower x stays first: at width 640, a box from
    // 100 to 200 becomes 440 to 540.
    out.bbox = brivane::records::BoundingBox{width - b[2], b[1], width - b[0], b[3]};
  }
  return out;
}

std::optional<HeadShift> Posture::head_shift(const Posture& ref) const {
  // The shift is measured in torso lengths of `ref`, so both heads and that torso must be present.
  // With a torso of 100, a head 10 to the right and 10 higher gives 0.1 and 0.1, or -0.1 and 0.1
  // for a left-hander.
  if (!head || !ref.head || !ref.torso) return std::nullopt;
  double side = head->x - ref.head->x;
  if (handed == Handed::left) side = -side;
  const double up = ref.head->y - head->y;
  return HeadShift{side / *ref.torso, up / *ref.torso};
}

Posture posture(std::span<const Keypoint> keypoints, View view, Handed handed) {
  Posture p;
  p.view = view;
  p.handed = handed;
  auto body = Body::from_keypoints(keypoints, handed, 0.3f);
  if (!body) return p;
  // Compares the numeric values of two different enums, so the sign of the spine angle depends on
  // the declaration order of both View and Handed.
  const bool same = static_cast<int>(view) == static_cast<int>(handed);
  p.spine_angle = body->spine_tilt(same ? -1.0 : 1.0);
  p.shoulder_tilt = body->shoulder_tilt();
  p.lead_knee_flex = body->knee_flex(true);
  p.trail_knee_flex = body->knee_flex(false);
  p.lead_arm_angle = body->elbow(true);
  p.trail_elbow_angle = body->elbow(false);
  p.head = body->head();
  p.torso = body->torso();
  return p;
}

PostureFilter::PostureFilter(const pose::filter::OneEuroParams& p) { ch_.fill(pose::filter::OneEuroState::with(p)); }

Posture PostureFilter::filter(std::uint64_t t_ns, const Posture& in) {
  const double t = static_cast<double>(t_ns) * 1e-9;
  const auto update = [t](pose::filter::OneEuroState& c, std::optional<double> x) -> std::optional<double> {
    if (!x) {
      // A missing value leaves its channel unprimed, as reset() does, so the channel starts again
      // after a gap.
      c.primed = false;
      return std::nullopt;
    }
    return c.apply(*x, t);
  };
  Posture out;
  out.view = in.view;
  out.handed = in.handed;
  out.spine_angle = update(ch_[0], in.spine_angle);
  out.shoulder_tilt = update(ch_[1], in.shoulder_tilt);
  out.lead_knee_flex = update(ch_[2], in.lead_knee_flex);
  out.trail_knee_flex = update(ch_[3], in.trail_knee_flex);
  out.lead_arm_angle = update(ch_[4], in.lead_arm_angle);
  out.trail_elbow_angle = update(ch_[5], in.trail_elbow_angle);
  auto hx = update(ch_[6], in.head ? std::optional{in.head->x} : std::nullopt);
  auto hy = update(ch_[7], in.head ? std::optional{in.head->y} : std::nullopt);
  if (hx && hy) out.head = Point{*hx, *hy};
  out.torso = update(ch_[8], in.torso);
  return out;
}

void PostureFilter::reset() {
  for (auto& c : ch_) c.primed = false;
}

namespace {

std::optional<float> tenth(std::optional<double> v) {
  if (!v) return std::nullopt;
  return static_cast<float>(std::round(*v * 10.0) / 10.0);
}

}  // namespace

brivane::records::LivePosture LivePostureFilter::measure(const brivane::records::LivePose& pose, std::uint32_t width,
                                                         std::uint64_t t_ns, View view, Handed handed, bool mirrored,
                                                         double smoothing) {
  // Both arms give a temporary, which the const reference keeps alive to the end of the function.
  const auto& source = mirrored ? unmirror(pose, static_cast<float>(width)) : pose;
  std::vector<Keypoint> keypoints;
  keypoints.reserve(source.keypoints.size());
  for (const auto& k : source.keypoints) keypoints.push_back({k[0], k[1], k[2]});
  Posture p = posture(keypoints, view, handed);
  // Zero, negative, infinite or NaN smoothing turns filtering off: the posture passes through raw
  // and the old filter is dropped.
  if (!(std::isfinite(smoothing) && smoothing > 0.0)) {
    filter_.reset();
  } else {
    const Key key{smoothing, view, handed, mirrored};
    // A change of strength, view, hand or mirroring starts a new filter, since old values would
    // describe something else.
    if (!filter_ || !(key_ == key)) {
      filter_.emplace(pose::filter::OneEuroParams{smoothing, 0.05, 1.0});
      key_ = key;
    }
    p = filter_->filter(t_ns, p);
  }
  brivane::records::LivePosture out;
  out.spine_angle = tenth(p.spine_angle);
  if (view == View::face_on) {
    out.view = brivane::records::SwingView::FaceOn;
    out.shoulder_tilt = tenth(p.shoulder_tilt);
    out.lead_arm_angle = tenth(p.lead_arm_angle);
  } else {
    out.view = brivane::records::SwingView::DownTheLine;
    out.lead_knee_flex = tenth(p.lead_knee_flex);
    out.trail_knee_flex = tenth(p.trail_knee_flex);
    out.trail_elbow_angle = tenth(p.trail_elbow_angle);
  }
  return out;
}

void LivePostureFilter::reset() {
  if (filter_) filter_->reset();
}

}  // namespace harlen::golf
