#pragma once
// The hub's version text, as it appears in backup file names and the status.

#include <string_view>

namespace brivane {

inline constexpr std::string_view kHubVersion = "0.3.1";

}  // namespace brivane
