#include "harlen/golf/posture.hpp"

#include <cmath>

namespace harlen::golf {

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
    out.bbox = brivane::records::BoundingBox{width - b[2], b[1], width - b[0], b[3]};
  }
  return out;
}

std::optional<HeadShift> Posture::head_shift(const Posture& ref) const {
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

std::optional<double> OneEuro::update(std::optional<double> x, double t) {
  if (!x) {
    has_prev_ = false;
    return std::nullopt;
  }
  const double dt = t - t_prev_;
  if (has_prev_ && std::isfinite(dt) && dt > 0.0 && std::isfinite(*x)) {
    auto alpha = [dt](double c) {
      const double tau = 1.0 / (6.283185307179586 * std::max(c, 1e-6));
      return 1.0 / (1.0 + tau / dt);
    };
    const double dx = (*x - x_prev_) / dt;
    const double dx_hat = dx_prev_ + alpha(p_.d_cutoff) * (dx - dx_prev_);
    const double cutoff = p_.min_cutoff + p_.beta * std::abs(dx_hat);
    const double x_hat = x_prev_ + alpha(cutoff) * (*x - x_prev_);
    t_prev_ = t;
    x_prev_ = x_hat;
    dx_prev_ = dx_hat;
    return x_hat;
  }
  t_prev_ = t;
  x_prev_ = *x;
  dx_prev_ = 0.0;
  has_prev_ = std::isfinite(*x);
  return x;
}

PostureFilter::PostureFilter(OneEuroParams p)
    : ch_{OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p), OneEuro(p)} {}

Posture PostureFilter::filter(std::uint64_t t_ns, const Posture& in) {
  const double t = static_cast<double>(t_ns) * 1e-9;
  Posture out;
  out.view = in.view;
  out.handed = in.handed;
  out.spine_angle = ch_[0].update(in.spine_angle, t);
  out.shoulder_tilt = ch_[1].update(in.shoulder_tilt, t);
  out.lead_knee_flex = ch_[2].update(in.lead_knee_flex, t);
  out.trail_knee_flex = ch_[3].update(in.trail_knee_flex, t);
  out.lead_arm_angle = ch_[4].update(in.lead_arm_angle, t);
  out.trail_elbow_angle = ch_[5].update(in.trail_elbow_angle, t);
  auto hx = ch_[6].update(in.head ? std::optional{in.head->x} : std::nullopt, t);
  auto hy = ch_[7].update(in.head ? std::optional{in.head->y} : std::nullopt, t);
  if (hx && hy) out.head = Point{*hx, *hy};
  out.torso = ch_[8].update(in.torso, t);
  return out;
}

void PostureFilter::reset() {
  for (auto& c : ch_) c.forget();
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
  const auto& source = mirrored ? unmirror(pose, static_cast<float>(width)) : pose;
  std::vector<Keypoint> keypoints;
  keypoints.reserve(source.keypoints.size());
  for (const auto& k : source.keypoints) keypoints.push_back({k[0], k[1], k[2]});
  Posture p = posture(keypoints, view, handed);
  if (!(std::isfinite(smoothing) && smoothing > 0.0)) {
    filter_.reset();
  } else {
    const Key key{smoothing, view, handed, mirrored};
    if (!filter_ || !(key_ == key)) {
      filter_.emplace(OneEuroParams{smoothing, 0.05, 1.0});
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
