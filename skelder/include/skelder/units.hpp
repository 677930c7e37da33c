#pragma once
// Unit-tagged distances and speeds. A value keeps the unit it was given; the
// text form is the number followed directly by the unit's suffix ("180.5m",
// "7ft", "67.2mps"), and converting to another unit is asked for explicitly.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace skelder::types {

// The error of reading a distance or speed text; its display is the message.
struct InvalidUnitValue {
  std::string message;
  std::string to_string() const { return message; }
  bool operator==(const InvalidUnitValue&) const = default;
};

}  // namespace skelder::types

namespace skelder::units {

enum class DistanceUnit : std::uint8_t { Feet, Inches, Meters, Centimeters, Yards, Millimeters };
enum class VelocityUnit : std::uint8_t { MilesPerHour, FeetPerSecond, MetersPerSecond, KilometersPerHour };

// "ft", "in", "m", "cm", "yd", "mm"; "mph", "fps", "mps", "kph".
std::string_view suffix(DistanceUnit unit);
std::string_view suffix(VelocityUnit unit);

// A length. Any double is held as it is (negative zero, infinities and NaN
// too). Equal when the units are the same and the numbers compare equal:
// 1 m is not 100 cm, NaN equals nothing, 0 equals -0.
struct Distance {
  DistanceUnit unit = DistanceUnit::Meters;
  double value = 0.0;

  static constexpr Distance Feet(double v) { return {DistanceUnit::Feet, v}; }
  static constexpr Distance Inches(double v) { return {DistanceUnit::Inches, v}; }
  static constexpr Distance Meters(double v) { return {DistanceUnit::Meters, v}; }
  static constexpr Distance Centimeters(double v) { return {DistanceUnit::Centimeters, v}; }
  static constexpr Distance Yards(double v) { return {DistanceUnit::Yards, v}; }
  static constexpr Distance Millimeters(double v) { return {DistanceUnit::Millimeters, v}; }

  // A number and one of the suffixes, with optional white space around
  // either; the suffix is case-sensitive.
  static std::expected<Distance, types::InvalidUnitValue> from_str(std::string_view text);

  // The shortest digits that read back to the same number, never with an
  // exponent, then the suffix: "7ft", "-0m", "NaNm", "0.0000001m".
  std::string to_string() const;

  // Each pair of units has its own factor; the own unit gives the number
  // unchanged.
  double as_meters() const;
  double as_yards() const;
  double as_feet() const;
  double as_inches() const;
  double as_millimeters() const;

  bool operator==(const Distance&) const = default;
};

// A speed; held, written, read and compared like Distance.
struct Velocity {
  VelocityUnit unit = VelocityUnit::MetersPerSecond;
  double value = 0.0;

  static constexpr Velocity MilesPerHour(double v) { return {VelocityUnit::MilesPerHour, v}; }
  static constexpr Velocity FeetPerSecond(double v) { return {VelocityUnit::FeetPerSecond, v}; }
  static constexpr Velocity MetersPerSecond(double v) { return {VelocityUnit::MetersPerSecond, v}; }
  static constexpr Velocity KilometersPerHour(double v) { return {VelocityUnit::KilometersPerHour, v}; }

  static std::expected<Velocity, types::InvalidUnitValue> from_str(std::string_view text);

  std::string to_string() const;

  double as_mps() const;
  double as_mph() const;

  bool operator==(const Velocity&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Distance& d);
std::ostream& operator<<(std::ostream& os, const Velocity& v);

}  // namespace skelder::units
