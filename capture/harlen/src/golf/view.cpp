/*
 * Guesses the camera view and the player's hand from body proportions, each with a confidence from
 * 0 to 1. Lengths are compared with the torso, so the player's size in the picture cancels out. An
 * undecidable body gives no guess.
 */
#include "harlen/golf/view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace harlen::golf {

std::optional<Guess<View>> guess_view(std::span<const Keypoint> keypoints) {
  auto body = Body::from_keypoints(keypoints, Handed::right, 0.3f);
  if (!body) return std::nullopt;
  return guess_view_body(*body);
}

std::optional<Guess<View>> guess_view_body(const Body& body) {
  auto s = body.shoulders();
  auto p = body.pelvis();
  if (!s || !p) return std::nullopt;
  const double torso = distance(*s, *p);
  if (!(torso > 1e-6)) return std::nullopt;
  std::vector<double> votes;
  auto vote = [&](std::size_t a, std::size_t b, double usual) {
    // Votes run from -1 for down the line to 1 for face on. Shoulders 0.6 torsos wide give (0.6 -
    // 0.45) / 0.45, about 0.33; a missing pair casts no vote.
    if (auto w = body.width(a, b)) votes.push_back(std::clamp((*w / torso - usual) / usual, -1.0, 1.0));
  };
  vote(kp::left_shoulder, kp::right_shoulder, 0.45);
  vote(kp::left_hip, kp::right_hip, 0.3);
  vote(kp::left_ankle, kp::right_ankle, 0.35);
  const double lx = s->x - p->x, ly = p->y - s->y;
  if (std::hypot(lx, ly) > 1e-9) {
    const double lean = std::atan2(lx, ly) * kDegPerRad;
    // An upright torso votes 1, a lean of 22 degrees 0, and 44 or more -1.
    votes.push_back(std::clamp((22.0 - std::abs(lean)) / 22.0, -1.0, 1.0));
  }
  double sum = 0.0;
  for (double v : votes) sum += v;
  // Never divides by zero: the torso check above guarantees the lean vote.
  const double m = sum / static_cast<double>(votes.size());
  if (std::abs(m) < 0.1) return std::nullopt;
  return Guess<View>{m > 0 ? View::face_on : View::down_the_line, static_cast<float>(std::min(std::abs(m), 1.0))};
}

namespace {

std::optional<double> torso_of(const Body* b) {
  if (!b) return std::nullopt;
  auto s = b->shoulders();
  auto p = b->pelvis();
  if (!s || !p) return std::nullopt;
  const double len = distance(*s, *p);
  if (!(len > 1e-6)) return std::nullopt;
  return len;
}

}  // namespace

std::optional<Guess<Handed>> guess_handed(View view, const Body* setup, const Body* top, float top_confidence) {
  if (view == View::down_the_line) {
    if (!setup) return std::nullopt;
    auto s = setup->shoulders();
    auto p = setup->pelvis();
    if (!s || !p) return std::nullopt;
    const double dx = s->x - p->x, dy = p->y - s->y;
    if (!(std::hypot(dx, dy) > 1e-9)) return std::nullopt;
    const double d = std::atan2(dx, dy) * kDegPerRad;
    // Leaning towards larger x means right-handed; 10 degrees gives confidence 0.5.
    return Guess<Handed>{d >= 0 ? Handed::right : Handed::left, static_cast<float>(std::min(std::abs(d) / 20.0, 1.0))};
  }
  // Written so that a NaN confidence is refused too.
  if (!top || !(top_confidence >= 0.5f)) return std::nullopt;
  auto torso = torso_of(setup);
  if (!torso) torso = torso_of(top);
  if (!torso) return std::nullopt;
  auto lw = top->points[kp::left_wrist];
  auto rw = top->points[kp::right_wrist];
  double hands_x;
  if (lw && rw) hands_x = midpoint(*lw, *rw).x;
  else if (lw) hands_x = lw->x;
  else if (rw) hands_x = rw->x;
  else return std::nullopt;
  auto hips = top->pelvis();
  if (!hips) return std::nullopt;
  // Hands at smaller x than the hips mean right-handed: hips 300, hands 260 and torso 100 give
  // 0.4, so confidence 0.8.
  const double d = (hips->x - hands_x) / *torso;
  return Guess<Handed>{d >= 0 ? Handed::right : Handed::left, static_cast<float>(std::min(std::abs(d) / 0.5, 1.0))};
}

}  // namespace harlen::golf
