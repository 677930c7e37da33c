// The radar client's receive path for a shot's burst of result messages:
// cutting the stream into frames and decoding each into its message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "morvel/conn.hpp"
#include "morvel/frame.hpp"
#include "morvel/protocol.hpp"

namespace {

using morvel::BusAddr;
using morvel::Bytes;

// A payload of the given length with varied bytes (some of them needing
// escapes on the wire) and the header fields a real record carries.
Bytes payload(std::size_t len, std::uint8_t seed) {
  Bytes p(len);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : p) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return p;
}

Bytes frame(std::uint8_t type, Bytes p) { return morvel::RawFrame{std::move(p), BusAddr::App, BusAddr::Dsp, type}.encode(); }

// One shot's results as the radar sends them: a trigger text, the early
// estimate, the flight, club and spin results, the speed profile, the
// tracker status, four tracking-point messages, club points and the end
// text.
Bytes shot_burst() {
  std::vector<Bytes> frames;
  frames.push_back(frame(0xE5, Bytes{'B', 'A', 'L', 'L', ' ', 'T', 'R', 'I', 'G', 'G', 'E', 'R', '\r', '\n'}));
  frames.push_back(frame(0xE8, payload(94, 1)));
  frames.push_back(frame(0xD4, payload(157, 2)));
  frames.push_back(frame(0xED, payload(167, 3)));
  frames.push_back(frame(0xEF, payload(138, 4)));
  Bytes sp = payload(12 + 2 * 64, 5);
  frames.push_back(frame(0xD9, sp));
  frames.push_back(frame(0xE9, payload(82, 6)));
  for (std::uint8_t i = 0; i < 4; ++i) {
    Bytes prc = payload(4 + 4 * 60, 7 + i);
    prc[0] = 243;
    prc[3] = 4;
    frames.push_back(frame(0xEC, prc));
  }
  Bytes club = payload(1 + 3 * 76, 11);
  club[0] = 228;
  frames.push_back(frame(0xEE, club));
  frames.push_back(frame(0xE5, Bytes{'P', 'R', 'O', 'C', 'E', 'S', 'S', 'E', 'D'}));
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The burst arrives in reads of up to 4096 bytes, as the connection reads.
void BM_ShotBurstSplitAndDecode(benchmark::State& state) {
  const Bytes burst = shot_burst();
  std::size_t messages = 0;
  for (auto _ : state) {
    morvel::FrameSplitter splitter;
    for (std::size_t at = 0; at < burst.size(); at += 4096) {
      const std::size_t n = std::min<std::size_t>(4096, burst.size() - at);
      for (const Bytes& f : splitter.feed(morvel::ByteView(burst).subspan(at, n))) {
        auto env = morvel::decode_wire(f);
        benchmark::DoNotOptimize(env);
        ++messages;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  state.SetLabel(std::to_string(burst.size()) + " bytes per burst");
}

// The splitter alone.
void BM_ShotBurstSplit(benchmark::State& state) {
  const Bytes burst = shot_burst();
  for (auto _ : state) {
    morvel::FrameSplitter splitter;
    auto frames = splitter.feed(burst);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * burst.size()));
}

BENCHMARK(BM_ShotBurstSplitAndDecode);
BENCHMARK(BM_ShotBurstSplit);

}  // namespace
