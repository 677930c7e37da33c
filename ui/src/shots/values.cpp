/*
 * Turns shot values into display text and picks which reading to show. For one value, opt_f deals
 * with a missing number, fixed with a non-finite one and with negative zero, and fmt_num does the
 * printing.
 */
#include "brivane/ui/shots/values.hpp"

#include <cmath>
#include <cstdio>


namespace brivane::ui {

using skelder::units::Velocity;
using skelder::units::VelocityUnit;

std::string fmt_num(double value, int decimals, bool signed_) {
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  // The largest double has 309 digits before the point; with a sign, the point and 17 decimals
  // that is 328 characters, so nothing is cut off.
  char buf[512];
  // printf keeps the sign of a negative value that rounds to zero ("-0.0").
  std::snprintf(buf, sizeof buf, signed_ && !std::signbit(value) ? "%+.*f" : "%.*f", decimals, value);
  return buf;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return kNoNumber;
  std::string text = fmt_num(value, decimals, false);
  // With one decimal, -0.04 prints as "-0.0" and becomes "0.0"; "-0.1" holds another digit and
  // keeps its sign.
  if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

std::string opt_f(std::optional<double> value, int decimals) {
  return value ? fixed(*value, decimals) : std::string(kMissing);
}

Shown pick(std::optional<double> measured, std::optional<double> derived) {
  // A derived value wins even when a measured one exists.
  if (derived) return {*derived, ValueState::Simulated};
  if (measured) return {*measured, ValueState::Measured};
  return {};
}

double to_mph(const Velocity& v) {
  switch (v.unit) {
    case VelocityUnit::MilesPerHour:
      return v.value;
    case VelocityUnit::FeetPerSecond:
      return v.value * 0.3048 / 0.44704;
    case VelocityUnit::MetersPerSecond:
      return v.value / 0.44704;
    case VelocityUnit::KilometersPerHour:
      return v.value / 3.6 / 0.44704;
  }
  return v.value;
}

std::optional<double> smash(std::optional<double> factor, std::optional<Velocity> ball, std::optional<Velocity> club) {
  if (factor) return factor;
  if (!ball || !club) return std::nullopt;
  const double c = to_mph(*club);
  // Written as a negation so that NaN is refused along with zero and negative speeds.
  if (!(c > 0)) return std::nullopt;
  return to_mph(*ball) / c;
}

std::string clear_confirm_title(std::size_t shots, bool several_golfers) {
  if (several_golfers) return "Clear every golfer's shots?";
  if (shots == 1) return "Delete the 1 shot and its set?";
  return "Delete all " + std::to_string(shots) + " shots and sets?";
}

}  // namespace brivane::ui
