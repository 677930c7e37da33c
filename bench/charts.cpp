// The shots tab's two charts with a session of 1,000 shots in one club
// group (every shot a member of the focused shot's set): building both
// scenes and painting them, and a steady frame with unchanged shots, which
// paints the cached scenes without building them again. Headless through
// the item driver.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"
#include "brivane/ui/requests.hpp"
#include "sample_session.hpp"

namespace {

using namespace brivane;

constexpr std::size_t kShots = 1000;
constexpr std::size_t kSetSize = 50;

class NoHttp : public ui::net::HttpClient {
 public:
  void fetch(ui::net::HttpRequest, ui::net::HttpCallback) override {}
};

struct Session {
  std::unique_ptr<ui::BrivaneApp> app;
  gui::ItemDriver d{{1280, 800}};

  Session() {
    auto hub = std::make_shared<ui::net::HubApi>(std::make_shared<NoHttp>(), ui::net::new_pending(), [] {});
    app = ui::BrivaneApp::create(hub, ui::prefs::PrefsFile(std::nullopt),
                                 []() -> std::optional<ui::net::WsHandles> { return std::nullopt; });
    auto shots = bench::sample_session(kShots);
    for (std::size_t i = 0; i < shots.size(); ++i) {
      shots[i].block = "set-" + std::to_string(i / kSetSize);
      app->rows.push_back(ui::ShotRow::from_shot(std::move(shots[i])));
    }
    for (std::size_t n = 0; n * kSetSize < kShots; ++n) {
      ui::SetInfo set;
      set.id = "set-" + std::to_string(n);
      set.number = static_cast<std::uint32_t>(n + 1);
      set.session = 1;
      set.shots = static_cast<std::uint32_t>(kSetSize);
      app->groups.sets.push_back(std::move(set));
    }
    app->groups.session = 1;
    app->groups.grouping = ui::ShotGrouping::ByClub;
    app->rows_changed();
    app->focus.observe(app->rows, app->filter(), -10);
    d.set_ui([this] {
      dashboard::charts::render_chart(*app, ImVec2(640, 300), dashboard::charts::kFlightSlot);
      dashboard::charts::render_chart(*app, ImVec2(420, 300), dashboard::charts::kDispersionSlot);
    });
  }
};

void report(benchmark::State& state, Session& s, std::uint64_t built_before) {
  const auto* disp = s.app->charts.dispersion.peek(*s.app->charts.dispersion_shown);
  state.counters["members"] = disp != nullptr ? static_cast<double>(disp->count) : 0;
  state.counters["dots"] = disp != nullptr ? static_cast<double>(disp->points.size()) : 0;
  state.counters["builds_per_frame"] = benchmark::Counter(
      static_cast<double>(s.app->charts.scenes_built - built_before), benchmark::Counter::kAvgIterations);
  state.counters["vertices"] = static_cast<double>(s.d.draw_data()->TotalVtxCount);
}

// Every frame a changed shot list: both scenes are built, then painted.
void BM_ChartsBuildAndPaint(benchmark::State& state) {
  Session s;
  s.d.frame();
  const auto before = s.app->charts.scenes_built;
  for (auto _ : state) {
    s.app->rows_changed();
    s.d.frame();
    benchmark::DoNotOptimize(s.d.draw_data());
  }
  report(state, s, before);
}
BENCHMARK(BM_ChartsBuildAndPaint)->Unit(benchmark::kMillisecond);

// Unchanged shots: the frame paints the cached scenes (0 builds per frame).
void BM_ChartsSteadyFrame(benchmark::State& state) {
  Session s;
  s.d.frame();
  const auto before = s.app->charts.scenes_built;
  if (before != 2) state.SkipWithError("the first frame did not build both scenes");
  for (auto _ : state) {
    s.d.frame();
    benchmark::DoNotOptimize(s.d.draw_data());
  }
  if (s.app->charts.scenes_built != before) state.SkipWithError("a frame with unchanged shots rebuilt a scene");
  report(state, s, before);
}
BENCHMARK(BM_ChartsSteadyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
