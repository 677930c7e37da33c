// The settings store: how long a reader waits for the current settings, with
// the store idle and while another thread saves change after change, and how
// long one change with its save (write, flush, rename, flush the folder)
// takes.
//
// Besides the mean per call, each benchmark reports the median and the 99th
// percentile of single calls (p50_ns, p99_ns), timed one by one.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "brivane/app/state/config.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/config/root.hpp"
#include "skelder/log.hpp"

namespace {

namespace fs = std::filesystem;
namespace bc = brivane::config;
namespace st = brivane::state;
using Clock = std::chrono::steady_clock;

// A store over a temporary folder, with a settings document of a realistic
// size: a few cards and a dozen golfers.
struct Fixture {
  fs::path dir;
  std::shared_ptr<st::SystemConfig> store;

  Fixture() {
    skelder::log::set_filter("warn");  // no line per store made
    std::string pattern = (fs::temp_directory_path() / "brivane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    store = st::SystemConfig::open(dir / "config.toml");
    (void)store->update([](bc::BrivaneConfig& c) {
      for (int i = 0; i < 4; ++i) c.mevo[std::to_string(i)].name = "Mevo " + std::to_string(i);
      c.openconnect_client["0"] = bc::outputs::OpenConnectClientSection::new_section();
      for (int i = 0; i < 12; ++i) {
        bc::GolferRecord g;
        g.name = "Golfer " + std::to_string(i);
        c.golfers.push_back(std::move(g));
      }
    });
  }
  ~Fixture() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void flip_grouping(st::SystemConfig& store) {
  (void)store.update([](bc::BrivaneConfig& c) {
    c.shot_grouping = c.shot_grouping == bc::ShotGrouping::None ? bc::ShotGrouping::BySet : bc::ShotGrouping::None;
  });
}

void report_percentiles(benchmark::State& state, std::vector<double>& samples_ns) {
  if (samples_ns.empty()) return;
  std::sort(samples_ns.begin(), samples_ns.end());
  const auto at = [&](double q) { return samples_ns[static_cast<std::size_t>(q * static_cast<double>(samples_ns.size() - 1))]; };
  state.counters["p50_ns"] = at(0.50);
  state.counters["p99_ns"] = at(0.99);
  state.counters["max_ns"] = samples_ns.back();
}

// Times every call of `op` on its own.
template <class Op>
void timed_calls(benchmark::State& state, Op op) {
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    op();
    const auto t1 = Clock::now();
    if (samples.size() < samples.capacity()) samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  report_percentiles(state, samples);
}

void BM_SnapshotIdle(benchmark::State& state) {
  Fixture f;
  timed_calls(state, [&] { benchmark::DoNotOptimize(f.store->snapshot()); });
}
BENCHMARK(BM_SnapshotIdle)->UseRealTime();

void BM_SnapshotWhileSaving(benchmark::State& state) {
  Fixture f;
  std::atomic<bool> stop{false};
  std::atomic<long> saves{0};
  std::thread saver([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      flip_grouping(*f.store);
      saves.fetch_add(1, std::memory_order_relaxed);
    }
  });
  timed_calls(state, [&] { benchmark::DoNotOptimize(f.store->snapshot()); });
  stop.store(true);
  saver.join();
  state.counters["saves"] = static_cast<double>(saves.load());
}
BENCHMARK(BM_SnapshotWhileSaving)->UseRealTime();

void BM_CardLookupWhileSaving(benchmark::State& state) {
  Fixture f;
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    while (!stop.load(std::memory_order_relaxed)) flip_grouping(*f.store);
  });
  timed_calls(state, [&] { benchmark::DoNotOptimize(f.store->actor_of_card("mevo.2")); });
  stop.store(true);
  saver.join();
}
BENCHMARK(BM_CardLookupWhileSaving)->UseRealTime();

void BM_UpdateWithSave(benchmark::State& state) {
  Fixture f;
  timed_calls(state, [&] { flip_grouping(*f.store); });
}
BENCHMARK(BM_UpdateWithSave)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
