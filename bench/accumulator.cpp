// Per-message cost of the shot accumulator and of the bus state mirror, on a
// fixed virtual instant so that every run does the same work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "skelder/accumulator.hpp"
#include "skelder/bus.hpp"

namespace {

using skelder::message::SkpMessage;
using namespace std::chrono_literals;

const skelder::driver::Instant kNow = skelder::driver::Instant{} + 1h;

SkpMessage parse(const std::string& text) { return *SkpMessage::parse(text); }

std::string shot_key(int i) { return R"("key":{"shot_id":"shot-)" + std::to_string(i) + R"(","shot_number":)" + std::to_string(i) + "}"; }

// Feeds launches for shots that already have one (so the state stays the
// same) while `range(0)` shots are open: the expiry sweep, the lookup and
// the attach check of every shot message.
void BM_AccumulatorFeed(benchmark::State& state) {
  const int open = static_cast<int>(state.range(0));
  skelder::accumulator::ShotAccumulator acc;
  std::vector<SkpMessage> launches;
  for (int i = 0; i < open; ++i) {
    acc.feed_at(parse(R"({"kind":"shot.trigger","from":"3f9a0c1d2e4b5a67",)" + shot_key(i) + "}"), kNow);
    launches.push_back(parse(R"({"kind":"shot.launch","from":"3f9a0c1d2e4b5a67",)" + shot_key(i) +
                             R"(,"launch":{"launch_speed":"67.2mps","launch_elevation":12.4,"backspin_rpm":2650}})"));
    acc.feed_at(launches.back(), kNow);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    auto event = acc.feed_at(launches[next], kNow);
    benchmark::DoNotOptimize(event);
    next = next + 1 == launches.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

// Applies state messages while `range(0)` actors are known: range(1) 0
// repeats each actor's announcement (no change, last-heard refreshed), 1
// alternates each actor's golfer turn between two clubs (a change each time).
void BM_BusStateApply(benchmark::State& state) {
  const int actors = static_cast<int>(state.range(0));
  const bool changing = state.range(1) != 0;
  skelder::bus::BusState bus;
  std::vector<SkpMessage> messages;
  for (int i = 0; i < actors; ++i) {
    const std::string from = "actor-" + std::to_string(i);
    const auto announce = parse(R"({"kind":"bus.actor","from":")" + from +
                                R"(","name":"Mevo WiFi","skp":"0.3.0","heartbeat":2.0,"roles":["launch_monitor"],)"
                                R"("blockers":[],"device":{"model":"Mevo+","source":"measured"},)"
                                R"("telemetry":{"battery_pct":"87","tilt":"1.2"}})");
    bus.apply_at(announce, kNow);
    for (const char* club : {"7I", "PW"}) {
      const auto turn = parse(R"({"kind":"golfer.turn","from":")" + from + R"(","golfer":"hub.ann","club":")" + club + "\"}");
      bus.apply_at(turn, kNow);
      if (changing) messages.push_back(turn);
    }
    if (!changing) messages.push_back(announce);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const bool changed = bus.apply_at(messages[next], kNow);
    benchmark::DoNotOptimize(changed);
    next = next + 1 == messages.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(changing ? "golfer.turn, changed" : "bus.actor, repeated");
}

BENCHMARK(BM_AccumulatorFeed)->Arg(100);
BENCHMARK(BM_BusStateApply)->Args({50, 0})->Args({50, 1});

}  // namespace
