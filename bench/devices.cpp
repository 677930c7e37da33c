// The bus side of the devices, per message: a launch monitor card's event
// sink turning one shot's driver events into bus messages, and the routing
// of the bus into ten simulator outputs (each output's feed, owner check and
// routed view) for the messages of one shot.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brivane/app/actors/driver/sink.hpp"
#include "brivane/app/actors/hooks/output_hooks.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/outputs.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace {

using namespace std::chrono_literals;
namespace driver = brivane::actors::driver;
namespace kinds = skelder::kinds;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::types::ShotKey;

// With ten outputs and the six messages of a shot, one routing iteration makes 60 message-output
// pairs. The outputs' ids are built from 10 + i, which keeps two digits, and so a fixed id length,
// for up to 90 outputs.
constexpr int kOutputs = 10;

// The `mock_monitor.0` table and its actor_id match the card name and skp id that BM_SinkShot
// gives its sender, so change them together.
const char* const kSettings = R"([skp]
actor_id = "00000000000000aa"

[mock_monitor.0]
name = ""
actor_id = "0000000000000001"
)";

// The settings are written before `create` is given the path. Callers declare `dir` before the
// state, so the state handle they hold is released before the directory object is destroyed.
std::shared_ptr<brivane::state::SystemState> make_state(const brivane::testing::TempDir& dir) {
  brivane::testing::write_text(dir / "config.toml", kSettings);
  return brivane::state::SystemState::create(dir / "config.toml").first;
}

skelder::driver::DriverInfo monitor_info() {
  skelder::driver::DriverInfo info;
  info.driver = "mock";
  info.name = "Mock Launch Monitor";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"radar_mode", "idle"}, {"tracking_mode", "unknown"}};
  info.transport = "bench-tcp";
  info.wire = skelder::driver::RawCapture{nullptr, 8, 256, 0, false};
  return info;
}

// The large base keeps the last group at twelve digits for every 32-bit n: 1 gives 100000000001,
// and the maximum, 4294967295, gives 104294967295. The ULL suffix makes the sum 64-bit.
std::string shot_id(std::uint32_t n) { return "5f0c6b2e-1d2a-4c3b-9e8f-" + std::to_string(100000000000ULL + n); }

// The bodies of one shot as a launch monitor reports them.
std::vector<SkpBody> shot_bodies(const ShotKey& key) {
  skelder::types::Launch launch;
  launch.launch_elevation = 12.5;
  launch.launch_azimuth = -1.2;
  launch.backspin_rpm = 2900;
  kinds::ShotClub club;
  club.key = key;
  skelder::types::FlightResult flight;
  flight.flight_time = 6.2;
  return {SkpBody(kinds::ShotTrigger{key, std::nullopt}), SkpBody(kinds::ShotLaunch{key, launch}),
          SkpBody(std::move(club)), SkpBody(kinds::ShotFlight{key, flight})};
}

// An empty section type, enough to instantiate `driver::Shared` with the default hooks.
struct NoSection {};

// One card's sink: per shot, a few raw frames, the trigger, launch, club
// and flight, then the finish (the hooks' bodies, the raw frames as a local
// event, shot.finished and the shot_count row).
void BM_SinkShot(benchmark::State& st) {
  brivane::testing::TempDir dir("brivane-bench-sink");
  auto state = make_state(dir);
  auto queue = brivane::bus::make_queue();
  brivane::bus::BusSender sender =
      brivane::bus::BusSender("mock_monitor.0", queue.first, nullptr).with_skp_id("0000000000000001");
  brivane::bus::BusReceiver rx(std::move(queue.second), nullptr);
  driver::Sink sink(sender, "mock_monitor.0", monitor_info(), skelder::types::Source::Virtual, state,
                    std::make_shared<driver::StatusCell>(), std::make_shared<driver::AnnouncedCell>(), false);
  driver::Shared<NoSection, driver::HookDefaults> shared{};
  sink.reset_raw();
  auto now = driver::Instant{} + 1000h;
  // The clock holds `now` by reference, so adding 5 s after each shot moves the sink's time
  // without setting the clock again.
  sink.set_clock([&now] { return now; });

  std::uint32_t n = 0;
  std::int64_t messages = 0;
  for (auto _ : st) {
    // Braces evaluate left to right, so `++n` takes effect before the second `n` is read: the
    // first shot has number 1 and an id ending in 000001. Parentheses would not guarantee that
    // order.
    const ShotKey key{shot_id(++n), n};
    for (int f = 0; f < 4; ++f) {
      auto frame = skelder::types::RawFrame::make(skelder::types::RawDir::Rx, 1, std::vector<std::uint8_t>(48, 0x5a));
      frame.label = "result";
      sink.handle(skelder::driver::events::DeviceEvent::Bus{SkpBody(std::move(frame))}, shared);
    }
    for (auto& body : shot_bodies(key)) sink.handle(skelder::driver::events::DeviceEvent::Bus{std::move(body)}, shared);
    sink.finished(key, shared);
    now += 5s;
    // Equals the calls into the sink per shot: four raw frames, four bodies and one finish. It is
    // a fixed number, so it must follow any change to the frame loop or to `shot_bodies`.
    messages += 9;
    // Drains the queue within the timed loop, so each shot starts with its predecessor's messages
    // read and the reads count towards the reported cost.
    for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) benchmark::DoNotOptimize(p.msg);
  }
  st.SetItemsProcessed(messages);
  // The inverted rate is seconds per message: 9,000 messages in 9 ms are a million per second,
  // shown as one microsecond.
  st.counters["per_message"] =
      benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SinkShot);

// Ten Open Connect client outputs reading the bus: every message of a shot
// (announcement, trigger, launch, club, flight, finished) through each
// output's routing. Items are message-output pairs.
void BM_RoutingTenOutputs(benchmark::State& st) {
  using Section = brivane::config::outputs::OpenConnectClientSection;
  brivane::testing::TempDir dir("brivane-bench-routing");
  auto state = make_state(dir);
  auto queue = brivane::bus::make_queue(1 << 16);
  brivane::bus::BusReceiver rx(std::move(queue.second), nullptr);
  const Section section = Section::new_section();

  struct Output {
    brivane::bus::BusSender bus;
    brivane::actors::outputs::OutputHooks<Section> hooks;
    std::vector<driver::Inbound> pending;
  };
  // Each output is held by pointer and lives through all iterations, so its hooks carry their
  // state from shot to shot.
  std::vector<std::unique_ptr<Output>> outputs;
  for (int i = 0; i < kOutputs; ++i) {
    auto out = std::make_unique<Output>(Output{
        brivane::bus::BusSender("openconnect_client." + std::to_string(i), queue.first, nullptr)
            .with_skp_id("00000000000001" + std::to_string(10 + i)),
        {}, {}});
    outputs.push_back(std::move(out));
  }

  kinds::BusActor monitor;
  monitor.name = "Radar";
  monitor.skp = "0.3.0";
  monitor.heartbeat = 2;
  monitor.roles = {"launch_monitor"};
  // Built once and routed first in every iteration; after the first shot the outputs see it as a
  // repeat from the same peer and sender.
  const auto announce = std::make_shared<const brivane::bus::BusMsg>(
      brivane::bus::BusMsg::from_peer(7, SkpMessage::make("radar-1", SkpBody(monitor))));

  std::uint32_t n = 0;
  std::int64_t pairs = 0;
  for (auto _ : st) {
    const ShotKey key{shot_id(++n), n};
    // The shot's other messages are built inside the timed loop, so their construction is part of
    // the cost per pair.
    std::vector<std::shared_ptr<const brivane::bus::BusMsg>> msgs{announce};
    for (auto& body : shot_bodies(key)) {
      msgs.push_back(std::make_shared<const brivane::bus::BusMsg>(
          brivane::bus::BusMsg::from_peer(7, SkpMessage::make("radar-1", std::move(body)))));
    }
    msgs.push_back(std::make_shared<const brivane::bus::BusMsg>(
        brivane::bus::BusMsg::from_peer(7, SkpMessage::make("radar-1", SkpBody(kinds::ShotFinished{key})))));
    // Messages go to `route` directly, in shot order, and each reaches all outputs before the next
    // one. The queue only takes what is put through the outputs' senders.
    for (const auto& m : msgs) {
      for (auto& out : outputs) {
        driver::HookCtx<Section> ctx{section, state, out->bus, out->pending, brivane::records::ActorStatus::Connected};
        out->hooks.route(*m, ctx);
        ++pairs;
      }
    }
    // Emptied after each shot, so that inbound entries do not pile up over the iterations and
    // change what later ones measure.
    for (auto& out : outputs) out->pending.clear();
    for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) benchmark::DoNotOptimize(p.msg);
  }
  st.SetItemsProcessed(pairs);
  st.counters["per_message_output"] =
      benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutingTenOutputs);

}  // namespace
