/*
 * Turns one shot row into the labelled values of its cards: five headline metrics, then the groups
 * Ball, Flight and Club. card_metrics reads the row's optional launch, club and flight records,
 * converts speeds and distances to the chosen units, and passes each number through Metric::make,
 * which supplies text, sample and a first source. Flight values are looked up by flight_value,
 * which also reports where the number came from; with_source then writes that onto the finished
 * metric. Values with a left or right, or up or down, meaning go through unsigned_with_word
 * instead of showing a sign. The CardLook functions at the end are independent of this and derive
 * sizes from a card's width and height alone.
 */
#include "brivane/ui/shots/metrics.hpp"

#include <algorithm>
#include <cmath>


#include "brivane/ui/shots/values.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Distance;
using skelder::units::Velocity;

constexpr std::string_view kNoValue = "\u2013";

// The sample depends on the decimals and the sign flag alone, not on the value, so it stays the
// same when a metric goes from missing to present. Two or more decimals share one sample.
std::string_view sample_of(int decimals, bool signed_) {
  if (decimals <= 0) return signed_ ? "+888" : "8888";
  if (decimals == 1) return signed_ ? "+88.8" : "888.8";
  return signed_ ? "+8.88" : "8.88";
}

// The number formatter's text; "+" only before positive values.
std::string number(double v, int decimals, bool signed_) { return fmt_num(v, decimals, signed_ && v > 0); }

// A value shown as its rounded absolute value with a word for its sign.
Metric unsigned_with_word(std::string_view label, std::string_view unit, std::optional<double> v, int decimals,
                          std::string_view positive, std::string_view negative) {
  if (!v) return Metric::make(label, unit, std::nullopt, decimals, false);
  // Rounding comes before the sign test so that the word agrees with the digits: -0.04 becomes
  // zero and gets no word, while -0.06 becomes 0.1 with the negative word. The step is one tenth
  // whatever decimals says, which leaves whole numbers such as spin unchanged.
  const double r = std::round(*v * 10) / 10;
  Metric m = Metric::make(label, unit, std::abs(r), decimals, false);
  if (r > 0) m.detail = positive;
  if (r < 0) m.detail = negative;
  return m;
}

// A missing metric keeps its Missing source. That lets callers pass a source decided for the whole
// row, such as the spin source, without first checking that this particular value exists.
Metric with_source(Metric m, MetricSource s) {
  if (m.source != MetricSource::Missing) m.source = s;
  return m;
}

// The height flag matters in imperial units only, where heights are in feet and other distances in
// yards; metric uses metres for both.
double length(const Distance& d, bool imperial, bool height) {
  if (!imperial) return d.as_meters();
  return height ? d.as_feet() : d.as_yards();
}

// The flight rule: the modelled value (simulated), else the device's.
struct Flight {
  std::optional<double> value;
  MetricSource source = MetricSource::Missing;
};
// The choice is made per value, not per row: if the derived record exists but lacks this one
// field, the device's field is still tried. One card can therefore mix simulated and measured
// flight values. With neither present the result is empty and its source stays Missing.
template <class FromDerived, class FromFlight>
Flight flight_value(const ShotRow& row, FromDerived derived, FromFlight flight) {
  if (row.derived) {
    if (auto v = derived(*row.derived)) return {*v, MetricSource::Simulated};
  }
  if (row.flight) {
    if (auto v = flight(*row.flight)) return {*v, MetricSource::Measured};
  }
  return {};
}

}  // namespace

Metric Metric::make(std::string_view label, std::string_view unit, std::optional<double> value, int decimals,
                    bool signed_) {
  Metric m;
  m.label = label;
  m.unit = unit;
  m.sample = sample_of(decimals, signed_);
  if (!value) {
    m.value = std::string(kNoValue);
    m.source = MetricSource::Missing;
  } else {
    m.value = number(*value, decimals, signed_);
    // Every present value starts out as Measured, so a caller holding a modelled number has to
    // correct it through with_source afterwards.
    m.source = MetricSource::Measured;
  }
  return m;
}

CardMetrics card_metrics(const ShotRow& row, bool imperial, bool left_handed) {
  const std::string_view speed = imperial ? "mph" : "m/s";
  const std::string_view dist = imperial ? "yd" : "m";
  const std::string_view height = imperial ? "ft" : "m";
  constexpr std::string_view deg = "\u00b0";
  // These pointers refer into row and are null when the record is absent. They are used only
  // during this call.
  const records::Launch* launch = row.launch ? &*row.launch : nullptr;
  const records::ClubData* club = row.club ? &*row.club : nullptr;

  auto speed_of = [&](const std::optional<Velocity>& v) -> std::optional<double> {
    if (!v) return std::nullopt;
    return imperial ? v->as_mph() : v->as_mps();
  };
  // launch_field and club_field turn an absent record into an empty value, so the getters passed
  // to them can dereference freely and need to deal only with an empty field.
  auto launch_field = [&](auto get) -> std::optional<double> {
    if (launch == nullptr) return std::nullopt;
    return get(*launch);
  };
  auto club_field = [&](auto get) -> std::optional<double> {
    if (club == nullptr) return std::nullopt;
    return get(*club);
  };

  // The flight values by name.
  auto flight_distance = [&](std::optional<Distance> records::DerivedFlight::*dm,
                             std::optional<Distance> records::FlightResult::*fm, bool is_height) {
    return flight_value(
        row,
        [&](const records::DerivedFlight& f) -> std::optional<double> {
          if (!(f.*dm)) return std::nullopt;
          return length(*(f.*dm), imperial, is_height);
        },
        [&](const records::FlightResult& f) -> std::optional<double> {
          if (!(f.*fm)) return std::nullopt;
          return length(*(f.*fm), imperial, is_height);
        });
  };
  const Flight carry = flight_distance(&records::DerivedFlight::carry_distance, &records::FlightResult::carry_distance, false);
  const Flight total = flight_distance(&records::DerivedFlight::total_distance, &records::FlightResult::total_distance, false);
  const Flight apex = flight_distance(&records::DerivedFlight::max_height, &records::FlightResult::max_height, true);
  const Flight offline = flight_distance(&records::DerivedFlight::carry_offline, &records::FlightResult::carry_offline, false);
  const Flight roll = flight_distance(&records::DerivedFlight::roll_distance, &records::FlightResult::roll_distance, false);
  const Flight descent = flight_value(
      row, [](const records::DerivedFlight& f) { return f.descent_angle; },
      [](const records::FlightResult& f) { return f.descent_angle; });

  // Spins: the launch's components; estimated by the hub when its derived
  // flight says so.
  std::optional<std::int32_t> back, side;
  // Without a launch both components stay empty, and the two spin metrics come out as missing.
  if (launch != nullptr) std::tie(back, side) = launch->spin_components();
  const MetricSource spin_source =
      row.derived && row.derived->spin_estimated ? MetricSource::Simulated : MetricSource::Measured;
  auto as_double = [](std::optional<std::int32_t> v) -> std::optional<double> {
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  };

  // Smash: the club data's own, else ball speed over club speed.
  const std::optional<double> smash_value =
      smash(club ? club->smash_factor : std::nullopt, launch ? launch->launch_speed : std::nullopt,
            club ? club->club_speed : std::nullopt);

  // For a left-handed player the words swap while the numbers keep their sign: a positive sidespin
  // reads Fade for a right-hander and Draw for a left-hander. Direction and Offline keep R and L
  // for both, as they name a side and not a shot shape.
  const std::string_view fade = left_handed ? "Draw" : "Fade";
  const std::string_view draw = left_handed ? "Fade" : "Draw";
  const std::string_view in_out = left_handed ? "Out-to-in" : "In-to-out";
  const std::string_view out_in = left_handed ? "In-to-out" : "Out-to-in";
  const std::string_view open = left_handed ? "Closed" : "Open";
  const std::string_view closed = left_handed ? "Open" : "Closed";

  CardMetrics out;
  out.headline = {
      Metric::make("Ball speed", speed, launch_field([&](const records::Launch& l) { return speed_of(l.launch_speed); }), 1, false),
      with_source(Metric::make("Carry", dist, carry.value, 1, false), carry.source),
      with_source(Metric::make("Total", dist, total.value, 1, false), total.source),
      Metric::make("Launch", deg, launch_field([](const records::Launch& l) { return l.launch_elevation; }), 1, false),
      with_source(Metric::make("Backspin", "rpm", as_double(back), 0, false), spin_source),
  };
  out.groups.push_back(MetricGroup{
      "Ball",
      {
          unsigned_with_word("Direction", deg, launch_field([](const records::Launch& l) { return l.launch_azimuth; }), 1, "R", "L"),
          with_source(unsigned_with_word("Sidespin", "rpm", as_double(side), 0, fade, draw), spin_source),
      }});
  out.groups.push_back(MetricGroup{
      "Flight",
      {
          with_source(Metric::make("Apex", height, apex.value, 1, false), apex.source),
          with_source(unsigned_with_word("Offline", dist, offline.value, 1, "R", "L"), offline.source),
          with_source(Metric::make("Descent", deg, descent.value, 1, false), descent.source),
          with_source(Metric::make("Roll", dist, roll.value, 1, true), roll.source),
      }});
  out.groups.push_back(MetricGroup{
      "Club",
      {
          Metric::make("Club speed", speed, club_field([&](const records::ClubData& c) { return speed_of(c.club_speed); }), 1, false),
          Metric::make("Smash", "", smash_value, 2, false),
          unsigned_with_word("Path", deg, club_field([](const records::ClubData& c) { return c.path; }), 1, in_out, out_in),
          unsigned_with_word("AoA", deg, club_field([](const records::ClubData& c) { return c.attack_angle; }), 1, "Up", "Down"),
          unsigned_with_word("Face", deg, club_field([](const records::ClubData& c) { return c.face_angle; }), 1, open, closed),
          Metric::make("Loft", deg, club_field([](const records::ClubData& c) { return c.dynamic_loft; }), 1, false),
      }});
  return out;
}

// t runs from 0 at a height of 68 to 1 at 134.4 and is clamped outside that range, so the first
// two sizes stop growing there. A narrow card, below 180, gains at most 2 on the first size
// instead of 6. For a card 200 wide and 134.4 high the result is 18, 13.5, about 56.4 and 14.
CardLook CardLook::headline(float w, float h) {
  const float t = std::clamp((h - 68.0f) / 66.40001f, 0.0f, 1.0f);
  const float k = w < 180 ? 2.0f : 6.0f;
  return CardLook{12 + k * t, 12 + 1.5f * t, std::clamp(0.42f * h, 28.0f, 96.0f), 14};
}

// Same scheme as headline with smaller limits: t runs from height 52 to 84, and the width
// threshold is 130. A card 150 wide and 84 high gives 14, 11.5, about 26.9 and 10; at width 100
// the first number is 10.
CardLook CardLook::detail(float w, float h) {
  const float t = std::clamp((h - 52.0f) / 32.0f, 0.0f, 1.0f);
  const float k = w < 130 ? 2.0f : 6.0f;
  return CardLook{8 + k * t, 10 + 1.5f * t, std::clamp(0.32f * h, 18.0f, 46.0f), 10};
}

}  // namespace brivane::ui
