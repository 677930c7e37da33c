/*
 * Builds the three distance bars for the shown shots, with their statistics, scales and texts.
 * bars_for drives the work: for each kind bar_values collects numbers from the shown rows through
 * bar_value, Stats::of summarises them, and the scales are set once the statistics of the bars are
 * known. StatsRow::of turns a finished bar into text, and bars_title words and colours the heading
 * for the current grouping. Throughout, shown holds indexes into rows, and an index past the end
 * is skipped instead of read. The remaining helpers name devices and find the set a row belongs
 * to.
 */
#include "brivane/ui/shots/range.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <set>

#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/filter.hpp"
#include "brivane/ui/shots/list.hpp"
#include "brivane/ui/shots/values.hpp"
#include "brivane/ui/topbar.hpp"

namespace brivane::ui {
namespace {

using skelder::units::Distance;

constexpr std::string_view kDash = "\u2014";

// The bar's distance of a flight: the modelled one (records::DerivedFlight)
// or the monitor's (records::FlightResult), which name it alike.
template <class Flight>
std::optional<Distance> kind_of(BarKind kind, const Flight& f) {
  switch (kind) {
    case BarKind::Total: return f.total_distance;
    case BarKind::Carry: return f.carry_distance;
    case BarKind::Lateral: return f.carry_offline;
  }
  // Reached only if kind holds a value outside the listed enumerators; the bar then has no
  // distance.
  return std::nullopt;
}

}  // namespace

std::string_view bar_name(BarKind kind) {
  switch (kind) {
    case BarKind::Total: return "Total";
    case BarKind::Carry: return "Carry";
    case BarKind::Lateral: return "Lateral";
  }
  return "";
}

// The derived flight wins, and the device's flight is read only when the derived one is absent or
// lacks this distance. The result is in yards or metres, so values from calls with different
// imperial flags must not be mixed.
std::optional<double> bar_value(BarKind kind, const ShotRow& row, bool imperial) {
  std::optional<Distance> d;
  if (row.derived) d = kind_of(kind, *row.derived);
  if (!d && row.flight) d = kind_of(kind, *row.flight);
  if (!d) return std::nullopt;
  return imperial ? d->as_yards() : d->as_meters();
}

// Lateral ignores decimals and is always given to one decimal with a side: -3.26 becomes "3.3 L".
// Rounding first means that anything that rounds to zero, such as -0.04, reads "0.0" without a
// side.
std::string format_bar(BarKind kind, double value, int decimals) {
  if (kind != BarKind::Lateral) return fmt_num(value, decimals, false);
  const double r = std::round(value * 10) / 10;
  if (r == 0) return "0.0";
  return fmt_num(std::abs(r), 1, false) + (r > 0 ? " R" : " L");
}

BarValues bar_values(BarKind kind, std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                     std::optional<std::string_view> device, bool imperial) {
  BarValues out;
  for (std::size_t i : shown) {
    if (i >= rows.size()) continue;
    const ShotRow& r = rows[i];
    if (r.is_placeholder()) continue;
    if (device && r.key != *device) continue;
    // Counted before the value is looked up, so considered includes shots that lack this distance.
    // StatsRow::of relies on the difference for its note.
    ++out.considered;
    if (auto v = bar_value(kind, r, imperial)) out.values.push_back(*v);
  }
  return out;
}

std::array<Bar, 3> bars_for(std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                            std::optional<std::size_t> focused, const std::vector<std::string>* devices,
                            bool imperial) {
  std::array<Bar, 3> bars;
  // A focused shot that is filtered out of shown gets no marker on any bar, even though its row
  // still exists.
  const bool focus_shown = focused && *focused < rows.size() && std::ranges::find(shown, *focused) != shown.end();
  for (std::size_t k = 0; k < 3; ++k) {
    Bar& b = bars[k];
    b.kind = kBarKinds[k];
    b.values = bar_values(b.kind, rows, shown, std::nullopt, imperial);
    b.stats = Stats::of(std::span<const double>(b.values.values));
    // Bands per device appear only when there are at least two devices. One is pushed for each
    // device even if it has no values, so the bands keep the order of the device list.
    if (devices && devices->size() > 1) {
      for (std::size_t j = 0; j < devices->size(); ++j) {
        const BarValues v = bar_values(b.kind, rows, shown, (*devices)[j], imperial);
        b.bands.push_back(DeviceBand{Stats::of(std::span<const double>(v.values)), device_color(*devices, (*devices)[j])});
      }
    }
    if (focus_shown) b.focused = bar_value(b.kind, rows[*focused], imperial);
    b.unit = imperial ? "yd" : "m";
  }
  // Total and carry share one scale.
  std::optional<double> low, high;
  // Positions 0 and 1 are treated as total and carry and position 2 as lateral, so this code
  // depends on the order of kBarKinds.
  for (std::size_t k = 0; k < 2; ++k) {
    if (!bars[k].stats) continue;
    low = low ? std::min(*low, bars[k].stats->min) : bars[k].stats->min;
    high = high ? std::max(*high, bars[k].stats->max) : bars[k].stats->max;
  }
  if (low && high) {
    // The padding is 15% of the spread with a floor, so a single shot or equal values still give a
    // scale of some width. In yards, 150 to 250 is padded by 15 to 135 to 265, while a lone 200
    // becomes 190 to 210.
    const double pad = std::max(0.15 * (*high - *low), imperial ? 10.0 : 9.0);
    bars[0].scale = bars[1].scale = std::pair(*low - pad, *high + pad);
  }
  if (const auto& s = bars[2].stats) {
    // The lateral scale is symmetric, which keeps zero in the middle. Values from -12 to 8 give
    // -14.4 to 14.4; the floor of 5 makes the smallest scale -6 to 6.
    const double m = std::max({std::abs(s->min), std::abs(s->max), 5.0}) * 1.2;
    bars[2].scale = std::pair(-m, m);
  }
  return bars;
}

StatsRow StatsRow::of(const Bar& bar) {
  if (!bar.stats) return StatsRow{std::string(kDash), std::string(kDash), std::string(kDash), std::nullopt};
  const Stats& s = *bar.stats;
  // The deviation skips format_bar because a spread has no left or right side. It shows a dash
  // when the statistics carry no deviation.
  StatsRow row{format_bar(bar.kind, s.mean, 0), format_bar(bar.kind, s.median, 0),
               s.std_dev ? fmt_num(*s.std_dev, 1, false) : std::string(kDash), std::nullopt};
  // The note appears only when some considered shots had no value: 7 values out of 9 shots give
  // "7/9".
  if (s.count < bar.values.considered) row.note = fmt::format("{}/{}", s.count, bar.values.considered);
  return row;
}

std::optional<BarsTitle> bars_title(ShotGrouping grouping, const SetInfo* set, std::uint32_t session,
                                    std::span<const ShotRow> rows, std::span<const std::size_t> shown,
                                    bool single_device) {
  if (grouping == ShotGrouping::None || set == nullptr) return std::nullopt;
  std::size_t shown_rows = 0;
  for (std::size_t i : shown) shown_rows += i < rows.size();
  if (grouping == ShotGrouping::ByClub) {
    // A set, so that several shots from the same block count once.
    std::set<std::string> ids;
    for (std::size_t i : shown)
      if (i < rows.size() && rows[i].block) ids.insert(*rows[i].block);
    const bool earlier = set->session < session;
    // Clamps at the largest 32-bit number, since a plain cast would wrap round.
    const auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
    return BarsTitle{club_title(set->club, earlier, false, count(ids.size()), count(shown_rows)),
                     earlier ? 0x94A2B6u : 0x34D378u};
  }
  // Works on a copy because the shot count is replaced for the title and the caller's set must
  // stay as it is. With a single device the count is of the shown rows; otherwise it is taken over
  // all rows with a default filter.
  SetInfo copy = *set;
  copy.shots = single_device ? static_cast<std::uint32_t>(std::min<std::size_t>(shown_rows, UINT32_MAX))
                             : set_shot_count(*set, rows, ShotFilter{});
  // An open set without shots is titled as the next one and gets its own colour, ahead of the test
  // for open.
  const bool next = copy.open && copy.shots == 0;
  const Rgb colour = next ? 0xF7C948 : copy.open ? 0x34D378 : 0x94A2B6;
  return BarsTitle{set_title(copy, copy.shots, next), colour};
}

std::string shot_count(std::uint64_t n) { return n == 1 ? std::string("1 shot") : fmt::format("{} shots", n); }

// With fewer than two devices there is nothing to choose between, so no list is returned. "All"
// takes position 0, which puts the device at index i of ids at option i + 1.
std::optional<std::vector<std::string>> device_options_with(const std::vector<std::string>& ids, const Cards& cards,
                                                            const NameMap& actor_names) {
  if (ids.size() < 2) return std::nullopt;
  std::vector<std::string> out{"All"};
  for (const auto& id : ids) out.push_back(device_display_name(id, cards, actor_names));
  return out;
}

std::string device_display_name(const std::string& id, const Cards& cards, const NameMap& actor_names) {
  return device_label(id, actor_name(cards, actor_names, id));
}

// A row whose block is unknown to groups is handled like a row without one: both fall back to the
// current set for the club.
const SetInfo* bar_group(const ShotGroups& groups, const ShotRow& row, std::optional<Club> club) {
  if (row.block) {
    if (const SetInfo* s = groups.get(*row.block)) return s;
  }
  return groups.shown_current(club);
}

}  // namespace brivane::ui
