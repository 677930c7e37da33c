/*
 * Lays out the shot table: table_columns gives the headings and table_cells the cells of one row.
 * The two are matched by position alone, so a column added, removed or moved in one needs the same
 * change in the other. Both produce 22 entries, or 23 with the device in front, and table_cells
 * fills absent records with dashes to keep that count. Flight cells combine the device's and the
 * derived value through pick, which also supplies the state stored with the number.
 */
#include "brivane/ui/shots/table.hpp"

#include <cmath>

#include "brivane/ui/shots/face.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Distance;

cells::Plain dash() { return cells::Plain{std::string(kMissing)}; }

cells::Plain plain(std::optional<double> v, int decimals) { return cells::Plain{opt_f(v, decimals)}; }

// No unit conversion happens here: the number is passed on in the unit the distance already
// carries.
std::optional<double> value_of(const std::optional<Distance>& d) {
  return d ? std::optional(d->value) : std::nullopt;
}

cells::Value value(const std::optional<Distance>& measured, const std::optional<Distance>& derived, bool signed_) {
  const Shown s = pick(value_of(measured), value_of(derived));
  return cells::Value{s.value, s.state, signed_};
}

}  // namespace

std::vector<Column> table_columns(bool show_device, bool imperial) {
  std::vector<Column> cols;
  const std::string_view speed = imperial ? "mph" : "m/s";
  const std::string_view dist = imperial ? "yd" : "m";
  const std::string_view height = imperial ? "ft" : "m";
  if (show_device) cols.push_back({"Device", "", 8});
  // The 8 goes to whichever column comes first: the device column if there is one, else the shot
  // number.
  cols.push_back({"#", "", show_device ? 0.0f : 8.0f});
  cols.push_back({"Club", "", 0});
  cols.push_back({"Ball", speed, 0});
  cols.push_back({"VLA", "deg", 0});
  cols.push_back({"HLA", "deg", 0});
  cols.push_back({"Carry", dist, 0});
  cols.push_back({"Height", height, 0});
  cols.push_back({"Offline", dist, 0});
  cols.push_back({"Desc", "deg", 0});
  cols.push_back({"Roll", dist, 0});
  cols.push_back({"Total", dist, 0});
  cols.push_back({"T.Offline", dist, 0});
  cols.push_back({"Back", "rpm", 0});
  cols.push_back({"Side", "rpm", 0});
  cols.push_back({"Club Spd", speed, 0});
  cols.push_back({"Path", "deg", 0});
  cols.push_back({"AoA", "deg", 0});
  cols.push_back({"Face", "deg", 0});
  cols.push_back({"Loft", "deg", 0});
  cols.push_back({"Smash", "", 0});
  cols.push_back({"Impact H", "mm", 0});
  cols.push_back({"Impact V", "mm", 0});
  return cols;
}

// This is the index just after Club, where Ball stands in table_columns. The device column shifts
// it from 2 to 3, so it has to follow any change to the columns before it.
std::size_t replay_column_at(bool show_device) { return show_device ? 3 : 2; }

std::vector<TableCell> table_cells(const ShotRow& row, const std::optional<std::string>& device, bool set_known,
                                   std::uint32_t set_number, bool highlight) {
  std::vector<TableCell> out;
  out.reserve(23);
  // An absent device adds no cell, while an empty name adds a dash. The caller must therefore pass
  // a device exactly when table_columns was called with show_device, or every later cell moves by
  // one column.
  if (device) {
    if (device->empty()) {
      out.emplace_back(dash());
    } else {
      out.emplace_back(cells::Text{*device, std::nullopt});
    }
  }
  out.emplace_back(cells::Number{row.shot_number, highlight});
  cells::Text club{row.club_selected ? skelder::types::to_string(*row.club_selected) : std::string(kMissing), {}};
  if (set_known) club.tooltip = "Set " + std::to_string(set_number);
  out.emplace_back(std::move(club));

  // The 12 dashes cover Ball to Side. Derived values are not looked at in this case, so a row with
  // neither launch nor flight shows dashes even if it has a derived record.
  if (!row.launch && !row.flight) {
    for (int i = 0; i < 12; ++i) out.emplace_back(dash());
  } else {
    // If just one of the two records is present, a default-constructed one takes the place of the
    // other, so the cells below can read both without checking.
    const records::Launch launch = row.launch.value_or(records::Launch{});
    const records::FlightResult flight = row.flight.value_or(records::FlightResult{});
    const auto* d = row.derived ? &*row.derived : nullptr;
    // Takes a pointer to an optional member of the derived flight and gives an empty value when
    // the row has no such record.
    auto derived = [&](auto member) { return d != nullptr ? (*d).*member : std::nullopt; };
    out.emplace_back(plain(launch.launch_speed ? std::optional(launch.launch_speed->value) : std::nullopt, 1));
    out.emplace_back(plain(launch.launch_elevation, 1));
    out.emplace_back(plain(launch.launch_azimuth, 1));
    using DF = records::DerivedFlight;
    out.emplace_back(value(flight.carry_distance, derived(&DF::carry_distance), false));
    out.emplace_back(value(flight.max_height, derived(&DF::max_height), false));
    // The last argument marks the value as signed. It is set for the two offline distances and for
    // roll, and left off for carry, height and total.
    out.emplace_back(value(flight.carry_offline, derived(&DF::carry_offline), true));
    {
      const Shown s = pick(flight.descent_angle, derived(&DF::descent_angle));
      out.emplace_back(cells::Value{s.value, s.state, false});
    }
    out.emplace_back(value(flight.roll_distance, derived(&DF::roll_distance), true));
    out.emplace_back(value(flight.total_distance, derived(&DF::total_distance), false));
    out.emplace_back(value(flight.total_offline, derived(&DF::total_offline), true));
    const auto [back, side] = launch.spin_components();
    // One state covers both spin cells, as the estimate flag belongs to the derived flight as a
    // whole.
    const ValueState spin_state = d != nullptr && d->spin_estimated ? ValueState::Simulated : ValueState::Measured;
    auto whole = [&](std::optional<std::int32_t> v) {
      // The 0 of a missing spin is only filler; the Missing state is what sets it apart from a
      // real spin of zero.
      return v ? cells::Whole{static_cast<double>(*v), spin_state} : cells::Whole{0, ValueState::Missing};
    };
    out.emplace_back(whole(back));
    out.emplace_back(whole(side));
  }

  // The 6 dashes cover Club Spd to Smash, so smash is not worked out from other data when the club
  // record is absent.
  if (!row.club) {
    for (int i = 0; i < 6; ++i) out.emplace_back(dash());
  } else {
    const records::ClubData& c = *row.club;
    out.emplace_back(plain(c.club_speed ? std::optional(c.club_speed->value) : std::nullopt, 1));
    out.emplace_back(plain(c.path, 1));
    out.emplace_back(plain(c.attack_angle, 1));
    out.emplace_back(plain(c.face_angle, 1));
    out.emplace_back(plain(c.dynamic_loft, 1));
    // A row can have club data without a launch; the ball speed is then empty and smash has only
    // the club's own factor and speed to go on.
    const auto ball = row.launch ? row.launch->launch_speed : std::nullopt;
    out.emplace_back(plain(smash(c.smash_factor, ball, c.club_speed), 2));
  }

  // The impact cells are added whatever the earlier branches did, even when the club cells are
  // dashes. Both offsets go into one call, which returns the two texts in column order, horizontal
  // first.
  const ImpactMm mm = impact_mm(row.impact);
  auto [h, v] = impact_words(mm.lateral, mm.vertical);
  out.emplace_back(cells::Plain{std::move(h)});
  out.emplace_back(cells::Plain{std::move(v)});
  return out;
}

}  // namespace brivane::ui
