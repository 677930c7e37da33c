// Boxes, detections and non-maximum suppression.

#include "harlen/pose/geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>

#include <fmt/format.h>

namespace harlen::pose::geometry {

namespace {

// The smaller (larger) of two values; the other one when one is not a number.
float min_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
float max_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}
// Not a number becomes zero, so such a side counts as no overlap.
float non_negative(float v) { return (std::isnan(v) || v < 0.0f) ? 0.0f : v; }

// Overlap counting pixels inclusively, as the detector's suppression does.
float inclusive_overlap(const BBox& a, const BBox& b) {
  // Both edge pixels count: columns 0 to 9 and 9 to 18 share one column, 9 - 9 + 1 = 1.
  const float iw = non_negative(min_of(a.x2, b.x2) - max_of(a.x1, b.x1) + 1.0f);
  const float ih = non_negative(min_of(a.y2, b.y2) - max_of(a.y1, b.y1) + 1.0f);
  const float inter = iw * ih;
  const float area_a = (a.x2 - a.x1 + 1.0f) * (a.y2 - a.y1 + 1.0f);
  const float area_b = (b.x2 - b.x1 + 1.0f) * (b.y2 - b.y1 + 1.0f);
  return inter / (area_a + area_b - inter);
}

}  // namespace

// A box without width or height is invalid too.
bool BBox::is_valid() const {
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2) && x1 < x2 && y1 < y2;
}

// Plain areas, without the extra pixel of the suppression. Boxes (0, 0, 10, 10) and (5, 0, 15, 10)
// share 50 of 150, so the result is a third.
float BBox::iou(const BBox& o) const {
  if (!is_valid() || !o.is_valid()) return 0.0f;
  const float iw = non_negative(std::min(x2, o.x2) - std::max(x1, o.x1));
  const float ih = non_negative(std::min(y2, o.y2) - std::max(y1, o.y1));
  const float inter = iw * ih;
  const float area_a = non_negative(x2 - x1) * non_negative(y2 - y1);
  const float area_b = non_negative(o.x2 - o.x1) * non_negative(o.y2 - o.y1);
  const float uni = area_a + area_b - inter;
  // Written as a negation so that NaN is caught as well; areas that overflow to infinity give
  // zero.
  if (!(uni > 0.0f) || !std::isfinite(uni)) return 0.0f;
  return std::clamp(inter / uni, 0.0f, 1.0f);
}

// Points with a non-finite coordinate are skipped. With none left there is no box, and a single
// point gives a box of zero size, which is_valid() refuses.
std::optional<BBox> BBox::around(std::vector<std::pair<float, float>> points) {
  std::optional<BBox> box;
  for (const auto& [x, y] : points) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!box) {
      box = BBox{x, y, x, y};
      continue;
    }
    box->x1 = std::min(box->x1, x);
    box->y1 = std::min(box->y1, y);
    box->x2 = std::max(box->x2, x);
    box->y2 = std::max(box->y2, y);
  }
  return box;
}

std::string debug_float(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // A whole number gets a decimal part, so 3 is shown as 3.0, while 1e+20 stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string BBox::debug() const {
  return fmt::format("BBox {{ x1: {}, y1: {}, x2: {}, y2: {} }}", debug_float(x1), debug_float(y1), debug_float(x2),
                     debug_float(y2));
}

// Greedy: the best score is kept first, and each later box is dropped if it overlaps a kept one by
// more than the threshold. A dropped box suppresses nothing itself.
std::vector<Detection> nms(std::vector<Detection> detections, float threshold) {
  std::erase_if(detections, [](const Detection& d) { return !std::isfinite(d.score) || !d.bbox.is_valid(); });
  // Stable, so detections of equal score keep their input order.
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return std::strong_order(a.score, b.score) > 0; });
  std::vector<Detection> kept;
  for (auto& d : detections) {
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const Detection& k) {
      return inclusive_overlap(d.bbox, k.bbox) > threshold;  // NaN suppresses nothing
    });
    if (!suppressed) kept.push_back(std::move(d));
  }
  return kept;
}

}  // namespace harlen::pose::geometry
