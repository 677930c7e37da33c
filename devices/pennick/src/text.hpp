#pragma once
// Number forms of the ExPutt driver's log lines.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace pennick::text {

inline double seconds_of(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Seconds with one decimal: "2.5".
inline std::string tenths(std::chrono::nanoseconds d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", seconds_of(d));
  return buf;
}

// Seconds rounded to a whole number: "90".
inline std::string rounded_seconds(std::chrono::nanoseconds d) {
  return std::to_string(std::llround(seconds_of(d)));
}

// A number with a fixed count of decimals, with a sign when `sign`.
inline std::string fixed(double v, int decimals, bool sign = false) {
  char buf[64];
  std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, v);
  return buf;
}

}  // namespace pennick::text
