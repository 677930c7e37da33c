// The clip tracking queue and its worker thread, on fake networks and a
// real clip store in a temporary folder.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "brivane/cameras/pose/priority.hpp"
#include "brivane/testing/log_capture.hpp"
#include "pose_fakes.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;
using config::BodyTrackingMode;
using pose::ReportOutcome;
namespace fs = std::filesystem;

namespace {

// The log target given to the LogCapture objects here. Several tests compare the captured lines as
// a complete list, so one extra line logged under this target fails them.
constexpr std::string_view kTarget = "brivane_cameras::pose::clips";

// A spawn that keeps the worker's body for the test to run.
struct HeldSpawn {
  std::mutex m;
  std::vector<std::function<void()>> bodies;
  bool fail = false;
  // The returned function points back at this object, so the HeldSpawn must outlive the queue that
  // keeps it. The tests declare it first for that reason.
  pose::ClipQueue::Spawn spawn() {
    return [this](std::string name, std::function<void()> body) -> std::expected<void, std::error_code> {
      std::lock_guard l(m);
      EXPECT_EQ(name, "pose:clips");
      if (fail) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
      // A stored body counts as a started worker: the queue reports running() from here on,
      // although nothing executes until the test runs the body.
      bodies.push_back(std::move(body));
      return {};
    };
  }
  // Needs at least one stored body. The body is copied, not taken, so what it captures stays alive
  // in `bodies` after the run.
  void run_last() {
    std::function<void()> body;
    {
      std::lock_guard l(m);
      body = bodies.back();
    }
    // Run without the lock, since a spawn during the run would need it. The join means the worker
    // has finished when this returns, so its results can be read straight away.
    std::thread(body).join();
  }
};

// A tracking rig with two cameras, model files present and an analysis that succeeds. Tests change
// single parts of it to reach the other outcomes.
struct Live : TrackingRig {
  explicit Live(std::shared_ptr<pose::ClipQueue> q = nullptr, BodyTrackingMode mode = BodyTrackingMode::Live,
                WriteReport writer = no_report())
      : TrackingRig(std::move(q), std::move(writer)) {
    source->set_all(true);
    rig->doc->change([&](BrivaneConfig& c) {
      c.body_tracking.mode = mode;
      c.camera["0"].position = CameraPosition::GolferFront;
      // This 90 comes back in the pose event, in the video's rotation and as Deg90 in the analysis
      // settings.
      c.camera["0"].rotation_deg = 90;
      c.camera["1"].position = CameraPosition::GolferBack;
    });
    script->analyze = [](const fs::path&, const pose::PoseConfig&) -> std::expected<pose::PoseTrack, harlen::Error> {
      // Three frames with the golfer found on two of them, which the timing log line repeats.
      return track_of(3, 2);
    };
  }
  pose::ClipQueue& queue() { return body->clip_queue(); }
  // Waits for the worker to end. Events can arrive before the worker is through, so tests wait for
  // the event first and then for this before they check that nothing more came. False means it
  // still ran at the limit.
  bool idle() {
    return eventually([&] { return !queue().running(); });
  }
  // The bound of 100 is far above what these tests queue, so no clip is pushed out. The result is
  // true for a clip that was already waiting. It is false for a new one.
  bool push(ClipJob j) { return queue().push(rig->service, std::move(j), 100); }
  // A missing entry fails the test but still returns an empty video, so the caller's remaining
  // checks run.
  ShotVideo video(const std::string& shot, const std::string& card = "camera.0") {
    for (const auto& v : service().clips().videos(shot))
      if (v.camera == card) return v;
    ADD_FAILURE() << "no entry";
    return {};
  }
  // Counts the analyses by the settings the script recorded, failed ones included. A clip dropped
  // before its analysis adds nothing.
  std::size_t analyses() {
    std::lock_guard l(script->m);
    return script->configs.size();
  }
};

}  // namespace

// The worker is held, so clips leave the queue only through the queue's own rules until run_last.
TEST(ClipQueue, RepeatsAreDroppedTheOldestGoFirstAndRequestsJumpAhead) {
  HeldSpawn held;
  auto queue = std::make_shared<pose::ClipQueue>(held.spawn());
  Live t(queue);
  brivane::testing::LogCapture logs(kTarget);
  auto a = t.add_clip("a", 1), b = t.add_clip("b", 2), c = t.add_clip("c", 3);
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 2));
  EXPECT_TRUE(queue->push(t.rig->service, t.job(a, "a"), 2));
  EXPECT_TRUE(queue->has(a.id, "camera.0"));
  EXPECT_FALSE(queue->has(a.id, "camera.1"));
  EXPECT_FALSE(queue->push(t.rig->service, t.job(b, "b"), 2));
  // With a bound of 2 and a and b waiting, c pushes out a, the oldest. The result is still false,
  // because it reports repeats and not losses; the loss shows in the one warning.
  EXPECT_FALSE(queue->push(t.rig->service, t.job(c, "c"), 2));
  EXPECT_FALSE(queue->has(a.id, "camera.0"));
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"warning camera.0: too many clips waiting for body tracking; skipping " +
                                                   (a.dir / "camera.0.avi").string()});
  // A bound of 0 keeps one.
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 0));
  // b and c went to make room for a.
  EXPECT_EQ(queue->waiting(), 1u);
  EXPECT_EQ(held.bodies.size(), 1u);  // one worker for all of it

  // Recorded clips in order, a requested one ahead of them.
  std::mutex m;
  std::vector<std::string> order;
  // Notes the clip's id on its pose event and ignores other events, so a clip appears once in the
  // order. It runs on the worker's thread, hence the lock.
  auto tracked = [&](std::string id) {
    return [&, id](Event e) {
      if (!std::holds_alternative<ShotPoseEvent>(e)) return;
      std::lock_guard l(m);
      order.push_back(id);
    };
  };
  // Takes out the clip left by the bound check, so the order below starts from an empty queue.
  queue->clear();
  for (auto [slot, id] : {std::pair{b, "b"}, std::pair{c, "c"}}) {
    auto j = t.job(slot, id);
    j.events = tracked(id);
    queue->push(t.rig->service, std::move(j), 10);
  }
  // The last argument marks the job as requested. It is pushed last and has the time of now, yet
  // it must come first: the mark decides, not the order of pushing.
  auto asked = t.job(a, "a", "camera.0", true);
  asked.at = std::chrono::steady_clock::now();
  asked.events = tracked("a");
  queue->push(t.rig->service, std::move(asked), 10);
  // Returns after the worker has emptied the queue and ended, so the order can be read without the
  // lock.
  held.run_last();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(queue->running());
  EXPECT_FALSE(queue->has(a.id, "camera.0"));
}

// A clip left waiting without a worker would block later ones, so a failed start empties the queue
// and leaves it not running. That lets the next push ask for a thread again.
TEST(ClipQueue, AWorkerThatCannotStartDropsTheClipsAndTheNextPushTriesAgain) {
  HeldSpawn held;
  held.fail = true;
  auto queue = std::make_shared<pose::ClipQueue>(held.spawn());
  Live t(queue);
  brivane::testing::LogCapture logs(kTarget);
  auto a = t.add_clip("a", 1);
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 5));
  EXPECT_EQ(queue->waiting(), 0u);
  EXPECT_FALSE(queue->running());
  // The system's own error text follows the colon, so only the start of the line is checked.
  EXPECT_TRUE(logs.contains("warning body tracking: no thread for the recorded clips: "));
  held.fail = false;
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 5));
  EXPECT_TRUE(queue->running());
  // The failed attempt stored no body; this one is from the second push.
  EXPECT_EQ(held.bodies.size(), 1u);
}

// On the program's way out: the waiting clips go, new ones are refused, and
// the stop returns once the worker has ended and let go of the service (or
// says it has not, at its deadline).
TEST(ClipQueue, AStopDropsTheWaitingClipsRefusesNewOnesAndWaitsForTheWorker) {
  HeldSpawn held;
  auto queue = std::make_shared<pose::ClipQueue>(held.spawn());
  Live t(queue);
  auto a = t.add_clip("a", 1), b = t.add_clip("b", 2);
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 5));
  EXPECT_FALSE(queue->push(t.rig->service, t.job(b, "b"), 5));
  ASSERT_EQ(held.bodies.size(), 1u);
  // The worker has not run yet: the stop's deadline passes with it alive.
  EXPECT_FALSE(queue->stop(std::chrono::steady_clock::now() + 50ms));
  EXPECT_EQ(queue->waiting(), 0u);
  // The refusal holds even though the stop itself timed out. Nothing is queued and no second
  // worker is asked for.
  EXPECT_FALSE(queue->push(t.rig->service, t.job(a, "a"), 5));
  EXPECT_EQ(queue->waiting(), 0u);
  EXPECT_EQ(held.bodies.size(), 1u);

  // Counted while the unrun body still exists, so the worker's hold on the service is included in
  // the number to compare with.
  const auto service_owners = t.rig->service.use_count();
  std::function<void()> body;
  {
    std::lock_guard l(held.m);
    // Moved out, not copied as in run_last: a copy left behind could keep the service held after
    // the worker ended.
    body = std::move(held.bodies.back());
    held.bodies.clear();
  }
  std::thread worker([body = std::move(body)]() mutable {
    body();
    // Frees what the body captured as soon as it has run, on the worker's own thread. The lambda
    // is mutable for this assignment.
    body = nullptr;
  });
  // The deadline is generous because the wait ends as soon as the worker does; 20 s pass only on
  // failure.
  EXPECT_TRUE(queue->stop(std::chrono::steady_clock::now() + 20s));
  // The worker's hold on the service went before the stop returned.
  EXPECT_LT(t.rig->service.use_count(), service_owners);
  // Joined after the count is checked. An earlier join would hide a stop that returned while the
  // worker still held the service.
  worker.join();
  EXPECT_FALSE(queue->running());
}

// Follows one clip from the push through the analysis, the track file and the report to the marks
// on the video, checking what each stage was handed.
TEST(ClipQueue, ATrackedClipGetsItsTrackMarksEventsAndReport) {
  std::mutex m;
  std::optional<pose::ReportRequest> asked;
  std::optional<pose::PoseTrack> handed;
  Live t(nullptr, BodyTrackingMode::Live, [&](const pose::ReportRequest& r) {
    std::lock_guard l(m);
    asked = r;
    // The request only points at its track, so the track itself is copied for the comparison after
    // the call.
    handed = *r.track;
    // 12'500'000 ns is the +12.5 ms in the log line checked at the end.
    pose::Written out{r.clip.parent_path() / "camera.0.swing.json", 12'500'000, true};
    std::ofstream(out.path) << "{}";
    return ReportOutcome(out);
  });
  brivane::testing::LogCapture logs(kTarget);
  Recorded events;
  auto slot = t.add_clip("s1", 1);
  auto job = t.job(slot);
  job.impact_known = true;
  job.impact_ns = 700'000'000;
  job.events = events.callback();
  EXPECT_FALSE(t.push(std::move(job)));
  // The swing event is the later of the two, so once it is here the pose event is too.
  ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotSwingEvent>(ev) == 1; }));
  ASSERT_TRUE(t.idle());
  const auto all = events.events();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(std::get<ShotPoseEvent>(all[0]), (ShotPoseEvent{{ShotKey{"s1", 1}}, 90}));
  EXPECT_EQ(std::get<ShotSwingEvent>(all[1]), (ShotSwingEvent{{ShotKey{"s1", 1}}}));
  auto v = t.video("s1");
  EXPECT_TRUE(v.pose);
  EXPECT_TRUE(v.swing);
  EXPECT_EQ(v.rotation, 90);
  auto written = pose::PoseTrack::read(slot.dir / "camera.0.pose.json");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->frames.size(), 3u);
  {
    std::lock_guard l(m);
    ASSERT_TRUE(asked);
    // The report is made from the same track that was written to disk, compared here after reading
    // the file back.
    EXPECT_EQ(*handed, *written);
    EXPECT_TRUE(asked->impact_known);
    // The impact set on the job reaches the report unchanged.
    EXPECT_EQ(asked->impact_ns, 700'000'000);
    EXPECT_EQ(asked->position, CameraPosition::GolferFront);
    EXPECT_EQ(asked->hand, std::nullopt);
  }
  {
    std::lock_guard l(t.script->m);
    const auto& c = t.script->configs.at(0);
    EXPECT_EQ(c.rotation, harlen::pose::image::Rotation::Deg90);
    EXPECT_EQ(c.detect_every, 10u);
    // Clips use the thread count and the worker hook meant for background work. The live worker's
    // tracker, tested elsewhere, has neither.
    EXPECT_EQ(c.workers, pose::clip_threads());
    EXPECT_TRUE(c.worker_hook);
    EXPECT_FALSE(c.smoothing);
    EXPECT_EQ(c.pose_model.name, "rtmpose-m-halpe26");
    EXPECT_EQ(c.detector_model.name, "yolox-tiny");
  }
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The measured time differs from run to run, so only the text before and after it is compared.
  EXPECT_TRUE(lines[0].starts_with("info body tracking: camera.0 shot s1: 3 frames in ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" ms a frame, golfer on 2 frames")) << lines[0];
  EXPECT_EQ(lines[1],
            "info camera.0: shot #1 (s1): swing impact +12.5 ms from the clip's (mock, camera timing 900 ms, latency 0 ms)");
}

// The report comes after the pose, so its absence must not take the pose away. A clip that has no
// swing to analyse is passed over silently, while a failed analysis is logged with its reason.
TEST(ClipQueue, AClipWithoutAWrittenReportKeepsItsPoseAlone) {
  struct Case {
    std::string name;
    WriteReport writer;
    std::string failure;  // the failure the queue logs; none when empty
  };
  const std::vector<Case> cases{
      {"no swing view", [](const pose::ReportRequest&) { return ReportOutcome(pose::NotAnalysed{}); }, ""},
      {"a failed analysis", [](const pose::ReportRequest&) { return ReportOutcome(pose::Failed{"too few frames"}); },
       "too few frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Live t(nullptr, BodyTrackingMode::Live, c.writer);
    brivane::testing::LogCapture logs(kTarget);
    Recorded events;
    auto slot = t.add_clip("f", 1);
    auto job = t.job(slot, "f");
    job.events = events.callback();
    t.push(std::move(job));
    ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotPoseEvent>(ev) == 1; }));
    // Needed before counting swing events: a zero taken while the worker still runs would prove
    // nothing.
    ASSERT_TRUE(t.idle());
    EXPECT_EQ(Recorded::count<ShotSwingEvent>(events.events()), 0u);
    EXPECT_TRUE(t.video("f").pose);
    EXPECT_FALSE(t.video("f").swing);
    auto lines = logs.lines();
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the timing line
    // Stays empty for the silent case, so any line after the timing line fails it.
    std::vector<std::string> want;
    if (!c.failure.empty())
      want.push_back("info camera.0: no swing analysis of " + (slot.dir / "camera.0.avi").string() + ": " + c.failure);
    EXPECT_EQ(lines, want);
  }
}

TEST(ClipQueue, ClipsOfAClearedStoreAreDroppedAndTheirTrackDeleted) {
  Live t;
  brivane::testing::LogCapture logs(kTarget);
  Recorded events;
  // Cleared while the analysis runs: the fresh track goes again.
  auto slot = t.add_clip("s1", 1);
  // Clearing from inside the analysis puts it exactly between the clip being picked up and its
  // track being stored, with no timing to get right.
  t.script->analyze = [&](const fs::path&, const pose::PoseConfig&) -> std::expected<pose::PoseTrack, harlen::Error> {
    t.service().clips().clear();
    return track_of(3, 3);
  };
  auto job = t.job(slot);
  job.events = events.callback();
  t.push(std::move(job));
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.analyses(), 1u);
  // The analysis did succeed, but its clip is no longer in the store, so no track file may stay
  // behind.
  EXPECT_FALSE(fs::exists(slot.dir / "camera.0.pose.json"));
  // Cleared during the wait of a recorded clip: never analysed.
  auto waiting = t.add_clip("s2", 2);
  auto recorded = t.job(waiting, "s2");
  // A recorded clip is held back for a while after this time. With the time of now, the clear
  // below falls within that wait.
  recorded.at = std::chrono::steady_clock::now();
  recorded.events = events.callback();
  t.push(std::move(recorded));
  t.service().clips().clear();
  ASSERT_TRUE(t.idle());
  // Still the one analysis from the first clip.
  EXPECT_EQ(t.analyses(), 1u);
  // Neither clip sends an event or logs a line, not even the one whose analysis finished.
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(logs.lines().empty());
}

// One clip goes through every answer a request can get here, and the steps build on each other:
// the later checks count on the track and events left by the earlier ones.
TEST(ClipQueue, RequestsFollowTheModeAndTheModels) {
  Live t(nullptr, BodyTrackingMode::Historical);
  brivane::testing::LogCapture logs(kTarget);
  Recorded events;
  auto slot = t.add_clip("s1", 1);
  // A recorded clip is not tracked in the historical mode, and says nothing.
  t.push(t.job(slot));
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.analyses(), 0u);
  EXPECT_TRUE(logs.lines().empty());

  EXPECT_EQ(t.service().request("nope", "camera.0", false, events.callback()), Requested::NoClip);
  // Without the model files: untracked, and the next request tries again.
  t.source->set_all(false);
  // The request is accepted although the models are missing. The worker finds that out later and
  // logs it at debug level.
  EXPECT_EQ(t.service().request("s1", "camera.0", false, events.callback()), Requested::Queued);
  ASSERT_TRUE(t.idle());
  EXPECT_TRUE(logs.contains("debug camera.0: no body tracking for a clip: the models are not downloaded"));
  t.source->set_all(true);
  // Drops what the models hold from the run before, so the next run looks at the source as it is
  // now.
  t.models->unload();
  EXPECT_EQ(t.service().request("s1", "camera.0", false, events.callback()), Requested::Queued);
  ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotPoseEvent>(ev) == 1; }));
  ASSERT_TRUE(t.idle());
  // The clip has its track now, so a request that is not forced queues nothing.
  EXPECT_EQ(t.service().request("s1", "camera.0", false, events.callback()), Requested::Done);

  // Off: nothing is deleted, even when forced.
  const auto track = slot.dir / "camera.0.pose.json";
  t.rig->doc->change([](BrivaneConfig& c) { c.body_tracking.mode = BodyTrackingMode::Off; });
  EXPECT_EQ(t.service().request("s1", "camera.0", true, events.callback()), Requested::Off);
  EXPECT_TRUE(fs::exists(track));
  EXPECT_TRUE(t.video("s1").pose);
  // Forced: tracked again, and what the clip has stays until a new track
  // replaces it: through a run without the models and a failed analysis.
  t.rig->doc->change([](BrivaneConfig& c) { c.body_tracking.mode = BodyTrackingMode::Historical; });
  const auto report = slot.dir / "camera.0.swing.json";
  // The rig's writer makes no report, so the file and its mark are put there by hand.
  brivane::testing::write_text(report, "{}");
  ASSERT_TRUE(t.service().clips().set_swing(slot, "camera.0"));
  // The old track's text, to show later that the file was left untouched and not merely that one
  // exists.
  const auto tracked = brivane::testing::read_text(track);
  auto kept = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(brivane::testing::read_text(track), tracked);
    EXPECT_TRUE(fs::exists(report));
    EXPECT_TRUE(t.video("s1").pose);
    EXPECT_TRUE(t.video("s1").swing);
  };
  t.source->set_all(false);
  t.models->unload();
  EXPECT_EQ(t.service().request("s1", "camera.0", true, events.callback()), Requested::Queued);
  // Checked while the worker may be at any point of its run; the old results must hold throughout,
  // not just at the end.
  kept("asked");
  ASSERT_TRUE(t.idle());
  kept("no models");
  t.source->set_all(true);
  t.script->analyze = [](const fs::path&, const pose::PoseConfig&) -> std::expected<pose::PoseTrack, harlen::Error> {
    return std::unexpected(harlen::Error::invalid_argument("unreadable clip"));
  };
  EXPECT_EQ(t.service().request("s1", "camera.0", true, events.callback()), Requested::Queued);
  // The first analysis made the track and this failing one is the second. The runs without models
  // never got as far as an analysis.
  ASSERT_TRUE(eventually([&] { return t.analyses() == 2u; }));
  ASSERT_TRUE(t.idle());
  kept("failed analysis");
  EXPECT_TRUE(logs.contains("camera.0: body tracking of " + (slot.dir / "camera.0.avi").string() +
                            " failed: "));
  // A new track replaces the old one, and the old report goes with it.
  t.script->analyze = [](const fs::path&, const pose::PoseConfig&) -> std::expected<pose::PoseTrack, harlen::Error> {
    return track_of(5, 5);
  };
  EXPECT_EQ(t.service().request("s1", "camera.0", true, events.callback()), Requested::Queued);
  // The first pose event is from the first tracking. The failed and model-less runs sent none, so
  // the second is for the new track.
  ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotPoseEvent>(ev) == 2; }));
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.analyses(), 3u);
  auto replaced = pose::PoseTrack::read(track);
  ASSERT_TRUE(replaced.has_value());
  // Five frames instead of the earlier three.
  EXPECT_EQ(replaced->frames.size(), 5u);
  // The old report described the old track, so it goes, and its mark with it.
  EXPECT_FALSE(fs::exists(report));
  EXPECT_TRUE(t.video("s1").pose);
  EXPECT_FALSE(t.video("s1").swing);
}

// A thrown exception, unlike a returned error, is not an expected outcome of the analysis. It must
// cost only the clip at hand and leave the worker going.
TEST(ClipQueue, AnInternalErrorEndsOnlyThatClip) {
  Live t;
  brivane::testing::LogCapture logs(kTarget);
  Recorded events;
  std::atomic<int> calls{0};
  t.script->analyze = [&](const fs::path&, const pose::PoseConfig&) -> std::expected<pose::PoseTrack, harlen::Error> {
    // The first call throws and later ones succeed, so a, pushed first, is lost and b is tracked.
    if (calls++ == 0) throw std::runtime_error("boom");
    return track_of(2, 2);
  };
  auto a = t.add_clip("a", 1), b = t.add_clip("b", 2);
  auto ja = t.job(a, "a"), jb = t.job(b, "b");
  ja.events = jb.events = events.callback();
  t.push(std::move(ja));
  t.push(std::move(jb));
  // Both clips share the callback, so this single pose event can only be b's.
  ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotPoseEvent>(ev) == 1; }));
  ASSERT_TRUE(t.idle());
  EXPECT_TRUE(logs.contains("warning camera.0: body tracking of " + (a.dir / "camera.0.avi").string() +
                            " stopped on an internal error"));
  EXPECT_TRUE(t.video("b").pose);
  EXPECT_FALSE(t.video("a").pose);
}

TEST(ClipPriority, LoweringAffectsOnlyTheCallingThread) {
  auto nice_of = [] {
    errno = 0;
    // On Linux the nice value belongs to the thread, and PRIO_PROCESS with a thread id reads that
    // thread's value.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  };
  const int mine = nice_of();
  int lowered = 0;
  std::thread([&] {
    pose::lower_this_thread();
    lowered = nice_of();
    pose::lower_this_thread();  // never raised again, nor lowered further
    EXPECT_EQ(nice_of(), lowered);
  }).join();
  // A higher nice value means a lower priority. It is a lower bound because the test itself may
  // have been started with a raised value.
  EXPECT_GE(lowered, 10);
  EXPECT_EQ(nice_of(), mine);
}
