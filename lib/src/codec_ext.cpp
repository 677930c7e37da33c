/*
 * Writes 32-bit floats as JSON numbers with the fewest digits that read back to the same float,
 * and reads them from JSON numbers. format_f32 lays out the digits for F32::write, and narrow_f32
 * rounds the double for F32::read.
 */
#include "brivane/codec_ext.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "skelder/numconv.hpp"

namespace brivane::codecs {

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  // The sign is taken from the sign bit, so negative zero comes out as "-0.0"; the digits below
  // come from the absolute value.
  if (std::signbit(value)) out += '-';
  if (value == 0.0f) {
    out += "0.0";
    return out;
  }
  // Shortest round-trip digits in scientific form: "d.ddde±xx".
  char buf[48];
  const auto res = skelder::num::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  // Removes the point, so "1.234e+01" leaves the digits 1234 and the exponent 1.
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  {
    std::string_view ex = sci.substr(e_at + 1);
    // std::from_chars does not accept a leading plus sign.
    if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
  }
  const int n = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  // Plain notation reaches up to 13 integer digits: 1e12 gives "1000000000000.0", but 1e13 stays
  // "1e13". At the small end 1e-6 gives "0.000001" and 1e-7 stays "1e-7".
  if (n <= kk && kk <= 13) {
    // 1234e7 -> 12340000000.0
    out += digits;
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= 13) {
    // 1234e-2 -> 12.34
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (-6 < kk && kk <= 0) {
    // 1234e-6 -> 0.001234
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // 1e30, 1234e30 -> 1.234e33
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

float narrow_f32(double value) {
  // Halfway between the largest float and 2^128: from here on the nearest
  // float is infinity (the largest float's last digit is odd).
  constexpr double kOverflow = 0x1.ffffffp+127;
  // Casting a double beyond the float range is undefined, so infinity is returned explicitly.
  if (std::isfinite(value) && std::fabs(value) >= kOverflow) {
    return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

Result<float> F32::read(const Value& v) {
  // Integers are accepted as well; null is a type error.
  if (v.is_number()) return narrow_f32(v.get<double>());
  return std::unexpected(skelder::json::invalid_type(v, "f32"));
}

void F32::write(Writer& w, float f) {
  if (!std::isfinite(f)) {
    w.null();
    return;
  }
  w.raw(format_f32(f));
}

}  // namespace brivane::codecs
