// The web server's runtime: the alarm, repeated tasks and their pace, the
// runtime's threads and its way out.

#include "brivane/app/actors/web/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using brivane::actors::web::Alarm;
using brivane::actors::web::Executor;
using brivane::actors::web::Pace;
using brivane::actors::web::Runtime;
using Clock = std::chrono::steady_clock;

// A runtime of two threads running in the background for the test's length.
class Running {
 public:
  Running() : thread_([this] { runtime_.run("web-runtime-test"); }) {}
  ~Running() {
    runtime_.stop();
    thread_.join();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  Runtime& runtime() { return runtime_; }
  Executor executor() const { return runtime_.executor(); }

 private:
  Runtime runtime_{2};
  std::thread thread_;
};

TEST(WebAlarm, RingsOnceAfterItsDelayUnlessCancelledFirst) {
  Running r;
  const auto armed = Clock::now();
  std::promise<Clock::time_point> rang;
  auto alarm = Alarm::start(r.executor(), 50ms, [&rang] { rang.set_value(Clock::now()); });
  auto when = rang.get_future();
  ASSERT_EQ(when.wait_for(10s), std::future_status::ready);
  EXPECT_GE(when.get() - armed, 50ms);
  alarm->cancel();  // after it rang: nothing

  std::atomic<int> rings{0};
  auto cancelled = Alarm::start(r.executor(), 100ms, [&rings] { ++rings; });
  cancelled->cancel();
  std::promise<void> later;
  auto after = Alarm::start(r.executor(), 300ms, [&later] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(rings.load(), 0);
}

// When each run started and ended, for a task whose first run is slow.
struct Runs {
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> runs;
  std::promise<void> enough;

  void run(std::chrono::milliseconds first_run) {
    const auto start = Clock::now();
    std::lock_guard lock(mutex);
    if (runs.empty()) std::this_thread::sleep_for(first_run);
    runs.emplace_back(start, Clock::now());
    if (runs.size() == 4) enough.set_value();
  }
};

TEST(WebRepeat, RunsAtOnceThenKeepsItsPace) {
  constexpr auto period = 100ms;
  constexpr auto slow = 350ms;  // the first run overruns three periods

  // At a fixed pace the missed runs follow the slow one at once.
  {
    Running r;
    Runs fixed;
    const auto begun = Clock::now();
    brivane::actors::web::repeat(r.executor(), period, Pace::Fixed, [&fixed, slow] { fixed.run(slow); });
    ASSERT_EQ(fixed.enough.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(fixed.mutex);
    EXPECT_LT(fixed.runs[0].first - begun, period);
    EXPECT_LT(fixed.runs[3].first - fixed.runs[0].second, period);
  }
  // Paced after each run, every run waits a whole period after the last.
  {
    Running r;
    Runs after;
    brivane::actors::web::repeat(r.executor(), period, Pace::AfterEach, [&after, slow] { after.run(slow); });
    ASSERT_EQ(after.enough.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(after.mutex);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_GE(after.runs[i].first - after.runs[i - 1].second, period) << i;
  }
}

TEST(WebRuntime, BlockingWorkRunsBesideTheContextAndStopEndsTheRun) {
  Runtime runtime(1);
  std::promise<std::thread::id> pool_thread;
  auto pool_started = pool_thread.get_future().share();
  std::promise<void> release;
  auto released = release.get_future().share();
  // Each waits for the other: they only both finish when they run at once.
  ASSERT_TRUE(runtime.blocking()->try_post([&pool_thread, released] {
    pool_thread.set_value(std::this_thread::get_id());
    released.wait_for(10s);
  }));
  bool met = false;
  std::thread::id context;
  post(runtime.executor(), [&, pool_started] {
    context = std::this_thread::get_id();
    met = pool_started.wait_for(10s) == std::future_status::ready;
    release.set_value();
    runtime.stop();
  });
  runtime.run("web-runtime-test");  // returns once stopped and the pool's work is done
  ASSERT_TRUE(met);
  EXPECT_EQ(context, std::this_thread::get_id());
  EXPECT_NE(pool_started.get(), context);
}

}  // namespace
