#pragma once
// The unit system of displays, exports and API answers.

#include <array>
#include <cstdint>
#include <string_view>

#include "skelder/codec.hpp"

namespace brivane::config {

// Read and written as "imperial" or "metric"; imperial is the default.
enum class UnitSystem : std::uint8_t { Imperial, Metric };

}  // namespace brivane::config

namespace skelder::json {

template <>
struct EnumInfo<brivane::config::UnitSystem> {
  static constexpr std::string_view name = "UnitSystem";
  static constexpr std::array<std::string_view, 2> texts{"imperial", "metric"};
};

}  // namespace skelder::json

namespace brivane::config {
using skelder::json::to_text;
}  // namespace brivane::config
