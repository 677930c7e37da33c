#include <utility>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "brivane/app/bus.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/bus/shares.hpp"
#include "brivane/testing/log_capture.hpp"

namespace {

namespace asio = boost::asio;
using brivane::bus::ActorDirectory;
using brivane::bus::Beats;
using brivane::bus::BusMsg;
using brivane::bus::BusPoll;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using skelder::kinds::BusActor;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;

LocalEvent numbered(std::size_t i) { return LocalEvent(LocalEvent::ActorGone{std::to_string(i)}); }

std::size_t number_of(const MsgPtr& m) { return std::stoul(m->as_local()->event.get_if<LocalEvent::ActorGone>()->actor); }

// A bus with one sender, and no reader of its own.
struct Bus {
  explicit Bus(std::size_t capacity = brivane::bus::kBusCapacity) {
    auto [qtx, qrx] = brivane::bus::make_queue(capacity);
    tx.emplace("web", std::move(qtx), brivane::bus::make_flag());
    first.emplace(std::move(qrx), tx->stop_flag());
  }
  std::optional<BusSender> tx;
  std::optional<BusReceiver> first;
};

TEST(BusThreadsTest, EveryReaderSeesEveryMessageInOneCommonOrder) {
  constexpr std::size_t kSenders = 4, kPerSender = 1500, kTotal = kSenders * kPerSender;
  Bus bus(2 * kTotal);  // room for everything: nothing may be lost
  brivane::testing::LogCapture log("brivane::bus");

  // Three polling readers, one waiting in recv_for and one awaiting on an
  // io_context, all subscribed before anything is sent.
  std::vector<BusReceiver> receivers;
  for (int i = 0; i < 5; ++i) receivers.push_back(bus.tx->subscribe());
  std::vector<std::vector<MsgPtr>> seen(receivers.size());

  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (seen[r].size() < kTotal) {
        BusPoll p = receivers[r].poll();
        if (p.is_msg())
          seen[r].push_back(p.msg);
        else
          std::this_thread::yield();
      }
    });
  }
  readers.emplace_back([&] {
    while (seen[3].size() < kTotal) {
      BusPoll p = receivers[3].recv_for(std::chrono::seconds(10));
      if (!p.is_msg()) return;
      seen[3].push_back(p.msg);
    }
  });
  asio::io_context ctx;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        while (seen[4].size() < kTotal) {
          BusPoll p = co_await receivers[4].async_recv(asio::use_awaitable);
          if (!p.is_msg()) co_return;
          seen[4].push_back(p.msg);
        }
      },
      asio::detached);
  readers.emplace_back([&] { ctx.run(); });

  std::vector<std::thread> senders;
  for (std::size_t s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s, tx = *bus.tx] {
      for (std::size_t i = 0; i < kPerSender; ++i) tx.local(numbered(s * kPerSender + i));
    });
  }
  for (auto& t : senders) t.join();
  for (auto& t : readers) t.join();

  for (std::size_t r = 0; r < seen.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(seen[r].size(), kTotal);
    EXPECT_EQ(seen[r], seen[0]);  // the very same messages, in the same order
  }
  // Each sender's messages in the order it sent them.
  std::vector<std::size_t> last(kSenders, 0);
  std::vector<bool> any(kSenders, false);
  for (const auto& m : seen[0]) {
    const std::size_t n = number_of(m), s = n / kPerSender;
    if (any[s]) {
      EXPECT_GT(n, last[s]);
    }
    any[s] = true;
    last[s] = n;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(BusThreadsTest, BlockingReceiveWakesForAMessageTheStopFlagAndTheClose) {
  Bus bus;
  EXPECT_TRUE(bus.first->recv_for(std::chrono::milliseconds(5)).is_empty());

  // A second sending end, of an actor with its own stop flag.
  std::optional<BusSender> other(std::in_place, "r10.0", bus.tx->queue(), brivane::bus::make_flag());
  auto stoppable = other->subscribe();

  std::atomic<int> stage{0};
  std::thread reader([&] {
    stage = 1;
    BusPoll first = bus.first->recv_for(std::chrono::seconds(30));
    EXPECT_TRUE(first.is_msg());
    stage = 2;
    EXPECT_TRUE(bus.first->recv_for(std::chrono::seconds(30)).is_closed());
  });
  std::thread stopped([&] {
    BusPoll p;
    do {
      p = stoppable.recv_for(std::chrono::seconds(30));
    } while (p.is_msg());
    EXPECT_TRUE(p.is_closed());
  });

  while (stage < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bus.tx->local(numbered(1));
  while (stage < 2) std::this_thread::yield();
  other->stop_flag()->store(true);
  stopped.join();
  // The last sending ends go: the waiting reader sees the close.
  bus.tx.reset();
  other.reset();
  reader.join();
}

TEST(BusThreadsTest, AwaitingReaderGetsMessagesPutFromAnotherThreadThenTheClose) {
  Bus bus;
  std::vector<std::size_t> got;
  bool closed = false;
  asio::io_context ctx;
  asio::co_spawn(
      ctx,
      [&, rx = std::move(*bus.first)]() mutable -> asio::awaitable<void> {
        for (;;) {
          BusPoll p = co_await rx.async_recv(asio::use_awaitable);
          if (p.is_closed()) break;
          if (p.is_msg()) got.push_back(number_of(p.msg));
        }
        closed = true;
      },
      asio::detached);
  bus.first.reset();
  std::thread runner([&] { ctx.run(); });  // runs until the coroutine ends

  std::thread sender([tx = std::move(*bus.tx)] {
    for (std::size_t i = 0; i < 100; ++i) {
      tx.local(numbered(i));
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  bus.tx.reset();
  sender.join();
  runner.join();
  ASSERT_EQ(got.size(), 100u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
  EXPECT_TRUE(closed);
}

TEST(BusThreadsTest, AsyncReceiveCompletesOnItsExecutorOnly) {
  Bus bus;
  bus.tx->local(numbered(7));
  asio::io_context ctx;
  std::optional<BusPoll> result;
  std::thread::id ran_on;
  bus.first->async_recv(asio::bind_executor(ctx, [&](BusPoll p) {
    result = std::move(p);
    ran_on = std::this_thread::get_id();
  }));
  EXPECT_FALSE(result);  // a waiting message completes it, but not inline
  std::thread runner([&] { ctx.run(); });
  const auto runner_id = runner.get_id();
  runner.join();
  ASSERT_TRUE(result && result->is_msg());
  EXPECT_EQ(number_of(result->msg), 7u);
  EXPECT_EQ(ran_on, runner_id);
}

TEST(BusThreadsTest, PendingReceiveEndsWithEmptyOnCancelAndDestructionAndClosedOnStop) {
  struct Case {
    const char* name;
    void (*end)(Bus&);
    BusPoll::Status expected;
  };
  const Case cases[] = {
      {"cancel", [](Bus& b) { b.first->cancel(); }, BusPoll::Status::Empty},
      {"receiver destroyed", [](Bus& b) { b.first.reset(); }, BusPoll::Status::Empty},
      {"stop flag, then a message",
       [](Bus& b) {
         b.tx->stop_flag()->store(true);
         b.tx->local(numbered(1));
       },
       BusPoll::Status::Closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus bus;
    asio::io_context ctx;
    std::optional<BusPoll> result;
    bus.first->async_recv(asio::bind_executor(ctx, [&](BusPoll p) { result = std::move(p); }));
    std::thread runner([&] { ctx.run(); });  // the pending receive keeps it running
    c.end(bus);
    runner.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.expected);
  }
}

TEST(BusThreadsTest, ReceiveAbandonedWithItsContextIsDroppedUncalled) {
  Bus bus;
  auto token = std::make_shared<int>(0);
  bool called = false;
  {
    asio::io_context ctx;
    bus.first->async_recv(asio::bind_executor(ctx, [&called, token](BusPoll) { called = true; }));
    // A coroutine that owns its receiver, suspended in a receive.
    asio::co_spawn(
        ctx,
        [rx = bus.tx->subscribe()]() mutable -> asio::awaitable<void> {
          co_await rx.async_recv(asio::use_awaitable);
        },
        asio::detached);
    ctx.poll();
    EXPECT_GT(token.use_count(), 1);
  }  // the context shuts down with both receives pending
  EXPECT_EQ(token.use_count(), 1);
  // Putting afterwards reaches nobody that is gone.
  std::thread sender([&] { bus.tx->local(numbered(1)); });
  sender.join();
  EXPECT_FALSE(called);
  EXPECT_TRUE(bus.first->poll().is_msg());
}

// A pending receive whose last owner is another thread (a sender that has
// just taken it, a receiver dropped there) drops its handler on that thread;
// the context's shutdown waits for that to end, since a handler may hold
// the context's own objects (a timer, a strand).
TEST(BusThreadsTest, TheContextsShutdownWaitsForAHandlerDroppedOnAnotherThread) {
  std::latch dropping(1);
  std::atomic<bool> context_gone{false};
  std::atomic<bool> gone_while_dropping{false};
  // Its destruction takes a while and looks whether the context is gone.
  struct SlowDrop {
    std::latch* dropping;
    std::atomic<bool>* context_gone;
    std::atomic<bool>* seen;
    SlowDrop(std::latch* d, std::atomic<bool>* g, std::atomic<bool>* s) : dropping(d), context_gone(g), seen(s) {}
    SlowDrop(SlowDrop&& o) noexcept : dropping(std::exchange(o.dropping, nullptr)), context_gone(o.context_gone), seen(o.seen) {}
    SlowDrop& operator=(SlowDrop&&) = delete;
    ~SlowDrop() {
      if (dropping == nullptr) return;
      dropping->count_down();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      *seen = context_gone->load();
    }
  };
  auto ctx = std::make_unique<asio::io_context>();
  auto& service = asio::use_service<brivane::bus::detail::WaitService>(*ctx);
  // A pending receive as a receive starts it, its only owner on another
  // thread: a sender that took it just as posting shut, say.
  auto handler = asio::bind_executor(*ctx, [drop = SlowDrop(&dropping, &context_gone, &gone_while_dropping)](
                                               brivane::bus::QueueRead) {});
  auto work = asio::prefer(ctx->get_executor(), asio::execution::outstanding_work.tracked);
  auto waiter = std::make_shared<brivane::bus::detail::AsyncWaiter<BusMsg, decltype(handler), decltype(work)>>(
      std::move(handler), std::move(work), service.posts());
  ASSERT_TRUE(service.add(waiter));
  std::thread other([waiter = std::move(waiter)]() mutable { waiter.reset(); });
  dropping.wait();
  ctx.reset();
  context_gone = true;
  other.join();
  EXPECT_FALSE(gone_while_dropping);
}

// --- Senders beside each other -----------------------------------------------

// Holds up whoever reaches it, until let go: a reader's wake-up or the
// application state's answer that takes its time on a sending thread (one
// preempted there, say).
struct Stall {
  std::latch reached{1};
  std::latch let_go{1};
  void hold() {
    reached.count_down();
    let_go.wait();
  }
};

// A pending receive whose completion stalls.
class StalledWake final : public brivane::bus::detail::Waiter<BusMsg> {
 public:
  explicit StalledWake(Stall& stall) : stall_(stall) {}
  void complete(brivane::bus::QueueRead) override { stall_.hold(); }
  void abandon() override {}

 private:
  Stall& stall_;
};

// Every actor is live and an output card; the answer stalls while `stall`
// is set.
class Directory final : public ActorDirectory {
 public:
  bool is_live_local(std::string_view) const override {
    if (Stall* s = stall.exchange(nullptr)) s->hold();
    return true;
  }
  std::optional<std::string> card_of_actor(std::string_view) const override { return "openconnect_client.0"; }
  mutable std::atomic<Stall*> stall{nullptr};
};

TEST(BusThreadsTest, AHoldWakesEachReaderOnceItsThreadsBatchIsPut) {
  auto [tx, sleeping] = brivane::bus::make_queue(64);
  auto awaiting = tx.subscribe();
  auto msg = [](std::size_t i) { return std::make_shared<const BusMsg>(BusMsg::local(std::string_view("web"), numbered(i))); };

  // A reader waiting on its thread, and one awaiting on an executor.
  std::atomic<bool> slept_woke{false};
  std::vector<std::size_t> slept_got;
  std::thread sleeper([&, rx = std::move(sleeping)]() mutable {
    auto first = rx.recv_for(std::chrono::seconds(30));
    slept_woke = true;
    // Woken once the batch is all there: the rest is read without waiting.
    for (auto r = std::move(first); r.status == brivane::bus::QueueRead::Status::Msg; r = rx.try_recv()) {
      slept_got.push_back(number_of(r.msg));
    }
  });
  std::atomic<bool> awaited{false};
  asio::io_context ctx;
  awaiting.async_recv(asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) {
    EXPECT_EQ(r.status, brivane::bus::QueueRead::Status::Msg);
    awaited = true;
  }));
  std::thread runner([&] { ctx.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both wait now

  {
    brivane::bus::QueueHold hold;
    ASSERT_TRUE(tx.put(msg(1)));
    {
      brivane::bus::QueueHold inner;
      ASSERT_TRUE(tx.put(msg(2)));
    }  // hands its wake-ups to the outer hold
    ASSERT_TRUE(tx.put(msg(3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(slept_woke);
    EXPECT_FALSE(awaited);
    hold.release();
    // Released once; the end of its scope does nothing more.
  }
  sleeper.join();
  runner.join();
  EXPECT_TRUE(awaited);
  EXPECT_EQ(slept_got, (std::vector<std::size_t>{1, 2, 3}));

  // Without a hold, a put wakes at once again.
  std::atomic<bool> woke{false};
  auto again = tx.subscribe();
  std::thread waiter([&] {
    EXPECT_EQ(again.recv_for(std::chrono::seconds(30)).status, brivane::bus::QueueRead::Status::Msg);
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(tx.put(msg(4)));
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(BusThreadsTest, AHeldWakeUpHoldsUpNoOtherThreadsPutAndNoCancel) {
  auto [tx, woken] = brivane::bus::make_queue(64);
  auto cancelled = tx.subscribe();
  auto msg = [](std::size_t i) { return std::make_shared<const BusMsg>(BusMsg::local(std::string_view("web"), numbered(i))); };

  // Two receives pending on an executor; what each handler was called with.
  asio::io_context ctx;
  std::vector<brivane::bus::QueueRead> woken_got, cancelled_got;
  woken.async_recv(asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) { woken_got.push_back(std::move(r)); }));
  cancelled.async_recv(asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) { cancelled_got.push_back(std::move(r)); }));
  const auto run_ready = [&] {
    ctx.restart();
    ctx.poll();
  };

  {
    // This thread holds the wake-ups of its put (as a card's batch does)...
    brivane::bus::QueueHold hold;
    ASSERT_TRUE(tx.put(msg(1)));
    run_ready();
    EXPECT_TRUE(woken_got.empty());
    EXPECT_TRUE(cancelled_got.empty());

    // A held receive that is cancelled ends with Empty at once.
    cancelled.cancel();
    run_ready();
    ASSERT_EQ(cancelled_got.size(), 1u);
    EXPECT_EQ(cancelled_got[0].status, brivane::bus::QueueRead::Status::Empty);

    // A put of another thread meanwhile wakes the other reader at once,
    // with the oldest message it has not read.
    std::thread([&] { ASSERT_TRUE(tx.put(msg(2))); }).join();
    run_ready();
    ASSERT_EQ(woken_got.size(), 1u);
    ASSERT_EQ(woken_got[0].status, brivane::bus::QueueRead::Status::Msg);
    EXPECT_EQ(number_of(woken_got[0].msg), 1u);
  }
  // The hold's end wakes neither of them again: the cancelled handler
  // never gets the message, which waits for the receiver's next read.
  run_ready();
  EXPECT_EQ(woken_got.size(), 1u);
  EXPECT_EQ(cancelled_got.size(), 1u);
  auto next = cancelled.try_recv();
  ASSERT_EQ(next.status, brivane::bus::QueueRead::Status::Msg);
  EXPECT_EQ(number_of(next.msg), 1u);

  // A receive held and still pending at the hold's end is woken then, once.
  std::vector<brivane::bus::QueueRead> later;
  woken.async_recv(asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) { later.push_back(std::move(r)); }));
  run_ready();  // message 2 was waiting: completed at once
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(number_of(later[0].msg), 2u);
  woken.async_recv(asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) { later.push_back(std::move(r)); }));
  {
    brivane::bus::QueueHold hold;
    ASSERT_TRUE(tx.put(msg(3)));
    ASSERT_TRUE(tx.put(msg(4)));
    run_ready();
    EXPECT_EQ(later.size(), 1u);
  }
  run_ready();
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(number_of(later[1].msg), 3u);
}

TEST(BusThreadsTest, ASenderHeldUpInItsWakeUpsOrByTheApplicationStateHoldsUpNoOtherSender) {
  struct Case {
    const char* name;
    bool slow_directory;  // else the reader's wake-up is slow
    std::function<void(Bus&, const std::shared_ptr<Beats>&, const Directory&)> first;
  };
  const auto sender_of = [](Bus& bus, const std::shared_ptr<Beats>& beats, std::string card, std::string id) {
    return bus.tx->for_card(std::move(card), std::move(id)).with_beats(beats);
  };
  const Case cases[] = {
      {"a bus.actor", false,
       [&](Bus& b, const auto& beats, const Directory&) {
         sender_of(b, beats, "openconnect_client.0", "oc").skp(SkpBody(BusActor::make("again", 2)));
       }},
      {"a local event", false,
       [&](Bus& b, const auto& beats, const Directory&) {
         sender_of(b, beats, "openconnect_client.0", "oc").local(numbered(1));
       }},
      {"a heartbeat", false, [](Bus& b, const auto& beats, const Directory& d) { beats->beat(b.tx->queue(), d); }},
      {"a re-announcement", false,
       [](Bus& b, const auto& beats, const Directory& d) { beats->send_again(b.tx->queue(), d); }},
      {"a heartbeat asking the state", true,
       [](Bus& b, const auto& beats, const Directory& d) { beats->beat(b.tx->queue(), d); }},
      {"a re-announcement asking the state", true,
       [](Bus& b, const auto& beats, const Directory& d) { beats->send_again(b.tx->queue(), d); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus bus;
    auto beats = std::make_shared<Beats>();
    Directory directory;
    sender_of(bus, beats, "openconnect_client.0", "oc").skp(SkpBody(BusActor::make("Sim", 2)));
    auto woken = bus.tx->queue().subscribe();
    Stall stall;
    if (c.slow_directory) {
      directory.stall = &stall;
    } else {
      woken.arm(std::make_shared<StalledWake>(stall));
    }
    std::thread first([&] { c.first(bus, beats, directory); });
    stall.reached.wait();

    // Another card announces itself, and a third sends a shot's message.
    auto other = std::async(std::launch::async, [&] {
      sender_of(bus, beats, "mevo.0", "mevo").skp(SkpBody(BusActor::make("Mevo", 2)));
      sender_of(bus, beats, "r10.0", "r10").local(numbered(2));
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    stall.let_go.count_down();
    first.join();
    other.wait();
    EXPECT_EQ(beats->actor_of_card("mevo.0"), "mevo");
  }
}

// Sources that put through their shares from threads of their own, as fast
// as their shares let them, never make a pacing reader on another thread
// lose a message; a reader that keeps a kind loses none of it to a flood
// put straight onto its bus from another thread.
TEST(BusThreadsTest, SharesKeepAPacingReaderWholeAndAKeepingReaderLosesNoneOfItsKind) {
  constexpr std::size_t kSources = 4, kEach = 3000;
  constexpr std::uint32_t kFinishes = 500;
  auto [shared_tx, pacer] = brivane::bus::make_queue(64);
  pacer.pace();
  auto shares = brivane::bus::Shares::make(shared_tx, brivane::bus::ShareBounds{.messages = 16, .bytes = 1 << 20});
  auto [flood_tx, keeper] = brivane::bus::make_queue(64);
  keeper.keep(brivane::bus::Interest::skp<skelder::kinds::ShotFinished>().bits());

  std::vector<std::thread> threads;
  for (std::size_t s = 0; s < kSources; ++s) {
    threads.emplace_back([&, s] {
      auto source = shares->join("source " + std::to_string(s));
      for (std::size_t i = 0; i < kEach; ++i) {
        while (!source->room()) std::this_thread::yield();
        source->put(std::make_shared<const BusMsg>(BusMsg::local("web", numbered(s * kEach + i))));
      }
    });
  }
  std::atomic<bool> flooding{true};
  threads.emplace_back([&, q = flood_tx] {
    for (std::uint32_t n = 1; flooding; ++n) {
      q.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a1", SkpBody(BusActor::make("x", 1.0))))));
      if (n % 64 == 0 && n / 64 <= kFinishes) {
        skelder::kinds::ShotFinished finished;
        finished.key.shot_number = n / 64;
        q.put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a1", SkpBody(finished)))));
      }
    }
  });
  std::thread keeping([&] {
    for (std::uint32_t next = 1; next <= kFinishes;) {
      const auto r = keeper.recv_for(std::chrono::seconds(30));
      ASSERT_EQ(r.status, brivane::bus::QueueRead::Status::Msg);
      const auto* finished = r.msg->as_skp()->msg.body.get_if<skelder::kinds::ShotFinished>();
      if (!finished) continue;
      EXPECT_EQ(finished->key.shot_number, next);
      ++next;
    }
  });

  std::vector<std::size_t> seen(kSources, 0);
  std::uint64_t lost = 0;
  for (std::size_t got = 0; got < kSources * kEach; ++got) {
    const auto r = pacer.recv_for(std::chrono::seconds(30));
    ASSERT_EQ(r.status, brivane::bus::QueueRead::Status::Msg);
    lost += r.lost;
    const std::size_t n = number_of(r.msg);
    EXPECT_EQ(n % kEach, seen[n / kEach]++);  // each source's in order
  }
  EXPECT_EQ(lost, 0u);
  keeping.join();
  flooding = false;
  for (auto& t : threads) t.join();
}

TEST(BusThreadsTest, AHeartbeatNeverRepeatsAnAnnouncementAfterANewerOneOrAfterItsRemoval) {
  constexpr int kVersions = 1000, kBeats = 40000;
  Bus bus(4 * kBeats);  // room for everything: nothing may be lost
  auto beats = std::make_shared<Beats>();
  Directory directory;
  auto announcer = bus.tx->for_card("openconnect_client.0", "oc").with_beats(beats);
  std::atomic<bool> withdrawn{false};
  brivane::testing::LogCapture log("brivane::bus");

  std::thread beater([&] {
    for (int i = 0; i < kBeats && !withdrawn; ++i) {
      beats->beat(bus.tx->queue(), directory);
      beats->send_again(bus.tx->queue(), directory);
    }
    beats->beat(bus.tx->queue(), directory);
  });
  for (int v = 1; v <= kVersions; ++v) announcer.skp(SkpBody(BusActor::make(std::to_string(v), 2)));
  announcer.skp(SkpBody(StateRemoval{StateKind::BusActor, std::nullopt}));
  withdrawn = true;
  beater.join();

  int newest = 0;
  bool removed = false;
  for (BusPoll p = bus.first->poll(); p.is_msg(); p = bus.first->poll()) {
    const auto* skp = p.msg->as_skp();
    if (skp == nullptr) continue;
    if (skp->msg.body.is<StateRemoval>()) {
      removed = true;
      continue;
    }
    ASSERT_FALSE(removed) << "a bus.actor after its removal";
    const int version = std::stoi(skp->msg.body.get_if<BusActor>()->name);
    ASSERT_GE(version, newest) << "a bus.actor after a newer one";
    newest = version;
  }
  EXPECT_TRUE(removed);
  EXPECT_EQ(newest, kVersions);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
