// The live pose worker on its thread, with a scripted estimator and a
// virtual clock that moves only when the worker sleeps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "brivane/cameras/pose/live.hpp"
#include "brivane/testing/log_capture.hpp"
#include "harlen/test_pattern.hpp"
#include "skelder/codec.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::pose;
using namespace std::chrono_literals;
using config::BodyTrackingMode;
using harlen::Error;

namespace {

// Polls in real time, since the virtual clock says nothing about when another thread gets on. The
// 20 s are reached only on failure.
template <class F>
bool eventually_true(F done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Sleeping adds to the time instead of waiting, so the worker's pacing is exact and takes no real
// time. The counter is shared with the functions handed out, as a dropped worker may still use
// them after the clock object is gone.
struct VirtualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
  LiveClock clock() const {
    return {[ns = ns] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns->load())); },
            [ns = ns](std::chrono::nanoseconds d) {
              ns->fetch_add(d.count());
              std::this_thread::yield();
            }};
  }
};

// Collects what the worker passes on, in order. A frame without a pose is kept with a null text,
// so indexes match the frames that came back.
struct Outputs {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::string>>> got;
  LiveOutput callback() {
    return [this](std::uint64_t t, harlen::Bytes, std::shared_ptr<const std::string> pose) {
      std::lock_guard l(m);
      got.emplace_back(t, std::move(pose));
      cv.notify_all();
    };
  }
  // Waits for n outputs in total since the start, not for n more.
  bool wait(std::size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, 20s, [&] { return got.size() >= n; });
  }
  std::size_t size() {
    std::lock_guard l(m);
    return got.size();
  }
  std::shared_ptr<const std::string> pose(std::size_t i) {
    std::lock_guard l(m);
    return got.at(i).second;
  }
};

// What the test's estimator answers for a frame time.
using Answer = std::function<std::expected<std::optional<harlen::pose::Pose>, Error>(std::uint64_t t_ns)>;

// Makes the estimators and records how they are used. They share its `answer`, so a test scripts
// them all in one place.
struct Estimates {
  std::mutex m;
  std::vector<std::uint64_t> times;
  Answer answer;
  std::atomic<int> makes{0};
  std::atomic<bool> make_none{false};
  std::vector<std::uint8_t> rotations;

  EstimatorMaker maker() {
    return [this](const LiveSettings&, std::uint8_t rotation) -> std::unique_ptr<Estimate> {
      ++makes;
      {
        std::lock_guard l(m);
        rotations.push_back(rotation);
      }
      // The attempt is counted before this, so `makes` also tells how often the worker asked in
      // vain.
      if (make_none.load()) return nullptr;
      struct One final : Estimate {
        Estimates* e;
        explicit One(Estimates* e) : e(e) {}
        std::expected<std::optional<harlen::pose::Pose>, Error> estimate(const harlen::pose::image::Image&,
                                                                         std::uint64_t t) override {
          Answer a;
          {
            std::lock_guard l(e->m);
            e->times.push_back(t);
            // Copied under the lock and called without it. Some answers block until the test lets
            // them go, and the recorded times must stay readable meanwhile.
            a = e->answer;
          }
          return a(t);
        }
      };
      return std::make_unique<One>(this);
    };
  }
  std::vector<std::uint64_t> estimated() {
    std::lock_guard l(m);
    return times;
  }
};

// The worker reads the settings from its own thread while a test changes them, so both sides go
// through the lock.
struct Settings {
  std::mutex m;
  LiveSettings s;
  Settings() {
    s.body_tracking.mode = BodyTrackingMode::Live;
    // Without smoothing a pose comes out with the values the estimator gave, which most tests
    // compare directly.
    s.body_tracking.smoothing = 0;
    s.view = View::FaceOn;
  }
  std::function<LiveSettings()> callback() {
    return [this] {
      std::lock_guard l(m);
      return s;
    };
  }
  void change(const std::function<void(LiveSettings&)>& f) {
    std::lock_guard l(m);
    f(s);
  }
};

harlen::Bytes jpeg() {
  harlen::TestPatternConfig c;
  c.width = 64;
  c.height = 48;
  c.realtime = false;
  auto p = harlen::TestPattern::create(c);
  return (**p->next_frame(0ns)).data;
}

// All 26 keypoints sit at the same point, so reading any one of them tells which value came
// through.
harlen::pose::Pose pose_at(float v, float score = 0.9f) {
  harlen::pose::Pose p;
  p.keypoints.assign(26, harlen::pose::Keypoint{v, v, score});
  p.bbox = {1, 2, 30, 40};
  p.score = score;
  return p;
}

// Needs a frame that has a pose: the text pointer is followed unchecked. Unreadable text fails the
// test and gives an empty pose.
records::LivePose read(const std::shared_ptr<const std::string>& text) {
  auto r = skelder::json::from_text<records::LivePose>(*text);
  EXPECT_TRUE(r.has_value()) << *text;
  return r ? *r : records::LivePose{};
}

struct Fixture {
  VirtualClock clock;
  Outputs out;
  Estimates est;
  Settings settings;
  harlen::Bytes frame = jpeg();
  // Declared last so that it is dropped first: its callbacks point into the members above.
  std::unique_ptr<PoseWorker> worker;

  Fixture() {
    est.answer = [](std::uint64_t) { return std::optional<harlen::pose::Pose>(pose_at(10)); };
  }
  // A test that scripts its own answer sets it before this call, because from here on the worker's
  // thread may read it.
  void start() {
    auto w = PoseWorker::start_on(clock.clock(), "camera.0", settings.callback(), est.maker(), out.callback());
    ASSERT_TRUE(w.has_value());
    worker = std::move(*w);
  }
  // Offers one frame and waits until it comes back.
  void one(std::uint64_t t) {
    // Counted before the offer, so the wait below is for this frame's output.
    const auto n = out.size();
    worker->offer(t, frame);
    ASSERT_TRUE(out.wait(n + 1));
  }
};

}  // namespace

// The gate holds the first frame in its estimate while two more are offered. Frame 2 waits, frame
// 3 takes its place, and 1 and 3 are estimated.
TEST(LivePoseWorker, OnlyTheNewestOfferedFrameIsEstimated) {
  Fixture f;
  std::mutex gate_m;
  std::condition_variable gate_cv;
  bool entered = false, open = false;
  f.est.answer = [&](std::uint64_t) {
    std::unique_lock l(gate_m);
    entered = true;
    gate_cv.notify_all();
    gate_cv.wait(l, [&] { return open; });
    return std::optional<harlen::pose::Pose>(pose_at(10));
  };
  f.start();
  EXPECT_FALSE(f.worker->offer(1, f.frame));
  {
    // Frame 1 must have been picked up before the next offer, or frame 2 would replace it in the
    // waiting place.
    std::unique_lock l(gate_m);
    ASSERT_TRUE(gate_cv.wait_for(l, 20s, [&] { return entered; }));
  }
  EXPECT_FALSE(f.worker->offer(2, f.frame));
  // True says that a waiting frame was replaced; the two offers before found the place empty.
  EXPECT_TRUE(f.worker->offer(3, f.frame));
  {
    std::lock_guard l(gate_m);
    open = true;
  }
  gate_cv.notify_all();
  ASSERT_TRUE(f.out.wait(2));
  EXPECT_EQ(f.est.estimated(), (std::vector<std::uint64_t>{1, 3}));
  std::lock_guard l(f.out.m);
  EXPECT_EQ(f.out.got[1].first, 3u);
}

TEST(LivePoseWorker, OutsideTheLiveModeFramesPassWithoutEstimating) {
  Fixture f;
  f.settings.change([](LiveSettings& s) { s.body_tracking.mode = BodyTrackingMode::Historical; });
  f.start();
  for (std::uint64_t t = 1; t <= 3; ++t) f.one(t);
  // The estimator is made outside the live mode too, but not called.
  EXPECT_EQ(f.est.makes.load(), 1);
  EXPECT_TRUE(f.est.estimated().empty());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(f.out.pose(i));
}

TEST(LivePoseWorker, AMissingEstimatorIsAskedForAgainAfterHalfASecond) {
  Fixture f;
  f.est.make_none = true;
  f.start();
  // Frames are taken 1/15 s apart: the eighth comes 467 ms after the first.
  for (std::uint64_t t = 1; t <= 8; ++t) f.one(t);
  // The eighth frame is 7/15 s after the first ask, still under half a second. The ninth, at 8/15
  // s or 533 ms, is past it.
  EXPECT_EQ(f.est.makes.load(), 1);
  f.one(9);
  EXPECT_EQ(f.est.makes.load(), 2);
  f.est.make_none = false;
  for (std::uint64_t t = 10; t <= 17; ++t) f.one(t);
  // The wait starts over with the ask at frame 9, so frame 16 is still too early and frame 17 gets
  // the estimator.
  EXPECT_EQ(f.est.makes.load(), 3);
  EXPECT_FALSE(f.out.pose(7));
  // Index 16 is frame 17, the one that got the new estimator; it has its pose at once.
  EXPECT_TRUE(f.out.pose(16));
}

TEST(LivePoseWorker, SmoothingRestartsOnNewEstimatorsSettingsAndTimeGoingBack) {
  Fixture f;
  f.settings.change([](LiveSettings& s) { s.body_tracking.smoothing = 1.0; });
  // The frame time gives the value: 1 s is 1'000'000'000 / 10'000'000 = 100. An unsmoothed result
  // can thus be told from the time alone.
  f.est.answer = [](std::uint64_t t) { return std::optional<harlen::pose::Pose>(pose_at(float(t / 10'000'000))); };
  f.start();
  auto x = [&](std::size_t i) { return read(f.out.pose(i)).keypoints.at(0)[0]; };
  f.one(1'000'000'000);  // 100
  f.one(2'000'000'000);  // 200, smoothed toward 100
  EXPECT_FLOAT_EQ(x(0), 100.0f);
  EXPECT_GT(x(1), 100.0f);
  // Stays clear of 200 by more than rounding the coordinates could explain.
  EXPECT_LT(x(1), 199.5f);
  // A new detection interval makes a new estimator: the value passes as it is.
  f.settings.change([](LiveSettings& s) { s.body_tracking.detect_every = 5; });
  f.one(3'000'000'000);
  EXPECT_EQ(f.est.makes.load(), 2);
  // Exactly 300 shows that nothing of the earlier frames was mixed in.
  EXPECT_FLOAT_EQ(x(2), 300.0f);
  // Another smoothing keeps the estimator and restarts the filters.
  f.settings.change([](LiveSettings& s) { s.body_tracking.smoothing = 2.0; });
  f.one(4'000'000'000);
  EXPECT_EQ(f.est.makes.load(), 2);
  EXPECT_FLOAT_EQ(x(3), 400.0f);
  f.one(5'000'000'000);
  // Smoothing goes on after the restart: this value is pulled from 500 toward the 400 before it.
  EXPECT_LT(x(4), 499.5f);
  // A frame older than the one before restarts them too.
  f.one(4'500'000'000);
  // 4.5 s gives 450. Had the filters gone on, the 500 before it would have pulled it up.
  EXPECT_FLOAT_EQ(x(5), 450.0f);
  // A rotation change makes a new estimator for the rotation.
  f.settings.change([](LiveSettings& s) { s.rotation = 3; });
  f.one(6'000'000'000);
  EXPECT_EQ(f.est.makes.load(), 3);
  {
    std::lock_guard l(f.est.m);
    EXPECT_EQ(f.est.rotations.back(), 3);
  }
  // Smoothing off for a frame and back on: the filters start again.
  f.one(7'000'000'000);
  // The frame at 6 s started new filters, so the one at 7 s is smoothed again. This makes sure
  // there is a state to lose in the next steps.
  EXPECT_LT(x(7), 699.5f);
  f.settings.change([](LiveSettings& s) { s.body_tracking.smoothing = 0.0; });
  f.one(8'000'000'000);
  EXPECT_FLOAT_EQ(x(8), 800.0f);
  f.settings.change([](LiveSettings& s) { s.body_tracking.smoothing = 2.0; });
  f.one(9'000'000'000);
  // Filters kept from before the pause would have pulled this below 900.
  EXPECT_FLOAT_EQ(x(9), 900.0f);
}

TEST(LivePoseWorker, PoseTextCarriesPostureOnlyWithAViewAndAPerson) {
  Fixture f;
  std::atomic<bool> nobody{false};
  f.est.answer = [&](std::uint64_t) {
    return nobody.load() ? std::optional<harlen::pose::Pose>() : std::optional<harlen::pose::Pose>(pose_at(12.345f, 0.456f));
  };
  f.start();
  f.one(1);
  auto front = read(f.out.pose(0));
  ASSERT_EQ(front.keypoints.size(), 26u);
  // Coordinates are written with one decimal and scores with two: 12.345 becomes 12.3 and 0.456
  // becomes 0.46.
  EXPECT_EQ(front.keypoints[0], (records::Keypoint{12.3f, 12.3f, 0.46f}));
  EXPECT_EQ(front.bbox, (records::BoundingBox{1, 2, 30, 40}));
  ASSERT_TRUE(front.posture);
  EXPECT_EQ(front.posture->view, records::SwingView::FaceOn);

  f.settings.change([](LiveSettings& s) { s.view.reset(); });
  f.one(2);
  // The person is still found, but without a view there is nothing to judge the posture by.
  EXPECT_FALSE(read(f.out.pose(1)).posture);

  f.settings.change([](LiveSettings& s) { s.view = View::DownTheLine; });
  nobody = true;
  f.one(3);
  // With nobody in the frame the text has no box and no posture, although a view is set. The time
  // is 0.0 because the virtual clock does not move during an estimate.
  EXPECT_EQ(*f.out.pose(2), R"({"skeleton":"halpe26","keypoints":[],"ms":0.0})");
}

// Frames 1 to 10 fail and give one line, frame 11 succeeds and ends the run, and frame 12 starts a
// new run with a second line.
TEST(LivePoseWorker, ARunOfFailuresLogsOnce) {
  Fixture f;
  std::atomic<bool> fail{true};
  f.est.answer = [&](std::uint64_t) -> std::expected<std::optional<harlen::pose::Pose>, Error> {
    if (fail.load()) return std::unexpected(Error::invalid_argument("bad frame"));
    return std::optional<harlen::pose::Pose>(pose_at(1));
  };
  brivane::testing::LogCapture logs("brivane_cameras::pose::live");
  f.start();
  for (std::uint64_t t = 1; t <= 10; ++t) f.one(t);
  fail = false;
  f.one(11);
  fail = true;
  f.one(12);
  int lines = 0;
  for (const auto& l : logs.lines()) lines += l.starts_with("warning camera.0: body tracking failed on a live frame: ");
  EXPECT_EQ(lines, 2);
  // A failed frame is still passed on, without a pose.
  EXPECT_FALSE(f.out.pose(0));
  EXPECT_TRUE(f.out.pose(10));
}

TEST(LivePoseWorker, DroppingABusyWorkerReturnsAtOnceAndPassesNothingOn) {
  Fixture f;
  std::atomic<bool> entered{false}, open{false};
  f.est.answer = [&](std::uint64_t) {
    entered = true;
    while (!open.load()) std::this_thread::sleep_for(1ms);
    return std::optional<harlen::pose::Pose>(pose_at(1));
  };
  f.start();
  f.worker->offer(1, f.frame);
  // The drop must meet a worker inside its estimate, not one that has yet to take the frame.
  ASSERT_TRUE(eventually_true([&] { return entered.load(); }));
  const auto before = std::chrono::steady_clock::now();
  f.worker.reset();
  // Waiting for the estimate would never end: it runs on until `open`.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  open = true;
  // Lets the released estimate finish, so an output passed on late would still be counted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(f.out.size(), 0u);
}

// The exception ends the worker's thread without reaching the caller. It shows as alive() turning
// false, and the warning is checked after the drop.
TEST(LivePoseWorker, AWorkerThatThrowsEndsAndItsDropSaysSo) {
  Fixture f;
  f.est.answer = [](std::uint64_t) -> std::expected<std::optional<harlen::pose::Pose>, Error> {
    throw std::runtime_error("boom");
  };
  brivane::testing::LogCapture logs("brivane_cameras::pose::live");
  f.start();
  EXPECT_TRUE(f.worker->alive());
  f.worker->offer(1, f.frame);
  ASSERT_TRUE(eventually_true([&] { return !f.worker->alive(); }));
  f.worker.reset();
  EXPECT_TRUE(logs.contains("warning a live body tracking worker panicked"));
}
