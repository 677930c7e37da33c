#include "harlen/golf/body.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace harlen::golf {

std::string_view to_text(Handed h) { return h == Handed::left ? "left" : "right"; }
std::string_view to_text(View v) { return v == View::down_the_line ? "down_the_line" : "face_on"; }

std::optional<Handed> handed_from_text(std::string_view s) {
  if (s == "right") return Handed::right;
  if (s == "left") return Handed::left;
  return std::nullopt;
}

std::optional<View> view_from_text(std::string_view s) {
  if (s == "face_on") return View::face_on;
  if (s == "down_the_line") return View::down_the_line;
  return std::nullopt;
}

std::size_t mirror_index(std::size_t i) {
  assert(i < kKeypoints);
  if (i == kp::nose || i == kp::head || i == kp::neck || i == kp::hip) return i;
  if (i >= kp::left_big_toe) return (i - kp::left_big_toe) % 2 == 0 ? i + 1 : i - 1;
  return i % 2 == 1 ? i + 1 : i - 1;
}

Point midpoint(Point p, Point q) {
  constexpr double half_max = std::numeric_limits<double>::max() / 2;
  auto mid = [&](double a, double b) {
    if (std::abs(a) > half_max || std::abs(b) > half_max) return a / 2 + b / 2;
    return (a + b) / 2;
  };
  return {mid(p.x, q.x), mid(p.y, q.y)};
}

double distance(Point p, Point q) { return std::hypot(p.x - q.x, p.y - q.y); }

std::optional<Body> Body::from_keypoints(std::span<const Keypoint> keypoints, Handed handed, float min_score) {
  if (keypoints.size() != kKeypoints) return std::nullopt;
  Body b = empty(handed);
  for (std::size_t i = 0; i < kKeypoints; ++i) {
    const Keypoint& k = keypoints[i];
    if (k.score >= min_score && std::isfinite(k.x) && std::isfinite(k.y)) {
      b.points[i] = Point{k.x, k.y};
      b.scores[i] = std::min(k.score, 1.0f);
    }
  }
  return b;
}

Body Body::empty(Handed handed) {
  Body b;
  b.handed = handed;
  return b;
}

std::size_t Body::index(std::size_t i) const { return handed == Handed::left ? mirror_index(i) : i; }

std::optional<Point> Body::pair(std::size_t a, std::size_t b) const {
  auto p = point(a);
  auto q = point(b);
  if (!p || !q) return std::nullopt;
  return midpoint(*p, *q);
}

std::optional<double> Body::width(std::size_t a, std::size_t b) const {
  auto p = point(a);
  auto q = point(b);
  if (!p || !q) return std::nullopt;
  return distance(*p, *q);
}

std::optional<double> Body::torso() const {
  auto s = shoulders();
  auto p = pelvis();
  if (!s || !p) return std::nullopt;
  const double len = distance(*s, *p);
  if (!(len > 1e-6)) return std::nullopt;
  return len;
}

std::optional<double> Body::angle(std::size_t a, std::size_t b, std::size_t c) const {
  auto pa = point(a);
  auto pb = point(b);
  auto pc = point(c);
  if (!pa || !pb || !pc) return std::nullopt;
  const double ux = pa->x - pb->x, uy = pa->y - pb->y;
  const double vx = pc->x - pb->x, vy = pc->y - pb->y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu < 1e-9 || lv < 1e-9) return std::nullopt;
  const double cosine = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
  return std::acos(cosine) * kDegPerRad;
}

std::optional<double> Body::elbow(bool lead) const {
  return lead ? angle(kp::left_shoulder, kp::left_elbow, kp::left_wrist)
              : angle(kp::right_shoulder, kp::right_elbow, kp::right_wrist);
}

std::optional<double> Body::knee_flex(bool lead) const {
  auto a = lead ? angle(kp::left_hip, kp::left_knee, kp::left_ankle) : angle(kp::right_hip, kp::right_knee, kp::right_ankle);
  if (!a) return std::nullopt;
  return 180.0 - *a;
}

std::optional<Point> Body::hands() const {
  auto l = points[kp::left_wrist];
  auto r = points[kp::right_wrist];
  if (l && r) return midpoint(*l, *r);
  if (l) return l;
  return r;
}

std::optional<Point> Body::head() const {
  if (points[kp::head]) return points[kp::head];
  return points[kp::nose];
}

std::optional<double> Body::spine_tilt(double sign) const {
  auto s = shoulders();
  auto p = pelvis();
  if (!s || !p) return std::nullopt;
  const double dx = sign * (s->x - p->x);
  const double dy = p->y - s->y;
  if (!(std::hypot(dx, dy) > 1e-9)) return std::nullopt;
  return std::atan2(dx, dy) * kDegPerRad;
}

std::optional<double> Body::shoulder_tilt() const {
  auto l = point(kp::left_shoulder);
  auto t = point(kp::right_shoulder);
  if (!l || !t) return std::nullopt;
  const double dy = t->y - l->y;
  const double dx = std::abs(l->x - t->x);
  if (!(std::hypot(dx, dy) > 1e-9)) return std::nullopt;
  return std::atan2(dy, dx) * kDegPerRad;
}

}  // namespace harlen::golf
