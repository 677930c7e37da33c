#include "brivane/app/bus.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "brivane/app/bus/async.hpp"
#include "brivane/app/bus/shares.hpp"
#include "brivane/app/bus/sync_answers.hpp"
#include "brivane/testing/log_capture.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The bytes this process has allocated and not freed.
std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

using brivane::bus::ActorDirectory;
using brivane::bus::Beats;
using brivane::bus::BusMsg;
using brivane::bus::BusPoll;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::bus::QueueSender;
using brivane::testing::LogCapture;
using skelder::kinds::BusActor;
using skelder::kinds::GolferTurn;
using skelder::message::SkpBody;
using skelder::message::SkpMessage;
using skelder::message::StateKind;
using skelder::message::StateRemoval;

// The application state's answers, as a test sets them.
class FakeDirectory : public ActorDirectory {
 public:
  std::map<std::string, std::string, std::less<>> card_by_actor;
  std::set<std::string, std::less<>> live;

  bool is_live_local(std::string_view actor_id) const override { return live.contains(actor_id); }
  std::optional<std::string> card_of_actor(std::string_view actor_id) const override {
    if (auto it = card_by_actor.find(actor_id); it != card_by_actor.end()) return it->second;
    return std::nullopt;
  }
};

SkpBody actor_body(std::string name) { return SkpBody(BusActor::make(std::move(name), 2.0)); }
SkpBody removal_of(StateKind kind) { return SkpBody(StateRemoval{kind, std::nullopt}); }
LocalEvent alert(std::string text) { return LocalEvent(LocalEvent::Alert{std::move(text), {}}); }

std::vector<MsgPtr> drain(BusReceiver& rx) {
  std::vector<MsgPtr> out;
  for (BusPoll p = rx.poll(); p.is_msg(); p = rx.poll()) out.push_back(p.msg);
  return out;
}

// The kind texts of bus-protocol messages and "local:<card>" for local ones.
std::vector<std::string> describe(const std::vector<MsgPtr>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) {
    if (const auto* s = m->as_skp()) {
      std::string d(s->msg.kind());
      d.push_back('@');
      d.append(s->msg.from);
      out.push_back(std::move(d));
    } else {
      std::string d("local:");
      d.append(m->as_local()->card);
      out.push_back(std::move(d));
    }
  }
  return out;
}

struct Bus {
  Bus() : Bus(brivane::bus::make_queue()) {}
  explicit Bus(std::pair<QueueSender, brivane::bus::QueueReceiver> q)
      : tx(std::move(q.first)), rx(std::move(q.second), brivane::bus::make_flag()) {}
  QueueSender tx;
  BusReceiver rx;  // the reader that keeps the bus open for puts
  std::shared_ptr<Beats> beats = std::make_shared<Beats>();

  BusSender sender(std::string card, std::optional<std::string> id = std::nullopt, bool with_beats = false) {
    BusSender s(std::move(card), tx, brivane::bus::make_flag());
    if (id) s = std::move(s).with_skp_id(*id);
    if (with_beats) s = std::move(s).with_beats(beats);
    return s;
  }
};

TEST(BusSenderTest, PublishesFromItsIdentity) {
  Bus bus;
  auto tx = bus.sender("mevo.0", "a1");
  tx.skp(actor_body("Mevo"));
  tx.skp_caused(GolferTurn{}, "golfer.select");
  tx.local(alert("x"));
  tx.send(BusMsg::from_peer(7, SkpMessage::make("peer", SkpBody{})));

  auto got = drain(bus.rx);
  ASSERT_EQ(describe(got), (std::vector<std::string>{"bus.actor@a1", "golfer.turn@a1", "local:mevo.0", "bus.sync@peer"}));
  EXPECT_FALSE(got[0]->as_skp()->peer);
  EXPECT_FALSE(got[0]->as_skp()->cause);
  EXPECT_EQ(got[1]->as_skp()->cause, "golfer.select");
  EXPECT_EQ(got[3]->as_skp()->peer, 7u);
}

TEST(BusSenderTest, WithoutBusIdDropsBodiesButSendsTheRest) {
  Bus bus;
  LogCapture log("brivane::bus");
  auto tx = bus.sender("mevo.0");
  tx.skp(actor_body("Mevo"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug mevo.0: no actor id, SKP message dropped"}));
  log.clear();
  tx.skp_caused(GolferTurn{}, "why");
  EXPECT_TRUE(log.lines().empty());
  tx.local(alert("x"));
  tx.send(BusMsg::own(SkpMessage::make("other", SkpBody{})));
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"local:mevo.0", "bus.sync@other"}));
}

TEST(BusSenderTest, MutedSenderAndEverySenderMadeFromItDropEverything) {
  Bus bus;
  auto original = bus.sender("mevo.0", "a1", true);
  auto copy = original;
  auto derived = original.for_card("simulation", "sim");
  auto rx = original.subscribe();
  EXPECT_EQ(derived.muted_flag(), original.muted_flag());
  EXPECT_EQ(derived.stop_flag(), original.stop_flag());
  EXPECT_EQ(derived.card(), "simulation");
  EXPECT_EQ(derived.skp_id(), "sim");
  original.muted_flag()->store(true);

  for (const BusSender* s : {&original, &copy, &derived}) {
    s->skp(actor_body("x"));
    s->skp_caused(GolferTurn{}, std::nullopt);
    s->local(alert("x"));
    s->send(BusMsg::local("web", alert("y")));
  }
  EXPECT_TRUE(drain(bus.rx).empty());
  EXPECT_EQ(bus.beats->size(), 0u);

  // Its receiver still reads what others send.
  bus.sender("r10.0", "b2").skp(actor_body("R10"));
  EXPECT_EQ(describe(drain(rx)), (std::vector<std::string>{"bus.actor@b2"}));
}

TEST(BusReceiverTest, StopFlagClosesAtOnceWithUnreadMessages) {
  Bus bus;
  auto tx = bus.sender("mevo.0", "a1");
  auto rx = tx.subscribe();
  tx.local(alert("1"));
  tx.local(alert("2"));
  EXPECT_FALSE(rx.is_shutdown());
  tx.stop_flag()->store(true);
  EXPECT_TRUE(rx.is_shutdown());
  EXPECT_TRUE(rx.poll().is_closed());
  EXPECT_TRUE(rx.recv_for(std::chrono::seconds(5)).is_closed());
  // A receiver of another actor reads on.
  EXPECT_EQ(drain(bus.rx).size(), 2u);
}

TEST(BusReceiverTest, LagIsLoggedOnceWithTheCountAndReadingGoesOnWithTheOldestHeld) {
  Bus bus;
  LogCapture log("brivane::bus");
  auto tx = bus.sender("mevo.0");
  const std::size_t overflow = 5;
  for (std::size_t i = 0; i < brivane::bus::kBusCapacity + overflow; ++i) {
    tx.local(LocalEvent(LocalEvent::ActorGone{std::to_string(i)}));
  }
  auto got = drain(bus.rx);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning bus: lagged, dropped 5 events"}));
  ASSERT_EQ(got.size(), brivane::bus::kBusCapacity);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i]->as_local()->event.get_if<LocalEvent::ActorGone>()->actor, std::to_string(i + overflow));
  }
  EXPECT_TRUE(bus.rx.poll().is_empty());

  // A second lag within the second is counted, not said yet (LagNotes says
  // it once the second is over).
  log.clear();
  for (std::size_t i = 0; i < 2 * brivane::bus::kBusCapacity; ++i) tx.local(alert("x"));
  EXPECT_EQ(drain(bus.rx).size(), brivane::bus::kBusCapacity);
  EXPECT_TRUE(log.lines().empty());
}

// A burst of syncs gets one answer at once and one more once the quiet
// time is over; none goes unanswered.
TEST(BusSyncAnswers, ABurstOfSyncsIsAnsweredAtOnceAndOnceMoreAfterTheQuietTime) {
  using std::chrono::milliseconds;
  brivane::bus::SyncAnswers syncs(milliseconds(500));
  const auto t0 = brivane::bus::SyncAnswers::Clock::now();
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  EXPECT_FALSE(syncs.due());
  EXPECT_TRUE(syncs.ask(at(0)));
  for (int ms : {1, 50, 300, 499}) EXPECT_FALSE(syncs.ask(at(ms))) << ms;
  EXPECT_EQ(syncs.due(), at(500));
  EXPECT_FALSE(syncs.take_due(at(499)));
  EXPECT_TRUE(syncs.take_due(at(520)));
  EXPECT_FALSE(syncs.take_due(at(2000))) << "owed once";
  EXPECT_FALSE(syncs.due());
  // The answer of 520 ms counts: a sync soon after it waits for its turn.
  EXPECT_FALSE(syncs.ask(at(700)));
  EXPECT_EQ(syncs.due(), at(1020));
  EXPECT_TRUE(syncs.take_due(at(1020)));
  EXPECT_TRUE(syncs.ask(at(1600))) << "after a quiet time at once";
  EXPECT_FALSE(syncs.due());
}

TEST(BusLagNotes, AReaderLagIsSaidAtOnceThenAtMostOnceASecondWithTheSum) {
  using std::chrono::milliseconds;
  brivane::bus::LagNotes notes;
  const auto t0 = brivane::bus::LagNotes::Clock::now();
  struct Step {
    int at_ms;
    std::uint64_t lost;
    std::optional<std::uint64_t> said;
  };
  const Step steps[] = {
      {0, 0, std::nullopt},   // nothing lost, nothing said
      {0, 5, 5},              // the first lag at once
      {10, 3, std::nullopt},  // within the second: counted
      {500, 4, std::nullopt},
      {900, 0, std::nullopt},
      {1000, 0, 7},           // the first read once it is over says the sum
      {1001, 0, std::nullopt},
      {1500, 2, std::nullopt},
      {2100, 1, 3},
      {5000, 6, 6},           // after a quiet stretch at once again
  };
  for (const auto& s : steps) {
    EXPECT_EQ(notes.note(s.lost, t0 + milliseconds(s.at_ms)), s.said) << s.at_ms << " ms";
    EXPECT_FALSE(s.said && notes.unsaid());
  }
  EXPECT_FALSE(notes.unsaid());
}

TEST(BusReceiverTest, LagWarningNamesTheReaderThatFellBehind) {
  Bus bus;
  LogCapture log("brivane::bus");
  auto sim = bus.sender("simulation", "s1");
  auto sim_rx = sim.subscribe();                          // named after its card
  auto web_rx = bus.sender("web").subscribe_as("web /skp 3");  // named by its maker
  EXPECT_EQ(sim_rx.reader(), "simulation");
  auto tx = bus.sender("mock_monitor.0");
  for (std::size_t i = 0; i < brivane::bus::kBusCapacity + 3; ++i) tx.local(alert("x"));

  EXPECT_EQ(drain(sim_rx).size(), brivane::bus::kBusCapacity);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning bus: lagged, dropped 3 events (reader simulation)"}));
  log.clear();
  // A reader that waits for its message names itself the same way.
  EXPECT_TRUE(web_rx.recv_for(std::chrono::milliseconds(1)).is_msg());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning bus: lagged, dropped 3 events (reader web /skp 3)"}));
  // Only the readers that fell behind are named.
  log.clear();
  drain(bus.rx);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(BusReceiverTest, LateReceiverSeesOnlyLaterMessagesAndTheBusClosesWithItsLastSender) {
  auto [qtx, qrx] = brivane::bus::make_queue(8);
  BusReceiver early(std::move(qrx), nullptr);
  std::optional<BusSender> tx(std::in_place, "mevo.0", std::move(qtx), nullptr);
  tx->local(alert("before"));
  auto late = tx->subscribe();
  tx->local(alert("after"));

  ASSERT_EQ(drain(late).size(), 1u);
  EXPECT_EQ(drain(early).size(), 2u);

  tx->local(alert("last"));
  tx.reset();  // the only sending end
  EXPECT_TRUE(late.poll().is_msg());  // unread messages come first
  EXPECT_TRUE(late.poll().is_closed());
  EXPECT_TRUE(late.recv_for(std::chrono::seconds(5)).is_closed());
}

TEST(BusQueueTest, PuttingFailsWithoutAnyReceiver) {
  auto [tx, rx] = brivane::bus::make_queue(4);
  auto msg = std::make_shared<const BusMsg>(BusMsg::local("web", alert("x")));
  EXPECT_TRUE(tx.put(msg));
  { auto dropped = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_FALSE(tx.put(msg));
  auto later = tx.subscribe();
  EXPECT_EQ(later.try_recv().status, brivane::bus::QueueRead::Status::Empty);
  EXPECT_TRUE(tx.put(msg));
  auto read = later.try_recv();
  EXPECT_EQ(read.msg, msg);  // the same message, not a copy
}

// A peer's message on the bus that counts as holding `bytes`.
MsgPtr heavy(std::size_t n, std::size_t bytes) {
  return std::make_shared<const BusMsg>(
      BusMsg::from_peer(9, SkpMessage::make("peer" + std::to_string(n), SkpBody(GolferTurn{})), bytes));
}

TEST(BusQueueTest, PeersMessagesHoldAtMostTheByteBoundAndGoOnceEveryReaderHasReadThem) {
  // Room for 16 messages weighing 1000 bytes together; each reader's
  // place is the number of messages it has read.
  struct Case {
    std::string name;
    std::vector<std::size_t> weights;  // of the messages put, in order
    bool reads_each;                   // the reader reads each message as it comes
    std::size_t most_held;             // what the messages held weigh at the most
    std::size_t lost;                  // then what a read reports lost
    std::vector<std::size_t> kept;     // and the messages it still reads
  };
  const std::vector<Case> cases = {
      {"a reader that does not read", {300, 300, 300, 300, 300, 300}, false, 900, 3, {3, 4, 5}},
      {"the newest stays whatever it weighs", {300, 5000}, false, 5000, 1, {1}},
      {"messages of no weight are counted only", std::vector<std::size_t>(20, 0), false, 0, 4,
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"a reader that keeps up", {300, 300, 300, 300, 300, 300}, true, 300, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = brivane::bus::make_queue(16, 1000);
    std::vector<std::weak_ptr<const BusMsg>> put;
    std::size_t most_held = 0;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      auto msg = heavy(i, c.weights[i]);
      put.push_back(msg);
      ASSERT_TRUE(tx.put(std::move(msg)));
      most_held = std::max(most_held, tx.held_bytes());
      if (c.reads_each) {
        EXPECT_EQ(rx.try_recv().msg, put.back().lock());
      }
    }
    EXPECT_EQ(most_held, c.most_held);
    std::vector<std::size_t> kept;
    std::uint64_t lost = 0;
    for (auto r = rx.try_recv(); r.msg; r = rx.try_recv()) {
      lost += r.lost;
      for (std::size_t i = 0; i < put.size(); ++i) {
        if (put[i].lock() == r.msg) kept.push_back(i);
      }
    }
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(kept, c.kept);
    // Everything was read: the next put lets go of every message of weight.
    tx.put(std::make_shared<const BusMsg>(BusMsg::local("web", alert("after"))));
    for (std::size_t i = 0; i < put.size(); ++i) {
      if (c.weights[i] != 0) {
        EXPECT_TRUE(put[i].expired()) << "message " << i;
      }
    }
    EXPECT_EQ(tx.held_bytes(), 0u);
  }
}

// --- Readers that take some kinds only ---------------------------------------------

TEST(BusInterestTest, AReceiverTakesItsKindsInOrderAndLosesNothingToTheOthers) {
  Bus bus(brivane::bus::make_queue(4));
  auto tx = bus.sender("mevo.0", "a1");
  auto rx = tx.subscribe();
  rx.only(brivane::bus::Interest::local<LocalEvent::Alert>() |
          brivane::bus::Interest::skp<skelder::kinds::ShotFinished>());
  LogCapture log("brivane::bus");

  tx.local(alert("first"));
  EXPECT_TRUE(rx.poll().is_msg());
  for (int i = 0; i < 10; ++i) tx.skp(actor_body("Mevo"));  // more than the ring holds
  tx.local(LocalEvent::ActorGone{"x"});
  tx.skp(SkpBody(skelder::kinds::ShotFinished{}));
  tx.local(alert("last"));
  EXPECT_EQ(describe(drain(rx)), (std::vector<std::string>{"shot.finished@a1", "local:mevo.0"}));
  EXPECT_TRUE(log.lines().empty());

  // Others it does not take push out one it has not read: the loss is
  // reported with the next message it takes.
  tx.local(alert("unread"));
  for (int i = 0; i < 6; ++i) tx.skp(actor_body("Mevo"));
  EXPECT_TRUE(rx.poll().is_empty());
  tx.local(alert("after"));
  const auto got = drain(rx);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->as_local()->event.get_if<LocalEvent::Alert>()->message, "after");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning bus: lagged, dropped 3 events (reader mevo.0)"}));
}

TEST(BusInterestTest, AnAwaitingReceiverIsCompletedOnlyForItsKindsAndTheClose) {
  auto [qtx, qrx] = brivane::bus::make_queue();
  std::optional<QueueSender> tx(std::move(qtx));
  auto finished = tx->subscribe();
  finished.only(brivane::bus::Interest::skp<skelder::kinds::ShotFinished>().bits());
  auto nothing = tx->subscribe();  // as the drain: it waits for the close alone
  nothing.only(brivane::bus::Interest::none().bits());
  // Takes the trigger, but only the finish wakes it.
  auto shot = tx->subscribe();
  shot.only(brivane::bus::Interest::skp<skelder::kinds::ShotTrigger, skelder::kinds::ShotFinished>().bits(),
            brivane::bus::Interest::skp<skelder::kinds::ShotFinished>().bits());

  boost::asio::io_context ctx;
  std::vector<std::string> got;
  const auto await = [&](brivane::bus::QueueReceiver& rx, std::string name) {
    rx.async_recv(boost::asio::bind_executor(ctx, [&got, name](brivane::bus::QueueRead r) {
      std::string what = r.status == brivane::bus::QueueRead::Status::Closed ? "closed" : "empty";
      if (r.msg) what = std::string(r.msg->as_skp()->msg.kind());
      got.push_back(name + ":" + what);
    }));
  };
  await(finished, "finished");
  await(nothing, "nothing");
  await(shot, "shot");
  const auto put = [&](SkpBody body) {
    tx->put(std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a1", std::move(body)))));
  };
  put(actor_body("Mevo"));
  put(SkpBody(skelder::kinds::ShotTrigger{}));
  tx->put(std::make_shared<const BusMsg>(BusMsg::local("mevo.0", alert("x"))));
  EXPECT_EQ(ctx.poll(), 0u);  // nobody was woken
  put(SkpBody(skelder::kinds::ShotFinished{}));
  ctx.restart();
  EXPECT_EQ(ctx.poll(), 2u);
  // The finish woke it; what it reads first is the trigger that waited.
  EXPECT_EQ(got, (std::vector<std::string>{"finished:shot.finished", "shot:shot.trigger"}));
  EXPECT_TRUE(shot.try_recv().msg->as_skp()->msg.body.is<skelder::kinds::ShotFinished>());

  tx.reset();  // the last sending end goes
  ctx.restart();
  ctx.poll();
  EXPECT_EQ(got, (std::vector<std::string>{"finished:shot.finished", "shot:shot.trigger", "nothing:closed"}));
}

TEST(BusInterestTest, AnAwaitingReceiverIsWokenBeforeWhatDoesNotWakeItCouldPushOutWhatItTakes) {
  // Takes a trigger, a golfer turn and the finish; only the finish wakes it.
  const auto takes = brivane::bus::Interest::skp<skelder::kinds::ShotTrigger, GolferTurn, skelder::kinds::ShotFinished>();
  const auto wakes = brivane::bus::Interest::skp<skelder::kinds::ShotFinished>();
  const auto own = [](SkpBody body) {
    return std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a1", std::move(body))));
  };
  boost::asio::io_context ctx;
  std::vector<std::string> got;
  const auto await = [&](brivane::bus::QueueReceiver& rx) {
    rx.async_recv(boost::asio::bind_executor(ctx, [&got](brivane::bus::QueueRead r) {
      got.push_back(r.msg ? std::string(r.msg->as_skp()->msg.kind()) : "none");
    }));
  };
  const auto completed = [&] {
    ctx.restart();
    return ctx.poll();
  };

  // A ring of 8: woken once half of it is unread, before a message it takes
  // could be overwritten.
  {
    auto [tx, rx] = brivane::bus::make_queue(8);
    rx.only(takes.bits(), wakes.bits());
    await(rx);
    tx.put(own(SkpBody(skelder::kinds::ShotTrigger{})));
    for (int i = 0; i < 2; ++i) tx.put(own(actor_body("Mevo")));
    EXPECT_EQ(completed(), 0u);
    tx.put(own(actor_body("Mevo")));
    EXPECT_EQ(completed(), 1u);
    EXPECT_EQ(got, std::vector<std::string>{"shot.trigger"});
  }
  // Peers' messages weighing more than half the byte bound, which the
  // reader keeps from being let go.
  got.clear();
  {
    auto [tx, rx] = brivane::bus::make_queue(64, 1000);
    rx.only(takes.bits(), wakes.bits());
    await(rx);
    tx.put(heavy(1, 300));
    EXPECT_EQ(completed(), 0u);
    tx.put(heavy(2, 300));
    EXPECT_EQ(completed(), 1u);
    EXPECT_EQ(got, std::vector<std::string>{"golfer.turn"});
    const auto next = rx.try_recv();
    EXPECT_TRUE(next.msg);
    EXPECT_EQ(next.lost, 0u);
  }
}

// --- Kept messages, pacing readers and the shares of outside sources -----------

MsgPtr own_msg(SkpBody body) { return std::make_shared<const BusMsg>(BusMsg::own(SkpMessage::make("a1", std::move(body)))); }

// A reader keeps the kinds it keeps when a flood of others pushes them out
// of the ring before it read them: it reads them first, in their order,
// with the count of the others it lost; a reader that keeps nothing loses
// them. A waiting reader is woken for what it kept.
// What a reader keeps is shared by the sources: a peer that floods the
// kinds it keeps, far past its bound, loses its own oldest kept messages,
// and the few of a monitor beside it (before, amid and after the flood)
// and of the hub itself are all read, in order.
TEST(BusKeptTest, AFloodOfKeptKindsFromOnePeerCostsOtherSourcesNothing) {
  using brivane::bus::Interest;
  auto [tx, first] = brivane::bus::make_queue(8);
  auto keeps = tx.subscribe();
  keeps.keep(Interest::skp<skelder::kinds::ShotTrigger>().bits());
  const auto trigger = [](std::optional<brivane::bus::PeerId> peer, const std::string& id) {
    auto m = SkpMessage::make(peer ? "p" + std::to_string(*peer) : "hub",
                              SkpBody(skelder::kinds::ShotTrigger{skelder::types::ShotKey{id, 1}, std::nullopt}));
    return std::make_shared<const BusMsg>(peer ? BusMsg::from_peer(*peer, std::move(m)) : BusMsg::own(std::move(m)));
  };
  const std::size_t flood = 3 * brivane::bus::kKeptMessages;
  for (std::size_t i = 0; i < flood; ++i) {
    if (i % (flood / 4) == 0) tx.put(trigger(2, "m" + std::to_string(i)));
    if (i == flood / 2) tx.put(trigger(std::nullopt, "own"));
    tx.put(trigger(1, "f" + std::to_string(i)));
  }
  std::vector<std::string> others;
  std::size_t flooded = 0;
  for (auto r = keeps.try_recv(); r.msg; r = keeps.try_recv()) {
    const auto& m = r.msg->as_skp()->msg;
    if (m.from == "p1") {
      ++flooded;
    } else {
      others.push_back(m.body.get_if<skelder::kinds::ShotTrigger>()->key.shot_id);
    }
  }
  const auto q = std::to_string(flood / 4);
  EXPECT_EQ(others, (std::vector<std::string>{"m0", "m" + q, "m" + std::to_string(2 * flood / 4), "own",
                                              "m" + std::to_string(3 * flood / 4)}));
  EXPECT_LE(flooded, brivane::bus::kKeptMessages + 8);
}

TEST(BusKeptTest, AReaderReadsTheKindsItKeepsThatTheRingLetGoOfFirstAndInOrder) {
  using brivane::bus::Interest;
  auto [tx, first] = brivane::bus::make_queue(8);
  auto keeps = tx.subscribe();
  keeps.keep((Interest::skp<skelder::kinds::ShotFinished>() | Interest::local<LocalEvent::ActorGone>()).bits());
  auto plain = tx.subscribe();
  boost::asio::io_context ctx;
  std::vector<std::string> woken;
  keeps.async_recv(boost::asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) {
    woken.push_back(r.msg ? std::string(r.msg->as_skp()->msg.kind()) : "none");
  }));
  // Woken by the first message, read at once: the rest waits in the ring.
  tx.put(own_msg(SkpBody(skelder::kinds::ShotFinished{skelder::types::ShotKey{"s1", 1}})));
  ctx.poll();
  EXPECT_EQ(woken, std::vector<std::string>{"shot.finished"});
  for (int i = 0; i < 20; ++i) tx.put(own_msg(actor_body("flood")));
  tx.put(own_msg(SkpBody(skelder::kinds::ShotFinished{skelder::types::ShotKey{"s2", 2}})));
  tx.put(std::make_shared<const BusMsg>(BusMsg::local("web", LocalEvent::ActorGone{"gone"})));
  for (int i = 0; i < 20; ++i) tx.put(own_msg(actor_body("flood")));

  std::vector<std::string> read;
  std::uint64_t lost = 0;
  for (auto r = keeps.try_recv(); r.msg; r = keeps.try_recv()) {
    lost += r.lost;
    read.push_back(r.msg->as_skp() ? std::string(r.msg->as_skp()->msg.kind()) : "local");
  }
  const std::vector<std::string> kept{"shot.finished", "local"};
  ASSERT_EQ(read.size(), 10u);
  EXPECT_EQ(std::vector(read.begin(), read.begin() + 2), kept);
  EXPECT_EQ(std::count(read.begin() + 2, read.end(), "bus.actor"), 8);
  EXPECT_EQ(lost, 32u);  // the 40 of the flood but the 8 the ring still holds
  EXPECT_EQ(std::count(read.begin(), read.end(), "shot.finished"), 1);

  std::size_t plain_finishes = 0;
  for (auto r = plain.try_recv(); r.msg; r = plain.try_recv()) {
    plain_finishes += r.msg->as_skp() && r.msg->as_skp()->msg.body.is<skelder::kinds::ShotFinished>();
  }
  EXPECT_EQ(plain_finishes, 0u);

  // What a reader keeps is bounded in bytes too: past it, they are lost.
  auto [htx, hrx] = brivane::bus::make_queue(2);
  hrx.keep(Interest::skp<GolferTurn>().bits());
  const std::size_t third = brivane::bus::kKeptBytes / 3 + 1;
  for (int i = 0; i < 5; ++i) htx.put(heavy(static_cast<std::size_t>(i), third));
  std::vector<std::string> senders;
  lost = 0;
  for (auto r = hrx.try_recv(); r.msg; r = hrx.try_recv()) {
    lost += r.lost;
    senders.push_back(r.msg->as_skp()->msg.from);
  }
  EXPECT_EQ(senders, (std::vector<std::string>{"peer0", "peer1", "peer3", "peer4"}));
  EXPECT_EQ(lost, 1u);
}

// `paced` is where the slowest pacing reader is: one that waits for a
// message that wakes it counts as having read everything, one that kept
// messages stands at the first of them.
TEST(BusPacedTest, PacedFollowsTheSlowestPacingReaderThatIsNotWaiting) {
  using brivane::bus::Interest;
  auto [tx, unpaced] = brivane::bus::make_queue(8);
  EXPECT_EQ(tx.paced(), 0u);
  for (int i = 0; i < 3; ++i) tx.put(own_msg(actor_body("x")));
  EXPECT_EQ(tx.paced(), 3u);  // no pacing reader: everything

  auto pacer = tx.subscribe();
  pacer.pace();
  pacer.only(brivane::bus::kAllTopics, Interest::skp<skelder::kinds::ShotFinished>().bits());
  for (int i = 0; i < 3; ++i) tx.put(own_msg(actor_body("x")));
  EXPECT_EQ(tx.paced(), 3u);  // it has read none of the three since it came
  pacer.try_recv();
  EXPECT_EQ(tx.paced(), 4u);
  pacer.try_recv();
  pacer.try_recv();
  EXPECT_EQ(tx.paced(), 6u);

  // Waiting for a finish, with announcements come since: caught up.
  boost::asio::io_context ctx;
  bool done = false;
  pacer.async_recv(boost::asio::bind_executor(ctx, [&](brivane::bus::QueueRead) { done = true; }));
  for (int i = 0; i < 2; ++i) tx.put(own_msg(actor_body("x")));
  ctx.poll();
  EXPECT_FALSE(done);
  EXPECT_EQ(tx.paced(), 8u);
  pacer.cancel();
  ctx.restart();
  ctx.poll();
  EXPECT_TRUE(done);
  EXPECT_EQ(tx.paced(), 6u);

  // Kept messages hold it at the first of them.
  pacer.keep(Interest::skp<skelder::kinds::ShotFinished>().bits());
  tx.put(own_msg(SkpBody(skelder::kinds::ShotFinished{})));  // the 9th
  for (int i = 0; i < 10; ++i) tx.put(own_msg(actor_body("x")));
  EXPECT_EQ(tx.paced(), 8u);
  EXPECT_TRUE(pacer.try_recv().msg->as_skp()->msg.body.is<skelder::kinds::ShotFinished>());
  EXPECT_EQ(tx.paced(), 11u);  // the oldest the ring holds
}

// Each outside source gets a part of what the sources together may have
// unread by the pacing readers: a flooder waits while a source that sends
// a little finds room, and room comes back as the readers read; a reader
// that reads nothing holds no source up longer than the longest wait. The
// waits of all sources are one run, told when it begins and with its count
// once none began for 5 s.
TEST(BusSharesTest, EachSourceWithMessagesUnreadGetsAnEqualPartAndANewcomerFindsRoom) {
  auto [tx, pacer] = brivane::bus::make_queue(64);
  pacer.pace();
  auto shares = brivane::bus::Shares::make(tx, brivane::bus::ShareBounds{.messages = 12, .bytes = 1 << 20});
  auto flooder = shares->join("the flooder");
  auto other = shares->join("the other flooder");
  auto shooter = shares->join("the shooter");
  LogCapture log("brivane::bus");
  const auto now = brivane::bus::Shares::Clock::now();
  const auto put_while_room = [&](brivane::bus::Shares::Source& source) {
    int n = 0;
    while (source.room_at(now) && n < 100) {
      source.put(own_msg(actor_body("x")));
      ++n;
    }
    return n;
  };
  EXPECT_EQ(put_while_room(*flooder), 6);  // alone: half, room left for one more
  EXPECT_EQ(put_while_room(*other), 4);    // two: 12 / 3 each
  EXPECT_TRUE(shooter->room_at(now));      // nothing unread: in, within the total
  shooter->put(own_msg(SkpBody(skelder::kinds::ShotTrigger{})));
  EXPECT_EQ(shares->unread().first, 11u);
  EXPECT_FALSE(flooder->room_at(now));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "warning bus: the flooder sends more than its share of the bus (at most 12 messages or 1048576 bytes "
                "of all outside sources together that the hub has not read yet); reading it no faster than the hub "
                "reads; until no source waits for 5 s, sources that do are counted, not told one by one"}));

  // The reader reads the first flooder's messages: room again.
  for (int i = 0; i < 6; ++i) pacer.try_recv();
  EXPECT_EQ(flooder->unread().first, 0u);
  EXPECT_TRUE(flooder->room_at(now));

  // A reader that reads nothing for the longest wait lets one message go.
  EXPECT_EQ(put_while_room(*flooder), 3);  // three hold some now
  EXPECT_FALSE(other->room_at(now + brivane::bus::kLongestShareWait / 2));
  EXPECT_TRUE(other->room_at(now + brivane::bus::kLongestShareWait));
  EXPECT_FALSE(other->room_at(now + brivane::bus::kLongestShareWait));
  EXPECT_EQ(log.lines().size(), 1u);
  (void)shooter->room_at(now + std::chrono::seconds(6));
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines().back(), "warning bus: no source waited for its share of the bus for 5 s; waited: 3 time(s) of 2 "
                                "sources, 2 of them of the flooder");
}

// --- Beats ----------------------------------------------------------------------

TEST(BeatsTest, OnlyOwnBusActorMessagesAndTheirRemovalsChangeTheTable) {
  struct Case {
    std::string name;
    std::function<void(Bus&, const BusSender&)> send;
    bool record_kept;  // the earlier record of "a1" and card "mevo.0" survive
  };
  const std::vector<Case> cases = {
      {"peer bus.actor", [](Bus&, const BusSender& s) { s.send(BusMsg::from_peer(1, SkpMessage::make("a1", SkpBody(BusActor::make("peer", 1))))); }, true},
      {"local event", [](Bus&, const BusSender& s) { s.local(alert("x")); }, true},
      {"other body", [](Bus&, const BusSender& s) { s.skp(SkpBody{}); }, true},
      {"removal of another state kind", [](Bus&, const BusSender& s) { s.skp(removal_of(StateKind::GolferProfile)); }, true},
      {"peer removal", [](Bus&, const BusSender& s) { s.send(BusMsg::from_peer(1, SkpMessage::make("a1", removal_of(StateKind::BusActor)))); }, true},
      {"own bus.actor removal", [](Bus&, const BusSender& s) { s.skp(removal_of(StateKind::BusActor)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bus bus;
    auto tx = bus.sender("mevo.0", "a1", true);
    tx.skp(actor_body("Mevo"));
    ASSERT_TRUE(bus.beats->record("a1"));
    c.send(bus, tx);
    EXPECT_EQ(bus.beats->record("a1").has_value(), c.record_kept);
    EXPECT_EQ(bus.beats->actor_of_card("mevo.0").has_value(), c.record_kept);
    if (c.record_kept) {
      EXPECT_EQ(std::get<BusActor>(bus.beats->record("a1")->body.variant()).name, "Mevo");
    }
    // Every message went on the bus.
    EXPECT_EQ(drain(bus.rx).size(), 2u);
  }
}

TEST(BeatsTest, RemovalTakesTheRecordOfItsSenderIdAndTheCardOfItsSender) {
  Bus bus;
  auto mevo = bus.sender("mevo.0", "a1", true);
  auto r10 = bus.sender("r10.0", "b2", true);
  mevo.skp(actor_body("Mevo"));
  r10.skp(actor_body("R10"));
  // A removal from "b2" sent through the Mevo card's sender.
  mevo.send(BusMsg::own(SkpMessage::make("b2", removal_of(StateKind::BusActor))));
  EXPECT_TRUE(bus.beats->record("a1"));
  EXPECT_FALSE(bus.beats->record("b2"));
  EXPECT_FALSE(bus.beats->actor_of_card("mevo.0"));
  EXPECT_EQ(bus.beats->actor_of_card("r10.0"), "b2");
}

TEST(BeatsTest, ARecordKeepsNoCause) {
  Bus bus;
  auto tx = bus.sender("mevo.0", "a1", true);
  tx.send(BusMsg::own(SkpMessage::make("a1", actor_body("Mevo")), "why"));
  FakeDirectory dir;
  dir.live = {"a1"};
  drain(bus.rx);
  ASSERT_EQ(bus.beats->beat(bus.tx, dir), 1u);
  auto got = drain(bus.rx);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0]->as_skp()->cause);
  EXPECT_FALSE(got[0]->as_skp()->peer);
}

TEST(BeatsTest, CardWithANewIdPointsToItAndTheOldRecordWaitsForTheHeartbeat) {
  Bus bus;
  auto tx = bus.sender("mevo.0", "old", true);
  tx.skp(actor_body("Mevo"));
  tx.for_card("mevo.0", "new").skp(actor_body("Mevo"));
  EXPECT_EQ(bus.beats->actor_of_card("mevo.0"), "new");
  EXPECT_TRUE(bus.beats->record("old"));
  EXPECT_EQ(bus.beats->size(), 2u);

  FakeDirectory dir;
  dir.live = {"new"};
  drain(bus.rx);
  EXPECT_EQ(bus.beats->beat(bus.tx, dir), 1u);
  EXPECT_FALSE(bus.beats->record("old"));
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"bus.actor@new"}));
}

TEST(BeatsTest, BeatPutsEveryLiveRecordAndDropsTheRestForGood) {
  Bus bus;
  FakeDirectory dir;
  EXPECT_EQ(bus.beats->beat(bus.tx, dir), 0u);
  EXPECT_TRUE(drain(bus.rx).empty());

  auto mevo = bus.sender("mevo.0", "a1", true);
  auto r10 = bus.sender("r10.0", "b2", true);
  mevo.skp(actor_body("Mevo"));
  r10.skp(actor_body("R10"));
  drain(bus.rx);
  // A muted sender does not stop the heartbeat of what it sent before.
  mevo.muted_flag()->store(true);
  dir.live = {"a1"};
  EXPECT_EQ(bus.beats->beat(bus.tx, dir), 1u);
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"bus.actor@a1"}));

  // Live again, but gone from the table: nothing brings it back.
  dir.live = {"a1", "b2"};
  EXPECT_EQ(bus.beats->beat(bus.tx, dir), 1u);
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"bus.actor@a1"}));
  EXPECT_EQ(bus.beats->size(), 1u);
  // The card entry stays for forget_card.
  EXPECT_EQ(bus.beats->actor_of_card("r10.0"), "b2");
}

TEST(BeatsTest, ARecordSentWhileTheHeartbeatAsksWhoIsLiveIsKept) {
  // The actor is gone when asked, and back with a new announcement before
  // the heartbeat puts anything.
  class Returning final : public ActorDirectory {
   public:
    explicit Returning(BusSender& tx) : tx_(tx) {}
    bool is_live_local(std::string_view) const override {
      tx_.skp(actor_body("Back"));
      return false;
    }
    std::optional<std::string> card_of_actor(std::string_view) const override { return std::nullopt; }

   private:
    BusSender& tx_;
  };
  Bus bus;
  auto tx = bus.sender("mevo.0", "a1", true);
  tx.skp(actor_body("Mevo"));
  Returning dir(tx);
  drain(bus.rx);
  EXPECT_EQ(bus.beats->beat(bus.tx, dir), 0u);
  ASSERT_TRUE(bus.beats->record("a1"));
  EXPECT_EQ(std::get<BusActor>(bus.beats->record("a1")->body.variant()).name, "Back");
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"bus.actor@a1"}));  // its own send only
}

TEST(BeatsTest, SendAgainRepeatsOnlyLiveOutputCards) {
  Bus bus;
  FakeDirectory dir;
  const std::vector<std::pair<std::string, std::string>> cards = {
      {"mevo.0", "dev"}, {"pureplay.0", "out-live"}, {"random_club.0", "out-idle"}, {"openconnect_client.1", "out-live2"}};
  for (const auto& [card, id] : cards) {
    bus.sender(card, id, true).skp(actor_body(card));
    dir.card_by_actor[id] = card;
  }
  dir.card_by_actor.erase("out-live2");  // the settings no longer name its card
  dir.live = {"dev", "out-live", "out-live2"};
  drain(bus.rx);
  bus.beats->send_again(bus.tx, dir);
  EXPECT_EQ(describe(drain(bus.rx)), (std::vector<std::string>{"bus.actor@out-live"}));
  EXPECT_EQ(bus.beats->size(), 4u);
}

TEST(BeatsTest, ForgetCard) {
  Bus bus;
  auto tx = bus.sender("mevo.0", "a1", true);
  tx.skp(actor_body("Mevo"));
  EXPECT_EQ(bus.beats->forget_card("r10.0"), std::nullopt);
  EXPECT_EQ(bus.beats->size(), 1u);
  EXPECT_EQ(bus.beats->forget_card("mevo.0"), "a1");
  EXPECT_EQ(bus.beats->size(), 0u);
  EXPECT_FALSE(bus.beats->actor_of_card("mevo.0"));
  EXPECT_EQ(bus.beats->forget_card("mevo.0"), std::nullopt);
}

// --- BusMsg ---------------------------------------------------------------------

TEST(BusMsgTest, TurnOf) {
  GolferTurn turn;
  turn.mode = skelder::types::Mode::Putting;
  const auto turn_msg = [&](std::string from) { return SkpMessage::make(std::move(from), SkpBody(turn)); };
  struct Case {
    std::string name;
    BusMsg msg;
    std::optional<brivane::bus::CausedTurn> expected;
  };
  const std::vector<Case> cases = {
      {"own turn with cause", BusMsg::own(turn_msg("hub"), "golfer.select"), brivane::bus::CausedTurn{turn, "golfer.select"}},
      {"peer turn", BusMsg::from_peer(3, turn_msg("hub")), brivane::bus::CausedTurn{turn, std::nullopt}},
      {"turn of another actor", BusMsg::own(turn_msg("other"), "x"), std::nullopt},
      {"other body", BusMsg::own(SkpMessage::make("hub", actor_body("x"))), std::nullopt},
      {"local event", BusMsg::local(std::string("hub"), alert("x")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.msg.turn_of("hub"), c.expected);
  }
}

TEST(BusMsgTest, APeersMessageHoldsNoMoreThanItIsCountedAs) {
  // Texts of at most the 64 KiB a peer may send, each as costly to hold as
  // a few characters can make it.
  const auto many = [](std::string_view head, std::string_view each, std::string_view tail) {
    std::string text(head);
    for (std::size_t i = 0; text.size() + each.size() + tail.size() < 64 * 1024; ++i) {
      if (i != 0) text.push_back(',');
      text.append(each);
    }
    return text.append(tail);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a long note", R"({"kind":"x.note","from":"p","text":")" + std::string(60000, 'n') + R"("})"},
      {"numbers", many(R"({"kind":"x.note","from":"p","a":[)", "0", "]}")},
      {"empty arrays", many(R"({"kind":"x.note","from":"p","a":[)", "[]", "]}")},
      {"empty objects", many(R"({"kind":"x.note","from":"p","a":[)", "{}", "]}")},
      {"short texts", many(R"({"kind":"x.note","from":"p","a":[)", R"("a")", "]}")},
      {"members", many(R"({"kind":"x.note","from":"p","o":{)", R"("a":{})", "}}")},
      {"an actor's roles", many(R"({"kind":"bus.actor","from":"p","name":"x","heartbeat":2,"roles":[)", R"("")", "]}")},
      {"an actor's telemetry",
       many(R"({"kind":"bus.actor","from":"p","name":"x","heartbeat":2,"telemetry":{)", R"("":"")", "}}")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ASSERT_LE(text.size(), 64u * 1024);
    const std::size_t counted = brivane::bus::peer_message_bytes(text);
    const std::size_t before = allocated_bytes();
    auto parsed = SkpMessage::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    auto held = std::make_shared<const BusMsg>(BusMsg::from_peer(1, std::move(*parsed), counted));
    EXPECT_LE(allocated_bytes() - before, counted);
    // So does the dashboard feed's copy of it.
    const std::size_t copying = allocated_bytes();
    auto copy = std::make_shared<const SkpMessage>(held->as_skp()->msg);
    EXPECT_LE(allocated_bytes() - copying, counted);
  }
}

TEST(BusMsgTest, CopiesAreDeep) {
  brivane::records::ShotRaw raw;
  raw.transport = "flightscope-tcp";
  raw.frames.push_back(brivane::records::RawRecord::textual(skelder::types::RawDir::Rx, "hello"));
  BusMsg a = BusMsg::local("mevo.0", LocalEvent(LocalEvent::ShotRawFrames{{"id", 1}, {"secret"}, raw}));
  BusMsg b = a;
  std::get<BusMsg::Local>(b.value).event = alert("changed");
  EXPECT_EQ(a.as_local()->event.get_if<LocalEvent::ShotRawFrames>()->raw, raw);
  EXPECT_EQ(b.as_local()->card, "mevo.0");
}

}  // namespace
