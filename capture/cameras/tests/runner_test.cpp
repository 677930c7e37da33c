/*
 * Runs whole camera sessions, mostly on the built-in test pattern, and checks what they report,
 * record and leave behind; then it tests the live view's routing and hooks without a session.
 * Runner starts the blocking session on a thread, which takes triggers from Inputs and puts its
 * events into Recorded. The recording tests wait for Connected and then for a first still before
 * they send a shot, because a clip needs frames from before the impact. Closing the inputs ends
 * the session, so it always comes before the join. Counting the saving threads relies on Linux's
 * /proc.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "brivane/testing/log_capture.hpp"
#include "harlen/avi.hpp"
#include "rig.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

camera::Trigger shot(std::string card, std::string id, std::uint32_t n) {
  return camera::Trigger{std::nullopt, std::move(card), "mock", std::move(id), n};
}

// Other kinds of event give a null pointer here and count as no match, so a mixed list can be
// searched without a throw.
bool status_is(const Event& e, ActorStatus s) {
  auto* st = std::get_if<StatusEvent>(&e);
  return st && st->status == s;
}

// The rig is only referred to, so a test must declare it before the Runner. The thread holds this
// pointer, so a Runner has to stay where it was built.
struct Runner {
  Rig& rig;
  Inputs inputs;
  Recorded events;
  std::thread thread;
  Runner(Rig& r, CameraSection section) : rig(r) {
    // Started in the body, when the inputs and events it uses are already built. The section is
    // copied because the parameter is gone once the constructor returns.
    thread = std::thread([this, section] {
      camera::Camera::run(rig.service, "camera.0", section, events.callback(), events.callback(), inputs.source());
    });
  }
  ~Runner() {
    // Closing comes first, since the session would otherwise not end and the join would hang. A
    // test may have closed and joined already; joinable() then skips the second join.
    inputs.close();
    if (thread.joinable()) thread.join();
  }
  bool wait_status(ActorStatus s) {
    // The whole list is searched, so a status that arrived before this call counts as well.
    return events.wait([&](const std::vector<Event>& ev) {
      return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return status_is(e, s); });
    });
  }
};

// The mode stays plain text here, so a test can pass a bad one and let the session itself find the
// error.
CameraSection pattern(std::string mode = "160x120@30") {
  CameraSection s;
  s.name = "Front";
  s.camera = "test-pattern";
  s.mode = std::move(mode);
  return s;
}

}  // namespace

TEST(CameraRunner, RecordsAClipAroundAShotFromTheTestPattern) {
  Rig rig;
  rig.doc->change([&](BrivaneConfig& c) {
    c.camera["0"] = pattern();
    // Short rolls let the clip end 0.2 s after its trigger.
    c.replay.pre_roll_s = 0.3;
    c.replay.post_roll_s = 0.2;
  });
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  Runner run(rig, pattern());
  ASSERT_TRUE(run.wait_status(ActorStatus::Connected));
  auto connected = run.events.all<StatusEvent>();
  // The first status is a bare Starting and the second brings the rows of the opened camera, so
  // both must be there before they are indexed.
  ASSERT_GE(connected.size(), 2u);
  EXPECT_EQ(connected[0], (StatusEvent{{}, ActorStatus::Starting}));
  EXPECT_EQ(connected[1].telemetry,
            (StatusRows{{"camera", "Test pattern"}, {"position", "Golfer Front"}, {"resolution", "160x120"},
                        {"mode_fps", "30"}, {"error", "none"}}));
  // Wait for a still, so that the ring holds history before the shot.
  while (!rig.service->frames().still("camera.0")) std::this_thread::yield();
  EXPECT_EQ(rig.service->frames().holder("test-pattern"), "camera.0");

  run.inputs.trigger(shot("mock_monitor.0", "s1", 1));
  run.inputs.trigger(shot("mock_monitor.0", "s1", 1));  // the same shot again: one clip
  run.inputs.trigger(shot("trackball.0", "t1", 2));      // no impact lead: no clip
  ASSERT_TRUE(run.events.wait([](const auto& ev) { return Recorded::count<ShotVideoEvent>(ev) >= 1; }));
  auto video = run.events.all<ShotVideoEvent>()[0];
  EXPECT_EQ(video.keys, (std::vector<ShotKey>{{"s1", 1}}));
  EXPECT_GT(video.duration_ms, 0u);
  EXPECT_GT(video.fps, 0);

  // Clips are found by shot and card together. The lookup needs no wait of its own because the
  // event is sent for a clip that is already saved.
  auto clip = rig.service->clips().camera_clip("s1", "camera.0");
  ASSERT_TRUE(clip);
  // Reading the file back shows that it is a complete AVI of the pattern's size, not merely that a
  // file exists.
  auto src = harlen::avi::AviFile::open(clip->avi, false);
  ASSERT_TRUE(src) << src.error().message();
  EXPECT_EQ(src->format().width, 160u);
  EXPECT_FALSE(rig.service->clips().camera_clip("t1", "camera.0"));
  EXPECT_TRUE(logs.contains("camera: repeated trigger for mock_monitor.0 shot s1"));

  run.inputs.close();
  run.thread.join();
  // After the join no event can follow, so the last one is final: Disconnected, with the rows of
  // an idle camera and no error.
  auto last = run.events.events().back();
  ASSERT_TRUE(status_is(last, ActorStatus::Disconnected));
  EXPECT_EQ(std::get<StatusEvent>(last).telemetry, camera::idle_rows("none"));
  EXPECT_FALSE(rig.service->frames().has_slot("camera.0"));
  // Counted again only now, because a second clip from the repeated trigger could have arrived
  // after the first wait.
  EXPECT_EQ(run.events.all<ShotVideoEvent>().size(), 1u);
}

// The threads of this process with the given name.
int threads_named(std::string_view name) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // A thread may end between the listing and this read; the read then fails and the thread is
    // not counted. Linux cuts thread names to 15 characters, and "clip:camera.0" has 13, so the
    // comparison sees it whole.
    std::ifstream f(task.path() / "comm");
    std::string comm;
    if (std::getline(f, comm) && comm == name) ++n;
  }
  return n;
}

TEST(CameraRunner, StopFlushesAnOpenClip) {
  Rig rig;
  rig.doc->change([&](BrivaneConfig& c) {
    c.camera["0"] = pattern();
    c.replay.pre_roll_s = 0.2;
    c.replay.post_roll_s = 10;  // never ends by itself
  });
  Runner run(rig, pattern());
  ASSERT_TRUE(run.wait_status(ActorStatus::Connected));
  while (!rig.service->frames().still("camera.0")) std::this_thread::yield();
  // An R10's shot: its impact lies 2 s back, within the frames already held.
  run.inputs.trigger(shot("r10.0", "s1", 1));
  // Let the recorder take the trigger before the stop.
  while (true) {
    // The lock is let go at the end of each pass, which gives the session its chance to take the
    // trigger. An empty queue means it has done so; closing earlier could let the stop overtake
    // the shot.
    std::lock_guard l(run.inputs.m);
    if (run.inputs.triggers.empty()) break;
  }
  run.inputs.close();
  run.thread.join();
  // A stopped camera has saved its clips: none is left to a thread of its
  // own that could outlive the hub.
  ASSERT_EQ(run.events.all<ShotVideoEvent>().size(), 1u);
  EXPECT_EQ(threads_named("clip:camera.0"), 0);
  auto v = run.events.all<ShotVideoEvent>()[0];
  // The stop came long before the 10 s of post-roll were over, so the clip is saved but marked as
  // cut short.
  EXPECT_FALSE(v.complete);
}

TEST(CameraRunner, ABurstOfShotsIsSavedOneClipAtATime) {
  Rig rig;
  rig.doc->change([&](BrivaneConfig& c) {
    c.camera["0"] = pattern();
    c.replay.pre_roll_s = 0.3;
    c.replay.post_roll_s = 0.05;
  });
  Runner run(rig, pattern());
  ASSERT_TRUE(run.wait_status(ActorStatus::Connected));
  while (!rig.service->frames().still("camera.0")) std::this_thread::yield();
  // Shots 50 ms apart over the last second: each cuts the clip of the one
  // before, so all but the last finish together at the next frame.
  std::this_thread::sleep_for(1500ms);
  constexpr std::uint64_t kShots = 20;
  // Trigger stamps are milliseconds of the wall clock since the epoch, so the shots are dated from
  // the same clock.
  auto wall_ms = std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  for (std::uint64_t n = 1; n <= kShots; ++n) {
    auto t = shot("mock_monitor.0", "s" + std::to_string(n), std::uint32_t(n));
    // Shot 1 is dated 19 * 50 = 950 ms back and shot 20 is dated now, so all of them fall within
    // the 1.5 s the camera has just run.
    t.timestamp = wall_ms - (kShots - n) * 50;
    run.inputs.trigger(std::move(t));
  }
  int most = 0;
  // No saving thread may be alive between two clips, so a count of 0 alone does not mean the end.
  // The newest shot's clip has to be there too.
  auto last_saved = [&] { return bool(rig.service->clips().camera_clip("s20", "camera.0")); };
  // Bounds the wait, so a clip that is never saved fails the check below instead of hanging the
  // test.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!(last_saved() && threads_named("clip:camera.0") == 0) && std::chrono::steady_clock::now() < deadline) {
    // Sampled about every 200 µs while the clips are written; two savers at work side by side
    // would show up as 2.
    most = std::max(most, threads_named("clip:camera.0"));
    std::this_thread::sleep_for(200us);
  }
  EXPECT_TRUE(last_saved());
  EXPECT_LE(most, 1);
  // Every clip with its impact in it is kept, none lost to the queue.
  EXPECT_GE(run.events.all<ShotVideoEvent>().size(), kShots / 2);
}

TEST(CameraRunner, AnOpenFailureReportsItsErrorAndRetries) {
  Rig rig;
  // Not a valid mode, so opening fails at once without any device.
  auto bad = pattern("fast");
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  Runner run(rig, bad);
  // The second status carries the error. It is still Starting, not Disconnected, because the
  // session goes on trying.
  ASSERT_TRUE(run.events.wait([](const auto& ev) { return Recorded::count<StatusEvent>(ev) >= 2; }));
  auto st = run.events.all<StatusEvent>()[1];
  EXPECT_EQ(st.status, ActorStatus::Starting);
  auto want = "invalid argument: video mode `fast`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120";
  EXPECT_EQ(st.telemetry, camera::idle_rows(want));
  // Closed while the session is in its retry cycle; it still has to end with Disconnected. The log
  // is read after the join, when the session can add nothing more.
  run.inputs.close();
  run.thread.join();
  EXPECT_TRUE(logs.contains(std::string("camera.0: opening the camera failed: ") + want));
  EXPECT_TRUE(logs.contains("camera.0: retrying in 1s"));
  EXPECT_TRUE(status_is(run.events.events().back(), ActorStatus::Disconnected));
}

TEST(CameraRunner, AMissingCameraWithoutANameReportsNoCamera) {
  Rig rig;
  // The section has no camera name, so there is nothing to fall back on and the error about the id
  // reaches the card's rows unchanged.
  CameraSection s = pattern("auto");
  s.camera = "/dev/video-gone";
  Runner run(rig, s);
  ASSERT_TRUE(run.events.wait([](const auto& ev) { return Recorded::count<StatusEvent>(ev) >= 2; }));
  EXPECT_EQ(run.events.all<StatusEvent>()[1].telemetry.at("error"), "no camera with id `/dev/video-gone`");
}

TEST(LiveRoute, PlainFramesOnlyWhileWatchedAndWorkersRestartThreeTimes) {
  // Dead from the start, so each worker the route makes counts as one more failure.
  struct DeadWorker final : LiveWorker {
    bool alive() const override { return false; }
    bool offer(std::uint64_t, harlen::Bytes) override { return false; }
  };
  struct FailSpy final : TestBodyTracking {
    std::vector<std::optional<std::string>> marks;
    // A text marks the card as failed and an empty value takes the mark away; the order of both is
    // kept.
    void set_live_failed(std::string_view, std::optional<std::string> t) override { marks.push_back(std::move(t)); }
  };
  auto spy = std::make_shared<FailSpy>();
  Rig rig(spy);
  // The route hands the bytes on without decoding them, so one byte will do as a picture.
  auto jpeg = harlen::frame::make_bytes({1});
  int starts = 0;
  camera::LiveRoute route(rig.service, "camera.0", [&]() -> std::expected<std::unique_ptr<LiveWorker>, std::string> {
    ++starts;
    return std::unique_ptr<LiveWorker>(std::make_unique<DeadWorker>());
  });
  // Nobody watches: nothing is written.
  route.route(1, jpeg);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rig.service->frames().next_live("camera.0", 0, 0ms)));
  // Watched in the historical mode: a plain frame, paced.
  rig.doc->change([](BrivaneConfig& c) { c.body_tracking.mode = config::BodyTrackingMode::Historical; });
  rig.service->frames().watch_live("camera.0", Clock::now());
  route.route(2, jpeg);
  route.route(3, jpeg);  // within 1/15 s of the first: dropped
  auto got = rig.service->frames().next_live("camera.0", 0, 0ms);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const LiveFrame>>(got));
  // Had frame 3 passed the pacing, the newest frame would carry the time 3.
  EXPECT_EQ(std::get<0>(got)->time_ns, 2u);
  EXPECT_FALSE(std::get<0>(got)->pose);
  // The historical mode serves the live view with plain frames and needs no worker.
  EXPECT_EQ(starts, 0);

  brivane::testing::LogCapture logs("brivane_cameras::camera");
  rig.doc->change([](BrivaneConfig& c) { c.body_tracking.mode = config::BodyTrackingMode::Live; });
  // The first start and three restarts make 4 starts. The fourth death raises the count to 4 and
  // ends the attempts, so only 3 lines speak of restarting. The remaining frames start nothing and
  // don't repeat the mark.
  for (int i = 0; i < 6; ++i) route.route(10 + i, jpeg);
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(route.restarts(), 4u);
  int restart_lines = 0;
  for (const auto& l : logs.lines()) restart_lines += l.find("restarting it") != std::string::npos;
  EXPECT_EQ(restart_lines, 3);
  EXPECT_TRUE(logs.contains("camera.0: live body tracking stopped after repeated errors"));
  ASSERT_EQ(spy->marks.size(), 1u);
  EXPECT_EQ(spy->marks[0], "stopped on this camera after repeated errors");
  // Leaving the live mode clears the mark and the count.
  rig.doc->change([](BrivaneConfig& c) { c.body_tracking.mode = config::BodyTrackingMode::Off; });
  // The route notices a change of mode only when a frame comes through, so one is needed to clear
  // the mark.
  route.route(20, jpeg);
  EXPECT_EQ(route.restarts(), 0u);
  ASSERT_EQ(spy->marks.size(), 2u);
  EXPECT_FALSE(spy->marks[1]);
}

TEST(LiveRoute, HooksDescribeTheView) {
  Rig rig;
  rig.doc->change([](BrivaneConfig& c) {
    c.camera["0"].position = CameraPosition::GolferFront;
    // Rotation is passed on in quarter turns: 270 degrees gives 3, while 45 is no quarter turn and
    // gives 0.
    c.camera["0"].rotation_deg = 270;
    c.camera["1"].position = CameraPosition::GolferBack;
    c.camera["1"].rotation_deg = 45;
  });
  // The hand comes from the host's current turn, not from the camera's section.
  rig.host->t.hand = skelder::types::Handedness::Left;
  auto front = camera::live_hooks(rig.service, "camera.0").settings();
  EXPECT_EQ(front.view, View::FaceOn);
  EXPECT_TRUE(front.left_handed);
  EXPECT_EQ(front.rotation, 3);
  auto back = camera::live_hooks(rig.service, "camera.1").settings();
  // A camera behind the golfer has no matching view, so none is set. A card without a section,
  // like camera.7 below, gets the default position in front and so the face-on view.
  EXPECT_FALSE(back.view);
  EXPECT_EQ(back.rotation, 0);
  EXPECT_EQ(camera::live_hooks(rig.service, "camera.7").settings().view, View::FaceOn);
  // The output hook publishes the frame together with its pose text, so the pose can be read back
  // from the live slot.
  camera::live_hooks(rig.service, "camera.0").output(5, harlen::frame::make_bytes({1}), std::make_shared<const std::string>("{}"));
  auto got = rig.service->frames().next_live("camera.0", 0, 0ms);
  EXPECT_EQ(*std::get<0>(got)->pose, "{}");
}

TEST(CameraService, WantModelsAsksOnlyInTheLiveMode) {
  struct Spy final : TestBodyTracking {
    int calls = 0;
    void want_models(config::PoseModel) override { ++calls; }
  };
  auto spy = std::make_shared<Spy>();
  Rig rig(spy);
  // Both other modes are tried on one spy, so a single unwanted request in either would show in
  // the count.
  for (auto m : {config::BodyTrackingMode::Off, config::BodyTrackingMode::Historical}) {
    rig.doc->change([&](BrivaneConfig& c) { c.body_tracking.mode = m; });
    camera::want_models(*rig.service);
  }
  EXPECT_EQ(spy->calls, 0);
  rig.doc->change([](BrivaneConfig& c) { c.body_tracking.mode = config::BodyTrackingMode::Live; });
  camera::want_models(*rig.service);
  EXPECT_EQ(spy->calls, 1);
}
