#pragma once
// Small value lists of the camera settings that the shared records carry.

#include <array>
#include <cstdint>
#include <string_view>

#include "skelder/codec.hpp"

namespace brivane::config {

// Where a camera stands.
enum class CameraPosition : std::uint8_t { TargetLine, GolferFront, GolferBack, Overhead };

}  // namespace brivane::config

namespace skelder::json {

template <>
struct EnumInfo<brivane::config::CameraPosition> {
  static constexpr std::string_view name = "CameraPosition";
  static constexpr std::array<std::string_view, 4> texts{"target_line", "golfer_front", "golfer_back", "overhead"};
};

}  // namespace skelder::json

namespace brivane::config {
using skelder::json::to_text;
}  // namespace brivane::config
