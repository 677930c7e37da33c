// Reading and writing typical bus messages, beside a plain generic parse of
// the same text as the yardstick.
#include <benchmark/benchmark.h>

#include "skelder/message.hpp"

namespace {

const std::string kLaunch =
    R"({"kind":"shot.launch","from":"3f9a0c1d2e4b5a67","key":{"shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f","shot_number":17},)"
    R"("launch":{"launch_speed":"67.2mps","launch_azimuth":-1.3,"launch_elevation":12.4,"backspin_rpm":2650,)"
    R"("sidespin_rpm":-310,"total_spin_rpm":2668,"spin_axis":-6.7}})";

const std::string kActor =
    R"({"kind":"bus.actor","from":"3f9a0c1d2e4b5a67","name":"Mevo WiFi","skp":"0.3.0","heartbeat":2.0,)"
    R"("roles":["launch_monitor"],"blockers":["not_armed"],"device":{"manufacturer":"FlightScope","model":"Mevo+",)"
    R"("firmware":"1.2.3","source":"measured","battery_pct":87},"telemetry":{"battery_pct":"87","roll":"0.4","tilt":"1.2"},)"
    R"("flagged":["tilt"]})";

const std::string& sample(int which) { return which == 0 ? kLaunch : kActor; }

void BM_GenericParse(benchmark::State& state) {
  const std::string& text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

void BM_MessageParse(benchmark::State& state) {
  const std::string& text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto m = skelder::message::SkpMessage::parse(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

void BM_MessageToJson(benchmark::State& state) {
  const auto m = *skelder::message::SkpMessage::parse(sample(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto text = m.to_json();
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

void BM_GenericDump(benchmark::State& state) {
  const auto v = nlohmann::json::parse(sample(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto text = v.dump();
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

BENCHMARK(BM_GenericParse)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageParse)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageToJson)->Arg(0)->Arg(1);
BENCHMARK(BM_GenericDump)->Arg(0)->Arg(1);

}  // namespace
