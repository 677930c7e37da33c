// The Halpe-26 layout and poses.

#include "harlen/pose/skeleton.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace harlen::pose::skeleton {

std::optional<std::size_t> index(std::string_view name) {
  for (std::size_t i = 0; i < kHalpe26Names.size(); ++i) {
    if (kHalpe26Names[i] == name) return i;
  }
  return std::nullopt;
}

// The side comes from the name's prefix, so a name with neither prefix and an index past the table
// both give nullopt.
std::optional<BodySide> side(std::size_t i) {
  if (i >= kHalpe26Names.size()) return std::nullopt;
  const auto n = kHalpe26Names[i];
  if (n.starts_with("left_")) return BodySide::Left;
  if (n.starts_with("right_")) return BodySide::Right;
  return std::nullopt;
}

std::string_view to_text(Skeleton) { return "halpe26"; }

std::optional<Skeleton> skeleton_from_text(std::string_view text) {
  if (text == "halpe26") return Skeleton::Halpe26;
  return std::nullopt;
}

}  // namespace harlen::pose::skeleton

namespace harlen::pose {

Pose Pose::create(std::vector<Keypoint> keypoints, geometry::BBox bbox) {
  float sum = 0.0f;
  for (const auto& k : keypoints) sum += k.score;
  // Mean over all keypoints, weak ones included. The empty case is split off because 0/0 would
  // give NaN.
  const float score = keypoints.empty() ? 0.0f : sum / float(keypoints.size());
  return Pose{std::move(keypoints), bbox, score};
}

std::optional<Keypoint> Pose::keypoint(std::string_view name) const {
  const auto i = skeleton::index(name);
  // A pose may hold fewer keypoints than the name table, so the index is checked against the
  // vector as well.
  if (!i || *i >= keypoints.size()) return std::nullopt;
  return keypoints[*i];
}

std::optional<geometry::BBox> Pose::keypoint_box(float min_score, float scale) const {
  const auto confident = std::count_if(keypoints.begin(), keypoints.end(),
                                       [&](const Keypoint& k) { return k.score >= min_score; });
  // With fewer than three confident keypoints the threshold is dropped and every finite keypoint
  // counts, whatever its score.
  const bool restrict = confident >= 3;
  float lx = std::numeric_limits<float>::infinity(), ly = lx;
  float hx = -lx, hy = -lx;
  bool any = false;
  for (const auto& k : keypoints) {
    // Written as a negated >= so that a NaN score is skipped too.
    if (restrict && !(k.score >= min_score)) continue;
    if (!std::isfinite(k.x) || !std::isfinite(k.y)) continue;
    any = true;
    lx = std::min(lx, k.x);
    hx = std::max(hx, k.x);
    ly = std::min(ly, k.y);
    hy = std::max(hy, k.y);
  }
  if (!any) return std::nullopt;
  // Scales about the centre: x from 10 to 30 with scale 1.25 has centre 20 and half width 12.5,
  // giving 7.5 to 32.5.
  const float cx = (lx + hx) * 0.5f, cy = (ly + hy) * 0.5f;
  const float hw = (hx - lx) * 0.5f * scale, hh = (hy - ly) * 0.5f * scale;
  const geometry::BBox box{cx - hw, cy - hh, cx + hw, cy + hh};
  if (!box.is_valid()) return std::nullopt;
  return box;
}

}  // namespace harlen::pose
