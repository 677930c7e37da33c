// The display projection of a stored shot.

#include "brivane/shot.hpp"

namespace brivane::records {

using skelder::types::Basis;

namespace {

// The value that marks an auto chip, compared below with the card or with the source.
constexpr std::string_view kAutoChip = "autochip";

// The flight values that make a measured flight (model, basis and assumed
// launch do not count).
bool has_flight_values(const FlightResult& f) {
  return f.flight_time || f.descent_angle || f.carry_distance || f.carry_offline || f.total_distance ||
         f.total_offline || f.roll_distance || f.max_height;
}

}  // namespace

Shown ShotData::shown() const {
  Shown out;

  // A shot that names a card is judged by that card alone; `from` is asked only when there is
  // none.
  const bool auto_chip = card ? *card == kAutoChip : from == kAutoChip;
  const Flight* own = nullptr;
  const Flight* other = nullptr;
  for (const auto& f : flights) {
    // The first flight of each group wins and later ones are ignored, so the order of `flights`
    // matters.
    if (f.from == from) {
      if (!own) own = &f;
    } else if (!other) {
      other = &f;
    }
  }

  // One measured spin value in the launch is enough to clear this mark.
  const bool spin_estimated = own && own->flight.assumed &&
                              (own->flight.assumed->backspin_rpm || own->flight.assumed->sidespin_rpm) &&
                              (!launch || (!launch->backspin_rpm && !launch->sidespin_rpm));

  std::optional<FlightResult> measured;
  if (own && !auto_chip && has_flight_values(own->flight)) measured = own->flight;

  // A flight from another source comes first. An auto chip's own flight stands in only without
  // one, and was kept out of `measured` above.
  const FlightResult* to_show = other ? &other->flight : (auto_chip && own ? &own->flight : nullptr);
  if (to_show) {
    DerivedFlight d;
    d.flight_time = to_show->flight_time;
    d.descent_angle = to_show->descent_angle;
    d.carry_distance = to_show->carry_distance;
    d.carry_offline = to_show->carry_offline;
    d.max_height = to_show->max_height;
    d.roll_distance = to_show->roll_distance;
    d.total_distance = to_show->total_distance;
    d.total_offline = to_show->total_offline;
    if (to_show->total_offline) {
      // A missing carry falls back to the measured one, then to zero: a total of 12 m offline with
      // a carry of 9 m rolls 3 m, and with no carry at all the whole 12 m.
      double carry_offline = 0.0;
      if (to_show->carry_offline) {
        carry_offline = to_show->carry_offline->as_meters();
      } else if (measured && measured->carry_offline) {
        carry_offline = measured->carry_offline->as_meters();
      }
      d.roll_offline = Distance::Meters(to_show->total_offline->as_meters() - carry_offline);
    }
    out.derived = std::move(d);
  }
  if (path) {
    if (!out.derived) out.derived.emplace();
    out.derived->path = path;
  }
  if (spin_estimated) {
    if (!out.derived) out.derived.emplace();
    out.derived->spin_estimated = true;
  }

  Launch filled = launch.value_or(Launch{});
  if (!flights.empty()) {
    const Flight* source = nullptr;
    for (const auto& f : flights) {
      if (f.flight.basis == Basis::Tracked) {
        source = &f;
        break;
      }
    }
    if (!source) source = own ? own : &flights.front();
    filled.fill_assumed(source->flight);
  }
  // An absent launch stays absent when the filling added nothing to it.
  if (launch || !(filled == Launch{})) out.launch = std::move(filled);

  // This reads `measured`, so it must come before the move below.
  out.metrics = ShotMetrics::compute(out.launch, measured, club);
  out.flight = std::move(measured);
  return out;
}

}  // namespace brivane::records
