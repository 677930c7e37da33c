// Reading and writing typical bus messages, beside a plain generic parse of
// the same text as the yardstick.
#include <benchmark/benchmark.h>

#include "sample_messages.hpp"
#include "skelder/message.hpp"

namespace {

using bench_samples::kActor;
using bench_samples::kLaunch;

// Every index but 0 picks kActor, and the label in each benchmark makes the same test, so a third
// sample means changing both.
const std::string& sample(int which) { return which == 0 ? kLaunch : kActor; }

void BM_GenericParse(benchmark::State& state) {
  const std::string& text = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The parsed value is built and destroyed inside the loop, so the time includes freeing it as
    // well as parsing.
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
  // Parsed once before the loop, so that only the writing is timed; the dereference relies on the
  // sample being a message that reads.
  const auto m = *skelder::message::SkpMessage::parse(sample(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto text = m.to_json();
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

void BM_GenericDump(benchmark::State& state) {
  const auto v = nlohmann::json::parse(sample(static_cast<int>(state.range(0))));
  // Without arguments, dump() writes compact text with no indentation.
  for (auto _ : state) {
    auto text = v.dump();
    benchmark::DoNotOptimize(text);
  }
  state.SetLabel(state.range(0) == 0 ? "shot.launch" : "bus.actor");
}

// Arg(0) runs kLaunch and Arg(1) kActor, giving two results per function.
BENCHMARK(BM_GenericParse)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageParse)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageToJson)->Arg(0)->Arg(1);
BENCHMARK(BM_GenericDump)->Arg(0)->Arg(1);

}  // namespace
