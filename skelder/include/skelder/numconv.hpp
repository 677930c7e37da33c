#pragma once
// Text of floating-point numbers, written and read the way std::to_chars and
// std::from_chars do it, on every standard library the code is built with
// (the browser build's has neither for floating point). Writing gives the
// shortest text that reads back as the same value; reading is exact.
//
// `portable` rests on the C library's correctly rounded printf and strtod;
// it gives the very texts and values of the standard functions, at a
// fraction of their speed. The functions of skelder::num are the standard
// library's where it has them (libstdc++) and the portable ones elsewhere.

#include <charconv>
#include <system_error>

namespace skelder::num {

namespace portable {

// The shortest text that reads back as `value`, fixed or scientific,
// whichever is shorter (fixed on a tie): std::to_chars without a format.
std::to_chars_result to_chars(char* first, char* last, double value);
// The shortest text in one format: fixed, scientific, or general (fixed
// unless the decimal exponent is below -4 or at least 6, as %g has it).
std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format);
// `precision` digits after the point (fixed, scientific) or in all
// (general), as printf's %f, %e and %g write them.
std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format, int precision);
std::to_chars_result to_chars(char* first, char* last, float value);
std::to_chars_result to_chars(char* first, char* last, float value, std::chars_format format);

// Reads the longest prefix of [first, last) in the grammar of
// std::from_chars: an optional "-", then digits with an optional point and
// (unless the format is fixed) an exponent, or "inf", "infinity", "nan",
// "nan(...)" in any case. No leading "+" or blanks, no hexadecimal. A value
// out of the type's range gives result_out_of_range and leaves `value` as it
// was, as does text that does not start a number (invalid_argument).
std::from_chars_result from_chars(const char* first, const char* last, double& value,
                                  std::chars_format format = std::chars_format::general);
std::from_chars_result from_chars(const char* first, const char* last, float& value,
                                  std::chars_format format = std::chars_format::general);

}  // namespace portable

#if defined(__GLIBCXX__)
namespace impl = std;
#else
namespace impl = portable;
#endif

inline std::to_chars_result to_chars(char* first, char* last, double value) {
  return impl::to_chars(first, last, value);
}
inline std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format) {
  return impl::to_chars(first, last, value, format);
}
inline std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format,
                                     int precision) {
  return impl::to_chars(first, last, value, format, precision);
}
inline std::to_chars_result to_chars(char* first, char* last, float value) {
  return impl::to_chars(first, last, value);
}
inline std::to_chars_result to_chars(char* first, char* last, float value, std::chars_format format) {
  return impl::to_chars(first, last, value, format);
}
inline std::from_chars_result from_chars(const char* first, const char* last, double& value,
                                         std::chars_format format = std::chars_format::general) {
  return impl::from_chars(first, last, value, format);
}
inline std::from_chars_result from_chars(const char* first, const char* last, float& value,
                                         std::chars_format format = std::chars_format::general) {
  return impl::from_chars(first, last, value, format);
}

}  // namespace skelder::num
