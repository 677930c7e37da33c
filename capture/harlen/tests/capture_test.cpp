/*
 * Tests the capture thread with a source that the test scripts step by step. The test and
 * ScriptedSource share one Script: feed() queues a frame or an error, next_frame() hands it to the
 * capture, and the interrupter makes reads fail from then on. The capture's results come back
 * through wait_frames_after, stats and status. Waiting is done on conditions and not with sleeps,
 * so the outcome doesn't hang on thread timing.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "harlen/capture.hpp"
#include "harlen/clock.hpp"

using namespace harlen;
using namespace harlen::capture;
using namespace std::chrono_literals;

namespace {

// A source fed by the test: next_frame hands out queued frames or errors and
// otherwise waits (up to its timeout, or until interrupted).
struct Script {
  // Guards the queue, the flag and the counter. The condition variable works both ways: it wakes a
  // waiting read on new items, and a test that waits for a read to begin.
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::expected<Frame, Error>> items;
  // Never cleared, so once interrupted, each later read fails too.
  bool interrupted = false;
  int reads = 0;

  void feed(std::expected<Frame, Error> item) {
    {
      // The inner scope releases the lock before the wake-up, so a woken thread needn't wait for
      // it.
      std::lock_guard l(m);
      items.push_back(std::move(item));
    }
    cv.notify_all();
  }
};

class ScriptedSource final : public Source {
 public:
  ScriptedSource(std::shared_ptr<Script> s, Format f, bool ignore_timeout = false)
      : s_(std::move(s)), f_(std::move(f)), ignore_timeout_(ignore_timeout) {
    info_.id = "scripted";
    info_.name = "Scripted";
    info_.formats = {f_};
  }
  std::expected<std::optional<Frame>, Error> next_frame(std::chrono::nanoseconds timeout) override {
    std::unique_lock l(s_->m);
    ++s_->reads;
    // Tells a waiting test that a read has begun. The lock is still held and is let go when the
    // wait below starts, so the test then finds this thread inside its wait.
    s_->cv.notify_all();
    auto ready = [&] { return !s_->items.empty() || s_->interrupted; };
    if (ignore_timeout_)
      s_->cv.wait(l, ready);
    else
      s_->cv.wait_for(l, timeout, ready);
    // Tested before the queue, so an interruption wins over frames still waiting there.
    if (s_->interrupted) return std::unexpected(Error::device("reading a frame", "interrupted"));
    // An empty queue at this point means that the timeout ran out. That is reported as no frame
    // and not as an error.
    if (s_->items.empty()) return std::optional<Frame>{};
    auto item = std::move(s_->items.front());
    s_->items.pop_front();
    if (!item) return std::unexpected(item.error());
    return std::optional<Frame>(std::move(*item));
  }
  const camera::CameraInfo& info() const override { return info_; }
  const Format& format() const override { return f_; }
  std::optional<Interrupter> interrupter() const override {
    // The interrupter holds its own share of the script and not a pointer to the source, so it may
    // be called after the source has been destroyed.
    auto s = s_;
    return Interrupter([s] {
      {
        std::lock_guard l(s->m);
        s->interrupted = true;
      }
      s->cv.notify_all();
    });
  }

 private:
  std::shared_ptr<Script> s_;
  Format f_;
  camera::CameraInfo info_;
  bool ignore_timeout_;
};

Frame fr(std::uint64_t host, std::optional<std::uint64_t> dev = std::nullopt) {
  Frame f;
  f.host_ns = host;
  f.device_ns = dev;
  f.seq = 999;  // the capture renumbers
  // Four bytes per frame, so five frames make the 20 bytes that the statistics test expects.
  f.data = frame::make_bytes({1, 2, 3, 4});
  return f;
}

std::unique_ptr<Capture> start(std::shared_ptr<Script> s, Format f, CaptureConfig c = {}) {
  // The opener is handed over and called by the capture. It copies the shared pointer, so the
  // script lives as long as either side needs it.
  auto cap = Capture::start(std::move(c), [s, f]() -> std::expected<BoxedSource, Error> {
    return BoxedSource(std::make_unique<ScriptedSource>(s, f));
  });
  EXPECT_TRUE(cap) << cap.error().message();
  return std::move(*cap);
}

// Waits (by the capture's own condition) until n frames were accepted.
std::vector<Frame> wait_count(const Capture& c, std::size_t n) {
  std::vector<Frame> all;
  // Empty at first, which asks for frames from the start; after that it is the last number seen,
  // so no frame is returned twice. The loop gives up after 2000 waits of 50 ms, about 100 seconds,
  // and a batch may bring more than n.
  std::optional<std::uint64_t> last;
  for (int i = 0; i < 2000 && all.size() < n; ++i) {
    auto got = c.wait_frames_after(last, 50ms);
    for (auto& f : got) {
      last = f.seq;
      all.push_back(f);
    }
  }
  return all;
}

}  // namespace

TEST(Capture, StartReturnsTheOpeningError) {
  auto r = Capture::start({}, []() -> std::expected<BoxedSource, Error> { return std::unexpected(Error::no_camera("x")); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no camera with id `x`");
}

TEST(Capture, RenumbersFromItsBlockAndEstimatesDrops) {
  auto s = std::make_shared<Script>();
  CaptureConfig c;
  c.idle_timeout = 0s;
  auto cap = start(s, Format{"MJPG", 640, 480, 25, 1}, c);  // 40 ms period
  std::uint64_t ms = 1'000'000;
  s->feed(fr(0, 0));
  s->feed(fr(60 * ms, 60 * ms));    // device ratio 1.5: none
  s->feed(fr(140 * ms, 140 * ms));  // device ratio 2.0: 1
  s->feed(fr(240 * ms));            // host ratio 2.5: none
  s->feed(fr(360 * ms));            // host ratio 3.0: 2
  auto frames = wait_count(*cap, 5);
  ASSERT_EQ(frames.size(), 5u);
  std::uint64_t first = frames[0].seq;
  // Numbers start at a multiple of 2^40, the start of a block, and replace the 999 that the source
  // put in.
  EXPECT_EQ(first % (std::uint64_t(1) << 40), 0u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].seq, first + i);
  auto st = cap->stats();
  EXPECT_EQ(st.frames, 5u);
  // The drops add up to 0 + 1 + 0 + 2. The frames at 60 and 140 ms are 80 ms apart, two periods of
  // 40, so one is missing; from 240 to 360 ms is three periods, so two are. Gaps of 1.5 and 2.5
  // periods are left uncounted.
  EXPECT_EQ(st.dropped, 3u);
  EXPECT_EQ(st.buffered, 5u);
  EXPECT_EQ(st.bytes, 20u);
  EXPECT_EQ(*st.latest_ns, 360 * ms);
  // Five frames span four intervals, so the rate is 4 / 0.36 s, about 11.1.
  EXPECT_NEAR(st.fps, 4 * 1e9 / (360.0 * ms), 1e-9);
  EXPECT_EQ(cap->latest()->host_ns, 360 * ms);
  EXPECT_EQ(Capture::block_start(3), std::uint64_t(3) << 40);
  // 16777216 is 2^24, and shifted by 40 bits it would be 2^64, which wraps to 0. The result is
  // held at the largest value instead.
  EXPECT_EQ(Capture::block_start(16'777'216), UINT64_MAX);
}

TEST(Capture, SourceErrorFailsAndStopWins) {
  auto s = std::make_shared<Script>();
  auto cap = start(s, Format::mjpeg(640, 480, 30));
  s->feed(std::unexpected(Error::device("reading a frame", "the camera stopped streaming")));
  // The failure wakes the waiters.
  while (std::holds_alternative<Running>(cap->status())) cap->wait_frames_after(std::nullopt, 50ms);
  auto st = cap->status();
  ASSERT_TRUE(std::holds_alternative<Failed>(st));
  EXPECT_EQ(std::get<Failed>(st).error->message(), "reading a frame: the camera stopped streaming");

  auto s2 = std::make_shared<Script>();
  auto cap2 = start(s2, Format::mjpeg(640, 480, 30));
  cap2->request_stop();  // interrupts the read, which then fails
  // Read straight after the request, so the state has to change with the request and not when the
  // thread ends.
  EXPECT_TRUE(std::holds_alternative<Stopped>(cap2->status()));
  cap2->shutdown();
  EXPECT_TRUE(cap2->is_finished());
  // By now the interrupted read has returned its error, which must not turn Stopped into Failed.
  EXPECT_TRUE(std::holds_alternative<Stopped>(cap2->status()));
}

TEST(Capture, IdleSourceFailsWithNoFrame) {
  auto s = std::make_shared<Script>();
  CaptureConfig c;
  // Reads of 5 ms come back empty several times before 30 ms have passed, so one empty read is not
  // yet a failure. The message names the configured limit, not the time measured.
  c.idle_timeout = 30ms;
  c.read_timeout = 5ms;
  auto cap = start(s, Format::mjpeg(640, 480, 30), c);
  while (std::holds_alternative<Running>(cap->status())) cap->wait_frames_after(std::nullopt, 100ms);
  auto st = cap->status();
  ASSERT_TRUE(std::holds_alternative<Failed>(st));
  EXPECT_EQ(std::get<Failed>(st).error->message(), "no frame from the source for 30ms");
}

TEST(Capture, ABlockedSourceIsInterruptedOnStop) {
  auto s = std::make_shared<Script>();
  // Doesn't use start(), which builds a source that keeps its timeouts. This one would wait for
  // ever unless fed or interrupted.
  auto cap = Capture::start({}, [s]() -> std::expected<BoxedSource, Error> {
    return BoxedSource(std::make_unique<ScriptedSource>(s, Format::mjpeg(64, 48, 30), true));
  });
  ASSERT_TRUE(cap);
  {
    // Waits until a read has begun, so that shutdown meets a blocked one. The scope must end
    // first: the interrupter takes the same mutex, and holding it here would deadlock.
    std::unique_lock l(s->m);
    s->cv.wait(l, [&] { return s->reads > 0; });
  }
  (*cap)->shutdown();
  EXPECT_TRUE((*cap)->is_finished());
  std::lock_guard l(s->m);
  EXPECT_TRUE(s->interrupted);
}
