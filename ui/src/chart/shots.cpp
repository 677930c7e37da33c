/*
 * Turns a shot row into what a chart shows: readings in the chosen units, a flight path fit to
 * draw, a title and the rows to plot. Distances and heights in row.derived win over those of the
 * row's own flight, while the path comes from row.derived alone. Nothing is remembered between
 * calls.
 */
#include "brivane/ui/chart/shots.hpp"

#include <cstdio>

#include "brivane/ui/chart/dispersion.hpp"
#include "brivane/ui/shots/values.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::ui::chart {

using skelder::units::Distance;
using skelder::units::DistanceUnit;

// Gives metres when metric is true and yards otherwise: 36 inches come out as 0.9144 m or 1 yd. A
// unit outside the enumerators falls past the switch and its value is returned unconverted.
double distance_in(const Distance& d, bool metric) {
  const double v = d.value;
  switch (d.unit) {
    case DistanceUnit::Meters: return metric ? v : v / 0.9144;
    case DistanceUnit::Yards: return metric ? v * 0.9144 : v;
    case DistanceUnit::Feet: return metric ? v * 0.3048 : v / 3;
    case DistanceUnit::Inches: return metric ? v * 0.0254 : v / 36;
    case DistanceUnit::Centimeters: return metric ? v / 100 : v / 91.44;
    case DistanceUnit::Millimeters: return metric ? v / 1000 : v / 914.4;
  }
  return v;
}

// Differs from distance_in only when metric is false, where it gives feet and not yards: 10 m is
// about 32.8 ft.
double height_in(const Distance& d, bool metric) {
  if (metric) return distance_in(d, true);
  const double v = d.value;
  switch (d.unit) {
    case DistanceUnit::Meters: return v / 0.3048;
    case DistanceUnit::Yards: return v * 3;
    case DistanceUnit::Feet: return v;
    case DistanceUnit::Inches: return v / 12;
    case DistanceUnit::Centimeters: return v / 30.48;
    case DistanceUnit::Millimeters: return v / 304.8;
  }
  return v;
}

Readings readings(const ShotRow& row, bool metric) {
  auto pick = [&](const std::optional<Distance> records::DerivedFlight::*derived,
                  const std::optional<Distance> records::FlightResult::*own) -> const std::optional<Distance>& {
    // pick returns a reference, so the empty case needs an object that outlives the call.
    static const std::optional<Distance> none;
    // A derived record with this one field empty still falls back to the flight's own value, so
    // carry and total may come from different records.
    if (row.derived && ((*row.derived).*derived)) return (*row.derived).*derived;
    if (row.flight) return (*row.flight).*own;
    return none;
  };
  Readings r;
  if (const auto& c = pick(&records::DerivedFlight::carry_distance, &records::FlightResult::carry_distance))
    r.carry = distance_in(*c, metric);
  if (const auto& t = pick(&records::DerivedFlight::total_distance, &records::FlightResult::total_distance))
    r.total = distance_in(*t, metric);
  if (const auto& a = pick(&records::DerivedFlight::max_height, &records::FlightResult::max_height))
    r.apex = height_in(*a, metric);
  return r;
}

// The pointer reaches into row and is good only while that row keeps its derived path. Two flight
// points make a line; a lone one counts only with two or more ground points.
const records::FlightPath* path(const ShotRow& row) {
  if (!row.derived || !row.derived->path) return nullptr;
  const auto& p = *row.derived->path;
  if (p.flight.size() >= 2 || (p.flight.size() == 1 && p.ground.size() >= 2)) return &p;
  return nullptr;
}

bool roll_only(const records::FlightPath& p) { return p.flight.size() == 1 && p.ground.size() >= 2; }

Drawn drawn_sets(std::span<const ShotRow> rows, const ShotGroups& groups, bool recent,
                 std::span<const std::size_t> members, std::optional<std::size_t> focus, const ShotFilter& filter,
                 bool carry) {
  return drawn_rows(rows, groups, recent, members, focus, filter,
                    [carry](const ShotRow& row) { return dispersion::plottable(row, carry); });
}

std::string shot_title(const ShotRow& row, const std::optional<std::string>& label) {
  std::string out = skelder::textfmt::concat({"#", std::to_string(row.shot_number)});
  if (label) out += skelder::textfmt::concat({" · ", *label});
  if (row.club_selected) out += skelder::textfmt::concat({" · ", skelder::types::to_string(*row.club_selected)});
  return out;
}

}  // namespace brivane::ui::chart
