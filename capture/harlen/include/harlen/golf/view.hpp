#pragma once
// Guessing the camera's view and the golfer's hand from body proportions.

#include <optional>
#include <span>

#include "harlen/golf/body.hpp"

namespace harlen::golf {

template <class T>
struct Guess {
  T value{};
  float confidence = 0.0f;  // 0 to 1
  bool operator==(const Guess&) const = default;
};

std::optional<Guess<View>> guess_view(std::span<const Keypoint> keypoints);
std::optional<Guess<View>> guess_view_body(const Body& body);
std::optional<Guess<Handed>> guess_handed(View view, const Body* setup, const Body* top, float top_confidence);

}  // namespace harlen::golf
