/*
 * Tests shot measurements against fixed ranges and reports the first one outside, with its field
 * name, value, range and unit. The first_fault overloads list the fields of a record in order, and
 * the file-local check overloads skip absent values and turn speeds into mph before the public
 * check compares them. Absent and NaN values pass, so an empty result does not mean that a shot is
 * complete.
 */
#include "skelder/shot_limits.hpp"

#include <array>
#include <cmath>

#include "skelder/numconv.hpp"

namespace skelder::shot_limits {

namespace {

std::string number(double v) {
  std::array<char, 32> buf{};
  const auto r = num::to_chars(buf.data(), buf.data() + buf.size(), v);
  // The text runs up to r.ptr, so the 32 bytes have to hold the longest form that num::to_chars
  // writes.
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::string Fault::to_string() const {
  std::string text = field;
  text += ' ';
  text += number(value);
  text += ' ';
  text += unit;
  text += " is outside ";
  text += number(range.low);
  text += " to ";
  text += number(range.high);
  text += ' ';
  text += unit;
  return text;
}

std::optional<Fault> check(std::string_view field, double value, Range range, std::string_view unit) {
  // Both ends of the range are allowed. NaN is let through explicitly, because it fails both
  // comparisons and would otherwise count as a fault.
  if (std::isnan(value) || (value >= range.low && value <= range.high)) return std::nullopt;
  return Fault{.field = std::string(field), .value = value, .range = range, .unit = unit};
}

namespace {

std::optional<Fault> check(std::string_view field, const std::optional<double>& v, Range range, std::string_view unit) {
  return v ? shot_limits::check(field, *v, range, unit) : std::nullopt;
}
std::optional<Fault> check(std::string_view field, const std::optional<std::int32_t>& v, Range range,
                           std::string_view unit) {
  // A double holds every 32-bit integer exactly, so the conversion cannot move a value across a
  // limit.
  return v ? shot_limits::check(field, static_cast<double>(*v), range, unit) : std::nullopt;
}
std::optional<Fault> check(std::string_view field, const std::optional<units::Velocity>& v, Range range) {
  // The limits are in mph, so 44.704 mps is compared, and reported, as about 100 mph.
  return v ? shot_limits::check(field, v->as_mph(), range, "mph") : std::nullopt;
}

}  // namespace

// The caller's list is fully evaluated before this scan, so order decides which fault is reported,
// not which checks run.
std::optional<Fault> first_of(std::initializer_list<std::optional<Fault>> faults) {
  for (const auto& fault : faults) {
    if (fault) return fault;
  }
  return std::nullopt;
}

std::optional<Fault> first_fault(const types::Launch& l) {
  return first_of({
      check("launch_speed", l.launch_speed, kBallSpeedMph),
      check("launch_elevation", l.launch_elevation, kVerticalLaunchDeg, "deg"),
      check("launch_azimuth", l.launch_azimuth, kHorizontalLaunchDeg, "deg"),
      check("backspin_rpm", l.backspin_rpm, kSpinRpm, "rpm"),
      check("sidespin_rpm", l.sidespin_rpm, kSpinRpm, "rpm"),
      check("total_spin_rpm", l.total_spin_rpm, kTotalSpinRpm, "rpm"),
      check("spin_axis", l.spin_axis, kSpinAxisDeg, "deg"),
  });
}

std::optional<Fault> first_fault(const types::ClubData& c) {
  return first_of({
      check("club_speed", c.club_speed, kClubSpeedMph),
      check("club_speed_post", c.club_speed_post, kClubSpeedMph),
      check("path", c.path, kClubAngleDeg, "deg"),
      check("attack_angle", c.attack_angle, kClubAngleDeg, "deg"),
      check("face_angle", c.face_angle, kClubAngleDeg, "deg"),
      check("dynamic_loft", c.dynamic_loft, kClubAngleDeg, "deg"),
  });
}

std::optional<Fault> first_fault(const types::FaceImpact& impact) {
  // Keeps an absent distance absent, and brings any unit to that of the limit: 2in becomes 50.8.
  const auto mm = [](const std::optional<units::Distance>& d) {
    return d ? std::optional<double>(d->as_millimeters()) : std::nullopt;
  };
  if (auto fault = check("impact.lateral", mm(impact.lateral), kFaceImpactMm, "mm")) return fault;
  return check("impact.vertical", mm(impact.vertical), kFaceImpactMm, "mm");
}

std::optional<Fault> first_fault(const types::FlightResult& flight) {
  if (!flight.carry_distance) return std::nullopt;
  return check("carry_distance", flight.carry_distance->as_yards(), kCarryYards, "yd");
}

std::optional<Fault> first_fault(const std::optional<types::Launch>& launch,
                                 const std::optional<types::ClubData>& club,
                                 const std::optional<types::FaceImpact>& impact,
                                 const std::optional<types::FlightResult>& flight) {
  // Launch faults come before club, impact and flight faults; a missing record counts as having
  // none.
  return first_of({
      launch ? first_fault(*launch) : std::nullopt,
      club ? first_fault(*club) : std::nullopt,
      impact ? first_fault(*impact) : std::nullopt,
      flight ? first_fault(*flight) : std::nullopt,
  });
}

std::optional<Fault> first_fault(const message::SkpBody& body) {
  if (const auto* l = body.get_if<kinds::ShotLaunch>()) return first_fault(l->launch);
  if (const auto* c = body.get_if<kinds::ShotClub>()) return first_fault(c->club);
  if (const auto* i = body.get_if<kinds::ShotImpact>()) return first_fault(i->impact);
  if (const auto* f = body.get_if<kinds::ShotFlight>()) return first_fault(f->flight);
  // Any other kind of body has nothing to test here and passes.
  return std::nullopt;
}

}  // namespace skelder::shot_limits
