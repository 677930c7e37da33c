/*
 * Checks from several threads that copies of a Live share one value and copies of a Stop share one
 * flag. Each thread works on its own captured copy, and the test reads the outcome through the
 * original.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "skelder/driver/util.hpp"

namespace {

using skelder::driver::util::Live;
using skelder::driver::util::Stop;

// A reader sees either the old or the new value, never a mix of both.
TEST(LiveThreads, GetWhileSetSeesWholeValues) {
  const std::string a(64, 'a');
  // The lengths differ, 64 against 1000, so a torn read could show up in the size as well as in
  // the characters.
  const std::string b(1000, 'b');
  Live<std::string> live(a);
  Stop done;
  std::thread writer([live, done, &a, &b]() mutable {
    for (int i = 0; i < 20000 && !done.is_stopped(); ++i) {
      live.set(i % 2 ? a : b);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const std::string v = live.get();
    ASSERT_TRUE(v == a || v == b) << v.size();
  }
  // Lets the writer quit early once the reader has finished its rounds.
  done.stop();
  writer.join();
}

TEST(LiveThreads, UpdatesDoNotInterleave) {
  Live<std::vector<int>> live(std::vector<int>{});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([live]() mutable {
      for (int i = 0; i < 2000; ++i) {
        // Read-modify-write under the lock: the new element counts the old ones.
        live.update([](std::vector<int>& v) { v.push_back(static_cast<int>(v.size())); });
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  const auto v = live.get();
  ASSERT_EQ(v.size(), 8000u);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A lost update would leave the vector short, and two overlapping ones would repeat a number.
    ASSERT_EQ(v[i], static_cast<int>(i));
  }
}

TEST(StopThreads, SetOnOneThreadSeenOnAnother) {
  Stop stop;
  std::atomic<bool> saw{false};
  std::thread waiter([view = stop, &saw] {
    while (!view.is_stopped()) {
      std::this_thread::yield();
    }
    saw = true;
  });
  stop.stop();
  waiter.join();
  EXPECT_TRUE(saw);
}

}  // namespace
