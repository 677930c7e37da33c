#pragma once
// The value lists of the body-tracking settings: what body tracking does and
// which pose model it runs. Each is written and read as its exact text.

#include <array>
#include <cstdint>
#include <string_view>

#include "skelder/codec.hpp"

namespace brivane::config {

// Off, on stored clips only, or also on live frames.
enum class BodyTrackingMode : std::uint8_t { Off, Historical, Live };

// The pose model that body tracking runs.
enum class PoseModel : std::uint8_t { RtmposeM, RtmposeS };

}  // namespace brivane::config

namespace skelder::json {

template <>
struct EnumInfo<brivane::config::BodyTrackingMode> {
  static constexpr std::string_view name = "BodyTrackingMode";
  static constexpr std::array<std::string_view, 3> texts{"off", "historical", "live"};
};

template <>
struct EnumInfo<brivane::config::PoseModel> {
  static constexpr std::string_view name = "PoseModel";
  static constexpr std::array<std::string_view, 2> texts{"rtmpose-m", "rtmpose-s"};
};

}  // namespace skelder::json

namespace brivane::config {
using skelder::json::to_text;
}  // namespace brivane::config
