// The hub's flight model and auto-chip as their callers pay for them: one
// shot modeled whole (simulation, fit, decimated path) for a drive, a chip, a
// putt and the worst case of a long roll out along a green; and auto-chip's
// whole speed solve for each distance the route offers. bench_flight times
// the bare physics of similar shots.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "brivane/app/sim/autochip.hpp"
#include "brivane/app/sim/model.hpp"
#include "brivane/config/simulation.hpp"

namespace {

namespace sim = brivane::sim;
using brivane::config::SimSurface;
using brivane::config::SimulationSection;
using skelder::types::Launch;
using skelder::types::Mode;
using skelder::units::Velocity;

Launch launch_of(double mph, double elevation, std::int32_t backspin) {
  Launch l;
  l.launch_speed = Velocity::MilesPerHour(mph);
  l.launch_elevation = elevation;
  l.launch_azimuth = 0;
  l.backspin_rpm = backspin;
  l.sidespin_rpm = 0;
  return l;
}

void run_model(benchmark::State& state, const Launch& launch, SimSurface surface, std::optional<Mode> type) {
  SimulationSection section;
  section.surface = surface;
  const std::string name = sim::model_name();
  std::size_t points = 0;
  for (auto _ : state) {
    auto shot = sim::model(section, launch, std::nullopt, type, name);
    if (shot && shot->path) points = shot->path->flight.size() + shot->path->ground.size();
    benchmark::DoNotOptimize(shot);
  }
  const auto shot = sim::model(section, launch, std::nullopt, type, name);
  if (shot && shot->derived.total_distance) state.counters["total_m"] = shot->derived.total_distance->as_meters();
  state.counters["path_points"] = static_cast<double>(points);
}

void ModelDrive(benchmark::State& state) { run_model(state, launch_of(167, 10.9, 2686), SimSurface::Fairway, {}); }
void ModelChip(benchmark::State& state) {
  run_model(state, launch_of(40, 30, 3000), SimSurface::Green, Mode::Chipping);
}
void ModelPutt(benchmark::State& state) { run_model(state, launch_of(7, 0.5, 60), SimSurface::Green, Mode::Putting); }
// A low, hard, barely spinning ball that runs out along a firm green.
void ModelLongRoll(benchmark::State& state) {
  run_model(state, launch_of(150, 1, 300), SimSurface::FirmGreen, {});
}

void AutoChipSolve(benchmark::State& state) {
  SimulationSection section;
  const double wanted = static_cast<double>(state.range(0)) * sim::autochip::kYardM;
  double speed = 0;
  for (auto _ : state) {
    auto solved = sim::autochip::solve_speed(section, wanted);
    speed = solved.value_or(0);
    benchmark::DoNotOptimize(solved);
  }
  state.counters["speed_mph"] = speed;
}

// One probe of the solve: a chip simulated to rest.
void AutoChipProbe(benchmark::State& state) {
  SimulationSection section;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sim::autochip::simulated_total_m(10, section));
  }
}

}  // namespace

BENCHMARK(ModelDrive)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelChip)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelPutt)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelLongRoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(AutoChipProbe)->Unit(benchmark::kMicrosecond);
BENCHMARK(AutoChipSolve)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
