#include "skelder/numconv.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace skelder::num::portable {

namespace {

// A finite, non-zero magnitude as significant digits (no trailing zeros)
// and the decimal exponent of the first digit: value = d.ddd x 10^exponent.
struct Decimal {
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

// printf's correctly rounded `precision` + 1 significant digits of `v`.
Decimal rounded(double v, int significant) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, v);
  Decimal d;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

// The digits as a number text "d.ddde<exp>" for strtod.
template <class T>
T read_back(const Decimal& d) {
  char buf[64];
  int n = 0;
  buf[n++] = d.digits[0];
  buf[n++] = '.';
  for (int i = 1; i < d.count; ++i) buf[n++] = d.digits[i];
  std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "e%d", d.exponent);
  if constexpr (std::is_same_v<T, float>) {
    return std::strtof(buf, nullptr);
  } else {
    return std::strtod(buf, nullptr);
  }
}

// The next `count`-digit decimal above (step +1) or below (step -1).
Decimal neighbour(Decimal d, int step) {
  int i = d.count - 1;
  if (step > 0) {
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits[0] = '1';  // 9.99 -> 10.0 = 1.00 x 10^(e+1)
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  } else {
    while (i >= 0 && d.digits[i] == '0') d.digits[i--] = '9';
    if (i == 0 && d.digits[0] == '1') {
      // 1.00 -> 0.999: the largest `count`-digit decimal of the decade below.
      for (int k = 0; k < d.count; ++k) d.digits[k] = '9';
      --d.exponent;
    } else {
      --d.digits[i];
    }
  }
  return d;
}

// Whether v's significand is a power of two: then the values that read back
// as v reach only half as far below it as above it.
template <class T>
bool uneven_gaps(T v) {
  int exponent = 0;
  return std::frexp(v, &exponent) == T(0.5);
}

// The decimal of `significant` digits nearest to v that reads back as v,
// when there is one: printf's rounding, else (where the two sides of v
// differ in width) a neighbour of it.
template <class T>
bool round_trip_at(T v, int significant, Decimal& out) {
  Decimal d = rounded(static_cast<double>(v), significant);
  if (read_back<T>(d) == v) {
    out = d;
    return true;
  }
  if (!uneven_gaps(v)) return false;
  for (int step : {1, -1}) {
    Decimal n = neighbour(d, step);
    if (read_back<T>(n) == v) {
      out = n;
      return true;
    }
  }
  return false;
}

// The shortest digits of a finite, non-zero magnitude. Whether some decimal
// of k digits reads back grows with k, so the count is found by halving.
template <class T>
Decimal shortest(T v) {
  constexpr int kMax = std::is_same_v<T, float> ? 9 : 17;
  int lo = 1, hi = kMax;
  Decimal best;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    Decimal d;
    if (round_trip_at(v, mid, d)) {
      best = d;
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (best.count != lo) round_trip_at(v, lo, best);
  while (best.count > 1 && best.digits[best.count - 1] == '0') --best.count;
  return best;
}

void append_exponent(std::string& out, int exponent) {
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  if (e < 10) out += '0';
  out += std::to_string(e);
}

std::string scientific_text(const Decimal& d) {
  std::string out(1, d.digits[0]);
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  append_exponent(out, d.exponent);
  return out;
}

// Fixed notation of the shortest digits; a whole number is written with
// all of its exact digits (1e23 as 99999999999999991611392), as the
// standard library's shortest fixed form has it.
std::string fixed_text(const Decimal& d, double magnitude) {
  std::string out;
  if (d.exponent >= d.count - 1) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    return buf;
  }
  const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
  if (d.exponent < 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
  } else {
    out = digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(d.exponent + 1));
  }
  return out;
}

// `sign` and then `text` into [first, last), or nothing when they do not fit.
// The two are copied in turn, not joined in a string first: g++ 12 at -O2
// and above took the inlined copy of a one-character string into the
// joined one for an overlapping copy of unbounded size (a false -Wrestrict).
std::to_chars_result put(char* first, char* last, std::string_view sign, std::string_view text) {
  const std::size_t size = sign.size() + text.size();
  if (last - first < static_cast<std::ptrdiff_t>(size)) return {last, std::errc::value_too_large};
  sign.copy(first, sign.size());
  text.copy(first + sign.size(), text.size());
  return {first + size, std::errc{}};
}

// "inf", "-inf", "nan", "-nan"; empty for a finite value.
std::string_view special_text(double v) {
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  return {};
}

enum class Style { Plain, Fixed, Scientific, General };

template <class T>
std::to_chars_result shortest_chars(char* first, char* last, T v, Style style) {
  const std::string_view special = special_text(static_cast<double>(v));
  if (!special.empty()) return put(first, last, {}, special);
  const std::string_view sign = std::signbit(v) ? "-" : "";
  if (v == 0) return put(first, last, sign, style == Style::Scientific ? "0e+00" : "0");
  const Decimal d = shortest(std::fabs(v));
  std::string text;
  switch (style) {
    case Style::Fixed:
      text = fixed_text(d, std::fabs(v));
      break;
    case Style::Scientific:
      text = scientific_text(d);
      break;
    case Style::General:
      // printf's %g rule at its default precision of 6, with the shortest digits.
      text = (d.exponent < -4 || d.exponent >= 6) ? scientific_text(d) : fixed_text(d, std::fabs(v));
      break;
    case Style::Plain: {
      auto fixed = fixed_text(d, std::fabs(v));
      auto sci = scientific_text(d);
      text = fixed.size() <= sci.size() ? std::move(fixed) : std::move(sci);
      break;
    }
  }
  return put(first, last, sign, text);
}

bool ieq(const char* p, const char* last, std::string_view word) {
  if (last - p < static_cast<std::ptrdiff_t>(word.size())) return false;
  for (char w : word) {
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

template <class T>
std::from_chars_result read_chars(const char* first, const char* last, T& value, std::chars_format format) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  if (ieq(p, last, "inf")) {
    p += 3;
    if (ieq(p, last, "inity")) p += 5;
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return {p, std::errc{}};
  }
  if (ieq(p, last, "nan")) {
    p += 3;
    if (p != last && *p == '(') {
      const char* q = p + 1;
      while (q != last && (digit(*q) || *q == '_' || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
      if (q != last && *q == ')') p = q + 1;
    }
    value = negative ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
    return {p, std::errc{}};
  }
  const bool fixed_ok = (format & std::chars_format::fixed) == std::chars_format::fixed;
  const bool exp_ok = (format & std::chars_format::scientific) == std::chars_format::scientific;
  const bool exp_needed = exp_ok && !fixed_ok;
  const char* start = p;
  bool any_digit = false, non_zero = false;
  while (p != last && digit(*p)) {
    any_digit = true;
    non_zero = non_zero || *p != '0';
    ++p;
  }
  if (p != last && *p == '.') {
    ++p;
    while (p != last && digit(*p)) {
      any_digit = true;
      non_zero = non_zero || *p != '0';
      ++p;
    }
  }
  if (!any_digit) return {first, std::errc::invalid_argument};
  bool has_exponent = false;
  if (exp_ok && p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && digit(*q)) {
      while (q != last && digit(*q)) ++q;
      p = q;
      has_exponent = true;
    }
  }
  if (exp_needed && !has_exponent) return {first, std::errc::invalid_argument};
  std::string text(start, p);
  T v = 0;
  if constexpr (std::is_same_v<T, float>) {
    v = std::strtof(text.c_str(), nullptr);
  } else {
    v = std::strtod(text.c_str(), nullptr);
  }
  if (std::isinf(v) || (v == 0 && non_zero)) return {p, std::errc::result_out_of_range};
  value = negative ? -v : v;
  return {p, std::errc{}};
}

}  // namespace

std::to_chars_result to_chars(char* first, char* last, double value) {
  return shortest_chars(first, last, value, Style::Plain);
}

std::to_chars_result to_chars(char* first, char* last, float value) {
  return shortest_chars(first, last, value, Style::Plain);
}

namespace {

template <class T>
std::to_chars_result shortest_in(char* first, char* last, T value, std::chars_format format) {
  switch (format) {
    case std::chars_format::fixed:
      return shortest_chars(first, last, value, Style::Fixed);
    case std::chars_format::scientific:
      return shortest_chars(first, last, value, Style::Scientific);
    case std::chars_format::general:
      return shortest_chars(first, last, value, Style::General);
    default:
      return {last, std::errc::invalid_argument};
  }
}

}  // namespace

std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format) {
  return shortest_in(first, last, value, format);
}

std::to_chars_result to_chars(char* first, char* last, float value, std::chars_format format) {
  return shortest_in(first, last, value, format);
}

std::to_chars_result to_chars(char* first, char* last, double value, std::chars_format format, int precision) {
  if (precision < 0) precision = 6;
  const char* conversion = nullptr;
  switch (format) {
    case std::chars_format::fixed:
      conversion = "%.*f";
      break;
    case std::chars_format::scientific:
      conversion = "%.*e";
      break;
    case std::chars_format::general:
      conversion = "%.*g";
      break;
    default:
      return {last, std::errc::invalid_argument};
  }
  const std::string_view special = special_text(value);
  if (!special.empty()) return put(first, last, {}, special);
  const int n = std::snprintf(nullptr, 0, conversion, precision, value);
  if (n < 0) return {last, std::errc::invalid_argument};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), conversion, precision, value);
  out.pop_back();
  return put(first, last, {}, out);
}

std::from_chars_result from_chars(const char* first, const char* last, double& value, std::chars_format format) {
  return read_chars(first, last, value, format);
}

std::from_chars_result from_chars(const char* first, const char* last, float& value, std::chars_format format) {
  return read_chars(first, last, value, format);
}

}  // namespace skelder::num::portable
