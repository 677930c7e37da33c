// The system actor's thread: what it publishes when it starts and on
// bus.sync, silent outside actors, clearing the clips, and its stop.
#include "brivane/app/actors/system/system_actor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "brivane/app/bus.hpp"
#include "brivane/app/clips.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/kinds.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::actors::system::Ready;
using brivane::actors::system::SystemActor;
using brivane::bus::BusMsg;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::state::SystemState;
using brivane::testing::LogCapture;
using brivane::testing::TempDir;

// A clip store without files. With on_clear 2 the first clear returns {"shot-0", 0} and {"shot-1",
// 1}; it then zeroes the count, so later clears return nothing.
class CountingClips final : public brivane::clips::ClipStore {
 public:
  explicit CountingClips(std::size_t on_clear) : on_clear_(on_clear) {}
  std::vector<skelder::types::ShotKey> load(const std::filesystem::path&, std::uint32_t) override { return {}; }
  std::vector<skelder::types::ShotKey> clear() override {
    std::vector<skelder::types::ShotKey> keys;
    for (std::size_t i = 0; i < on_clear_; ++i) keys.push_back({"shot-" + std::to_string(i), static_cast<std::uint32_t>(i)});
    on_clear_ = 0;
    return keys;
  }
  std::vector<skelder::types::ShotKey> reindex(const std::filesystem::path&, std::uint32_t) override { return {}; }

 private:
  std::size_t on_clear_;
};

// Runs a real SystemActor on its own thread for each test. SetUp wires the state, the clip store
// and the bus before the start, and the session is moved into the actor. The tests then send
// through tx_ (the actor's own sender) or peer_ and read the results from watch_.
class SystemLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    brivane::testing::write_text(dir_ / "config.toml", R"(
[[golfers]]
name = "Ann"
handed = "lh"
)");
    auto [state, session] = SystemState::create(dir_ / "config.toml");
    state_ = state;
    state_->set_clip_store(clips_);
    auto [queue, unused] = brivane::bus::make_queue(1024);
    queue_.emplace(queue);
    stop_ = brivane::bus::make_flag();
    tx_.emplace(BusSender("system", queue, stop_).with_skp_id(state_->brivane_id()).with_beats(state_->beats()));
    // Subscribed before the actor starts, so the messages of its start are still there for a test
    // to read.
    watch_.emplace(tx_->subscribe());
    peer_.emplace(BusSender("peer", queue, brivane::bus::make_flag()));

    auto [ready_tx, ready_rx] = skelder::channel::make<Ready>(0);
    actor_ = std::make_shared<SystemActor>(state_, queue, std::move(session), std::move(ready_tx));
    thread_ = actor_->start(state_, *tx_, tx_->subscribe());
    // Holds SetUp until the actor's thread has reported Ready, so a test body begins with the loop
    // up.
    ASSERT_TRUE(ready_rx.recv());
  }
  void TearDown() override {
    // The flag comes before the join, which would otherwise wait for a loop nobody has stopped.
    // Setting it again after a test already did is harmless.
    stop_->store(true);
    thread_.join();
  }

  // The kinds of the bus-protocol messages read until nothing came for a
  // while.
  std::vector<std::string> kinds_until_quiet() {
    std::vector<std::string> kinds;
    for (;;) {
      // The 300 ms start anew with each message, local ones included, though those add no kind to
      // the list.
      auto p = watch_->recv_for(300ms);
      if (!p.is_msg()) return kinds;
      if (const auto* skp = p.msg->as_skp()) kinds.emplace_back(skp->msg.body.kind());
    }
  }

  // Waits for a local event of the type; none when it did not come.
  template <class T>
  std::optional<T> next_local(std::chrono::seconds limit) {
    // Messages read on the way to the wanted event are dropped, so a test cannot look for them
    // afterwards.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto p = watch_->recv_for(50ms);
      if (!p.is_msg()) continue;
      if (const auto* local = p.msg->as_local()) {
        if (const auto* e = local->event.get_if<T>()) return *e;
      }
    }
    return std::nullopt;
  }

  // Declared first and therefore destroyed last: the directory outlives the state that was created
  // from its config.
  TempDir dir_{"brivane-system"};
  std::shared_ptr<CountingClips> clips_ = std::make_shared<CountingClips>(2);
  std::shared_ptr<SystemState> state_;
  std::optional<brivane::bus::QueueSender> queue_;
  brivane::bus::Flag stop_;
  std::optional<BusSender> tx_;
  std::optional<BusReceiver> watch_;
  std::optional<BusSender> peer_;
  std::shared_ptr<SystemActor> actor_;
  skelder::thread::JoinHandle thread_;
};

TEST_F(SystemLoop, AnnouncesItselfAtStartAndAgainOnEveryBusSync) {
  const auto start = kinds_until_quiet();
  // At least three, since the test fixes the order of the first three kinds and lets others
  // follow.
  ASSERT_GE(start.size(), 3u);
  EXPECT_EQ(start[0], "bus.actor");
  EXPECT_EQ(start[1], "golfer.turn");
  EXPECT_EQ(start[2], "golfer.profile");

  // A sync from an outside peer, then one of the hub's own: the same answer.
  for (bool from_peer : {true, false}) {
    auto sync = skelder::message::SkpMessage{skelder::message::SkpBody(skelder::kinds::BusSync{}), "00000000000000ee"};
    if (from_peer) {
      peer_->send(BusMsg::from_peer(7, sync));
    } else {
      tx_->skp(skelder::kinds::BusSync{});
    }
    auto kinds = kinds_until_quiet();
    // The watcher also reads the request itself; it has to go before the answer's kinds can be
    // checked by position.
    std::erase(kinds, "bus.sync");
    ASSERT_GE(kinds.size(), 3u) << from_peer;
    EXPECT_EQ(kinds[0], "bus.actor");
    EXPECT_EQ(kinds[1], "golfer.turn");
    EXPECT_EQ(kinds[2], "golfer.profile");
  }
}

TEST_F(SystemLoop, ForgetsAnOutsideActorThatWentSilent) {
  LogCapture log("brivane::actors::system");
  auto announce = skelder::kinds::BusActor::make("remote hub", 0.5);
  peer_->send(BusMsg::from_peer(3, skelder::message::SkpMessage{skelder::message::SkpBody(announce), "00000000000000c1"}));
  // The peer sends nothing after its one announcement, and the loop has to notice that silence
  // within the limit.
  const auto gone = next_local<LocalEvent::ActorGone>(15s);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->actor, "00000000000000c1");
  EXPECT_TRUE(log.contains("bus: actor 00000000000000c1 went silent, forgotten"));
}

// Clears twice against a store that holds two clips: the first pass deletes 2 and logs it, the
// second finds 0 and must stay quiet, so one line is expected in total.
TEST_F(SystemLoop, ClearingTheHistoryDeletesTheClipsAndLogsOnlyWhenThereWereSome) {
  LogCapture log("brivane::actors::system");
  for (int i = 0; i < 2; ++i) {
    tx_->local(LocalEvent::ClearShotHistory{});
    // A sync behind it shows the loop has passed the clear.
    tx_->skp(skelder::kinds::BusSync{});
    // The kinds are not needed; the call waits for the loop to answer and empties the watcher for
    // the next pass.
    kinds_until_quiet();
  }
  std::size_t lines = 0;
  // Adds 1 for each line that holds the text, as the comparison's bool converts to 0 or 1.
  for (const auto& line : log.lines()) lines += line.find("clear history: deleted the clips of 2 shot(s)") != std::string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(log.contains("deleted the clips of 0"));
}

TEST_F(SystemLoop, EndsWhenItsStopFlagIsSet) {
  stop_->store(true);
  // Polls instead of joining, because the join belongs to TearDown, which still runs after this
  // test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!thread_.is_finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(thread_.is_finished());
}

TEST_F(SystemLoop, ASecondStartEndsTheProcess) {
  // The actor's thread is already running, and a plain fork would carry over only the calling
  // thread. This style runs the test afresh in a new process, where SetUp starts an actor of its
  // own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second start happens in the child process, so the actor here keeps running until TearDown
  // stops it. The backslashes make the parentheses literal in the pattern.
  EXPECT_DEATH(actor_->start(state_, *tx_, tx_->subscribe()), "SystemActor::start\\(\\) called more than once");
}

}  // namespace
