#include "skelder/thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "skelder/channel.hpp"

namespace {

namespace th = skelder::thread;

TEST(ThreadName, OsNameCutsAtFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string os;
  };
  const Case cases[] = {
      {"", ""},
      {"skp-connect", "skp-connect"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"device:mock_monitor.0", "device:mock_mon"},
      // 14 ASCII bytes, then a 2-byte character that would end at byte 16.
      {"abcdefghijklmn\xc3\xa9", "abcdefghijklmn"},
      // 13 ASCII bytes, then a 2-byte character ending exactly at byte 15.
      {"abcdefghijklm\xc3\xa9z", "abcdefghijklm\xc3\xa9"},
      // A 4-byte character straddling the limit is left out whole.
      {"abcdefghijkl\xf0\x9f\x8f\x8c!", "abcdefghijkl"},
      {"\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3",
       "\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3\xe2\x9b\xb3"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(th::os_name(c.name), c.os) << c.name;
    EXPECT_LE(th::os_name(c.name).size(), th::kOsNameMax);
  }
}

std::string os_name_of_this_thread() {
  std::array<char, 64> buf{};
  pthread_getname_np(pthread_self(), buf.data(), buf.size());
  return buf.data();
}

TEST(ThreadSpawn, OsGetsTheCutNameThreadKeepsTheFullOne) {
  std::string full;
  std::string os;
  auto t = th::spawn("device:mock_monitor.0", [&] {
    full = th::current_name();
    os = os_name_of_this_thread();
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(full, "device:mock_monitor.0");
  EXPECT_EQ(os, "device:mock_mon");
}

TEST(ThreadSpawn, UnnamedThreadReportsItsOsName) {
  std::string name;
  std::thread t([&] {
    pthread_setname_np(pthread_self(), "plain-thread");
    name = th::current_name();
  });
  t.join();
  EXPECT_EQ(name, "plain-thread");
}

TEST(ThreadSpawn, SetCurrentNameRenamesTheCallingThread) {
  std::string full;
  std::string os;
  std::thread t([&] {
    th::set_current_name("actor:square_golf.1");
    full = th::current_name();
    os = os_name_of_this_thread();
  });
  t.join();
  EXPECT_EQ(full, "actor:square_golf.1");
  EXPECT_EQ(os, "actor:square_go");
}

// A body that throws ends its thread only; what it owned is released, so a
// receiver waiting for it sees the channel disconnect without a value.
TEST(ThreadSpawn, ThrowingBodyEndsWithoutSending) {
  struct Case {
    const char* what;
    bool standard;
  };
  for (const Case c : {Case{"std::runtime_error", true}, Case{"int", false}}) {
    auto [tx, rx] = skelder::channel::make<int>(1);
    auto t = th::spawn("thrower", [tx = std::move(tx), standard = c.standard]() mutable {
      // Holds the sender and never sends.
      if (standard) {
        throw std::runtime_error("device went away");
      }
      throw 42;
    });
    ASSERT_TRUE(t) << c.what;
    t->join();
    const auto got = rx.recv_for(std::chrono::seconds(5));
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), skelder::channel::RecvError::Disconnected) << c.what;
  }
}

TEST(ThreadSpawn, DetachedBodyReleasesItsSenderWhenDone) {
  auto [tx, rx] = skelder::channel::make<int>(1);
  auto t = th::spawn("detached", [tx = std::move(tx)]() mutable { (void)tx.send(7); });
  ASSERT_TRUE(t);
  t->detach();
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(5)), 7);
  const auto end = rx.recv_for(std::chrono::seconds(5));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), skelder::channel::RecvError::Disconnected);
}

TEST(JoinHandle, TellsTheEndAndAnExceptionWithoutJoining) {
  for (const bool throws : {false, true}) {
    auto [go_tx, go_rx] = skelder::channel::make<int>(1);
    auto [held_tx, held_rx] = skelder::channel::make<int>(1);
    auto h = th::spawn_joinable("joinable", [go_rx = std::move(go_rx), held_tx = std::move(held_tx), throws]() mutable {
      (void)go_rx.recv_for(std::chrono::seconds(5));
      if (throws) throw std::runtime_error("gone");
    });
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->joinable());
    EXPECT_FALSE(h->is_finished());
    ASSERT_TRUE(go_tx.send(1));
    while (!h->is_finished()) std::this_thread::yield();
    // Finished means the body's captures are released already.
    const auto end = held_rx.recv_for(std::chrono::seconds(0));
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), skelder::channel::RecvError::Disconnected);
    EXPECT_EQ(h->join(), throws);
    EXPECT_FALSE(h->joinable());
    EXPECT_FALSE(h->join());
  }
}

TEST(JoinHandle, ADroppedHandleLetsItsThreadRunOn) {
  auto [go_tx, go_rx] = skelder::channel::make<int>(1);
  auto [done_tx, done_rx] = skelder::channel::make<int>(1);
  {
    auto h = th::spawn_joinable("let-go", [go_rx = std::move(go_rx), done_tx = std::move(done_tx)]() mutable {
      (void)go_rx.recv_for(std::chrono::seconds(5));
      (void)done_tx.send(3);
    });
    ASSERT_TRUE(h);
    th::JoinHandle other;
    other = std::move(*h);  // moving over an empty handle
  }  // the running thread's handle is destroyed here
  ASSERT_TRUE(go_tx.send(1));
  EXPECT_EQ(done_rx.recv_for(std::chrono::seconds(5)), 3);
}

}  // namespace


namespace {

// Whether the running kernel reads a normal thread's runtime as its slice
// (Linux 6.12 and later).
bool kernel_takes_slices() {
  utsname u{};
  int major = 0;
  int minor = 0;
  if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 6 || (major == 6 && minor >= 12);
}

TEST(ThreadSlice, APreferredSliceIsTakenAndTheNicenessKept) {
  using namespace std::chrono_literals;
  if (!kernel_takes_slices() || !th::thread_slice()) {
    GTEST_SKIP() << "this kernel neither takes nor tells a thread's slice";
  }
  struct Seen {
    bool zero_taken = true;
    std::optional<std::chrono::nanoseconds> before, after_zero, after;
    bool taken = false;
    int nice = 0;
  } seen;
  // On a thread of its own: the niceness set here cannot be lowered again.
  std::thread([&] {
    const auto tid = static_cast<id_t>(::gettid());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 7), 0);
    seen.before = th::thread_slice();
    seen.zero_taken = th::prefer_slice(0us);
    seen.after_zero = th::thread_slice();
    seen.taken = th::prefer_slice(1000us);
    seen.after = th::thread_slice();
    seen.nice = ::getpriority(PRIO_PROCESS, tid);
  }).join();
  EXPECT_FALSE(seen.zero_taken);
  EXPECT_EQ(seen.after_zero, seen.before);
  EXPECT_TRUE(seen.taken);
  EXPECT_EQ(seen.after, std::chrono::nanoseconds(1ms));
  EXPECT_NE(seen.before, seen.after);
  EXPECT_EQ(seen.nice, 7);
}

// Where the system grants the policy, the thread runs under it and the
// others keep theirs; the threads it starts (by spawn or by any other means)
// run under the normal policy, those of spawn in the slice the thread had
// before. Where it does not, nothing changes.
TEST(ThreadRealtime, RoundRobinIsTakenWhereGrantedNotInheritedAndRefusedOutOfRange) {
  using namespace std::chrono_literals;
  struct Seen {
    bool low = true, high = true, taken = false;
    int refused_policy = -1, policy = -1, priority = -1, child_policy = -1, spawned_policy = -1;
    std::optional<std::chrono::nanoseconds> slice, spawned_slice;
  } seen;
  std::thread([&] {
    seen.low = th::prefer_realtime(0);
    seen.high = th::prefer_realtime(100);
    seen.refused_policy = ::sched_getscheduler(0);
    if (th::prefer_slice(1000us)) seen.slice = th::thread_slice();
    seen.taken = th::prefer_realtime(1);
    seen.policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if (::sched_getparam(0, &param) == 0) seen.priority = param.sched_priority;
    std::thread([&] { seen.child_policy = ::sched_getscheduler(0); }).join();
    auto spawned = th::spawn_joinable("rt-child", [&] {
      seen.spawned_policy = ::sched_getscheduler(0);
      seen.spawned_slice = th::thread_slice();
    });
    ASSERT_TRUE(spawned.has_value());
    spawned->join();
  }).join();
  EXPECT_FALSE(seen.low);
  EXPECT_FALSE(seen.high);
  EXPECT_EQ(seen.refused_policy, SCHED_OTHER);
  EXPECT_EQ(seen.policy, seen.taken ? SCHED_RR : SCHED_OTHER);
  if (seen.taken) {
    EXPECT_EQ(seen.priority, 1);
  }
  EXPECT_EQ(seen.child_policy, SCHED_OTHER);
  EXPECT_EQ(seen.spawned_policy, SCHED_OTHER);
  if (seen.slice) {
    EXPECT_EQ(seen.spawned_slice, seen.slice);
  }
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "the test's own thread";
}

}  // namespace
