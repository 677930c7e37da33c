#pragma once
// Text helpers of the dashboard.

#include <string_view>

#include "brivane/loose.hpp"

namespace brivane::ui {

// The text without the white space at either end, every Unicode
// white-space character counting, as the settings and the hub read it.
inline std::string_view trim(std::string_view text) { return records::trim_white(text); }

}  // namespace brivane::ui
