// The shot export of a full session: 1000 stored shots whose raw device
// frames fill the 16 MiB budget, written as JSON lines (with the frames) and
// as CSV. Reports the body size and the process's peak resident memory.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brivane/app/actors/web/routes/export.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "brivane/config/root.hpp"

namespace {

namespace web = brivane::actors::web;
namespace shots = brivane::actors::web::routes::shots;
namespace http = brivane::actors::web::http;

constexpr std::size_t kShots = 1000;
// Accounted size of one frame: 256 + its text; 1000 shots x 16 frames of
// this size come to the 16 MiB budget.
constexpr std::size_t kFramesPerShot = 16;
constexpr std::size_t kFrameText = 16 * 1024 * 1024 / (kShots * kFramesPerShot) - 256;

web::ShotHistory full_history() {
  web::ShotHistory history;
  const std::vector<std::uint8_t> bytes(kFrameText / 2, 0xa5);
  for (std::uint32_t n = 1; n <= kShots; ++n) {
    web::store::StoredShot s;
    std::string id = "00000000-0000-4000-8000-";
    const auto digits = std::to_string(n);
    id.append(12 - digits.size(), '0').append(digits);
    s.key = {id, n};
    s.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1792961883000 + n * 4000));
    s.data.shot_number = n;
    s.data.shot_id = id;
    s.data.from = "mevo-1";
    s.data.card = "mevo.0";
    skelder::types::Launch launch;
    launch.launch_speed = skelder::units::Velocity::MilesPerHour(100.0 + n % 50);
    launch.launch_elevation = 12.5;
    launch.launch_azimuth = -1.5;
    launch.backspin_rpm = 3000;
    launch.sidespin_rpm = -250;
    s.data.launch = launch;
    brivane::records::ShotRaw raw;
    raw.transport = "tcp";
    for (std::size_t f = 0; f < kFramesPerShot; ++f) {
      raw.frames.push_back(brivane::records::RawRecord::binary(skelder::types::RawDir::Rx, bytes));
    }
    s.raw = std::move(raw);
    history.push_back(std::move(s));
  }
  return history;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The whole body of an answer: its own bytes, or every piece of its source.
std::size_t body_size(const http::Response& response) {
  std::size_t bytes = response.body().text().size();
  if (const auto& source = response.body().source()) {
    for (bool more = true; more;) {
      more = false;
      source->next([&](http::BodySource::Piece piece) {
        if (piece && *piece) {
          bytes += (*piece)->size();
          more = true;
        }
      });
    }
  }
  return bytes;
}

void export_as(benchmark::State& st, shots::ExportFormat format) {
  static const auto history = std::make_shared<const web::Guarded<web::ShotHistory>>(full_history());
  const auto settings = std::make_shared<const brivane::config::BrivaneConfig>();
  shots::ExportQuery query;
  query.format = format;
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto response = shots::export_response(query, history, std::chrono::system_clock::now(), settings);
    bytes = body_size(response);
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["body_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  st.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}

void BM_ExportJsonLines(benchmark::State& st) { export_as(st, shots::ExportFormat::Jsonl); }
void BM_ExportCsv(benchmark::State& st) { export_as(st, shots::ExportFormat::Csv); }

BENCHMARK(BM_ExportJsonLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

}  // namespace
