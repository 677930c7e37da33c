// The typed read of a bus message from its text, beside a generic
// nlohmann-json parse of the same text and simdjson's on-demand walk over
// every value of it (when simdjson is installed). Targets: the typed read of
// `shot.launch` and `bus.actor` takes no longer than nlohmann's parse and at
// most 5 times simdjson's walk.
#include <benchmark/benchmark.h>

#include <string>

#include "sample_messages.hpp"
#include "skelder/message.hpp"

#if defined(BRIVANE_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

using bench_samples::kActor;
using bench_samples::kLaunch;

const std::string& sample(const benchmark::State& state) { return state.range(0) == 0 ? kLaunch : kActor; }
const char* label(const benchmark::State& state) { return state.range(0) == 0 ? "shot.launch" : "bus.actor"; }

void BM_TypedRead(benchmark::State& state) {
  const std::string& text = sample(state);
  if (!skelder::message::SkpMessage::parse(text)) state.SkipWithError("the sample does not read");
  for (auto _ : state) {
    auto m = skelder::message::SkpMessage::parse(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(label(state));
}

void BM_Nlohmann(benchmark::State& state) {
  const std::string& text = sample(state);
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetLabel(label(state));
}

#if defined(BRIVANE_HAVE_SIMDJSON)
// Visits every value: texts are unescaped, numbers converted.
std::size_t walk(simdjson::ondemand::value value) {
  std::size_t n = 0;
  switch (value.type()) {
    case simdjson::ondemand::json_type::object:
      for (auto field : value.get_object()) {
        n += field.unescaped_key().value().size();
        n += walk(field.value());
      }
      break;
    case simdjson::ondemand::json_type::array:
      for (auto element : value.get_array()) n += walk(element.value());
      break;
    case simdjson::ondemand::json_type::string:
      n += value.get_string().value().size();
      break;
    case simdjson::ondemand::json_type::number:
      n += static_cast<std::size_t>(value.get_double().value() != 0);
      break;
    case simdjson::ondemand::json_type::boolean:
      n += static_cast<std::size_t>(value.get_bool().value());
      break;
    case simdjson::ondemand::json_type::null:
      n += static_cast<std::size_t>(value.is_null());
      break;
  }
  return n;
}

void BM_SimdjsonOnDemand(benchmark::State& state) {
  const simdjson::padded_string text(sample(state));
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto doc = parser.iterate(text);
    std::size_t n = 0;
    for (auto field : doc.get_object()) {
      n += field.unescaped_key().value().size();
      n += walk(field.value());
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(label(state));
}
BENCHMARK(BM_SimdjsonOnDemand)->Arg(0)->Arg(1);
#endif

BENCHMARK(BM_TypedRead)->Arg(0)->Arg(1);
BENCHMARK(BM_Nlohmann)->Arg(0)->Arg(1);

}  // namespace
