// The numbers that are not numbers, as tests feed them where one is expected.
#pragma once

#include <limits>

namespace brivane::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The same in single precision.
inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInff = std::numeric_limits<float>::infinity();

}  // namespace brivane::testing
