#include "brivane/app/actors/driver/sink.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/log.hpp"
#include "skelder/rand.hpp"
#include "skelder/utf8.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::driver::AnnouncedCell;
using brivane::actors::driver::HookCtx;
using brivane::actors::driver::HookDefaults;
using brivane::actors::driver::Instant;
using brivane::actors::driver::Shared;
using brivane::actors::driver::ShotSoFar;
using brivane::actors::driver::Sink;
using brivane::actors::driver::StatusCell;
using brivane::actors::driver::UtcClock;
using brivane::bus::BusMsg;
using brivane::records::ActorStatus;
using brivane::testing::LogCapture;
using skelder::driver::DeviceIdentity;
using skelder::driver::DriverInfo;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Level;
using skelder::driver::events::StatusChange;
using skelder::message::SkpBody;
using skelder::types::RawDir;
using skelder::types::RawFrame;
using skelder::types::Severity;
using skelder::types::ShotKey;
namespace kinds = skelder::kinds;
using Rows = std::map<std::string, std::string>;

constexpr std::string_view kDriverTarget = "brivane::actors::driver";

const char* const kSettings = R"([skp]
actor_id = "00000000000000aa"

[mock_monitor.0]
name = ""
actor_id = "0000000000000001"

[mevo.0]
name = "Range Radar"
actor_id = "0000000000000002"

[pureplay.0]
name = "Game"
actor_id = "0000000000000003"
)";

// --- Driver descriptions --------------------------------------------------------

DriverInfo mock_info() {
  DriverInfo info;
  info.driver = "mock";
  info.name = "Mock Launch Monitor";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"radar_mode", "idle"}, {"tracking_mode", "unknown"}};
  info.source = skelder::types::Source::Virtual;
  return info;
}

bool label_is_bulk(const RawFrame& frame) { return frame.label && frame.label->starts_with("D9"); }

DriverInfo radar_info() {
  DriverInfo info;
  info.manufacturer = "FlightScope";
  info.driver = "mevo";
  info.name = "FlightScope Mevo";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"temp_c", "unknown"}, {"external_power", "unknown"}, {"tilt", "unknown"}, {"roll", "unknown"}};
  info.transport = "flightscope-tcp";
  info.wire = skelder::driver::RawCapture{&label_is_bulk, 8, 256, 131072, false};
  return info;
}

DriverInfo text_wire_info() {
  DriverInfo info;
  info.driver = "exputt";
  info.name = "ExPutt";
  info.roles = {"launch_monitor"};
  info.telemetry = {{"device_state", "unknown"}};
  info.transport = "exputt-wifi";
  info.wire = skelder::driver::RawCapture{nullptr, 64, 64, 0, true};
  return info;
}

// A simulator output: no launch-monitor role, an "error" telemetry row.
DriverInfo game_info() {
  DriverInfo info;
  info.driver = "pureplay";
  info.name = "Pureplay";
  info.roles = {"game"};
  info.telemetry = {{"error", "none"}, {"ready_state", "unknown"}, {"strict_mode", "off"}, {"club", "none"}, {"handed", "none"}};
  info.transport = "pureplay-tcp";
  info.wire = skelder::driver::RawCapture{nullptr, 0, 0, 0, false};
  return info;
}

// --- Hooks and harness ----------------------------------------------------------

struct TestSection {};

struct TestHooks : HookDefaults {
  std::set<std::string> suppress;          // trigger shot ids to take over
  std::vector<SkpBody> before;             // what before_finished returns
  std::vector<ShotSoFar> finished_seen;    // what before_finished was given
  std::vector<std::string> kinds_seen;     // every body on_skp saw

  template <class S>
  bool on_skp(SkpBody& body, HookCtx<S>& ctx) {
    EXPECT_NE(ctx.sink, nullptr);
    kinds_seen.emplace_back(body.kind());
    if (const auto* t = body.get_if<kinds::ShotTrigger>()) return suppress.contains(t->key.shot_id);
    return false;
  }
  template <class S>
  std::vector<SkpBody> before_finished(const ShotSoFar& shot, HookCtx<S>& /*ctx*/) {
    finished_seen.push_back(shot);
    return before;
  }
};

std::shared_ptr<brivane::state::SystemState> make_state(const brivane::testing::TempDir& dir) {
  brivane::testing::write_text(dir / "config.toml", kSettings);
  return brivane::state::SystemState::create(dir / "config.toml").first;
}

struct Harness {
  explicit Harness(DriverInfo info, std::string card = "mock_monitor.0",
                   std::optional<skelder::types::Source> source = skelder::types::Source::Virtual,
                   bool battery_row = false, std::optional<std::string> skp_id = "0000000000000001")
      : dir("brivane-sink"),
        state(make_state(dir)),
        queue(brivane::bus::make_queue()),
        sender(make_sender(card, skp_id)),
        rx(std::move(queue.second), nullptr),
        cell(std::make_shared<StatusCell>()),
        announced(std::make_shared<AnnouncedCell>()),
        sink(sender, card, std::move(info), source, state, cell, announced, battery_row) {
    fake_now = Instant{} + 1000h;
    sink.set_clock([this] { return fake_now; });
  }

  brivane::bus::BusSender make_sender(const std::string& card, const std::optional<std::string>& id) {
    brivane::bus::BusSender s(card, queue.first, nullptr);
    return id ? std::move(s).with_skp_id(*id) : s;
  }

  void event(DeviceEvent e) { sink.handle(std::move(e), shared); }
  void body(SkpBody b) { event(DeviceEvent::Bus{std::move(b)}); }
  void frame(RawDir dir, std::string label, std::vector<std::uint8_t> data,
             std::optional<std::uint64_t> timestamp = std::nullopt) {
    RawFrame f = RawFrame::make(dir, 99, std::move(data));
    f.label = std::move(label);
    f.timestamp = timestamp;
    body(SkpBody(std::move(f)));
  }

  std::vector<brivane::bus::MsgPtr> drain() {
    std::vector<brivane::bus::MsgPtr> out;
    for (auto p = rx.poll(); p.is_msg(); p = rx.poll()) out.push_back(p.msg);
    return out;
  }
  // Each message drained as a short text: the kind of a bus message, the
  // rows of a card status, "raw_frames" for a shot's raw frames.
  std::vector<std::string> drained() {
    std::vector<std::string> out;
    for (const auto& m : drain()) out.push_back(describe(*m));
    return out;
  }
  static std::string describe(const BusMsg& m) {
    if (const auto* s = m.as_skp()) return std::string(s->msg.kind());
    const auto& ev = m.as_local()->event;
    if (const auto* cs = ev.get_if<brivane::bus::events::CardStatus>()) {
      std::string text = "rows";
      for (const auto& [k, v] : cs->telemetry) {
        text += ' ';
        text += k;
        text += '=';
        text += v;
      }
      return text;
    }
    if (ev.is<brivane::bus::events::ShotRawFrames>()) return "raw_frames";
    return "other";
  }

  brivane::testing::TempDir dir;
  std::shared_ptr<brivane::state::SystemState> state;
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> queue;
  brivane::bus::BusSender sender;
  brivane::bus::BusReceiver rx;
  std::shared_ptr<StatusCell> cell;
  std::shared_ptr<AnnouncedCell> announced;
  Shared<TestSection, TestHooks> shared{};
  Sink sink;
  Instant fake_now;
};

ShotKey key(std::string id, std::uint32_t n) { return ShotKey{std::move(id), n}; }
SkpBody trigger(const ShotKey& k, std::optional<std::uint64_t> ts = std::nullopt) {
  return SkpBody(kinds::ShotTrigger{k, ts});
}
SkpBody finished(const ShotKey& k) { return SkpBody(kinds::ShotFinished{k}); }
SkpBody launch(const ShotKey& k, double elevation) {
  skelder::types::Launch l;
  l.launch_elevation = elevation;
  return SkpBody(kinds::ShotLaunch{k, l});
}
SkpBody flight(const ShotKey& k, double time) {
  skelder::types::FlightResult f;
  f.flight_time = time;
  return SkpBody(kinds::ShotFlight{k, f});
}

const brivane::bus::events::ShotRawFrames& raw_frames_of(const std::vector<brivane::bus::MsgPtr>& msgs) {
  for (const auto& m : msgs) {
    if (const auto* l = m->as_local()) {
      if (const auto* r = l->event.get_if<brivane::bus::events::ShotRawFrames>()) return *r;
    }
  }
  throw std::runtime_error("no raw frames sent");
}

std::optional<kinds::BusActor> last_actor(const std::vector<brivane::bus::MsgPtr>& msgs) {
  std::optional<kinds::BusActor> out;
  for (const auto& m : msgs) {
    if (const auto* s = m->as_skp()) {
      if (const auto* a = s->msg.body.get_if<kinds::BusActor>()) out = *a;
    }
  }
  return out;
}

// --- The event sink -----------------------------------------------------------------

TEST(DeviceSink, RepeatedAlertReachesTheBusEveryTimeAndTheLogOnce) {
  Harness h(mock_info());
  LogCapture log(kDriverTarget);
  const auto alert = [&](Severity s) { h.body(SkpBody(kinds::BusAlert{s, "Radar lost"})); };
  alert(Severity::Warn);
  alert(Severity::Warn);
  alert(Severity::Warn);
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"bus.alert", "bus.alert", "bus.alert"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning mock_monitor.0: Radar lost"}));

  alert(Severity::Critical);  // same text, other severity: logged again
  EXPECT_EQ(log.lines().back(), "error mock_monitor.0: Radar lost");

  h.sink.connected(DeviceIdentity("dev-1"));  // a new session forgets the last alert
  log.clear();
  alert(Severity::Critical);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"error mock_monitor.0: Radar lost"}));
}

TEST(DeviceSink, ShotBodiesGoOutAtOnceAndTheFirstLaunchAndFlightAreKept) {
  Harness h(mock_info());
  h.sink.set_turn_mode(skelder::types::Mode::Chipping);
  const ShotKey k = key("s-1", 1);
  h.body(trigger(k));
  h.body(launch(k, 10));
  h.body(launch(k, 20));
  h.body(SkpBody(kinds::ShotClub{k, {}}));
  h.body(SkpBody(kinds::ShotImpact{k, {}}));
  h.body(flight(k, 5));
  h.body(flight(k, 6));
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"shot.trigger", "shot.launch", "shot.launch", "shot.club",
                                                   "shot.impact", "shot.flight", "shot.flight"}));
  const ShotSoFar& open = h.sink.shots().at("s-1").shot;
  EXPECT_EQ(open.launch->launch_elevation, 10);
  EXPECT_EQ(open.flight->flight_time, 5);
  EXPECT_EQ(open.mode, skelder::types::Mode::Chipping);

  h.body(finished(k));
  ASSERT_EQ(h.shared.hooks.finished_seen.size(), 1u);
  EXPECT_EQ(h.shared.hooks.finished_seen[0].launch->launch_elevation, 10);
  EXPECT_TRUE(h.sink.shots().empty());
}

TEST(DeviceSink, FinishSendsHookBodiesThenRawFramesThenFinishedThenTheCount) {
  Harness h(mock_info());
  h.shared.hooks.before = {flight(key("s-9", 9), 4)};
  h.body(finished(key("s-9", 9)));  // never triggered: completed as a fresh record
  const auto msgs = h.drain();
  std::vector<std::string> order;
  for (const auto& m : msgs) order.push_back(Harness::describe(*m));
  EXPECT_EQ(order, (std::vector<std::string>{"shot.flight", "raw_frames", "shot.finished", "rows shot_count=1"}));
  const auto& raw = raw_frames_of(msgs);
  EXPECT_EQ(raw.key, key("s-9", 9));
  EXPECT_TRUE(raw.secrets.empty());
  EXPECT_EQ(raw.raw, (brivane::records::ShotRaw{"none", {}, 0, std::string("mock device has no wire protocol")}));
  EXPECT_FALSE(h.shared.hooks.finished_seen.at(0).launch.has_value());
  EXPECT_EQ(h.sink.shot_count(), 1u);
}

TEST(DeviceSink, SuppressedShotNeverReachesTheBusUntilItsMarkLapses) {
  Harness h(mock_info());
  h.shared.hooks.suppress = {"echo"};
  const ShotKey echo = key("echo", 1);
  h.body(trigger(echo));
  h.body(launch(echo, 1));
  h.body(finished(echo));
  EXPECT_TRUE(h.drained().empty());
  EXPECT_EQ(h.sink.shot_count(), 0u);
  EXPECT_TRUE(h.sink.suppressed().empty());  // the finish ended the mark

  const ShotKey other = key("real", 2);
  h.body(trigger(other));
  h.body(finished(other));
  EXPECT_EQ(h.drained(),
            (std::vector<std::string>{"shot.trigger", "raw_frames", "shot.finished", "rows shot_count=1"}));

  // A mark lapses 45 s after the suppression, not earlier.
  h.body(trigger(echo));
  h.shared.hooks.suppress.clear();
  h.fake_now += 44s;
  h.sink.prune_shots();
  h.body(launch(echo, 1));
  EXPECT_TRUE(h.drained().empty());
  h.fake_now += 1s;
  h.sink.prune_shots();
  h.body(launch(echo, 1));
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"shot.launch"}));
}

// Whatever card it comes from, a shot holding a value no shot can have is
// refused at the first body that holds it: a warning alert names the field,
// nothing more of the shot goes out (its finish neither), so it is never
// stored; the card's next shot goes out as usual.
TEST(DeviceSink, ShotWithAValueNoShotCanHaveIsRefusedNamingTheField) {
  using skelder::units::Distance;
  using skelder::units::Velocity;
  const ShotKey k = key("s-4", 4);
  skelder::types::Launch backwards;
  backwards.launch_speed = Velocity::MetersPerSecond(-1.5);
  skelder::types::Launch overflowing;
  overflowing.launch_speed = Velocity::MetersPerSecond(1e308);
  skelder::types::ClubData turned;
  turned.face_angle = 1000;
  skelder::types::FaceImpact off_face;
  off_face.vertical = Distance::Millimeters(500);
  skelder::types::FlightResult short_carry;
  short_carry.carry_distance = Distance::Yards(-5);
  struct Case {
    const char* name;
    DriverInfo info;
    SkpBody bad;
    const char* alert;
  };
  const Case cases[] = {
      {"a putt backwards", text_wire_info(), SkpBody(kinds::ShotLaunch{k, backwards}),
       "shot #4 refused: launch_speed -3.35540..."},
      {"a speed past what mph can hold", radar_info(), SkpBody(kinds::ShotLaunch{k, overflowing}),
       "shot #4 refused: launch_speed inf mph is outside 0 to 300 mph"},
      {"a club angle", mock_info(), SkpBody(kinds::ShotClub{k, turned}),
       "shot #4 refused: face_angle 1000 deg is outside -90 to 90 deg"},
      {"an impact off the face", mock_info(), SkpBody(kinds::ShotImpact{k, off_face}),
       "shot #4 refused: impact.vertical 500 mm is outside -100 to 100 mm"},
      {"a carry", radar_info(), SkpBody(kinds::ShotFlight{k, short_carry}),
       "shot #4 refused: carry_distance -5 yd is outside 0 to 1000 yd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.info);
    LogCapture log(kDriverTarget);
    h.body(trigger(k));
    h.body(c.bad);
    h.body(launch(k, 12));
    h.body(SkpBody(kinds::ShotClub{k, {}}));
    h.body(finished(k));
    const auto msgs = h.drain();
    std::vector<std::string> order;
    std::string alert;
    for (const auto& m : msgs) {
      order.push_back(Harness::describe(*m));
      if (const auto* a = m->as_skp() ? m->as_skp()->msg.body.get_if<kinds::BusAlert>() : nullptr) {
        EXPECT_EQ(a->severity, Severity::Warn);
        alert = a->message;
      }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"shot.trigger", "bus.alert"}));
    const std::string_view want = c.alert;
    if (want.ends_with("...")) {
      EXPECT_TRUE(alert.starts_with(want.substr(0, want.size() - 3))) << alert;
    } else {
      EXPECT_EQ(alert, want);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "warning " + h.sink.card() + ": " + alert);
    EXPECT_EQ(h.sink.shot_count(), 0u);
    EXPECT_TRUE(h.sink.shots().empty());
    EXPECT_TRUE(h.shared.hooks.finished_seen.empty());

    const ShotKey next = key("s-5", 5);
    h.body(trigger(next));
    h.body(launch(next, 12));
    h.body(finished(next));
    EXPECT_EQ(h.drained(), (std::vector<std::string>{"shot.trigger", "shot.launch", "raw_frames", "shot.finished",
                                                     "rows shot_count=1"}));
  }
}

TEST(DeviceSink, ShotNeverFinishedIsForgottenAfter45Seconds) {
  Harness h(mock_info());
  LogCapture log(kDriverTarget);
  const ShotKey k = key("s-3", 3);
  h.body(trigger(k));
  h.body(launch(k, 12));
  h.drain();
  h.fake_now += 44s;
  h.sink.prune_shots();
  EXPECT_EQ(h.sink.shots().size(), 1u);
  h.fake_now += 1s;
  h.sink.prune_shots();
  EXPECT_TRUE(h.sink.shots().empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug mock_monitor.0: shot #3 never finished"}));
  EXPECT_TRUE(h.drained().empty());  // not finished: nothing sent, no count
  EXPECT_EQ(h.sink.shot_count(), 0u);

  h.body(finished(k));  // a late finish completes it without the stored launch
  EXPECT_FALSE(h.shared.hooks.finished_seen.at(0).launch.has_value());
  EXPECT_EQ(h.sink.shot_count(), 1u);
}

TEST(DeviceSink, PhaseSendsOnlyARowAndLogEventsMapToTheirTargets) {
  Harness h(mock_info());
  LogCapture driver_log(kDriverTarget);
  LogCapture audit(std::string_view("audit"));
  h.event(DeviceEvent::Phase{"measuring"});
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"rows phase=measuring"}));

  h.event(DeviceEvent::Log{"tx 0a0b", Level::Trace});
  h.event(DeviceEvent::Log{"careful", Level::Warn});
  h.event(DeviceEvent::Log{"details", Level::Debug});
  EXPECT_EQ(audit.lines(), (std::vector<std::string>{"trace mock_monitor.0 tx 0a0b"}));
  EXPECT_EQ(driver_log.lines(),
            (std::vector<std::string>{"warning mock_monitor.0: careful", "debug mock_monitor.0: details"}));
  EXPECT_TRUE(h.drained().empty());
}

TEST(DeviceSink, BodiesTheDriverMayNotSendAreDroppedAfterTheHookSawThem) {
  Harness h(game_info(), "pureplay.0", std::nullopt);
  h.body(trigger(key("s-1", 1)));
  h.body(finished(key("s-1", 1)));
  h.body(SkpBody(kinds::GameStroke{}));
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"game.stroke"}));
  EXPECT_TRUE(h.sink.shots().empty());
  EXPECT_EQ(h.sink.shot_count(), 0u);
  EXPECT_EQ(h.shared.hooks.kinds_seen,
            (std::vector<std::string>{"shot.trigger", "shot.finished", "game.stroke"}));
}

TEST(DeviceSink, StatusReportsAnnounceOnlyWhenTheRecordChanges) {
  Harness h(mock_info());
  h.event(DeviceEvent::Status{DeviceStatus::not_armed().with_telemetry("radar_mode", "armed")});
  h.event(DeviceEvent::StatusChange{StatusChange::Telemetry{{{"radar_mode", "armed"}}}});
  auto msgs = h.drain();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(last_actor(msgs).value().telemetry->at("radar_mode"), "armed");
  h.event(DeviceEvent::StatusChange{StatusChange::Telemetry{{{"tracking_mode", "ball"}}}});
  EXPECT_EQ(last_actor(h.drain()).value().telemetry->at("tracking_mode"), "ball");
}

TEST(DeviceSink, RawFramesAreNumberedPerStreamAcrossConnects) {
  Harness h(radar_info(), "mevo.0", skelder::types::Source::Measured);
  LogCapture audit(std::string_view("audit"));
  // Without a capture the frames still get their number and audit line.
  h.frame(RawDir::Rx, "A1", {0x01, 0xab});
  h.frame(RawDir::Tx, "A2", {0x02});
  h.sink.connected(DeviceIdentity("dev-A"));
  h.frame(RawDir::Rx, "A3", {0x03});
  h.sink.session_ended(h.shared);
  h.frame(RawDir::Rx, "A4", {0x04});  // still numbered under the device
  h.sink.connected(DeviceIdentity("dev-A"));
  h.frame(RawDir::Rx, "A5", {0x05});
  EXPECT_EQ(audit.lines(), (std::vector<std::string>{
                               "debug mevo.0 rx #0 A1 01ab", "debug mevo.0 tx #1 A2 02", "debug mevo.0 rx #2 A3 03",
                               "debug mevo.0 rx #3 A4 04", "debug mevo.0 rx #4 A5 05"}));
  EXPECT_EQ(h.sink.stream_seq(), (std::map<std::string, std::uint64_t>{{"dev-A", 5}}));
}

TEST(DeviceSink, ShotCarriesTheFramesAroundItsTrigger) {
  Harness h(radar_info(), "mevo.0", skelder::types::Source::Measured);
  h.sink.connected(DeviceIdentity("dev-A"));
  h.sink.reset_raw();
  const Instant t0 = h.fake_now;
  h.frame(RawDir::Rx, "B0", {0xb0});
  h.fake_now = t0 + 10ms;
  h.frame(RawDir::Tx, "B1", {0xb1});
  h.fake_now = t0 + 20ms;
  const ShotKey k = key("s-1", 1);
  h.body(trigger(k));
  h.fake_now = t0 + 25ms;
  h.frame(RawDir::Rx, "D9 big", std::vector<std::uint8_t>(200000, 0));  // bulk, over its cap
  h.frame(RawDir::Rx, "B2", {0xb2});
  h.drain();
  h.body(finished(k));
  const auto msgs = h.drain();
  const auto& raw = raw_frames_of(msgs);
  EXPECT_EQ(raw.secrets, (std::vector<std::string>{"dev-A"}));
  EXPECT_EQ(raw.raw.transport, "flightscope-tcp");
  EXPECT_EQ(raw.raw.dropped, 1u);
  EXPECT_FALSE(raw.raw.unavailable.has_value());
  std::vector<std::tuple<std::int64_t, std::string, std::string>> frames;
  for (const auto& f : raw.raw.frames) frames.emplace_back(f.t_ms, *f.label, f.hex.value_or("?"));
  EXPECT_EQ(frames, (std::vector<std::tuple<std::int64_t, std::string, std::string>>{
                        {-20, "B0", "b0"}, {-10, "B1", "b1"}, {5, "B2", "b2"}}));

  // A dropped shot's frames are forgotten: the next finish has no window.
  h.body(trigger(key("s-2", 2)));
  h.frame(RawDir::Rx, "B3", {0xb3});
  h.event(DeviceEvent::ShotDiscarded{});
  h.body(finished(key("s-2", 2)));
  EXPECT_EQ(raw_frames_of(h.drain()).raw.unavailable, "no shot window was open");
}

TEST(DeviceSink, TriggerTimeFromTheDeviceClockOpensTheWindow) {
  Harness h(radar_info(), "mevo.0", skelder::types::Source::Measured);
  h.sink.reset_raw();
  const auto wall = skelder::utc_ms();
  ASSERT_TRUE(wall.has_value());
  h.body(trigger(key("s-1", 1), *wall - 1000));  // the device saw it a second ago
  h.frame(RawDir::Rx, "C0", {0xc0});
  h.body(finished(key("s-1", 1)));
  const auto& raw = raw_frames_of(h.drain());
  const auto after = skelder::utc_ms();
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(raw.raw.frames.size(), 1u);
  // The sink reads its clocks between the two reads here (a millisecond
  // either way for the rounding).
  EXPECT_GE(raw.raw.frames[0].t_ms, 999);
  EXPECT_LE(raw.raw.frames[0].t_ms, static_cast<std::int64_t>(*after - *wall) + 1001);
}

TEST(DeviceSink, TextWireKeepsValidUtf8AsTextAndTheRestAsHex) {
  Harness h(text_wire_info(), "exputt.0", skelder::types::Source::Measured);
  h.sink.reset_raw();
  h.frame(RawDir::Rx, "json", {'{', '}'});
  h.frame(RawDir::Rx, "bad", {0xff, 0x41});
  h.body(trigger(key("s-1", 1)));
  h.body(finished(key("s-1", 1)));
  const auto& frames = raw_frames_of(h.drain()).raw.frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].text, "{}");
  EXPECT_FALSE(frames[0].hex.has_value());
  EXPECT_EQ(frames[1].hex, "ff41");
  EXPECT_FALSE(frames[1].text.has_value());
}

TEST(DeviceSink, WithoutABusIdOnlyLocalEventsGoOut) {
  Harness h(mock_info(), "mock_monitor.0", skelder::types::Source::Virtual, false, std::nullopt);
  h.body(trigger(key("s-1", 1)));
  h.body(finished(key("s-1", 1)));
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"raw_frames", "rows shot_count=1"}));
}

// --- Card rows and announcement ------------------------------------------------------

TEST(DeviceCardRows, StatusAddsThePhaseRowAndFillsTheStatusCell) {
  struct Case {
    ActorStatus status;
    std::string expected;
  };
  for (const auto& c : {Case{ActorStatus::Starting, "rows phase=connecting x=1"},
                        Case{ActorStatus::Reconnecting, "rows phase=connecting x=1"},
                        Case{ActorStatus::Disconnected, "rows phase=idle x=1"},
                        Case{ActorStatus::Connected, "rows x=1"}}) {
    Harness h(mock_info());
    h.sink.status(c.status, Rows{{"x", "1"}, {"phase", "old"}});
    const auto msgs = h.drain();
    ASSERT_EQ(msgs.size(), 1u);
    const auto& cs = *msgs[0]->as_local()->event.get_if<brivane::bus::events::CardStatus>();
    EXPECT_EQ(cs.status, c.status);
    EXPECT_EQ(h.cell->get(), c.status);
    EXPECT_EQ(h.sink.card_status(), c.status);
    if (c.status == ActorStatus::Connected) {
      EXPECT_EQ(cs.telemetry.at("phase"), "old");  // left as the caller gave it
    } else {
      EXPECT_EQ(Harness::describe(*msgs[0]), c.expected);
    }
  }
}

TEST(DeviceCardRows, StartRowsDependOnTheKind) {
  EXPECT_EQ(Harness(mock_info()).sink.start_rows(), (Rows{{"device_info", "none"}, {"shot_count", "0"}}));
  EXPECT_EQ(Harness(radar_info(), "mevo.0", skelder::types::Source::Measured, true).sink.start_rows(),
            (Rows{{"battery_pct", "unknown"}, {"device_info", "none"}, {"shot_count", "0"}}));
  EXPECT_EQ(Harness(game_info(), "pureplay.0", std::nullopt).sink.start_rows(), (Rows{{"device_info", "none"}}));
}

TEST(DeviceCardRows, AnnouncementGoesOutOnlyWhenItChanges) {
  Harness h(mock_info());
  h.sink.publish_actor();
  h.sink.publish_actor();
  auto msgs = h.drain();
  ASSERT_EQ(msgs.size(), 1u);
  const auto actor = last_actor(msgs);
  EXPECT_EQ(msgs[0]->as_skp()->msg.from, "0000000000000001");
  EXPECT_EQ(actor->name, "Mock Launch Monitor");  // the configured name is empty
  EXPECT_EQ(actor->heartbeat, 2.0);
  EXPECT_EQ(actor->device->source, skelder::types::Source::Virtual);
  EXPECT_EQ(actor->blockers, (std::vector<std::string>{"not_armed"}));
  EXPECT_EQ(actor->telemetry, (std::map<std::string, std::string>{{"radar_mode", "idle"}, {"tracking_mode", "unknown"}}));
  EXPECT_EQ(h.announced->get(), actor);

  ASSERT_TRUE(h.state->config().update([](brivane::config::BrivaneConfig& c) { c.mock_monitor.at("0").name = "Bay 3"; }));
  h.sink.publish_actor();
  EXPECT_EQ(last_actor(h.drain()).value().name, "Bay 3");

  // A simulator output announces no device source.
  Harness game(game_info(), "pureplay.0", std::nullopt);
  game.sink.publish_actor();
  EXPECT_EQ(last_actor(game.drain()).value().device->source, std::nullopt);
}

TEST(DeviceCardRows, AnnouncedCellAnswersAndWithdraws) {
  Harness h(mock_info());
  EXPECT_FALSE(h.announced->send_again(h.sender));
  h.sink.publish_actor();
  EXPECT_TRUE(h.announced->send_again(h.sender));
  h.announced->withdraw(h.sender);
  EXPECT_FALSE(h.announced->get().has_value());
  const auto msgs = h.drain();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0]->as_skp()->msg, msgs[1]->as_skp()->msg);
  EXPECT_TRUE(msgs[2]->as_skp()->msg.body.is<skelder::message::StateRemoval>());
}

TEST(DeviceCardRows, RepeatedConnectFailureLogsOnceAndConnectingEndsIt) {
  Harness h(mock_info());
  LogCapture log(kDriverTarget);
  h.sink.status(ActorStatus::Starting, h.sink.start_rows());
  h.drain();
  for (int i = 0; i < 3; ++i) h.sink.connect_failed("refused");
  EXPECT_EQ(h.drained(), (std::vector<std::string>(3, "rows error=refused phase=connecting")));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning mock_monitor.0: cannot connect: refused"}));
  h.sink.connect_failed("timed out");  // a new text is logged again
  EXPECT_EQ(log.lines().size(), 2u);
  // The mock declares no "error" row: no announcement because of the error.
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"rows error=timed out phase=connecting"}));

  log.clear();
  h.sink.connected(DeviceIdentity("sn-1").with_manufacturer("Acme").with_model("M1"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"info mock_monitor.0: connected to Acme M1 after failed connects"}));
  EXPECT_EQ(h.drained(),
            (std::vector<std::string>{"rows device_info=Acme M1 error=none shot_count=0", "bus.actor"}));
  EXPECT_EQ(h.sink.card_status(), ActorStatus::Connected);
  EXPECT_FALSE(h.sink.connect_error().has_value());
}

TEST(DeviceCardRows, CardErrorShowsInTheAnnouncedErrorRow) {
  Harness h(game_info(), "pureplay.0", std::nullopt);
  h.sink.publish_actor();
  h.drain();
  const auto announced_error = [&] { return h.announced->get().value().telemetry.value().at("error"); };
  h.sink.connect_failed("no game");
  EXPECT_EQ(h.drained(), (std::vector<std::string>{"bus.actor", "rows error=no game phase=connecting"}));
  EXPECT_EQ(announced_error(), "no game");
  h.event(DeviceEvent::StatusChange{StatusChange::Telemetry{{{"error", "late"}}}});
  EXPECT_EQ(announced_error(), "no game");  // the card's own error wins
  EXPECT_TRUE(h.drained().empty());
  h.sink.connected(DeviceIdentity("game-1"));
  EXPECT_EQ(announced_error(), "late");  // the driver's own value again
}

// A device's texts for display (identity, rows, blockers) reach the card's
// rows and its announcement held to what fits a card, marked as cut.
TEST(DeviceCardRows, TextsOfTheDeviceAreHeldToWhatFitsACard) {
  Harness h(game_info(), "pureplay.0", std::nullopt);
  const std::string huge = "2." + std::string(200000, '4');
  h.sink.connected(DeviceIdentity("game-1").with_model(huge).with_firmware(huge));
  h.event(DeviceEvent::StatusChange{StatusChange::Telemetry{{{"ready_state", huge}}}});
  h.event(DeviceEvent::StatusChange{StatusChange::Blockers{{huge}}});
  h.sink.status(ActorStatus::Connected, Rows{{"club", huge}});
  const auto held = [](const std::string& text) {
    return text.size() <= skelder::utf8::kShownMax && text.starts_with("2.44") &&
           text.ends_with(skelder::utf8::kCutMark);
  };
  std::size_t rows = 0;
  for (const auto& m : h.drain()) {
    if (const auto* skp = m->as_skp()) {
      EXPECT_LT(skp->msg.to_json().value().size(), 4096u) << skp->msg.kind();
    } else if (const auto* cs = m->as_local()->event.get_if<brivane::bus::events::CardStatus>()) {
      for (const auto& [name, value] : cs->telemetry) {
        EXPECT_LE(value.size(), skelder::utf8::kShownMax) << name;
        ++rows;
      }
    }
  }
  EXPECT_GT(rows, 0u);
  const auto actor = h.announced->get().value();
  EXPECT_TRUE(held(actor.telemetry.value().at("ready_state")));
  ASSERT_EQ(actor.blockers.size(), 1u);
  EXPECT_TRUE(held(actor.blockers[0]));
  ASSERT_TRUE(actor.device);
  EXPECT_TRUE(held(actor.device->firmware.value_or(""))) << actor.device->firmware.value_or("");
  EXPECT_TRUE(held(h.sink.identity()->label()));
}

TEST(DeviceCardRows, SessionEndFinishesOpenShotsOldestFirst) {
  Harness h(mock_info());
  LogCapture log(kDriverTarget);
  h.sink.connected(DeviceIdentity("dev").with_model("M1"));
  const Instant t = h.fake_now;
  h.body(trigger(key("a", 7)));
  h.body(trigger(key("b", 5)));
  h.fake_now = t + 1s;
  h.body(trigger(key("c", 6)));
  h.shared.hooks.suppress = {"d"};
  h.body(trigger(key("d", 8)));
  h.drain();
  log.clear();
  h.sink.session_ended(h.shared);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning mock_monitor.0: finishing shot #5: the session ended",
                                                   "warning mock_monitor.0: finishing shot #7: the session ended",
                                                   "warning mock_monitor.0: finishing shot #6: the session ended"}));
  std::vector<std::uint32_t> finished_numbers;
  const auto msgs = h.drain();
  for (const auto& m : msgs) {
    if (const auto* s = m->as_skp()) {
      if (const auto* f = s->msg.body.get_if<kinds::ShotFinished>()) finished_numbers.push_back(f->key.shot_number);
    }
  }
  EXPECT_EQ(finished_numbers, (std::vector<std::uint32_t>{5, 7, 6}));
  EXPECT_EQ(h.sink.shot_count(), 3u);
  EXPECT_TRUE(h.sink.shots().empty());
  EXPECT_TRUE(h.sink.suppressed().empty());
  EXPECT_FALSE(h.sink.identity().has_value());
  EXPECT_EQ(h.sink.device(), "dev");  // kept for the raw-frame stream
  EXPECT_EQ(h.sink.device_status(), DeviceStatus::not_armed());
  EXPECT_EQ(Harness::describe(*msgs.back()), "bus.actor");  // the model is no longer announced
  EXPECT_FALSE(last_actor(msgs).value().device->model.has_value());
}

TEST(DeviceCardRows, StopRowsFollowTheCardsHistory) {
  // Never connected, never failed: nothing but the idle phase.
  {
    Harness h(mock_info());
    auto rows = h.sink.ended_rows();
    h.sink.end_connect_error(rows);
    h.sink.status(ActorStatus::Disconnected, std::move(rows));
    EXPECT_EQ(h.drained(), (std::vector<std::string>{"rows phase=idle"}));
  }
  // Last connect failed: the error is cleared.
  {
    Harness h(mock_info());
    h.sink.connect_failed("refused");
    h.drain();
    auto rows = h.sink.ended_rows();
    h.sink.end_connect_error(rows);
    h.sink.status(ActorStatus::Disconnected, std::move(rows));
    EXPECT_EQ(h.drained(), (std::vector<std::string>{"rows error=none phase=idle"}));
  }
  // Connected: the device row goes back to none.
  {
    Harness h(mock_info());
    h.sink.connected(DeviceIdentity("dev"));
    EXPECT_EQ(h.sink.ended_rows(), (Rows{{"device_info", "none"}}));
  }
}

// --- Audit lines, the device clock and the driver log level -------------------------

TEST(DriverServices, AuditLineRendersTheFrame) {
  RawFrame f = RawFrame::make(RawDir::Rx, 7, {0x01, 0xab});
  EXPECT_EQ(brivane::actors::driver::audit_line("name", f, false), "name rx #7  01ab");
  f.dir = RawDir::Tx;
  f.label = "hello";
  f.data = {'o', 'k', 0xff};
  EXPECT_EQ(brivane::actors::driver::audit_line("mevo.0", f, true), "mevo.0 tx #7 hello ok\xEF\xBF\xBD");
}

TEST(DriverServices, Utf8LossyReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const auto& c : {Case{{'a', 0xC3, 0xA9}, "a\xC3\xA9"},          // é
                        Case{{0xE2, 0x82, 'x'}, r + "x"},               // cut-off sequence: one
                        Case{{0x80, 0x80}, r + r},                      // lone continuations: each
                        Case{{0xED, 0xA0, 0x80}, r + r + r},            // surrogate
                        Case{{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
                        Case{{0xC0, 0xAF}, r + r}}) {                   // overlong
    EXPECT_EQ(brivane::actors::driver::utf8_lossy(c.in), c.out);
  }
}

TEST(DriverServices, UtcClockPlacesDeviceTimesOnTheMonotonicClock) {
  Instant mono = Instant{} + 500h;
  std::optional<std::uint64_t> wall = 1'700'000'000'000;
  UtcClock clock([&] { return mono; }, [&] { return wall; });
  const Instant anchor = mono;
  EXPECT_EQ(clock.instant_of(*wall), anchor);
  EXPECT_EQ(clock.instant_of(*wall - 1500), anchor - 1500ms);

  // Both clocks move alike, or drift by 20 ms at most: the anchor stays.
  mono += 10s;
  *wall += 10'000 - 20;
  EXPECT_EQ(clock.instant_of(*wall), mono - 20ms);
  EXPECT_EQ(clock.anchor()->at, anchor);
  // More than 20 ms: the clocks are paired again.
  mono += 1s;
  *wall += 1000 - 21;
  EXPECT_EQ(clock.instant_of(*wall + 5), mono + 5ms);
  EXPECT_EQ(clock.anchor()->at, mono);

  // No wall clock: the current instant, anchor untouched.
  wall.reset();
  EXPECT_EQ(clock.instant_of(123), mono);
}

TEST(DriverServices, UtcClockOnTheRealClocksGivesNowForNow) {
  UtcClock clock;
  const auto before = std::chrono::steady_clock::now();
  const Instant at = clock.instant_of(*skelder::utc_ms());
  const auto after = std::chrono::steady_clock::now();
  EXPECT_GE(at, before - 100ms);
  EXPECT_LE(at, after + 100ms);
}

TEST(DriverServices, MinLevelFollowsTheLogFilter) {
  struct Case {
    std::string filter;
    Level level;
  };
  for (const auto& c : {Case{"info", Level::Info}, Case{"info,brivane::actors::driver=debug", Level::Debug},
                        Case{"info,brivane::actors::driver=trace", Level::Debug},
                        Case{"info,audit=trace", Level::Trace}}) {
    skelder::log::set_filter(c.filter);
    EXPECT_EQ(brivane::actors::driver::min_level(), c.level) << c.filter;
  }
  skelder::log::set_filter("");
}

}  // namespace
