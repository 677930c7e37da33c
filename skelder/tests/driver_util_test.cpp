/*
 * Tests the helpers for stopping, retrying and sharing a value. Copies of a Stop share one flag
 * and copies of a Live share one cell, so a change made through one copy shows in the others.
 * Backoff hands out growing delays, and the uptime passed to delay() decides whether the sequence
 * goes on or starts over.
 */
#include "skelder/driver/util.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using skelder::driver::Stopped;
using skelder::driver::util::Backoff;
using skelder::driver::util::Live;
using skelder::driver::util::Stop;

TEST(Stopped, DisplaysAsStopped) { EXPECT_EQ(Stopped{}.to_string(), "stopped"); }

// view is copied before the stop and still sees it, while a separately built Stop does not.
// Stopping twice is harmless.
TEST(Stop, CopiesShareOneFlagThatStaysSet) {
  Stop a;
  const Stop view = a;
  Stop other;
  EXPECT_FALSE(view.is_stopped());
  a.stop();
  EXPECT_TRUE(view.is_stopped());
  EXPECT_TRUE(a.is_stopped());
  EXPECT_FALSE(other.is_stopped());
  a.stop();
  EXPECT_TRUE(view.is_stopped());
}

// Each call advances the backoff, so some tests use this only to move it forward and drop the
// result. Fractions of a second are cut off.
std::vector<long> seconds_of(Backoff& b, int calls, std::optional<std::chrono::nanoseconds> uptime) {
  std::vector<long> out;
  for (int i = 0; i < calls; ++i) {
    out.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                        b.delay(uptime))
                                        .count()));
  }
  return out;
}

TEST(Backoff, GrowsBySecondsUpToMax) {
  Backoff b(1s, 15s);
  EXPECT_EQ(seconds_of(b, 17, std::nullopt),
            (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15}));
}

// An uptime of ten whole seconds or more starts over. The fraction is dropped first, so one
// nanosecond short of 10s counts as 9 and the delay goes on to 5.
TEST(Backoff, LongSessionStartsOverShortOneContinues) {
  struct Case {
    std::chrono::nanoseconds uptime;
    long expected;  // the delay after four failed connects (1, 2, 3, 4)
  };
  const Case cases[] = {
      {10s, 1},
      {600s, 1},
      {10s + 1ns, 1},
      {9s + 999'999'999ns, 5},  // only whole seconds count
      {9900ms, 5},
      {0s, 5},
  };
  for (const auto& c : cases) {
    Backoff b(1s, 15s);
    seconds_of(b, 4, std::nullopt);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(b.delay(c.uptime)).count(),
              c.expected)
        << "uptime " << c.uptime.count() << " ns";
    // After a start-over the sequence grows again from there.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(b.delay(std::nullopt)).count(),
              c.expected + 1);
  }
}

// Even after the delay has sat at the maximum, a 12s session brings it back to 1s, and the next
// one is 2s.
TEST(Backoff, StartOverAtMaxAndFromTheTop) {
  Backoff b(1s, 15s);
  seconds_of(b, 30, std::nullopt);
  EXPECT_EQ(b.delay(12s), 1s);
  EXPECT_EQ(b.delay(std::nullopt), 2s);
}

// Adding a second would give 4s, which is capped at 3s, and starting over gives 3s as well.
TEST(Backoff, InitialEqualToMaxAlwaysGivesIt) {
  Backoff b(3s, 3s);
  EXPECT_EQ(b.delay(std::nullopt), 3s);
  EXPECT_EQ(b.delay(std::nullopt), 3s);
  EXPECT_EQ(b.delay(20s), 3s);
  EXPECT_EQ(b.delay(1s), 3s);
  EXPECT_EQ(b.current(), 3s);
}

// The step is one second, not the initial value: 500ms, then 1500ms, then 2500ms capped at 2s.
TEST(Backoff, FractionalInitialKeepsItsFraction) {
  Backoff b(500ms, 2s);
  EXPECT_EQ(b.delay(std::nullopt), 500ms);
  EXPECT_EQ(b.delay(std::nullopt), 1500ms);
  EXPECT_EQ(b.delay(std::nullopt), 2s);
  EXPECT_EQ(b.delay(std::nullopt), 2s);
}

TEST(Live, CopiesShareOneCell) {
  Live<std::string> a(std::string("first"));
  Live<std::string> b = a;
  b.set("second");
  EXPECT_EQ(a.get(), "second");
  // update() runs the function on the stored value itself and hands back its result, here the new
  // length of "second!", which is 7. A function that returns nothing also works, as below.
  const auto len = a.update([](std::string& v) {
    v += "!";
    return v.size();
  });
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(b.get(), "second!");
  a.update([](std::string& v) { v.clear(); });
  EXPECT_EQ(b.get(), "");
}

TEST(Live, SetReleasesTheOldValue) {
  auto old_value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = old_value;
  // Moving the pointer in makes the cell its only owner, so watch can expire only if set() lets go
  // of the old value.
  Live<std::shared_ptr<int>> live(std::move(old_value));
  live.set(std::make_shared<int>(2));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*live.get(), 2);
}

}  // namespace
