/*
 * Checks the pieces a camera session is built from, mostly one at a time and with times, rates and
 * settings passed in as plain numbers. The slowness, trigger and recording tests make a series of
 * calls on one object, and each call builds on the state the earlier ones left, so their order
 * matters. The device test replaces the capture backend through a global factory, opens sources
 * directly, and then runs a whole session on a thread until its input reports that it is closed.
 * The live-route test drives a fake worker that writes into a vector owned by the test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "brivane/testing/log_capture.hpp"
#include "harlen/clock.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/mf.hpp"
#include "rig.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;

// The threshold is the larger of 1 fps and 2 % of the mode's rate. At 30 fps, 2 % is only 0.6, so
// the 1 fps floor decides; at 120 fps a change of 1.9 is still held back. With nothing shown yet,
// the first measured rate is taken as it is.
TEST(CameraRows, ShownRateMovesOnlyPastItsThreshold) {
  struct Case {
    std::optional<double> shown;
    double achieved, mode, want;
  } cases[] = {
      {std::nullopt, 29.6, 30, 29.6},
      {29.6, 30.4, 30, 29.6},   // 0.8 apart: below 1 fps
      {29.6, 30.6, 30, 30.6},   // 1.0 apart
      {100, 101.9, 120, 100},   // 2 % of 120 is 2.4
      {100, 102.4, 120, 102.4},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(camera::shown_fps(c.shown, c.achieved, c.mode), c.want);
}

TEST(CameraRows, ASlowCameraAlertsOnceAfterTenSeconds) {
  using T = camera::SlowCheck::Time;
  // Times are arguments, so a zero time point can serve as the session start and ten seconds pass
  // without a sleep.
  T t0{};
  camera::SlowCheck slow(t0);
  EXPECT_FALSE(slow.update(t0 + 1s, 12, 30));  // the first 2 s never count
  EXPECT_FALSE(slow.update(t0 + 2s, 12, 30));  // slow from here
  EXPECT_FALSE(slow.update(t0 + 11s, 12, 30));
  EXPECT_TRUE(slow.update(t0 + 12s, 12, 30));
  EXPECT_FALSE(slow.update(t0 + 30s, 12, 30));  // once per session
  // An alert is given once per object, so the recovery case needs a new one. Half of 30 is 15: 12
  // is slow and 20 is not. The reading at 8 s ends the first slow spell, the next begins at 10 s,
  // and so 19 s is one second too early.
  camera::SlowCheck recovers(t0);
  EXPECT_FALSE(recovers.update(t0 + 2s, 12, 30));
  EXPECT_FALSE(recovers.update(t0 + 8s, 20, 30));  // back above half: starts over
  EXPECT_FALSE(recovers.update(t0 + 10s, 12, 30));
  EXPECT_FALSE(recovers.update(t0 + 19s, 12, 30));
  EXPECT_TRUE(recovers.update(t0 + 20s, 12, 30));
  // With a mode rate of 0 there is no half to fall below, so a reading of 0 a minute into the
  // session raises no alert.
  camera::SlowCheck no_rate(t0);
  EXPECT_FALSE(no_rate.update(t0 + 60s, 0, 0));
}

// A trigger is known by its card and shot id together. The ids s0 to s64 make 65 entries, so
// taking the last one pushes out s0, and a repeat of s0 then counts as new.
TEST(CameraTriggers, SeenTriggersForgetTheOldestPastSixtyFour) {
  camera::SeenTriggers seen;
  for (int i = 0; i < 65; ++i) EXPECT_TRUE(seen.accept("r10.0", "s" + std::to_string(i)));
  EXPECT_FALSE(seen.accept("r10.0", "s64"));
  EXPECT_TRUE(seen.accept("mevo.0", "s64"));  // another card
  EXPECT_TRUE(seen.accept("r10.0", "s0"));    // forgotten
}

namespace {

// One camera, attached under a new device path, with the configured name.
class PacedDevice final : public harlen::camera::Device {
 public:
  std::vector<harlen::Format> formats() const override { return {harlen::Format::mjpeg(16, 16, 30)}; }
  std::expected<void, harlen::Error> start(const harlen::Format&) override { return {}; }
  std::expected<std::optional<harlen::camera::DeviceFrame>, harlen::Error> read_frame() override {
    std::this_thread::sleep_for(20ms);  // the device's own pace
    // Encoded once, on the first read, and shared by all later frames; only the time stamp differs
    // from frame to frame.
    static const auto jpeg = [] {
      std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
      return harlen::frame::make_bytes(*harlen::jpeg::encode_rgb(grey.data(), 16, 16, 80));
    }();
    return std::optional<harlen::camera::DeviceFrame>(harlen::camera::DeviceFrame{std::nullopt, jpeg, harlen::clock::now_ns()});
  }
  // Nothing can cut a read short, but at this pace a read in progress soon ends by itself.
  std::optional<harlen::Interrupter> interrupter() const override { return std::nullopt; }
};

class OneCamera final : public harlen::camera::mf::Backend {
 public:
  std::expected<std::vector<harlen::camera::mf::DeviceEntry>, harlen::Error> enumerate() override {
    // The only camera listed has another path than the one the test configures, so it can be found
    // by its name alone.
    return std::vector<harlen::camera::mf::DeviceEntry>{{std::string("/dev/video7"), std::string("Swing Cam"), std::nullopt}};
  }
  std::expected<std::unique_ptr<harlen::camera::Device>, harlen::Error> activate(const harlen::camera::mf::DeviceEntry&,
                                                                                const std::string&) override {
    return std::unique_ptr<harlen::camera::Device>(std::make_unique<PacedDevice>());
  }
};

// Makes a new backend on each call. OneCamera holds no state, so one opening can't affect the
// next.
std::expected<std::unique_ptr<harlen::camera::mf::Backend>, harlen::Error> one_camera() {
  return std::unique_ptr<harlen::camera::mf::Backend>(std::make_unique<OneCamera>());
}

}  // namespace

TEST(CameraRunner, AVanishedIdFallsBackToTheCameraOfTheConfiguredName) {
  // The factory is global state: it must be in place before the first source is opened, and it
  // goes back to null at the end so that later tests don't get the fake camera.
  harlen::camera::mf::set_backend_factory(&one_camera);
  Rig rig;
  CameraSection s;
  s.name = "Front";
  s.camera = "/dev/video0";
  s.camera_name = "Swing Cam";
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = s; });
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  auto opened = camera::open_source(*rig.service, "camera.0", s);
  ASSERT_TRUE(opened) << opened.error().message();
  // The source reports the device it really opened, not the id in the settings.
  EXPECT_EQ((*opened)->info().id, "/dev/video7");
  EXPECT_TRUE(logs.contains("camera '/dev/video0' is not connected; using the camera named 'Swing Cam' (/dev/video7)"));
  opened->reset();

  // Without a name the first error stands; the test pattern never lists cameras.
  auto unnamed = s;
  unnamed.camera_name.reset();
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = unnamed; });
  EXPECT_EQ(camera::open_source(*rig.service, "camera.0", unnamed).error().message(), "no camera with id `/dev/video0`");
  // A name that no listed camera bears is an error too. The one attached camera is not taken in
  // its place.
  auto other = s;
  other.camera_name = "Other";
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = other; });
  EXPECT_EQ(camera::open_source(*rig.service, "camera.0", other).error().kind(), harlen::Error::Kind::NoCamera);

  // The runner marks the device as held by its card while it captures.
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = s; });
  {
    Recorded events;
    // Written by the test and read by the session's thread, hence atomic.
    std::atomic<bool> closed{false};
    std::thread t([&] {
      camera::Camera::run(rig.service, "camera.0", s, events.callback(), events.callback(), [&]() -> camera::Input {
        if (closed) return camera::Closed{};
        return camera::NothingYet{};
      });
    });
    // Connected shows that the device is open, so the holder can be read without racing the start.
    ASSERT_TRUE(events.wait([](const auto& ev) {
      for (const auto& e : ev)
        if (auto* st = std::get_if<StatusEvent>(&e); st && st->status == ActorStatus::Connected) return true;
      return false;
    }));
    // The hold is filed under the path found by name, not under the configured one.
    EXPECT_EQ(rig.service->frames().holder("/dev/video7"), "camera.0");
    // The session ends when its input returns Closed, so the flag has to be set before the join or
    // the join would never return.
    closed = true;
    t.join();
  }
  harlen::camera::mf::set_backend_factory(nullptr);
}

// The arguments are the capture clock in ns, the wall clock in ms and the trigger's own stamp in
// ms. The stamp's age is taken off the capture time: 1500 ms before 10 s gives 8.5 s. A stamp in
// the future or none at all leaves the time unchanged, and an age beyond the capture clock stops
// at 0 instead of wrapping round.
TEST(CameraTriggers, TimestampsPlaceTheTriggerEarlier) {
  EXPECT_EQ(camera::trigger_time(10'000'000'000, 1'700'000'001'500, 1'700'000'000'000), 8'500'000'000u);
  EXPECT_EQ(camera::trigger_time(10'000'000'000, 1'700'000'000'000, 1'700'000'009'000), 10'000'000'000u);  // future
  EXPECT_EQ(camera::trigger_time(10'000'000'000, -5, 1), 10'000'000'000u);  // wall clock before the epoch
  EXPECT_EQ(camera::trigger_time(10'000'000'000, 1'700'000'000'000, 0), 0u);  // older than the capture clock
  EXPECT_EQ(camera::trigger_time(7, 1, std::nullopt), 7u);
}

TEST(CameraTriggers, LeadsRollsAndTheRingFollowTheSettings) {
  using namespace std::chrono_literals;
  constexpr std::uint64_t kS = 1'000'000'000;
  BrivaneConfig doc;
  // Naming the key creates a default section, which is enough for the R10's lead to count towards
  // the size of the ring.
  doc.r10["0"];
  doc.replay.pre_roll_s = 4;
  doc.replay.post_roll_s = 1.5;
  auto rec = camera::Recording::make(doc);
  EXPECT_EQ(rec.recorder.config.buffer, 6500ms);  // the R10's 2 s + 4 s + 0.5 s
  Turn turn;
  turn.hand = skelder::types::Handedness::Left;
  auto t = camera::Trigger{std::nullopt, "r10.0", "garmin_r10", "s1", 1};
  ASSERT_TRUE(rec.trigger(t, doc, turn, 3, 100 * kS));
  const auto& open = rec.recorder.open().back();
  // The impact lies 2 s before the trigger, at 98 s. The pre-roll counts back from the impact, 98
  // - 4 = 94 s, but the post-roll counts on from the trigger, 100 + 1.5 = 101.5 s.
  EXPECT_EQ(open.start_ns, 94 * kS);
  EXPECT_EQ(open.end_ns, 101500 * 1'000'000ull);
  // The generation is stored with the shot as passed in; saving later compares it with the current
  // one to drop shots from before a clear.
  EXPECT_EQ(open.tags[0].generation, 3u);
  EXPECT_EQ(open.tags[0].shot.impact_lead_ms, 2000u);
  EXPECT_EQ(open.tags[0].shot.hand, skelder::types::Handedness::Left);
  EXPECT_EQ(open.tags[0].shot.device, "garmin_r10");

  // Trackball and auto-chip triggers make no clip; repeats neither.
  EXPECT_FALSE(rec.trigger({std::nullopt, "trackball.0", "trackball", "t", 2}, doc, turn, 3, 100 * kS));
  EXPECT_FALSE(rec.trigger({std::nullopt, "autochip", "autochip", "a", 3}, doc, turn, 3, 100 * kS));
  EXPECT_FALSE(rec.trigger(t, doc, turn, 3, 100 * kS));
  // An outside peer of the bus gets the default lead of 1.5 s.
  ASSERT_TRUE(rec.trigger({std::nullopt, "0123456789abcdef", "0123456789abcdef", "p", 4}, doc, turn, 3, 200 * kS));
  EXPECT_EQ(rec.recorder.open().back().impact_ns, 198500 * 1'000'000ull);

  // A longer pre-roll widens the ring at the next trigger; a longer post-roll
  // changes no limit but applies to that clip.
  doc.replay.post_roll_s = 3;
  // New shot ids keep these triggers from being dropped as repeats, and the 100 s between them
  // keep their clips from being joined.
  ASSERT_TRUE(rec.trigger({std::nullopt, "r10.0", "garmin_r10", "s2", 5}, doc, turn, 3, 300 * kS));
  EXPECT_EQ(rec.recorder.config.buffer, 6500ms);
  EXPECT_EQ(rec.recorder.open().back().end_ns, 303 * kS);
  doc.replay.pre_roll_s = 6;
  ASSERT_TRUE(rec.trigger({std::nullopt, "r10.0", "garmin_r10", "s3", 6}, doc, turn, 3, 400 * kS));
  EXPECT_EQ(rec.recorder.config.buffer, 8500ms);
  // The limit is held in the configuration and in the ring itself, and both have to move: 2 + 6 +
  // 0.5 = 8.5 s.
  EXPECT_EQ(rec.recorder.ring.max_age_ns(), 8500 * 1'000'000ull);
}

TEST(LiveRoute, AFailedWorkerStartIsRetriedWithoutCountingAsARestart) {
  struct Worker final : LiveWorker {
    // Not owned. The vector is declared before the route, so it outlives the route and the worker
    // inside it.
    std::vector<std::uint64_t>* offered;
    explicit Worker(std::vector<std::uint64_t>* o) : offered(o) {}
    bool alive() const override { return true; }
    bool offer(std::uint64_t t, harlen::Bytes) override {
      offered->push_back(t);
      return false;
    }
  };
  Rig rig;
  rig.doc->change([](BrivaneConfig& c) { c.body_tracking.mode = config::BodyTrackingMode::Live; });
  // Frames are routed only while somebody watches the card, so without this no worker would be
  // asked for.
  rig.service->frames().watch_live("camera.0", Clock::now());
  int calls = 0;
  std::vector<std::uint64_t> offered;
  camera::LiveRoute route(rig.service, "camera.0", [&]() -> std::expected<std::unique_ptr<LiveWorker>, std::string> {
    if (++calls == 1) return std::unexpected(std::string("Resource temporarily unavailable"));
    return std::unique_ptr<LiveWorker>(std::make_unique<Worker>(&offered));
  });
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  auto jpeg = harlen::frame::make_bytes({1});
  route.route(1, jpeg);  // no worker: a plain frame
  EXPECT_TRUE(logs.contains("camera.0: no thread for body tracking: Resource temporarily unavailable"));
  // A wait of 0 ms returns at once, and std::get throws if no frame is there, so this also proves
  // that frame 1 was published.
  EXPECT_EQ(std::get<0>(rig.service->frames().next_live("camera.0", 0, 0ms))->time_ns, 1u);
  route.route(2, jpeg);
  route.route(3, jpeg);
  // Frame 2 makes the second, successful attempt, and frame 3 goes to the same worker, although
  // its offer returned false. The failed first attempt is not a restart, so that count stays at 0.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(route.restarts(), 0u);
  EXPECT_EQ(offered, (std::vector<std::uint64_t>{2, 3}));
}
