/*
 * Builds ShotData from its wire form, which also carries older layouts. Both Codec readers first
 * decode a ShotDataWire and then pass it to from_wire, which moves the current fields across and
 * folds the older ones into them. Decoding errors are returned to the caller unchanged.
 */
#include "brivane/shot.hpp"

#include <ostream>

#include "brivane/shot_wire.hpp"

namespace brivane::records {

using skelder::types::Basis;

namespace {

// A modeled flight result with nothing else counts as empty.
bool holds_value(const FlightResult& f) {
  // The converters below set this same basis on every result, so the basis alone must not make a
  // flight count as filled.
  FlightResult empty;
  empty.basis = Basis::Modeled;
  return !(f == empty);
}

// The path is not copied here; from_wire takes it from the derived data separately.
FlightResult from_derived(const DerivedFlight& d) {
  FlightResult f;
  f.basis = Basis::Modeled;
  f.carry_distance = d.carry_distance;
  f.carry_offline = d.carry_offline;
  f.total_distance = d.total_distance;
  f.total_offline = d.total_offline;
  f.roll_distance = d.roll_distance;
  f.max_height = d.max_height;
  f.flight_time = d.flight_time;
  f.descent_angle = d.descent_angle;
  return f;
}

}  // namespace

std::string_view to_text(ActorStatus s) { return skelder::json::to_text(s); }

std::ostream& operator<<(std::ostream& os, ActorStatus s) { return os << to_text(s); }

// replaces_measured or spin_estimated being set is enough to make the result non-empty, even with
// no distances.
bool DerivedFlight::is_empty() const {
  return !carry_distance && !carry_offline && !max_height && !flight_time && !descent_angle && !roll_distance &&
         !roll_offline && !total_distance && !total_offline && !path && !replaces_measured && !spin_estimated;
}

Launch LaunchWire::to_launch() const {
  Launch l;
  l.launch_speed = launch_speed;
  l.launch_azimuth = launch_azimuth;
  l.launch_elevation = launch_elevation;
  l.backspin_rpm = backspin_rpm;
  l.sidespin_rpm = sidespin_rpm;
  l.total_spin_rpm = total_spin_rpm;
  l.spin_axis = spin_axis;
  return l;
}

FlightResult LaunchWire::to_flight() const {
  FlightResult f;
  f.basis = Basis::Modeled;
  f.carry_distance = carry_distance;
  f.carry_offline = carry_offline;
  f.total_distance = total_distance;
  f.total_offline = total_offline;
  f.roll_distance = roll_distance;
  f.max_height = max_height;
  f.flight_time = flight_time;
  f.descent_angle = descent_angle;
  return f;
}

// Takes the wire by value so that its parts can be moved out. The launch is only read, because it
// may serve twice: as the launch and as the source of a flight.
ShotData ShotData::from_wire(ShotDataWire wire) {
  ShotData s;
  s.shot_number = wire.shot_number;
  s.shot_id = std::move(wire.shot_id);
  s.block = std::move(wire.block);
  s.club = std::move(wire.club);
  s.impact = std::move(wire.impact);
  s.metrics = std::move(wire.metrics);
  s.video = std::move(wire.video);
  s.club_selected = wire.club_selected;
  s.source = wire.source;
  s.stroke = std::move(wire.stroke);
  s.from_name = std::move(wire.from_name);
  s.golfer_name = std::move(wire.golfer_name);

  if (wire.launch) s.launch = wire.launch->to_launch();

  // Must run before the flights are built, as the shot's own flight is labelled with s.from. The
  // actor is copied, not moved, since the card may need it next.
  s.from = !wire.from.empty() ? std::move(wire.from) : wire.actor;
  if (wire.card) {
    s.card = std::move(wire.card);
  } else if (!wire.actor.empty()) {
    s.card = wire.actor;
  }

  s.path = std::move(wire.path);
  if (!wire.flights.empty()) {
    // The current layout: the older flight places are ignored.
    s.flights = std::move(wire.flights);
  } else {
    std::optional<FlightResult> own = std::move(wire.flight);
    // The launch fields supply a flight only when the wire has no separate one, and only if they
    // hold some value.
    if (!own && wire.launch) {
      if (auto f = wire.launch->to_flight(); holds_value(f)) own = std::move(f);
    }
    if (own) s.flights.push_back(Flight{s.from, std::move(*own)});
    // An older record with both a flight and derived data ends up with two entries: its own first,
    // then "flight-model".
    if (wire.derived) {
      if (!s.path && wire.derived->path) s.path = std::move(wire.derived->path);
      if (auto f = from_derived(*wire.derived); holds_value(f)) s.flights.push_back(Flight{"flight-model", std::move(f)});
    }
  }

  if (wire.turn) {
    s.turn = std::move(wire.turn);
  } else if (wire.handed || wire.club_selected) {
    // Without a turn on the wire, one is made from the hand and the selected club; either may be
    // empty, but not both.
    GolferTurn t;
    t.club = wire.club_selected;
    t.handedness = wire.handed;
    s.turn = t;
  }
  return s;
}

}  // namespace brivane::records

namespace skelder::json {

using brivane::records::ShotData;
using brivane::records::ShotDataWire;

Result<ShotData> Codec<ShotData>::read(const Value& v) {
  // Aliases are checked on the parsed value before decoding, so a failure there ends the read
  // early.
  if (auto a = brivane::codecs::check_aliases<ShotDataWire>(v); !a) return std::unexpected(std::move(a.error()));
  auto w = Codec<ShotDataWire>::read(v);
  if (!w) return std::unexpected(std::move(w.error()));
  return ShotData::from_wire(std::move(*w));
}

Result<ShotData> Codec<ShotData>::read(TextIn& in) {
  auto w = Codec<ShotDataWire>::read(in);
  if (!w) return std::unexpected(std::move(w.error()));
  return ShotData::from_wire(std::move(*w));
}

}  // namespace skelder::json
