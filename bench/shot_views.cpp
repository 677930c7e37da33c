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
#include "sample_session.hpp"

namespace {

using namespace brivane::records;

constexpr std::size_t kShots = 1000;

const std::vector<ShotData>& shots() {
  static const std::vector<ShotData> s = bench::sample_session(kShots);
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
