// Unit conversion of stored shots. Every converted value is one conversion
// of the unit-tagged value to the target unit; a value already in that unit
// keeps its number bit for bit, and nothing is rounded.

#include "brivane/shot.hpp"

namespace brivane::records {

using config::UnitSystem;
using skelder::types::Position;
using skelder::units::Velocity;

namespace {

// The target units of one system.
struct Targets {
  Distance (*length)(const Distance&);  // flight distances, curve, stroke places
  Distance (*height)(const Distance&);  // max height
  Distance (*club)(const Distance&);    // club offsets and low point
  Velocity (*speed)(const Velocity&);
};

// These wrappers share one signature per quantity, so a Targets table can hold them as plain
// function pointers.
Distance yards(const Distance& d) { return Distance::Yards(d.as_yards()); }
Distance feet(const Distance& d) { return Distance::Feet(d.as_feet()); }
Distance inches(const Distance& d) { return Distance::Inches(d.as_inches()); }
Distance meters(const Distance& d) { return Distance::Meters(d.as_meters()); }
Velocity mph(const Velocity& v) { return Velocity::MilesPerHour(v.as_mph()); }
Velocity mps(const Velocity& v) { return Velocity::MetersPerSecond(v.as_mps()); }

// The initialisers go by position: length, height, club, speed. A member added to Targets needs
// its entry at the same place in both tables.
constexpr Targets kImperial{yards, feet, inches, mph};
constexpr Targets kMetric{meters, meters, meters, mps};

// Any value other than Metric selects the imperial table.
const Targets& targets(UnitSystem units) { return units == UnitSystem::Metric ? kMetric : kImperial; }

// Converts in place and leaves an empty optional empty, so a missing reading never turns into a
// zero.
template <class T, class F>
void convert(std::optional<T>& v, F f) {
  if (v) v = f(*v);
}

// The copy carries over the basis, flight time and descent angle, which have no length unit. In
// imperial a carry of 150 m becomes about 164.04 yards, while a max height of 30 m becomes about
// 98.43 feet.
FlightResult convert_flight(const FlightResult& in, const Targets& t) {
  FlightResult f = in;
  convert(f.carry_distance, t.length);
  convert(f.carry_offline, t.length);
  convert(f.total_distance, t.length);
  convert(f.total_offline, t.length);
  convert(f.roll_distance, t.length);
  convert(f.max_height, t.height);
  return f;
}

// Needs its own list of fields because it also holds roll_offline. The path comes across with the
// copy and keeps its units.
DerivedFlight convert_derived(const DerivedFlight& in, const Targets& t) {
  DerivedFlight d = in;
  convert(d.carry_distance, t.length);
  convert(d.carry_offline, t.length);
  convert(d.max_height, t.height);
  convert(d.roll_distance, t.length);
  convert(d.roll_offline, t.length);
  convert(d.total_distance, t.length);
  convert(d.total_offline, t.length);
  return d;
}

// The three parts are converted one by one and keep their order.
Position convert_position(const Position& p, const Targets& t) {
  return Position{{t.length(p.parts[0]), t.length(p.parts[1]), t.length(p.parts[2])}};
}

}  // namespace

FlightResult flight_imperial(const FlightResult& flight) { return convert_flight(flight, kImperial); }
FlightResult flight_metric(const FlightResult& flight) { return convert_flight(flight, kMetric); }

DerivedFlight DerivedFlight::to_imperial() const { return convert_derived(*this, kImperial); }
DerivedFlight DerivedFlight::to_metric() const { return convert_derived(*this, kMetric); }

// Works on a copy, so the stored shot keeps its units. A new field holding a length or speed must
// be added here by hand, or it will pass through in its old unit.
ShotData ShotData::to_unit_system(UnitSystem units) const {
  const Targets& t = targets(units);
  // Identity, turn, clips, impact and path are carried over unchanged.
  ShotData s = *this;
  if (s.launch) convert(s.launch->launch_speed, t.speed);
  if (s.club) {
    convert(s.club->club_speed, t.speed);
    convert(s.club->club_speed_post, t.speed);
    convert(s.club->club_offset, t.club);
    convert(s.club->club_height, t.club);
    convert(s.club->low_point_distance, t.club);
  }
  // Of the metrics that compute fills, curve is the only length; the others are angles and spin.
  if (s.metrics) convert(s.metrics->curve, t.length);
  for (auto& f : s.flights) f.flight = convert_flight(f.flight, t);
  if (s.stroke) {
    // A reference into the copy, so the changes below land in the returned shot. The stroke has
    // its own flight, apart from the flights list, and it needs the same conversion.
    auto& k = *s.stroke;
    if (k.flown) convert(k.flown->launch_speed, t.speed);
    if (k.flight) k.flight = convert_flight(*k.flight, t);
    if (k.start_position) k.start_position = convert_position(*k.start_position, t);
    if (k.end_position) k.end_position = convert_position(*k.end_position, t);
    convert(k.start_distance_to_hole, t.length);
    convert(k.end_distance_to_hole, t.length);
  }
  return s;
}

// The shot's own selection wins over the one in its turn. The two can differ, since from_wire
// keeps a turn that came on the wire as it is. The result is empty when neither names a club.
std::optional<Club> club_selected(const ShotData& shot) {
  if (shot.club_selected) return shot.club_selected;
  if (shot.turn) return shot.turn->club;
  return std::nullopt;
}

}  // namespace brivane::records
