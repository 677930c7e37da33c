// Whole simulated shots, flight and ground, as the flight model and
// auto-chip run them: a drive, a chip and a putt in sea-level air, a topped
// drive that runs out along a green, and the worst case of all, a ball that
// rolls without resistance until the 120 s limit on the ground.
#include <benchmark/benchmark.h>

#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/trajectory.hpp"

namespace {

using namespace ovitra;

void run_shot(benchmark::State& state, const LaunchParams& launch, const Surface& surface) {
  const Tour tour(1.225);
  std::size_t points = 0;
  for (auto _ : state) {
    ShotResult r = simulate_shot(launch, tour, surface);
    points = r.flight.points.size() + r.ground.points.size();
    benchmark::DoNotOptimize(r.total);
  }
  const ShotResult r = simulate_shot(launch, tour, surface);
  state.counters["flight_s"] = r.flight.flight_time;
  state.counters["ground_s"] = r.ground.final_state.t - r.flight.flight_time;
  state.counters["total_m"] = r.total;
  state.counters["points"] = static_cast<double>(points);
}

void Drive(benchmark::State& state) { run_shot(state, {167, 10.9, 0, 2686, 0}, Surface::fairway()); }
void Chip(benchmark::State& state) { run_shot(state, {40, 30, 0, 3000, 0}, Surface::green()); }
void Putt(benchmark::State& state) { run_shot(state, {7, 0.5, 0, 60, 0}, Surface::green()); }
void LongRollOnGreen(benchmark::State& state) { run_shot(state, {150, 1, 0, 300, 0}, Surface::green()); }

// A ground ball straight into the settle, as the flight model rolls a putt
// whose device measured no launch angle.
void PuttSettle(benchmark::State& state) {
  const Tour tour(1.225);
  const Surface green = Surface::green().with_stimp(11);
  const BallState start{0, {0, 0, 0}, {2.5, 0, 0}, {0, 0, 0}};
  for (auto _ : state) {
    GroundResult r = green.settle(start, tour);
    benchmark::DoNotOptimize(r.final_state);
  }
}

void RollToTimeLimit(benchmark::State& state) {
  const Surface frictionless_roll{.restitution = Restitution::speed_dependent(),
                                  .roll_speed_scale = std::nullopt,
                                  .friction = 0.2,
                                  .rolling_resistance = 0,
                                  .contact_angle_scale = 1,
                                  .pivot_arm = 0.001,
                                  .impact_loss = 0,
                                  .plowing = 0};
  run_shot(state, {20, 5, 0, 500, 0}, frictionless_roll);
}

}  // namespace

BENCHMARK(Drive)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chip)->Unit(benchmark::kMicrosecond);
BENCHMARK(Putt)->Unit(benchmark::kMicrosecond);
BENCHMARK(PuttSettle)->Unit(benchmark::kMicrosecond);
BENCHMARK(LongRollOnGreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(RollToTimeLimit)->Unit(benchmark::kMicrosecond);
