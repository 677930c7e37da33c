#pragma once
// Boxes in picture pixels, found people, and non-maximum suppression.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harlen::pose::geometry {

// An axis-aligned box, x to the right, y downwards.
struct BBox {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;

  // All four finite, x1 < x2 and y1 < y2.
  bool is_valid() const;
  // Intersection over union, 0 to 1; 0 when either box is not valid.
  float iou(const BBox& other) const;
  // The smallest box around every finite point; none without one.
  static std::optional<BBox> around(std::vector<std::pair<float, float>> points);
  // BBox { x1: 1.0, y1: 2.0, x2: 3.0, y2: 4.0 }
  std::string debug() const;

  bool operator==(const BBox&) const = default;
};

// One found person: the box and objectness times the person probability.
struct Detection {
  BBox bbox;
  float score = 0.0f;
  bool operator==(const Detection&) const = default;
};

// Drops detections with a non-finite score or an invalid box, sorts the rest
// by score (highest first, stable) and keeps each one whose inclusive pixel
// overlap with every kept one is at most `threshold`.
std::vector<Detection> nms(std::vector<Detection> detections, float threshold);

// A float as debug text: always with a fraction ("1.0", "0.5", "inf", "NaN").
std::string debug_float(float v);

}  // namespace harlen::pose::geometry
