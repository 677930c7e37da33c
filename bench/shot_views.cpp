// The shot views' arithmetic over a session of 1,000 stored shots: the
// display projection of every shot, the derived metrics of every shot, and
// the summary statistics of one metric over the session.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "brivane/shot.hpp"

namespace {

using namespace brivane::records;
using skelder::types::AssumedLaunch;
using skelder::types::Basis;
using skelder::units::Velocity;

constexpr std::size_t kShots = 1000;

// A session: the device's tracked flight on every shot, the flight model's
// modeled flight on most, a path on some, a chip now and then.
std::vector<ShotData> session() {
  std::vector<ShotData> shots;
  shots.reserve(kShots);
  std::uint32_t seed = 12345;
  auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
  };
  for (std::size_t i = 0; i < kShots; ++i) {
    ShotData s;
    s.shot_number = static_cast<std::uint32_t>(i + 1);
    s.from = "3f9a0c1d2e4b5a67";
    s.card = i % 25 == 0 ? "autochip" : "mevo.0";
    Launch l;
    l.launch_speed = Velocity::MetersPerSecond(next(30, 75));
    l.launch_azimuth = next(-4, 4);
    l.launch_elevation = next(8, 25);
    l.backspin_rpm = static_cast<std::int32_t>(next(2000, 8000));
    l.sidespin_rpm = static_cast<std::int32_t>(next(-900, 900));
    s.launch = l;
    ClubData c;
    c.club_speed = Velocity::MilesPerHour(next(70, 115));
    c.face_angle = next(-3, 3);
    c.path = next(-4, 4);
    c.dynamic_loft = next(10, 40);
    c.attack_angle = next(-5, 3);
    s.club = c;
    FlightResult own;
    own.basis = Basis::Tracked;
    own.carry_distance = Distance::Yards(next(100, 280));
    own.carry_offline = Distance::Yards(next(-20, 20));
    own.max_height = Distance::Feet(next(40, 120));
    own.flight_time = next(4, 7);
    s.flights.push_back({s.from, own});
    if (i % 4 != 3) {
      FlightResult model;
      model.basis = Basis::Modeled;
      model.model = "brivane";
      model.carry_distance = Distance::Meters(own.carry_distance->as_meters() + next(-2, 2));
      model.carry_offline = Distance::Meters(next(-15, 15));
      model.total_distance = Distance::Meters(model.carry_distance->value + next(5, 30));
      model.total_offline = Distance::Meters(next(-20, 20));
      model.roll_distance = Distance::Meters(next(5, 30));
      model.descent_angle = next(30, 50);
      AssumedLaunch a;
      a.total_spin_rpm = static_cast<std::int32_t>(next(2000, 8000));
      model.assumed = a;
      s.flights.push_back({"simulation", model});
    }
    if (i % 3 == 0) {
      FlightPath p;
      for (int k = 0; k < 60; ++k) p.flight.push_back({k * 0.1, k * 2.0, next(0, 30), next(-5, 5)});
      for (int k = 0; k < 10; ++k) p.ground.push_back({6 + k * 0.1, 120 + k * 1.0, 0, next(-5, 5)});
      s.path = std::move(p);
    }
    shots.push_back(std::move(s));
  }
  return shots;
}

const std::vector<ShotData>& shots() {
  static const std::vector<ShotData> s = session();
  return s;
}

void BM_Shown(benchmark::State& state) {
  const auto& all = shots();
  for (auto _ : state) {
    for (const auto& s : all) {
      auto v = s.shown();
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_Shown);

void BM_MetricsCompute(benchmark::State& state) {
  const auto& all = shots();
  std::vector<std::optional<FlightResult>> own;
  for (const auto& s : all) own.emplace_back(s.flights.front().flight);
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      auto m = ShotMetrics::compute(all[i].launch, own[i], all[i].club);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_MetricsCompute);

// The carry of every shot in metres; a shot without a carry counts as NaN,
// as the views pass it.
std::vector<double> carries() {
  std::vector<double> out;
  out.reserve(shots().size());
  for (const auto& s : shots()) {
    const auto& c = s.flights.front().flight.carry_distance;
    out.push_back(s.shot_number % 50 == 0 || !c ? std::numeric_limits<double>::quiet_NaN() : c->as_meters());
  }
  return out;
}

// The form that takes its list by value and filters it in place.
void BM_StatsOfOwnedList(benchmark::State& state) {
  const std::vector<double> values = carries();
  for (auto _ : state) {
    auto s = Stats::of(values);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_StatsOfOwnedList);

// The form that reads a sequence and collects its finite values.
void BM_StatsOfSequence(benchmark::State& state) {
  const std::vector<double> values = carries();
  for (auto _ : state) {
    auto s = Stats::of(std::span<const double>(values));
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_StatsOfSequence);

// The whole shot-list view: project every shot, then summarise its carries.
void BM_ShownThenStats(benchmark::State& state) {
  const auto& all = shots();
  std::vector<double> carry;
  carry.reserve(all.size());
  for (auto _ : state) {
    carry.clear();
    for (const auto& s : all) {
      const Shown v = s.shown();
      const auto& d = v.derived && v.derived->carry_distance ? v.derived->carry_distance
                                                              : (v.flight ? v.flight->carry_distance : std::nullopt);
      carry.push_back(d ? d->as_meters() : std::numeric_limits<double>::quiet_NaN());
    }
    auto st = Stats::of(std::span<const double>(carry));
    benchmark::DoNotOptimize(st);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ShownThenStats);

// Converting every shot of the session, as the shot list does before it answers.
void BM_ToUnitSystem(benchmark::State& state) {
  const auto& all = shots();
  for (auto _ : state) {
    for (const auto& s : all) {
      auto c = s.to_unit_system(brivane::config::UnitSystem::Imperial);
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ToUnitSystem);

}  // namespace
