#pragma once
// Release versions, minimum operating-system versions and the UTC time texts
// that the launcher's files carry.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/error.hpp"

namespace glenvare {

// "major.minor.patch", each 0..65535 written canonically; the result is the
// ordering value major << 32 | minor << 16 | patch.
Result<std::uint64_t> version(std::string_view text);
inline bool is_release_version(std::string_view text) { return version(text).has_value(); }

// A minimum operating-system version: two to four dot-separated decimal parts
// of at most 5 characters each; missing parts count as 0.
Result<std::array<std::uint32_t, 4>> os_version(std::string_view text);

// True when `running` is at least `minimum`, compared part by part.
bool os_at_least(const std::array<std::uint32_t, 4>& running, const std::array<std::uint32_t, 4>& minimum);

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 with whole seconds and "Z", e.g. 2026-12-21T04:39:20Z.
std::string utc_seconds(UtcTime t);
// RFC 3339 with fractional seconds, trailing zeros dropped; the zero time
// (no value) is midnight of January 1 of year 1.
std::string utc_fraction(std::optional<UtcTime> t);
// Reads RFC 3339 ("Z" or a numeric offset, optional fraction); the zero time
// reads as no value.
Result<std::optional<UtcTime>> parse_utc(std::string_view text);

}  // namespace glenvare
