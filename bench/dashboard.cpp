// One steady frame of the dashboard on its Shots tab with a session of
// 1,000 shots in one practice set: the frame loop's work and drawing
// (`update`: the list, the cards or the table, both charts) and ImGui's
// Render, headless through the item driver (no window, no GPU). The hub
// answers the start-up requests once; the socket stays open and quiet.
// `scene_builds` counts the chart scenes built during the timed frames: the
// shots do not change, so it must stay 0.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/config/root.hpp"
#include "brivane/dashboard/update.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/shot.hpp"
#include "brivane/testing/ports.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/ws.hpp"
#include "sample_session.hpp"
#include "skelder/codec.hpp"

namespace {

using namespace brivane;
using namespace brivane::records;

constexpr std::size_t kShots = 1000;

// Answers the start-up requests from a table at once; everything else is
// left unanswered.
class CannedHttp : public ui::net::HttpClient {
 public:
  std::string status, shots, settings, blocks = skelder::json::to_json(BlocksResponse{});
  void fetch(ui::net::HttpRequest request, ui::net::HttpCallback done) override {
    std::string path = request.url.substr(ui::net::base_url().size());
    path = path.substr(0, path.find('?'));
    const std::string* body = path == "/api/status" ? &status
                              : path == "/api/shots" ? &shots
                              : path == "/api/settings" ? &settings
                              : path == "/api/blocks" ? &blocks
                                                      : nullptr;
    if (request.method == "GET" && body != nullptr) done(ui::net::HttpResponse{200, "OK", {}, *body});
  }
};

// range(0): 0 the cards view, 1 the table.
void BM_DashboardFrame(benchmark::State& state) {
  auto http = std::make_shared<CannedHttp>();
  StatusResponse status;
  ActorStatusResponse card;
  card.name = "Mevo";
  card.status = ActorStatus::Connected;
  card.state = ConnectionState::Connected;
  status.cards["mevo.0"] = card;
  status.actors["3f9a0c1d2e4b5a67"].card = "mevo.0";
  http->status = skelder::json::to_json(status);
  auto session = bench::sample_session(kShots);
  for (auto& shot : session) shot.block = "set-1";
  http->shots = skelder::json::to_json(session);
  BlocksResponse blocks;
  blocks.session = 1;
  BlockInfo set;
  set.id = "set-1";
  set.number = 1;
  set.session = 1;
  set.open = true;
  set.shots = kShots;
  blocks.blocks.push_back(set);
  http->blocks = skelder::json::to_json(blocks);
  config::BrivaneConfig settings;
  settings.mevo["0"];
  http->settings = skelder::json::to_json(settings);

  gui::ItemDriver d({1280, 800});
  d.set_bare(true);
  auto hub = std::make_shared<ui::net::HubApi>(http, ui::net::new_pending(), [] {});
  auto app = dashboard::start(hub, ui::prefs::PrefsFile(std::nullopt), []() -> std::optional<ui::net::WsHandles> {
    auto idle = ui::net::start_ws("ws://127.0.0.1:" + std::to_string(brivane::testing::refused_port()) + "/api/ws");
    if (!idle) return std::nullopt;
    return ui::net::WsHandles{std::move(idle->sender), ui::net::WsReceiver::preloaded({})};
  });
  d.set_ui([&] { dashboard::update(*app, d.platform()); });
  app->cards_view = state.range(0) == 0;
  for (int i = 0; i < 10; ++i) d.frame();
  if (app->rows.size() != kShots || !app->socket_open || app->groups.sets.empty()) {
    state.SkipWithError("the dashboard did not take the session");
    return;
  }
  const std::uint64_t built = app->charts.scenes_built;
  for (auto _ : state) {
    d.frame();
    benchmark::DoNotOptimize(d.draw_data());
  }
  state.counters["scene_builds"] = static_cast<double>(app->charts.scenes_built - built);
  state.counters["rows"] = static_cast<double>(app->rows.size());
  state.counters["items"] = static_cast<double>(d.item_count());
  state.counters["vertices"] = static_cast<double>(d.draw_data()->TotalVtxCount);
}
BENCHMARK(BM_DashboardFrame)->ArgName("table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
