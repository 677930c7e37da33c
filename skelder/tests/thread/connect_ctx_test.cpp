// The connect context: waits in slices, cancellable TCP connects on loopback
// only, and blocking jobs on a helper thread.
#include "skelder/driver/connect.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "skelder/io_error.hpp"
#include "skelder/net.hpp"
#include "silent_peer.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using skelder::IoErrc;
using skelder::driver::ConnectCtx;
using skelder::driver::ConnectError;
using skelder::driver::ConnectHost;
using skelder::driver::Instant;
using skelder::driver::JobLog;
using skelder::driver::Stopped;
using skelder::driver::TurnHints;
using skelder::driver::events::DeviceEvent;
using skelder::driver::events::Events;
using skelder::driver::events::HostFlags;
using skelder::driver::events::Level;
using skelder::driver::util::Stop;
using skelder::net::SocketAddr;
using skelder::net::TcpListener;
using skelder::net::TcpStream;

// A host on a virtual clock: its waits only advance the clock (and are
// recorded); it counts ticks and can set the stop flag at a given tick.
struct FakeHost : ConnectHost {
  TurnHints current;
  int ticks = 0;
  std::vector<std::chrono::nanoseconds> slices;
  Instant clock{};
  Stop* stop_at_tick_of = nullptr;
  // Ticks are counted from 1, so -1 matches none of them.
  int stop_at_tick = -1;

  void tick() override {
    ++ticks;
    if (stop_at_tick_of != nullptr && ticks == stop_at_tick) {
      stop_at_tick_of->stop();
    }
  }
  const TurnHints& hints() const override { return current; }
  Instant now() const override { return clock; }
  void wait(std::chrono::nanoseconds d) override {
    slices.push_back(d);
    // Moving the clock by exactly the requested time lets a long wait finish at once and makes its
    // end time exact.
    clock += d;
  }
};

// A host with the provided clock and sleep.
struct SleepingHost : ConnectHost {
  TurnHints current;
  int ticks = 0;
  void tick() override { ++ticks; }
  const TurnHints& hints() const override { return current; }
};

// A connect's surroundings: stop flag, flags, the events handed over.
struct Harness {
  Stop stop;
  HostFlags flags;
  std::vector<DeviceEvent> got;
  // The lambda captures this, so a Harness has to stay where it was built: a copy's callback would
  // still fill the first one's list.
  std::function<void(DeviceEvent)> callback = [this](DeviceEvent e) { got.push_back(std::move(e)); };

  // The context follows later changes of the flag: tests set h.stop after calling this and expect
  // the context to notice.
  ConnectCtx ctx(ConnectHost& host) { return ConnectCtx(stop, Events(callback, flags), host); }

  // Keeps only the log events, in the order received, so that tests can compare lines without
  // depending on other kinds of event.
  std::vector<DeviceEvent> logs() const {
    std::vector<DeviceEvent> out;
    for (const auto& e : got) {
      if (e.is<DeviceEvent::Log>()) {
        out.push_back(e);
      }
    }
    return out;
  }
};

TEST(ConnectCtx, WaitTicksBeforeEverySliceAndOnceAfterTheLast) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::vector<std::chrono::nanoseconds> slices;
  };
  const Case cases[] = {
      {0ms, {}},
      {1ns, {1ns}},
      {5ms, {5ms}},
      {12ms, {5ms, 5ms, 2ms}},
      {15ms, {5ms, 5ms, 5ms}},
  };
  for (const auto& c : cases) {
    Harness h;
    FakeHost host;
    auto ctx = h.ctx(host);
    EXPECT_TRUE(ctx.wait(c.duration)) << c.duration.count();
    EXPECT_EQ(host.slices, c.slices) << c.duration.count();
    // 12 ms makes three slices and so four ticks; 0 ms makes no slice but still ticks once.
    EXPECT_EQ(host.ticks, static_cast<int>(c.slices.size()) + 1) << c.duration.count();
    EXPECT_EQ(ctx.now(), Instant{} + c.duration);
  }
}

TEST(ConnectCtx, EveryHelperReturnsStoppedOnceTheFlagIsSet) {
  Harness h;
  FakeHost host;
  auto ctx = h.ctx(host);
  h.stop.stop();
  EXPECT_EQ(ctx.tick(), std::unexpected(Stopped{}));
  EXPECT_EQ(ctx.wait(0ms), std::unexpected(Stopped{}));
  EXPECT_EQ(ctx.wait(1s), std::unexpected(Stopped{}));
  // The flag is checked before the host is called, so even a wait of 0 ms fails without a tick or
  // a slice.
  EXPECT_EQ(host.ticks, 0);
  EXPECT_TRUE(host.slices.empty());
  EXPECT_EQ(ctx.debug_string(),
            "ConnectCtx { stopped: true, hints: TurnHints { handedness: None, club: None, mode: None } }");
}

TEST(ConnectCtx, WaitEndsAfterTheSliceInWhichTheStopCame) {
  Harness h;
  FakeHost host;
  host.stop_at_tick_of = &h.stop;
  // The third tick comes just before the third slice. That slice still runs in full, and the flag
  // is seen before a fourth tick, which leaves three ticks and three slices.
  host.stop_at_tick = 3;
  auto ctx = h.ctx(host);
  EXPECT_EQ(ctx.wait(1s), std::unexpected(Stopped{}));
  EXPECT_EQ(host.ticks, 3);
  EXPECT_EQ(host.slices, (std::vector<std::chrono::nanoseconds>{5ms, 5ms, 5ms}));
}

TEST(ConnectCtx, WaitNoticesAStopFromAnotherThread) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  // The thread gets its own copy of the Stop; copies share one flag, so stopping the copy ends the
  // wait on h.stop.
  std::thread stopper([stop = h.stop]() mutable {
    std::this_thread::sleep_for(30ms);
    stop.stop();
  });
  const auto start = Clock::now();
  EXPECT_EQ(ctx.wait(10s), std::unexpected(Stopped{}));
  const auto took = Clock::now() - start;
  stopper.join();
  EXPECT_LT(took, 5s);  // a slice after the stop, with a wide margin
  EXPECT_GE(host.ticks, 2);
}

TEST(ConnectCtx, ConnectTcpToAListenerTicksWhileItWaits) {
  auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
  ASSERT_TRUE(listener) << listener.error().message();
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  // Nobody calls accept here: the system completes the handshake from the listen queue, which is
  // enough for the connect to succeed.
  auto stream = ctx.connect_tcp(*listener->local(), 5s);
  ASSERT_TRUE(stream) << stream.error().to_string();
  EXPECT_EQ(*stream->peer(), *listener->local());
  EXPECT_GE(host.ticks, 1);
}

TEST(ConnectCtx, ConnectTcpToARefusedPortReturnsTheRefusal) {
  SocketAddr addr;
  {
    // Port 0 makes the system pick a free port. Closing the listener then leaves an address that
    // answers with a refusal, not with silence.
    auto listener = TcpListener::bind(SocketAddr::loopback_v4(0));
    ASSERT_TRUE(listener);
    addr = *listener->local();
  }  // closed: nothing listens there any more
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  auto got = ctx.connect_tcp(addr, 5s);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().is_stopped());
  // An I/O failure carries an error code here, which is how a caller tells it from a stop.
  ASSERT_TRUE(got.error().io());
  EXPECT_EQ(*got.error().io(), std::errc::connection_refused) << got.error().to_string();
}

using skelder::test_support::make_silent_peer;

TEST(ConnectCtx, ConnectTcpToASilentPeerIsAbandonedByTheStop) {
  auto peer = make_silent_peer();
  if (!peer) {
    GTEST_SKIP() << "could not make a loopback peer that never answers";
  }
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  std::atomic<std::int64_t> stopped_at{0};
  std::thread stopper([stop = h.stop, &stopped_at]() mutable {
    std::this_thread::sleep_for(150ms);
    // Stored before the flag is set, so the measured delay covers at least all the time since the
    // stop. The raw count is turned back into a time_point after the join.
    stopped_at = Clock::now().time_since_epoch().count();
    stop.stop();
  });
  auto got = ctx.connect_tcp(peer->addr, 5s);
  const auto returned = Clock::now();
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a
  // std::thread that is still joinable terminates the process.
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_stopped()) << got.error().to_string();
  EXPECT_EQ(got.error().to_string(), "stopped");
  const auto after_stop = returned - Clock::time_point(Clock::duration(stopped_at.load()));
  EXPECT_LT(after_stop, 2s);  // about one 50 ms poll, with a wide margin
  EXPECT_GE(host.ticks, 2);
}

TEST(ConnectCtx, RunBlockingReturnsTheJobsResult) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  std::atomic<int> disposed{0};
  auto got = ctx.run_blocking(
      1s, [&disposed](int) { ++disposed; },
      [](const Stop& stop, const JobLog&) { return stop.is_stopped() ? -1 : 42; });
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, 42);
  // A result goes either to the caller or to the disposer, not to both; otherwise the caller would
  // hold something already released.
  EXPECT_EQ(disposed, 0);
  EXPECT_GE(host.ticks, 1);
}

TEST(ConnectCtx, RunBlockingReportsAJobThatThrew) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  auto got = ctx.run_blocking(
      1s, [](std::string) {},
      [](const Stop&, const JobLog& log) -> std::string {
        // Logged just before the throw to show that lines written by a failing job still reach the
        // host.
        log(Level::Warn, "about to fail");
        throw std::runtime_error("scan failed");
      });
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().io());
  // The exception becomes a fixed error code, so its own text, "scan failed", does not appear in
  // the message.
  EXPECT_EQ(*got.error().io(), make_error_code(IoErrc::helper_thread_panicked));
  EXPECT_EQ(got.error().to_string(), "the helper thread panicked");
  EXPECT_EQ(h.logs(), (std::vector<DeviceEvent>{DeviceEvent::Log{"about to fail", Level::Warn}}));
}

TEST(ConnectCtx, RunBlockingPassesOnTheJobsLinesTheHostWants) {
  Harness h;
  // Of the six lines below only Info and Warn reach this level; the three Debug lines and the
  // Trace line are dropped, and the order of the rest is kept.
  h.flags.set_min_level(Level::Info);
  SleepingHost host;
  auto ctx = h.ctx(host);
  auto got = ctx.run_blocking(
      1s, [](int) {},
      [](const Stop&, const JobLog& log) {
        log(Level::Debug, "d1");
        log(Level::Info, "i1");
        log(Level::Debug, "d2");
        log(Level::Trace, "t1");
        log(Level::Warn, "w1");
        log(Level::Debug, "d3");
        return 7;
      });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 7);
  EXPECT_EQ(h.logs(), (std::vector<DeviceEvent>{DeviceEvent::Log{"i1", Level::Info},
                                                DeviceEvent::Log{"w1", Level::Warn}}));
}

TEST(ConnectCtx, RunBlockingKeepsTickingWhileTheJobRuns) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  auto got = ctx.run_blocking(
      1s, [](int) {},
      [](const Stop&, const JobLog&) {
        std::this_thread::sleep_for(300ms);
        return 1;
      });
  ASSERT_TRUE(got);
  // At that pace a job of 300 ms allows about six ticks, so asking for three leaves room for a
  // busy machine.
  EXPECT_GE(host.ticks, 3);  // one before the start, then about every 50 ms
}

TEST(ConnectCtx, RunBlockingWithTheStopSetStartsNoThread) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  h.stop.stop();
  // Shared with the job, so that a thread started against expectation would still have a live flag
  // to write to after the test has returned.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto got = ctx.run_blocking(
      1s, [](int) {},
      [ran](const Stop&, const JobLog&) {
        *ran = true;
        return 1;
      });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_stopped());
  EXPECT_EQ(host.ticks, 0);
  // Gives a wrongly started thread time to run before the flag is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(*ran);
}

// A disposer whose calls the test can wait for from any thread.
struct Disposals {
  std::atomic<int> count{0};
  std::atomic<int> last{0};
  // Polls every 5 ms and returns false once the time is up, so a missing disposal fails the test
  // instead of hanging it. The count is tested before the clock, so a disposal that is already
  // there succeeds even with no time left.
  bool wait_for(int n, Clock::duration within) const {
    const auto until = Clock::now() + within;
    while (count.load() < n) {
      if (Clock::now() > until) {
        return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

TEST(ConnectCtx, RunBlockingStoppedJobAnsweringWithinTheGraceIsDisposed) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  auto disposals = std::make_shared<Disposals>();
  std::thread stopper([stop = h.stop]() mutable {
    std::this_thread::sleep_for(120ms);
    stop.stop();
  });
  auto got = ctx.run_blocking(
      10s,
      [disposals](int v) {
        disposals->last = v;
        ++disposals->count;
      },
      [](const Stop& stop, const JobLog& log) {
        // The job watches the flag it was given, so it answers within milliseconds of the stop at
        // about 120 ms, far inside the grace of 10 s.
        while (!stop.is_stopped()) {
          std::this_thread::sleep_for(2ms);
        }
        log(Level::Info, "closing the link");  // still passed on during the grace
        return 99;
      });
  stopper.join();
  ASSERT_FALSE(got);
  // The stop wins even though the job delivered in time: the caller gets the stop, and 99 goes to
  // the disposer.
  EXPECT_TRUE(got.error().is_stopped());
  // Handed over before the call returned, and not kept anywhere else.
  EXPECT_EQ(disposals->count, 1);
  EXPECT_EQ(disposals->last, 99);
  EXPECT_EQ(h.logs(), (std::vector<DeviceEvent>{DeviceEvent::Log{"closing the link", Level::Info}}));
}

TEST(ConnectCtx, RunBlockingStoppedJobAnsweringAfterTheGraceIsDisposedLater) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  // Shared ownership matters here, because the disposer runs after run_blocking has returned.
  auto disposals = std::make_shared<Disposals>();
  // Separate from h.stop on purpose: the job ignores the real stop and so outlasts the grace of
  // 150 ms.
  Stop release;  // lets the job finish once the call has returned
  std::thread stopper([stop = h.stop]() mutable {
    std::this_thread::sleep_for(60ms);
    stop.stop();
  });
  auto got = ctx.run_blocking(
      150ms,
      [disposals](int v) {
        // The value is stored before the count is raised, so whoever sees the new count also sees
        // the value that belongs to it.
        disposals->last = v;
        ++disposals->count;
      },
      [release](const Stop&, const JobLog& log) {
        while (!release.is_stopped()) {
          std::this_thread::sleep_for(2ms);
        }
        log(Level::Warn, "nobody hears this");
        return 5;
      });
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_stopped());
  // The job is still looping on release, so there is no result to dispose of yet.
  EXPECT_EQ(disposals->count, 0);

  release.stop();
  ASSERT_TRUE(disposals->wait_for(1, 10s));
  EXPECT_EQ(disposals->last, 5);
  // The job logs before it returns its value, so once the disposal is counted the line has already
  // been written and has not reached the callback.
  EXPECT_TRUE(h.logs().empty());
}

TEST(ConnectCtx, RunBlockingGraceLastsFromTheStopSeen) {
  Harness h;
  SleepingHost host;
  auto ctx = h.ctx(host);
  Stop release;
  std::thread stopper([stop = h.stop]() mutable {
    std::this_thread::sleep_for(20ms);
    stop.stop();
  });
  // With the stop at about 20 ms and a grace of 300 ms, the call should return near 320 ms.
  const auto start = Clock::now();
  auto got = ctx.run_blocking(
      300ms, [](int) {},
      [release](const Stop&, const JobLog&) {
        while (!release.is_stopped()) {
          std::this_thread::sleep_for(2ms);
        }
        return 0;
      });
  const auto took = Clock::now() - start;
  stopper.join();
  // Set only after the time is taken, so the job cannot cut the grace short, and before the
  // ASSERT, whose early return would leave the job looping.
  release.stop();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is_stopped());
  EXPECT_GE(took, 300ms);  // the whole grace, after the stop
  EXPECT_LT(took, 10s);
}

}  // namespace
