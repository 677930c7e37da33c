/*
 * Drives a channel from both ends: values sent on one come out of the other in order, and each
 * side learns when the other has gone. An end is dropped by moving it into a local whose scope
 * closes at once, so the disconnect falls at a known point. Capacity 0 is tested apart, because
 * there a send finishes only when the receiver takes the value. In the threaded tests short sleeps
 * let the other side block first.
 */
#include "skelder/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using skelder::channel::make;
using skelder::channel::RecvError;

TEST(Channel, BufferedKeepsOrderAndReportsSendersGone) {
  auto [tx, rx] = make<int>(3);
  auto tx2 = tx;
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx2.send(2));
  ASSERT_TRUE(tx.try_send(3));
  EXPECT_FALSE(tx.try_send(4));  // full
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  {
    // A structured binding lives to the end of the test, so moving out of it is what destroys this
    // sender early.
    auto gone = std::move(tx);
  }
  EXPECT_EQ(rx.recv_for(10ms), 3);
  EXPECT_EQ(rx.recv_for(10ms), std::unexpected(RecvError::Timeout));  // tx2 remains
  {
    auto gone = std::move(tx2);
  }
  EXPECT_EQ(rx.recv_for(1s), std::unexpected(RecvError::Disconnected));
  EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, ValuesQueuedBeforeTheSendersLeftAreStillDelivered) {
  auto [tx, rx] = make<int>(2);
  ASSERT_TRUE(tx.send(5));
  {
    auto gone = std::move(tx);
  }
  EXPECT_EQ(rx.recv(), 5);
  EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Disconnected));
}

TEST(Channel, SendAfterReceiverGoneGivesTheValueBack) {
  // With capacity 1 there is room in the queue, so the send has to fail for the missing receiver
  // and not for lack of space.
  for (std::size_t capacity : {0u, 1u}) {
    auto [tx, rx] = make<std::unique_ptr<int>>(capacity);
    {
      auto gone = std::move(rx);
    }
    EXPECT_FALSE(tx.receiver_alive());
    auto r = tx.send(std::make_unique<int>(9));
    ASSERT_FALSE(r) << capacity;
    ASSERT_TRUE(r.error().value);
    EXPECT_EQ(*r.error().value, 9);
  }
}

TEST(Channel, ReceiverGoingDestroysWhatIsQueued) {
  auto value = std::make_shared<int>(1);
  // The local pointer is moved into the channel, so the queued element is the only owner left to
  // keep this from expiring.
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = make<std::shared_ptr<int>>(1);
  ASSERT_TRUE(tx.send(std::move(value)));
  EXPECT_FALSE(watch.expired());
  {
    auto gone = std::move(rx);
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Channel, WakesAWaitingReceiverWhenTheLastSenderLeaves) {
  auto [tx, rx] = make<int>(1);
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto gone = std::move(tx);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_for(10s), std::unexpected(RecvError::Disconnected));
  // Tells a wake-up from a time-out: the sender leaves after about 20 ms, far from the 10 s limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  t.join();
}

TEST(Channel, BufferedSendWaitsForRoom) {
  auto [tx, rx] = make<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> second_sent{false};
  std::thread t([&, tx = tx]() mutable {
    ASSERT_TRUE(tx.send(2));
    second_sent = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(second_sent);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv_for(5s), 2);
  t.join();
  EXPECT_TRUE(second_sent);
}

TEST(Rendezvous, SendReturnsOnlyOnceTheValueIsTaken) {
  auto [tx, rx] = make<int>(0);
  EXPECT_FALSE(tx.try_send(1));
  std::atomic<int> sent{0};
  std::thread t([&, tx = std::move(tx)]() mutable {
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(tx.send(i));
      sent = i;
    }
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(sent.load(), 0);  // nobody took the first value yet
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rx.recv_for(5s), i);
  }
  EXPECT_EQ(rx.recv_for(5s), std::unexpected(RecvError::Disconnected));
  t.join();
  // Read only after the join, since the last receive can return before the sender has stored 3.
  EXPECT_EQ(sent.load(), 3);
}

TEST(Rendezvous, WaitingSendFailsWhenTheReceiverGoes) {
  auto [tx, rx] = make<std::unique_ptr<int>>(0);
  std::optional<int> back;
  std::thread t([&, tx = std::move(tx)]() mutable {
    auto r = tx.send(std::make_unique<int>(4));
    if (!r) {
      back = *r.error().value;
    }
  });
  std::this_thread::sleep_for(30ms);
  {
    auto gone = std::move(rx);
  }
  t.join();
  EXPECT_EQ(back, 4);
}

TEST(Rendezvous, ManySendersEachValueArrivesOnce) {
  auto [tx, rx] = make<int>(0);
  std::vector<std::thread> threads;
  for (int s = 0; s < 4; ++s) {
    threads.emplace_back([tx = tx, s]() mutable {
      for (int i = 0; i < 50; ++i) {
        // Packs sender and index into one number: sender 2 with index 7 sends 207, and 207 / 100
        // and 207 % 100 give both back. Indexes must stay below 100.
        ASSERT_TRUE(tx.send(s * 100 + i));
      }
    });
  }
  {
    // The test's own sender has to go too, or the loop below would end in a time-out instead of
    // the disconnect.
    auto gone = std::move(tx);
  }
  // Starting at -1 lets index 0 pass the strict comparison, which also catches a repeated value.
  std::vector<int> last(4, -1);
  int count = 0;
  for (;;) {
    auto v = rx.recv_for(10s);
    if (!v) {
      EXPECT_EQ(v.error(), RecvError::Disconnected);
      break;
    }
    const int s = *v / 100;
    EXPECT_GT(*v % 100, last[s]);  // each sender's values arrive in order
    last[s] = *v % 100;
    ++count;
  }
  EXPECT_EQ(count, 200);
  for (auto& t : threads) {
    t.join();
  }
}

}  // namespace
