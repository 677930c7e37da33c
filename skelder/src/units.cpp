#include "skelder/units.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <system_error>

#include "skelder/numconv.hpp"
#include "skelder/textfmt.hpp"

namespace skelder::units {

namespace {

using types::InvalidUnitValue;

// --- White space ---------------------------------------------------------------

// The UTF-8 forms of the characters with the Unicode White_Space property
// beyond ASCII: U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
constexpr std::string_view kWideSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80",
};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
  for (bool more = true; more && !s.empty();) {
    more = false;
    if (ascii_space(s.front())) {
      s.remove_prefix(1);
      more = true;
      continue;
    }
    // Every wide space is a multi-byte sequence: none starts or ends in ASCII.
    if (static_cast<unsigned char>(s.front()) < 0x80) break;
    for (std::string_view w : kWideSpaces) {
      if (s.starts_with(w)) {
        s.remove_prefix(w.size());
        more = true;
        break;
      }
    }
  }
  for (bool more = true; more && !s.empty();) {
    more = false;
    if (ascii_space(s.back())) {
      s.remove_suffix(1);
      more = true;
      continue;
    }
    if (static_cast<unsigned char>(s.back()) < 0x80) break;
    for (std::string_view w : kWideSpaces) {
      if (s.ends_with(w)) {
        s.remove_suffix(w.size());
        more = true;
        break;
      }
    }
  }
  return s;
}

// --- Numbers -------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_folded(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A decimal number: [+-] then inf, infinity or nan in any case, or digits with
// at most one point (at least one digit) and an optional exponent
// [eE][+-]digits. The nearest double; beyond the range it is infinity, below
// it zero.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_folded(body, "inf") || equals_folded(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_folded(body, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }

  // Mantissa: digits and at most one point. Where the first non-zero digit
  // sits tells an overflow from an underflow below.
  std::size_t i = 0;
  bool point = false;
  std::int64_t int_digits = 0;
  std::int64_t frac_digits = 0;
  std::optional<std::int64_t> first_int;   // index of the first non-zero digit before the point
  std::optional<std::int64_t> first_frac;  // or after it
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (is_digit(c)) {
      if (!point) {
        if (c != '0' && !first_int) first_int = int_digits;
        ++int_digits;
      } else {
        if (c != '0' && !first_int && !first_frac) first_frac = frac_digits;
        ++frac_digits;
      }
    } else {
      break;
    }
  }
  const std::int64_t digits = int_digits + frac_digits;
  if (digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    if (i == body.size()) return std::nullopt;
    for (; i < body.size(); ++i) {
      if (!is_digit(body[i])) return std::nullopt;
      // Saturates far beyond any exponent that a double can show.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }

  // from_chars takes no leading "+"; the rest has been checked above.
  const char* first = body.data();
  const char* last = body.data() + body.size();
  double value = 0;
  const auto res = num::from_chars(first, last, value);
  if (res.ec == std::errc::result_out_of_range) {
    // With the mantissa written 0.d1d2... * 10^e (d1 the first non-zero
    // digit), the value is at least 1 exactly when e is positive: such a
    // value overflowed, a smaller one underflowed.
    std::optional<std::int64_t> e;
    if (first_int) e = int_digits - *first_int;
    if (first_frac) e = -*first_frac;
    const bool overflow = e && *e + exponent > 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc{} || res.ptr != last) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// --- Conversions ---------------------------------------------------------------

enum class Op { Same, Mul, Div };
struct Step {
  Op op;
  double factor;
};

constexpr Step same{Op::Same, 1};
constexpr Step times(double f) { return {Op::Mul, f}; }
constexpr Step over(double f) { return {Op::Div, f}; }

double apply(Step s, double v) {
  switch (s.op) {
    case Op::Mul: return v * s.factor;
    case Op::Div: return v / s.factor;
    case Op::Same: break;
  }
  return v;
}

// Rows in unit order (ft, in, m, cm, yd, mm); columns as_meters, as_yards,
// as_feet, as_inches, as_millimeters.
constexpr Step kLength[6][5] = {
    {times(0.3048), over(3), same, times(12), times(304.8)},
    {times(0.0254), over(36), over(12), same, times(25.4)},
    {same, over(0.9144), over(0.3048), over(0.0254), times(1000)},
    {over(100), over(91.44), over(30.48), over(2.54), times(10)},
    {times(0.9144), same, times(3), times(36), times(914.4)},
    {over(1000), over(914.4), over(304.8), over(25.4), same},
};

double length(const Distance& d, int column) { return apply(kLength[static_cast<int>(d.unit)][column], d.value); }

template <class Unit, std::size_t N>
std::optional<Unit> unit_of(std::string_view text, const Unit (&units)[N]) {
  for (Unit u : units) {
    if (text.ends_with(suffix(u))) return u;
  }
  return std::nullopt;
}

}  // namespace

std::string_view suffix(DistanceUnit unit) {
  switch (unit) {
    case DistanceUnit::Feet: return "ft";
    case DistanceUnit::Inches: return "in";
    case DistanceUnit::Meters: return "m";
    case DistanceUnit::Centimeters: return "cm";
    case DistanceUnit::Yards: return "yd";
    case DistanceUnit::Millimeters: return "mm";
  }
  return "";
}

std::string_view suffix(VelocityUnit unit) {
  switch (unit) {
    case VelocityUnit::MilesPerHour: return "mph";
    case VelocityUnit::FeetPerSecond: return "fps";
    case VelocityUnit::MetersPerSecond: return "mps";
    case VelocityUnit::KilometersPerHour: return "kph";
  }
  return "";
}

std::expected<Distance, InvalidUnitValue> Distance::from_str(std::string_view text) {
  const std::string_view t = trim(text);
  // Two-byte suffixes first, so that "5mm" and "5cm" are not metres.
  static constexpr DistanceUnit kTwoByte[] = {DistanceUnit::Millimeters, DistanceUnit::Centimeters,
                                              DistanceUnit::Feet, DistanceUnit::Inches, DistanceUnit::Yards};
  std::optional<DistanceUnit> unit = unit_of(t, kTwoByte);
  if (!unit && t.ends_with('m')) unit = DistanceUnit::Meters;
  if (!unit) {
    return std::unexpected(InvalidUnitValue{"invalid distance " + textfmt::quoted(t) +
                                            ": expected number with suffix (ft, in, m, cm, yd, mm)"});
  }
  const auto number = parse_number(trim(t.substr(0, t.size() - suffix(*unit).size())));
  if (!number) return std::unexpected(InvalidUnitValue{"invalid number in distance: " + textfmt::quoted(t)});
  return Distance{*unit, *number};
}

std::string Distance::to_string() const {
  std::string s = textfmt::format_plain(value);
  s += suffix(unit);
  return s;
}

double Distance::as_meters() const { return length(*this, 0); }
double Distance::as_yards() const { return length(*this, 1); }
double Distance::as_feet() const { return length(*this, 2); }
double Distance::as_inches() const { return length(*this, 3); }
double Distance::as_millimeters() const { return length(*this, 4); }

std::expected<Velocity, InvalidUnitValue> Velocity::from_str(std::string_view text) {
  const std::string_view t = trim(text);
  static constexpr VelocityUnit kUnits[] = {VelocityUnit::MilesPerHour, VelocityUnit::MetersPerSecond,
                                            VelocityUnit::KilometersPerHour, VelocityUnit::FeetPerSecond};
  const std::optional<VelocityUnit> unit = unit_of(t, kUnits);
  if (!unit) {
    return std::unexpected(InvalidUnitValue{"invalid velocity " + textfmt::quoted(t) +
                                            ": expected number with suffix (mph, mps, kph, fps)"});
  }
  const auto number = parse_number(trim(t.substr(0, t.size() - suffix(*unit).size())));
  if (!number) return std::unexpected(InvalidUnitValue{"invalid number in velocity: " + textfmt::quoted(t)});
  return Velocity{*unit, *number};
}

std::string Velocity::to_string() const {
  std::string s = textfmt::format_plain(value);
  s += suffix(unit);
  return s;
}

double Velocity::as_mps() const {
  switch (unit) {
    case VelocityUnit::MilesPerHour: return value * 0.44704;
    case VelocityUnit::FeetPerSecond: return value * 0.3048;
    case VelocityUnit::MetersPerSecond: return value;
    case VelocityUnit::KilometersPerHour: return value / 3.6;
  }
  return value;
}

double Velocity::as_mph() const {
  // Through metres per second, except from miles per hour itself.
  if (unit == VelocityUnit::MilesPerHour) return value;
  return as_mps() / 0.44704;
}

std::ostream& operator<<(std::ostream& os, const Distance& d) { return os << d.to_string(); }
std::ostream& operator<<(std::ostream& os, const Velocity& v) { return os << v.to_string(); }

}  // namespace skelder::units
