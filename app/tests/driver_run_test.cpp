/*
 * Drives a card's runner through connecting, back-off, stops, faults, live settings and shot
 * delivery, using a driver that follows orders. The test fills a shared script; the driver and its
 * sessions act on it from the runner's thread and write back what was asked of them, both under
 * the script's mutex. What the card says is read from the bus by a receiver subscribed before the
 * runner starts. With the virtual clock long waits pass in moments, while a null clock means real
 * time. Further cases call the host's idle service, the borrow cell and the driver actor directly.
 */
#include "brivane/app/actors/driver/run.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brivane/app/actors/device_actors.hpp"
#include "brivane/app/actors/driver/driver_actor.hpp"
#include "brivane/app/actors/driver/host.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/driver/kinds/mock_actor.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/bus/async.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"
#include "skelder/mock.hpp"
#include "skelder/thread.hpp"

// --- A driver that does what the test tells it -----------------------------------

namespace scripted {

using namespace std::chrono_literals;
using skelder::driver::Instant;
using skelder::driver::TurnHints;

struct TestError {
  std::string text;
  std::string to_string() const { return text; }
};

// Std is an exception that carries a message; Other is a thrown int, which a handler for
// std::exception does not catch.
enum class Throw { None, Std, Other };

// What the scripted driver and its sessions do, and what they saw. Shared
// by the test and the runner thread; every access under the mutex.
struct Script {
  std::mutex mutex;
  // Orders.
  int fail_connects = 0;
  std::string fail_text = "connection refused";
  bool block_connect = false;                           // connect waits until stopped
  std::deque<std::chrono::nanoseconds> session_lengths;  // a session fails after its length; none left: runs on
  Throw throw_in_step = Throw::None;
  bool give_up = false;                                 // retry_delay answers none
  // Counts down over the script's life and is not refilled, so a second session starts with
  // whatever the first one left.
  int busy_steps = 0;                                   // the first steps of a session did work
  // What the next steps report, one each, before they answer.
  std::deque<std::function<void(skelder::driver::events::Events&)>> step_work;
  // Records.
  int connects = 0;
  int sessions = 0;
  int closes = 0;
  // Goes up at the start of a step, before its work runs. That matters where a case uses the
  // number to tell that a step is over.
  int steps = 0;
  int apply_calls = 0;
  std::optional<skelder::mock::MockConfig> applied;
  // retry_delay fills this list and the next two together, so an index means the same attempt in
  // all three. An attempt that was given up is in none.
  std::vector<std::chrono::nanoseconds> delays;
  std::vector<std::optional<std::chrono::nanoseconds>> uptimes;
  std::vector<std::uint64_t> failures;
  std::vector<TurnHints> hints_given;
  std::optional<TurnHints> connect_hints;
  std::string thread_name;

  // The lock lasts as long as fn runs, so fn must not call with() again: one thread cannot lock a
  // std::mutex twice. The plain auto return makes a copy, so no reference to the script leaves the
  // lock that way.
  template <class F>
  auto with(F&& fn) {
    std::lock_guard lock(mutex);
    return fn(*this);
  }
};

// The runner makes the driver from its settings alone, so the script cannot be passed in and is
// picked up here. It has to be in place before a runner starts and must not be replaced while one
// may still read it.
inline std::shared_ptr<Script> g_script;

class Session {
 public:
  Session(std::shared_ptr<Script> script, std::optional<std::chrono::nanoseconds> length)
      : script_(std::move(script)), length_(length) {}

  // The order of the parts matters: the step is counted, its work reports, and then it may throw,
  // end or answer. Work is thus reported even by a step that fails.
  std::expected<skelder::driver::Activity, TestError> step(Instant now, skelder::driver::events::Events& events) {
    // A session's length counts from its first step, not from the connect.
    if (!first_) first_ = now;
    std::function<void(skelder::driver::events::Events&)> work;
    script_->with([&](Script& s) {
      ++s.steps;
      if (s.step_work.empty()) return;
      work = std::move(s.step_work.front());
      s.step_work.pop_front();
    });
    // Runs with the script unlocked. Work may wait seconds for a reader, and meanwhile the test
    // thread needs the lock to look at the counters.
    if (work) work(events);
    const Throw t = script_->with([](Script& s) { return s.throw_in_step; });
    if (t == Throw::Std) throw std::runtime_error("wheel fell off");
    if (t == Throw::Other) throw 42;
    // Looked at once per step, so a session ends at the first step at or past its length. With
    // pauses of 5 ms, a 9 s session ends at 9 s or just after.
    if (length_ && now - *first_ >= *length_) return std::unexpected(TestError{"session lost"});
    // With busy_steps at 3, three steps answer Busy and bring it to 0; from then on the check is
    // false and the steps are idle.
    if (script_->with([](Script& s) { return s.busy_steps > 0 ? s.busy_steps-- > 0 : false; })) {
      return skelder::driver::Activity::Busy;
    }
    return skelder::driver::Activity::Idle;
  }
  std::expected<void, TestError> bus(const skelder::message::SkpMessage&, skelder::driver::events::Events&) {
    return {};
  }
  std::expected<void, TestError> hints(const TurnHints& hints, skelder::driver::events::Events&) {
    script_->with([&](Script& s) { s.hints_given.push_back(hints); });
    return {};
  }
  std::expected<void, TestError> action(const skelder::driver::ActionRequest&, skelder::driver::events::Events&) {
    return {};
  }
  void close(skelder::driver::events::Events&) {
    script_->with([](Script& s) { ++s.closes; });
  }

 private:
  std::shared_ptr<Script> script_;
  std::optional<std::chrono::nanoseconds> length_;
  std::optional<Instant> first_;
};

class Driver {
 public:
  using Config = skelder::mock::MockConfig;
  using Session = scripted::Session;
  using Error = TestError;

  static std::expected<Driver, skelder::config::ConfigError> make(const Config& config) {
    if (auto ok = config.validate(); !ok) return std::unexpected(ok.error());
    return Driver(g_script);
  }

  std::expected<skelder::driver::Connected<Session>, TestError> connect(skelder::driver::ConnectCtx& ctx) {
    bool block = false;
    bool fail = false;
    std::string text;
    // The orders are read under one lock, so a case changing them meanwhile cannot leave this
    // connect with half of each. An ordered failure is used up here, even if a stop ends the
    // connect first.
    script_->with([&](Script& s) {
      ++s.connects;
      s.thread_name = skelder::thread::current_name();
      s.connect_hints = ctx.hints();
      block = s.block_connect;
      fail = s.fail_connects > 0;
      if (fail) --s.fail_connects;
      text = s.fail_text;
    });
    if (block) {
      for (;;) {
        if (!ctx.wait(10ms)) return std::unexpected(TestError{"stopped"});
      }
    }
    // Comes before the ordered failure, so a connect that is being stopped reports the stop and
    // not a refusal.
    if (!ctx.tick()) return std::unexpected(TestError{"stopped"});
    if (fail) return std::unexpected(TestError{text});
    // Counted here and not above, so `sessions` leaves out the failed connects. Lengths are used
    // up in order; once they are gone, a session has no end of its own.
    const auto length = script_->with([](Script& s) -> std::optional<std::chrono::nanoseconds> {
      ++s.sessions;
      if (s.session_lengths.empty()) return std::nullopt;
      auto l = s.session_lengths.front();
      s.session_lengths.pop_front();
      return l;
    });
    auto identity = skelder::driver::DeviceIdentity("TEST-1").with_manufacturer("Acme").with_model("Scripted");
    return skelder::driver::Connected<Session>{std::move(identity), Session(script_, length)};
  }

  void apply_config(const Config& config) {
    script_->with([&](Script& s) {
      ++s.apply_calls;
      s.applied = config;
    });
  }

  std::optional<std::chrono::nanoseconds> retry_delay(const skelder::driver::RetryInfo<TestError>& info,
                                                      skelder::driver::util::Backoff& backoff,
                                                      skelder::driver::events::Events& events) {
    if (script_->with([](Script& s) { return s.give_up; })) return std::nullopt;
    // The stock policy works out the wait and this method just notes it, so the delays the cases
    // compare are the real back-off, not one made up here.
    auto delay = skelder::driver::default_retry_delay(info, backoff, events);
    script_->with([&](Script& s) {
      s.delays.push_back(*delay);
      s.uptimes.push_back(info.uptime);
      s.failures.push_back(info.failures);
    });
    return delay;
  }

 private:
  explicit Driver(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::shared_ptr<Script> script_;
};

// A mismatch with the driver contract is reported at this line, and not just through errors deep
// inside the runner's templates.
static_assert(skelder::driver::SkpDriver<Driver>);

// Counts the messages the drain routes.
struct CountingHooks : brivane::actors::driver::HookDefaults {
  // The counter is shared because the hooks get copied into a cell: a plain int would count in the
  // copy and stay 0 in the one a case reads.
  std::shared_ptr<std::atomic<int>> routed = std::make_shared<std::atomic<int>>(0);
  template <class S>
  void route(const brivane::bus::BusMsg&, brivane::actors::driver::HookCtx<S>&) {
    ++*routed;
  }
};

}  // namespace scripted

// The scripted driver borrows the mock monitor's section, table and hooks, so its card is
// "mock_monitor.0" and ordinary settings can start it. The specialization has to be declared
// before anything instantiates a runner, a host or an actor for this driver.
template <>
struct brivane::actors::driver::Kind<scripted::Driver>
    : brivane::actors::driver::KindDefaults<scripted::Driver, brivane::config::devices::MockMonitorSection> {
  using Hooks = MockHooks;
  static constexpr std::string_view table = "mock_monitor";
  static constexpr auto sections = &config::BrivaneConfig::mock_monitor;
  static constexpr state::SourceKind source = state::SourceKind::MockMonitor;
  static constexpr std::optional<skelder::types::Source> device_source = skelder::types::Source::Virtual;
  static skelder::driver::DriverInfo info(const Section& section) {
    auto info = Kind<skelder::mock::MockDriver>::info(section);
    info.driver = "scripted";
    return info;
  }
};

namespace {

using namespace std::chrono_literals;
using brivane::actors::driver::BorrowCell;
using brivane::actors::driver::DriverActor;
using brivane::actors::driver::Host;
using brivane::actors::driver::MockHooks;
using brivane::actors::driver::Shared;
using brivane::actors::driver::UpdateSlot;
using brivane::bus::BusMsg;
using brivane::bus::BusReceiver;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::bus::MsgPtr;
using brivane::config::devices::MockMonitorSection;
using brivane::records::ActorStatus;
using brivane::state::SystemState;
using skelder::driver::TurnHints;
using skelder::types::Handedness;
using skelder::types::Mode;
using Rows = std::map<std::string, std::string>;

// Local events and log lines name the card by this key, bus messages by its actor id. The helpers
// below therefore check one or the other, depending on the message.
constexpr const char* kCard = "mock_monitor.0";
constexpr const char* kCardId = "00000000000000a1";
constexpr const char* kHubId = "00000000000000f0";

// Time that passes only when the runner sleeps; each sleep also gives the
// processor away for a moment so the test thread keeps up.
class VirtualClock final : public brivane::actors::driver::Clock {
 public:
  skelder::driver::Instant now() const override {
    return skelder::driver::Instant{} + std::chrono::nanoseconds(ns_.load());
  }
  void sleep(std::chrono::nanoseconds d) override {
    // Time moves on before the callback, so now() called inside it already includes this sleep.
    ns_ += d.count();
    if (on_sleep) on_sleep(d);
    std::this_thread::sleep_for(20us);
  }
  // Runs on the thread that sleeps, which is the runner's when there is one. It is read without a
  // lock, so it must be set before that thread starts.
  std::function<void(std::chrono::nanoseconds)> on_sleep;

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000'000};
};

const LocalEvent::CardStatus* card_status(const MsgPtr& msg) {
  const auto* local = msg->as_local();
  if (local == nullptr || local->card != kCard) return nullptr;
  return local->event.get_if<LocalEvent::CardStatus>();
}

// The sender is checked as well as the type, because peers and the hub put messages on this bus
// too. The pointer leads into the message and lasts as long as that is held.
template <class T>
const T* body_of(const MsgPtr& msg, std::string_view from = kCardId) {
  const auto* skp = msg->as_skp();
  if (skp == nullptr || skp->msg.from != from) return nullptr;
  return skp->msg.body.get_if<T>();
}

bool is_withdrawal(const MsgPtr& msg) {
  const auto* removal = body_of<skelder::message::StateRemoval>(msg);
  return removal != nullptr && removal->kind == skelder::message::StateKind::BusActor && !removal->id;
}

// Waits for a condition with a generous limit.
template <class F>
bool eventually(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // Asked once more after the limit, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// Everything the card sends, as read on a receiver of its own.
class Watch {
 public:
  explicit Watch(const brivane::bus::QueueSender& queue) : rx_(queue.subscribe(), nullptr) {}

  // Reads until a message satisfies `pred` (true) or the limit passes.
  template <class P>
  const MsgPtr* until(P&& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto got = rx_.recv_for(20ms);
      if (!got.is_msg()) continue;
      // Messages the predicate turns down are kept too, so later counts and status lists cover
      // what was skipped on the way.
      seen.push_back(got.msg);
      if (pred(seen.back())) return &seen.back();
    }
    return nullptr;
  }
  const LocalEvent::CardStatus* until_status(std::function<bool(const LocalEvent::CardStatus&)> pred) {
    const auto* found = until([&](const MsgPtr& m) {
      const auto* st = card_status(m);
      return st != nullptr && pred(*st);
    });
    return found ? card_status(*found) : nullptr;
  }
  // Reads what is left without waiting.
  void rest() {
    for (auto got = rx_.poll(); got.is_msg(); got = rx_.poll()) seen.push_back(got.msg);
  }
  std::vector<LocalEvent::CardStatus> statuses() const {
    std::vector<LocalEvent::CardStatus> out;
    for (const auto& m : seen)
      if (const auto* st = card_status(m)) out.push_back(*st);
    return out;
  }
  // Counts among what was read so far. It does not read the bus itself, so until() or rest() has
  // to come first.
  template <class T>
  int count() const {
    int n = 0;
    for (const auto& m : seen) n += body_of<T>(m) != nullptr;
    return n;
  }

  // A deque, because until() hands out pointers to its elements and push_back on a deque leaves
  // them valid; a vector could move them. Clearing it ends them.
  std::deque<MsgPtr> seen;

 private:
  BusReceiver rx_;
};

int count_lines(const brivane::testing::LogCapture& log, std::string_view text) {
  int n = 0;
  for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

MockMonitorSection section_named(std::string name) {
  MockMonitorSection s;
  s.name = std::move(name);
  s.actor_id = kCardId;
  return s;
}

// A hub with settings on a temporary file, one bus and the card's handles.
class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    brivane::testing::write_text(dir_ / "config.toml", std::string(R"(
[skp]
actor_id = ")") + kHubId + R"("

[mock_monitor.0]
name = "Range mock"
actor_id = ")" + kCardId + R"("
)");
    state_ = SystemState::create(dir_ / "config.toml").first;
    ASSERT_EQ(state_->brivane_id(), kHubId);
    auto [queue, first] = brivane::bus::make_queue();
    queue_.emplace(std::move(queue));
    keep_open_.emplace(std::move(first));
    actor_stop_ = brivane::bus::make_flag();
    // Receivers subscribed through this sender see the actor's flag, so raising the flag ends a
    // runner that reads from one of them.
    tx_.emplace(BusSender(kCard, *queue_, actor_stop_).with_skp_id(kCardId));
    watch_.emplace(*queue_);
    scripted::g_script = std::make_shared<scripted::Script>();
  }
  void TearDown() override {
    finish();
    scripted::g_script.reset();
  }

  scripted::Script& script() { return *scripted::g_script; }

  // Runs the runner of D on a thread of its own.
  template <class D, class H = MockHooks>
  void start(MockMonitorSection section, std::shared_ptr<brivane::actors::driver::Clock> clock) {
    using Runner = brivane::actors::driver::Run<D, H>;
    Runner run(run_stop_, slot_, std::move(section), H{}, std::move(clock));
    // The receiver is subscribed while the closure is being built, on this thread. A message sent
    // right after start() is therefore already waiting for the runner and is not lost.
    thread_ = std::thread([run = std::move(run), state = state_, tx = *tx_, rx = tx_->subscribe()]() mutable {
      Runner::run(std::move(run), std::move(state), std::move(tx), std::move(rx));
    });
  }
  void finish() {
    run_stop_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // Sends a bus.sync from a peer and waits for the card's answer: the
  // runner has drained everything sent before it.
  void sync_round() {
    // The count from before the send tells the new answer from the announcements that were already
    // read.
    const auto before = watch_->count<skelder::kinds::BusActor>();
    tx_->send(BusMsg::from_peer(7, skelder::message::SkpMessage::make("peer-app", skelder::kinds::BusSync{})));
    ASSERT_TRUE(watch_->until([&](const MsgPtr&) { return watch_->count<skelder::kinds::BusActor>() > before; }));
  }
  // As sync_round, then waits for two more session steps: the pass that
  // drained the messages has finished.
  void session_round() {
    sync_round();
    // The step under way at this moment may have begun before the messages were drained, so one
    // more would not be enough proof. The second one began after it.
    const int steps = script().with([](auto& s) { return s.steps; });
    ASSERT_TRUE(eventually([&] { return script().with([](auto& s) { return s.steps; }) >= steps + 2; }));
  }
  void send_turn(std::string from, skelder::kinds::GolferTurn turn) {
    tx_->send(BusMsg::own(skelder::message::SkpMessage::make(std::move(from), std::move(turn))));
  }

  brivane::testing::TempDir dir_{"brivane-runner"};
  std::shared_ptr<SystemState> state_;
  std::optional<brivane::bus::QueueSender> queue_;
  std::optional<brivane::bus::QueueReceiver> keep_open_;
  brivane::bus::Flag actor_stop_;
  std::optional<BusSender> tx_;
  std::optional<Watch> watch_;
  // There are two ways to stop: this one ends the run directly, as finish() does, while
  // actor_stop_ is the flag that the bus handles carry.
  skelder::driver::util::Stop run_stop_;
  UpdateSlot<MockMonitorSection> slot_{std::nullopt};
  std::thread thread_;
};

// --- Settings the driver refuses ------------------------------------------------

TEST_F(Card, RefusedSettingsShowTheErrorIdleAnswerSyncAndWithdrawAtStop) {
  brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
  auto section = section_named("Range mock");
  // The upper limit is 86400 s, one day, so 90000 is refused and no driver is made.
  section.driver.arm_delay_s = 90000;
  start<skelder::mock::MockDriver>(section, nullptr);

  const auto* first = watch_->until([](const MsgPtr& m) { return body_of<skelder::kinds::BusActor>(m) != nullptr; });
  ASSERT_TRUE(first);
  EXPECT_EQ(body_of<skelder::kinds::BusActor>(*first)->name, "Range mock");

  // The search goes on after the announcement, and the case sees one row in all. This therefore
  // also fixes the order: the card is announced before its row.
  const auto* row = watch_->until_status([](const auto&) { return true; });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, ActorStatus::Disconnected);
  EXPECT_EQ(row->telemetry, (Rows{{"device_info", "none"},
                                  {"shot_count", "0"},
                                  {"error", "arm_delay_s: must be 0 to 86400"},
                                  {"phase", "idle"}}));
  EXPECT_TRUE(log.contains("warning mock_monitor.0: settings not usable, not started: arm_delay_s: must be 0 to 86400"));

  // Still serving the bus, and a new section changes nothing.
  sync_round();
  slot_.set(section_named("Range mock"));
  EXPECT_TRUE(eventually([&] { return !slot_.get(); }));

  // The registry's stop (the actor's flag) ends it; the announcement goes.
  actor_stop_->store(true);
  // There is no finish() before this on purpose: the flag alone has to end the thread, or the join
  // would hang.
  thread_.join();
  watch_->rest();
  ASSERT_FALSE(watch_->seen.empty());
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
  EXPECT_EQ(watch_->statuses().size(), 1u);
  EXPECT_FALSE(log.contains("connected to"));
  EXPECT_EQ(count_lines(log, "cannot connect"), 0);
}

TEST_F(Card, ASectionTakenWithoutADriverNeverReachesIt) {
  auto section = section_named("Range mock");
  section.driver.shot_interval_s = -1;
  start<scripted::Driver>(section, std::make_shared<VirtualClock>());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.telemetry.contains("error"); }));
  slot_.set(section_named("Range mock"));
  EXPECT_TRUE(eventually([&] { return !slot_.get(); }));
  sync_round();
  // The sync before this shows that the runner went on serving the bus after it emptied the slot;
  // a zero read straight away would prove little.
  EXPECT_EQ(script().with([](auto& s) { return s.connects + s.apply_calls; }), 0);
}

// --- Connecting and back-off ----------------------------------------------------

TEST_F(Card, RepeatedConnectFailuresLogOnceAndTheSuccessSaysSo) {
  brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
  script().fail_connects = 3;
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());

  const auto* connected = watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; });
  ASSERT_TRUE(connected);
  // "error" is present as "none", because this row has to clear the refusals shown before it.
  EXPECT_EQ(connected->telemetry, (Rows{{"device_info", "Acme Scripted"}, {"shot_count", "0"}, {"error", "none"}}));

  int failed_rows = 0;
  for (const auto& st : watch_->statuses()) {
    if (st.telemetry.contains("error") && st.telemetry.at("error") == "connection refused") {
      ++failed_rows;
      EXPECT_EQ(st.status, ActorStatus::Starting);
    }
  }
  EXPECT_EQ(failed_rows, 3);
  EXPECT_EQ(watch_->count<skelder::kinds::BusAlert>(), 3);
  // Alerts repeat and the log line does not: three refusals with the same text make three alerts
  // and one line.
  EXPECT_EQ(count_lines(log, "warning mock_monitor.0: cannot connect: connection refused"), 1);
  EXPECT_TRUE(log.contains("info mock_monitor.0: connected to Acme Scripted after failed connects"));
  script().with([](auto& s) {
    EXPECT_EQ(s.delays, (std::vector<std::chrono::nanoseconds>{1s, 2s, 3s}));
    EXPECT_EQ(s.failures, (std::vector<std::uint64_t>{1, 2, 3}));
  });
}

TEST_F(Card, BackoffGrowsToFifteenSecondsAndStartsOverAfterATenSecondSession) {
  script().fail_connects = 17;
  // The first two sessions end after these lengths. The third finds the list empty and runs on,
  // which is the state the case waits for.
  script().session_lengths = {9s, 10s};
  // Two sessions: 17 failures, a 9 s session, then a 10 s session.
  script().with([](auto& s) { s.fail_text = "no radar"; });
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  ASSERT_TRUE(eventually([&] { return script().with([](auto& s) { return s.sessions; }) == 3; }));

  script().with([](auto& s) {
    std::vector<std::chrono::nanoseconds> want;
    // min(i, 15) gives 1 s, 2 s and so on up to 15 s for the 15th failure, then 15 s again for the
    // 16th and 17th.
    for (int i = 1; i <= 17; ++i) want.push_back(std::chrono::seconds(std::min(i, 15)));
    want.push_back(15s);  // after the 9 s session the growth goes on (at its cap)
    want.push_back(1s);   // after 10 s it starts over
    EXPECT_EQ(s.delays, want);
    // 17 refused connects and 2 lost sessions. Index 16 is the last refused connect, 17 the 9 s
    // session and 18 the 10 s one.
    ASSERT_EQ(s.uptimes.size(), 19u);
    EXPECT_FALSE(s.uptimes[16]);
    ASSERT_TRUE(s.uptimes[17]);
    EXPECT_GE(*s.uptimes[17], 9s);
    // The uptime may run slightly over the session's length, as the end is noticed at a step. It
    // has to stay under 10 s, where the back-off starts over.
    EXPECT_LT(*s.uptimes[17], 10s);
    ASSERT_TRUE(s.uptimes[18]);
    EXPECT_GE(*s.uptimes[18], 10s);
    // The successful connect reset the count of failures, although the back-off itself went on
    // from where it was.
    EXPECT_EQ(s.failures[17], 0u);
    EXPECT_EQ(s.closes, 2);
  });

  // A session that ended with an error shows reconnecting, then the open
  // shots are finished and the card announced without its device.
  watch_->rest();
  const auto statuses = watch_->statuses();
  bool reconnecting = false;
  for (const auto& st : statuses) {
    // The row sent at the loss itself carries no error entry, which tells it from rows that show a
    // failure.
    if (st.status == ActorStatus::Reconnecting && !st.telemetry.contains("error")) {
      reconnecting = true;
      EXPECT_EQ(st.telemetry, (Rows{{"device_info", "none"}, {"phase", "connecting"}}));
    }
  }
  EXPECT_TRUE(reconnecting);
}

TEST_F(Card, BackoffAfterANineSecondSessionKeepsGrowing) {
  script().fail_connects = 2;
  script().session_lengths = {9s};
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  ASSERT_TRUE(eventually([&] { return script().with([](auto& s) { return s.sessions; }) == 2; }));
  // The third delay is the point: 3 s carries on from the two failures, where a fresh start would
  // give 1 s.
  script().with([](auto& s) { EXPECT_EQ(s.delays, (std::vector<std::chrono::nanoseconds>{1s, 2s, 3s})); });
}

TEST_F(Card, GivingUpShowsTheErrorIdlesAndStillWithdraws) {
  brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
  script().fail_connects = 1;
  script().give_up = true;
  script().fail_text = "unsupported here";
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  const auto* gave_up =
      watch_->until_status([](const auto& st) { return st.status == ActorStatus::Disconnected; });
  ASSERT_TRUE(gave_up);
  EXPECT_EQ(gave_up->telemetry, (Rows{{"error", "unsupported here"}, {"phase", "idle"}}));
  EXPECT_TRUE(log.contains("warning mock_monitor.0: giving up: unsupported here"));
  // After giving up, the runner still answers on the bus, and a later stop still takes the
  // announcement back.
  sync_round();
  finish();
  watch_->rest();
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
  EXPECT_EQ(script().with([](auto& s) { return s.connects; }), 1);
}

// --- Stopping -------------------------------------------------------------------

TEST_F(Card, AStopDuringAConnectEndsWithTheStoppedRowsAndNoError) {
  brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
  script().block_connect = true;
  start<scripted::Driver>(section_named("Range mock"), nullptr);
  // The stop must come while connect is blocked, so the case first waits until the call has been
  // entered.
  ASSERT_TRUE(eventually([&] { return script().with([](auto& s) { return s.connects; }) == 1; }));
  finish();
  watch_->rest();
  const auto statuses = watch_->statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().status, ActorStatus::Disconnected);
  EXPECT_EQ(statuses.back().telemetry, (Rows{{"phase", "idle"}}));
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
  // The blocked connect does end with an error, "stopped", but a stop is not a failed attempt and
  // is not logged as one.
  EXPECT_FALSE(log.contains("cannot connect"));
}

TEST_F(Card, AStopDuringTheWaitBetweenAttemptsIsSeen) {
  script().fail_connects = 1;
  start<scripted::Driver>(section_named("Range mock"), nullptr);  // a real one-second wait
  // The error row goes out once the attempt has failed, so the stop that follows falls into the
  // wait before the next one.
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.telemetry.contains("error"); }));
  finish();
  watch_->rest();
  const auto statuses = watch_->statuses();
  EXPECT_EQ(statuses.back().status, ActorStatus::Disconnected);
  // The stored connect error is cleared at the stop.
  EXPECT_EQ(statuses.back().telemetry, (Rows{{"error", "none"}, {"phase", "idle"}}));
  EXPECT_EQ(script().with([](auto& s) { return s.connects; }), 1);
}

TEST_F(Card, AStopWhileConnectedClosesTheSession) {
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; }));
  finish();
  watch_->rest();
  const auto statuses = watch_->statuses();
  EXPECT_EQ(statuses.back().status, ActorStatus::Disconnected);
  EXPECT_EQ(statuses.back().telemetry, (Rows{{"device_info", "none"}, {"phase", "idle"}}));
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
  script().with([](auto& s) {
    EXPECT_EQ(s.closes, 1);
    // retry_delay was not asked, since a stopped session is not a lost one.
    EXPECT_TRUE(s.delays.empty());
  });
}

// --- A fault in the loop ----------------------------------------------------------

TEST_F(Card, AnExceptionInTheLoopShowsTheFailureAndKeepsTheAnnouncement) {
  const struct {
    scripted::Throw kind;
    const char* line;
  } cases[] = {
      {scripted::Throw::Std, "error mock_monitor.0: the device driver failed: wheel fell off"},
      {scripted::Throw::Other, "error mock_monitor.0: the device driver failed: no message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
    // The script may be replaced here because the thread of the pass before has been joined.
    scripted::g_script = std::make_shared<scripted::Script>();
    script().throw_in_step = c.kind;
    run_stop_ = skelder::driver::util::Stop();
    start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
    // The thread ends by itself.
    thread_.join();
    watch_->rest();
    EXPECT_TRUE(log.contains(c.line));
    const auto statuses = watch_->statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, ActorStatus::Disconnected);
    EXPECT_EQ(statuses.back().telemetry, (Rows{{"device_info", "none"},
                                               {"error", "the device driver failed; press Reconnect"},
                                               {"phase", "idle"}}));
    for (const auto& m : watch_->seen) EXPECT_FALSE(is_withdrawal(m));
    // Both passes share one receiver; without this the second would still find the rows of the
    // first.
    watch_->seen.clear();
  }
}

// --- The hub's golfer turn --------------------------------------------------------

TEST_F(Card, OnlyTheHubsOwnTurnSetsTheHints) {
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; }));
  // The session starts with the hints of the golfer session's turn.
  const TurnHints at_start = script().with([](auto& s) { return *s.connect_hints; });
  EXPECT_EQ(at_start.mode, Mode::Full);

  skelder::kinds::GolferTurn other;
  other.mode = Mode::Putting;
  send_turn("0000000000000bad", other);
  // An empty list means something only once the runner has drained the turn and stepped again, so
  // the case waits for that.
  session_round();
  EXPECT_TRUE(script().with([](auto& s) { return s.hints_given.empty(); }));

  // Absent parts clear the hint: the handedness and the club go.
  skelder::kinds::GolferTurn own;
  own.mode = Mode::Chipping;
  send_turn(kHubId, own);
  session_round();
  script().with([](auto& s) {
    ASSERT_EQ(s.hints_given.size(), 1u);
    // The two empty parts show that a new turn replaces the hints as a whole and is not merged
    // into the old ones.
    EXPECT_EQ(s.hints_given[0], (TurnHints{std::nullopt, std::nullopt, Mode::Chipping}));
  });

  // The same turn again gives the session nothing new.
  send_turn(kHubId, own);
  session_round();
  EXPECT_EQ(script().with([](auto& s) { return s.hints_given.size(); }), 1u);
}

TEST_F(Card, EveryIdleStepIsFollowedByOnePauseOfFiveMillisecondsAndABusyStepByNone) {
  script().with([](auto& s) { s.busy_steps = 3; });
  auto clock = std::make_shared<VirtualClock>();
  std::mutex mutex;
  std::vector<std::pair<std::chrono::nanoseconds, int>> pauses;  // each pause and the steps before it
  clock->on_sleep = [&](std::chrono::nanoseconds d) {
    const int steps = script().with([](auto& s) { return s.steps; });
    std::lock_guard lock(mutex);
    pauses.emplace_back(d, steps);
  };
  start<scripted::Driver>(section_named("Range mock"), clock);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return pauses.size() >= 50;
  }));
  // The callback uses this case's locals, so the runner has to be gone before they are; leaving it
  // to TearDown would be too late.
  finish();
  std::lock_guard lock(mutex);
  // The three busy steps run back to back; from the first idle step on,
  // one step, one pause of 5 ms.
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(pauses[i].first, 5ms) << i;
    // Three busy steps and the first idle one make 4 steps before pause 0. Later pauses have one
    // more each, for example 14 before pause 10.
    EXPECT_EQ(pauses[i].second, static_cast<int>(4 + i)) << i;
  }
}

// Real time, with pauses that would last half a minute unless a message
// ends them.
class LongPauseClock final : public brivane::actors::driver::Clock {
 public:
  // The length asked for is ignored. The message that ended the wait is returned, so the runner
  // can handle it.
  brivane::bus::BusPoll pause(std::chrono::nanoseconds, BusReceiver& rx) override { return rx.recv_for(30s); }
};

TEST_F(Card, WorkForTheSessionEndsTheIdlePauseAtOnce) {
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<LongPauseClock>());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; }));
  // A bus.sync leaves the session nothing to do; it is answered from the
  // pause all the same.
  sync_round();
  // New hints are work: the session gets them long before the pause is over.
  skelder::kinds::GolferTurn own;
  own.mode = Mode::Chipping;
  send_turn(kHubId, own);
  // eventually() gives up after 20 s and the pause lasts 30 s, so this passes only if the message
  // cut the pause short.
  ASSERT_TRUE(eventually([&] { return script().with([](auto& s) { return s.hints_given.size() == 1; }); }));
  // The actor's stop is seen in the pause too.
  actor_stop_->store(true);
  thread_.join();
}

// --- Live settings ------------------------------------------------------------------

TEST_F(Card, TwoQuickChangesReachTheDriverOnceWithTheNewest) {
  auto first = section_named("Range mock");
  first.driver.shot_interval_s = 5;
  auto second = section_named("Range mock");
  second.driver.shot_interval_s = 7;
  // Both are set before the runner exists, so it finds one section waiting: the second has taken
  // the place of the first.
  slot_.set(first);
  slot_.set(second);
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; }));
  script().with([](auto& s) {
    EXPECT_EQ(s.apply_calls, 1);
    ASSERT_TRUE(s.applied);
    EXPECT_EQ(s.applied->shot_interval_s, 7);
  });
}

TEST_F(Card, ARenameIsAnnouncedWithoutTellingTheDriver) {
  DriverActor<scripted::Driver, MockHooks> actor(section_named("Range mock"), std::make_shared<VirtualClock>());
  auto handle = actor.start(state_, *tx_, tx_->subscribe());
  ASSERT_TRUE(watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; }));
  EXPECT_EQ(script().with([](auto& s) { return s.thread_name; }), "device:mock_monitor.0");

  // The actor reads the new section from the hub's configuration, so the change is stored first
  // and reconfigure is called after it. A false answer means that no restart is needed.
  ASSERT_TRUE(state_->config().update([](auto& c) { c.mock_monitor.at("0").name = "Bay 3"; }));
  EXPECT_FALSE(actor.reconfigure(state_, *tx_));
  const auto* renamed = watch_->until([](const MsgPtr& m) {
    const auto* a = body_of<skelder::kinds::BusActor>(m);
    return a != nullptr && a->name == "Bay 3";
  });
  EXPECT_TRUE(renamed);
  EXPECT_EQ(script().with([](auto& s) { return s.apply_calls; }), 0);

  actor.stop();
  EXPECT_FALSE(handle.join());
  watch_->rest();
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
}

// --- The host's services ------------------------------------------------------------

class HostIdle : public Card {
 protected:
  using TestHost = Host<scripted::Driver, scripted::CountingHooks>;

  TestHost make_host(std::shared_ptr<VirtualClock> clock) {
    // There is no runner here, so idle() runs on the test's own thread. The receiver is subscribed
    // in this call, so messages meant for a drain have to be sent after it.
    return TestHost{
        .actions = {},
        .card = kCard,
        .hub_id = kHubId,
        .synced = {*tx_, std::make_shared<brivane::actors::driver::AnnouncedCell>()},
        .status = std::make_shared<brivane::actors::driver::StatusCell>(),
        .rx = tx_->subscribe(),
        .state = state_,
        .stop = run_stop_,
        .hints = {},
        .start_hints = std::nullopt,
        .clock = std::move(clock),
    };
  }
  scripted::CountingHooks hooks_;
  // Holds a copy of hooks_, which must therefore be declared above it; both share one counter.
  BorrowCell<Shared<MockMonitorSection, scripted::CountingHooks>> cell_{{section_named("Range mock"), {}, hooks_}};
};

TEST_F(HostIdle, SleepsInSlicesOfAtMostATenthAndDrainsBeforeEach) {
  auto clock = std::make_shared<VirtualClock>();
  std::vector<std::chrono::nanoseconds> sleeps;
  // A message put during each sleep is read by the drain that follows it.
  clock->on_sleep = [&](std::chrono::nanoseconds d) {
    sleeps.push_back(d);
    tx_->local(LocalEvent::ClearShotHistory{});
  };
  auto host = make_host(clock);
  tx_->local(LocalEvent::ClearShotHistory{});
  EXPECT_TRUE(host.idle(250ms, cell_));
  EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{100ms, 100ms, 50ms}));
  // One message from before and one from each of the three sleeps. The last is counted too, so a
  // drain also follows the final 50 ms slice.
  EXPECT_EQ(*hooks_.routed, 4);
  // idle() borrows the cell for its own work and gives it back, so its caller must not be holding
  // a borrow.
  EXPECT_FALSE(cell_.is_borrowed());

  // A zero idle drains once.
  tx_->local(LocalEvent::ClearShotHistory{});
  EXPECT_TRUE(host.idle(0ms, cell_));
  EXPECT_EQ(*hooks_.routed, 5);
}

TEST_F(HostIdle, AStopSetBeforehandDrainsOnceAndReturnsFalse) {
  auto clock = std::make_shared<VirtualClock>();
  int slept = 0;
  clock->on_sleep = [&](std::chrono::nanoseconds) { ++slept; };
  auto host = make_host(clock);
  tx_->local(LocalEvent::ClearShotHistory{});
  actor_stop_->store(true);
  EXPECT_FALSE(host.idle(250ms, cell_));
  EXPECT_EQ(slept, 0);
  // The actor's flag and the run's own stop are separate; reading the bus carries the first over
  // into the second.
  EXPECT_TRUE(run_stop_.is_stopped());
}

TEST_F(HostIdle, MessagesQueuedForTheSessionAreDroppedWhileNoneRuns) {
  auto host = make_host(std::make_shared<VirtualClock>());
  // This borrow is a temporary that ends with the statement. Held in a variable, it would make the
  // borrow inside idle() throw.
  cell_.borrow()->pending.push_back(skelder::message::SkpMessage::make("x", skelder::kinds::BusSync{}));
  EXPECT_TRUE(host.idle(0ms, cell_));
  EXPECT_TRUE(cell_.borrow()->pending.empty());
}

TEST(BorrowCell, ASecondBorrowIsAFault) {
  BorrowCell<int> cell(1);
  {
    auto b = cell.borrow();
    *b = 2;
    // `b` is still alive here, so a second borrow throws instead of giving one value two writers.
    EXPECT_THROW((void)cell.borrow(), std::logic_error);
  }
  EXPECT_EQ(*cell.borrow(), 2);
}

// --- The driver actor ---------------------------------------------------------------

class MockActor : public Card {};

TEST_F(MockActor, AnswersOfTheMockMonitorKind) {
  auto actor = brivane::actors::make_mock_monitor_actor(section_named("Range mock"));
  ASSERT_TRUE(actor);
  EXPECT_EQ(actor->stop_wait(), 3s);
  EXPECT_TRUE(actor->replaceable_while_stopping());
  EXPECT_EQ(actor->source(), brivane::state::SourceKind::MockMonitor);
}

TEST(MockHints, TheMockSessionTakesTheHintedModeAndFullWithoutOne) {
  using skelder::types::Mode;
  skelder::mock::MockSession session(skelder::mock::MockConfig{}, skelder::driver::util::ShotIds::make(), Mode::Full);
  skelder::driver::events::HostFlags flags;
  auto ignore = [](skelder::driver::events::DeviceEvent) {};
  skelder::driver::events::Events events(ignore, flags);
  using MockKind = brivane::actors::driver::Kind<skelder::mock::MockDriver>;
  TurnHints putting;
  putting.mode = Mode::Putting;
  ASSERT_TRUE(MockKind::give_hints(session, putting, events));
  EXPECT_EQ(session.mode(), Mode::Putting);
  // Empty hints put the mode back to Full. If Putting stayed, a hint would outlive the turn it
  // came from.
  ASSERT_TRUE(MockKind::give_hints(session, TurnHints{}, events));
  EXPECT_EQ(session.mode(), Mode::Full);
}

TEST_F(MockActor, ReconfigureTakesLiveChangesAndAsksForARestartOtherwise) {
  using Section = MockMonitorSection;
  const Section current = state_->config().snapshot()->mock_monitor.at("0");
  // `restart` is what reconfigure answers, and `waits` is whether a section is left for the runner
  // to take. They are not opposites: an unchanged section gives neither. The name and the impact
  // lead change live, while the driver settings tried here ask for a restart.
  const struct {
    const char* what;
    std::string key;
    std::function<void(Section&)> change;
    bool restart;
    bool waits;
  } cases[] = {
      {"no dot", "mock_monitor", [](Section& s) { s.name = "x"; }, false, false},
      {"no such section", "mock_monitor.9", [](Section&) {}, true, false},
      {"unchanged", kCard, [](Section&) {}, false, false},
      {"renamed", kCard, [](Section& s) { s.name = "Bay 3"; }, false, true},
      {"impact lead", kCard, [](Section& s) { s.impact_lead_s = 0.25; }, false, true},
      {"driver setting", kCard, [](Section& s) { s.driver.shot_interval_s = 5; }, true, false},
      {"refused setting", kCard, [](Section& s) { s.driver.arm_delay_s = 90000; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the change of the row before, so that the actor and the configuration start out
    // equal.
    ASSERT_TRUE(state_->config().update([&](auto& cfg) { cfg.mock_monitor.at("0") = current; }));
    DriverActor<skelder::mock::MockDriver, MockHooks> actor(current);
    ASSERT_TRUE(state_->config().update([&](auto& cfg) { c.change(cfg.mock_monitor.at("0")); }));
    // The key on the sender is how the actor finds its section. A key without a dot leads to no
    // change at all, while an index that has no section asks for a restart.
    const auto tx = BusSender(c.key, *queue_, nullptr);
    EXPECT_EQ(actor.reconfigure(state_, tx), c.restart);
    EXPECT_EQ(actor.waiting().has_value(), c.waits);
    // A live change becomes the actor's section at once; a change that needs a restart leaves the
    // old section in place.
    if (c.waits) {
      EXPECT_EQ(*actor.waiting(), state_->config().snapshot()->mock_monitor.at("0"));
      EXPECT_EQ(actor.section(), *actor.waiting());
    } else {
      EXPECT_EQ(actor.section(), current);
    }
  }
}

TEST_F(MockActor, TwoLiveChangesLeaveOnlyTheSecondWaiting) {
  const auto current = state_->config().snapshot()->mock_monitor.at("0");
  DriverActor<skelder::mock::MockDriver, MockHooks> actor(current);
  for (const char* name : {"First", "Second"}) {
    ASSERT_TRUE(state_->config().update([&](auto& cfg) { cfg.mock_monitor.at("0").name = name; }));
    EXPECT_FALSE(actor.reconfigure(state_, *tx_));
  }
  ASSERT_TRUE(actor.waiting());
  EXPECT_EQ(actor.waiting()->name, "Second");
}

TEST_F(MockActor, AShotWakesAWaitingReaderOnceAllItsMessagesAreOnTheBus) {
  auto section = section_named("Range mock");
  section.driver.shot_interval_s = 0.02;
  section.driver.arm_delay_s = 0;
  section.driver.ball_ready_delay_s = 0;
  section.driver.post_shot_delay_s = 0.02;
  // What a reader of shots waiting on its own thread finds at each wake-up.
  // (A reader that the card's announcement just before a shot wakes may read
  // the shot's first messages on its own; what the shot's messages
  // themselves wake, they wake once it is whole.)
  auto rx = queue_->subscribe();
  rx.only(brivane::bus::Interest::skp<skelder::kinds::ShotTrigger, skelder::kinds::ShotLaunch,
                                      skelder::kinds::ShotFlight, skelder::kinds::ShotClub,
                                      skelder::kinds::ShotFinished>()
              .bits());
  // And a reader of everything: the mock's calls never wait, so what one
  // call reports (the ball no longer ready, the idle telemetry, then the
  // shot) wakes it once, and the trigger never begins a wake-up.
  auto all = queue_->subscribe();
  // Splits the traffic into wake-ups: recv_for waits for a first message, then try_recv takes what
  // is already there. One such round is one entry, so a trigger without its end in the same entry
  // means the reader woke too early.
  const auto read_wakes = [](brivane::bus::QueueReceiver& from, std::vector<std::vector<MsgPtr>>& wakes) {
    std::size_t finished = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Ends after five finished shots, or after about 20 s, so that a silent card fails the case
    // instead of hanging it.
    while (finished < 5 && std::chrono::steady_clock::now() < until) {
      auto r = from.recv_for(1s);
      std::vector<MsgPtr> found;
      for (; r.status == brivane::bus::QueueRead::Status::Msg; r = from.try_recv()) {
        finished += body_of<skelder::kinds::ShotFinished>(r.msg) != nullptr;
        found.push_back(r.msg);
      }
      if (!found.empty()) wakes.push_back(std::move(found));
    }
  };
  // Each list is written by one thread and read here after that thread was joined, so no lock is
  // needed.
  std::vector<std::vector<MsgPtr>> wakes, all_wakes;
  std::thread reader([&] { read_wakes(rx, wakes); });
  std::thread all_reader([&] { read_wakes(all, all_wakes); });
  auto actor = brivane::actors::make_mock_monitor_actor(section);
  auto handle = actor->start(state_, *tx_, tx_->subscribe());
  reader.join();
  all_reader.join();
  actor->stop();
  EXPECT_FALSE(handle.join());
  std::size_t triggers = 0;
  for (const auto& found : all_wakes) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (body_of<skelder::kinds::ShotTrigger>(found[i]) == nullptr) continue;
      ++triggers;
      EXPECT_GT(i, 0u) << "a shot's trigger woke its reader apart from what the same call put before it";
    }
  }
  // Without this, the loop above would pass on no triggers at all.
  EXPECT_GE(triggers, 4u);

  std::size_t shots = 0;
  for (const auto& found : wakes) {
    for (const auto& m : found) {
      const auto* trigger = body_of<skelder::kinds::ShotTrigger>(m);
      if (trigger == nullptr) continue;
      ++shots;
      const bool whole = std::ranges::any_of(found, [&](const MsgPtr& f) {
        const auto* fin = body_of<skelder::kinds::ShotFinished>(f);
        return fin != nullptr && fin->key == trigger->key;
      });
      EXPECT_TRUE(whole) << "shot #" << trigger->key.shot_number << " woke its reader before it was whole";
    }
  }
  EXPECT_GE(shots, 4u);
}

TEST_F(Card, WhatTheDriverReportedReachesAnAwaitingReaderWhileTheDriverWaits) {
  // A reader awaiting on an executor, as the web server's and the /skp
  // peers' are: what it got from the card.
  boost::asio::io_context ctx;
  auto rx = queue_->subscribe();
  std::mutex mutex;
  std::vector<std::string> got;
  // A std::function, so that the handler can call it again: one receive delivers one message, and
  // the next has to be asked for. Both refer to this case's locals, which must outlive the reader
  // thread.
  std::function<void()> arm = [&] {
    rx.async_recv(boost::asio::bind_executor(ctx, [&](brivane::bus::QueueRead r) {
      if (r.status != brivane::bus::QueueRead::Status::Msg) return;
      std::string what;
      if (const auto* skp = r.msg->as_skp(); skp != nullptr && skp->msg.from == kCardId) {
        // The message is kept as JSON text, so that a kind or a shot id can be searched for. A
        // failed conversion gives an empty text, which is left out.
        what = skp->msg.to_json().value_or(std::string());
      } else if (const auto* st = card_status(r.msg); st != nullptr && st->telemetry.contains("phase")) {
        what = "phase " + st->telemetry.at("phase");
      }
      if (!what.empty()) {
        std::lock_guard lock(mutex);
        got.push_back(std::move(what));
      }
      arm();
    }));
  };
  // Comes before the thread starts, since run() returns as soon as the context has no work.
  arm();
  std::thread reader([&] { ctx.run(); });
  // Whether the reader got a message that holds `text`, waiting for it in
  // the driver's call as a driver waits on its socket.
  const auto reader_gets = [&](std::string_view text) {
    return eventually([&] {
      std::lock_guard lock(mutex);
      return std::ranges::any_of(got, [&](const std::string& g) { return g.find(text) != std::string::npos; });
    });
  };

  // Written on the runner's thread and read here, hence atomic. They start false, so work that did
  // not run fails the case.
  std::atomic<bool> whole_shot{false}, phase{false}, lone_trigger{false};
  const skelder::types::ShotKey first{"shot-a", 1}, second{"shot-b", 2};
  skelder::types::Launch launch;
  launch.launch_speed = skelder::units::Velocity::MetersPerSecond(60);
  script().with([&](scripted::Script& s) {
    // A shot, then another event, then a wait in the same call.
    s.step_work.push_back([&](skelder::driver::events::Events& events) {
      events.shot_trigger(first, std::nullopt);
      events.launch(first, launch);
      events.shot_finished(first);
      // Waits inside the driver's own call. It succeeds only if the finished shot reached the
      // reader before step() returned; a hand-over at the end of the call would come too late and
      // run into the limit.
      whole_shot = reader_gets("shot.finished");
      events.phase("aiming");
      phase = reader_gets("phase aiming");
    });
    // A shot begun in one call and finished in the next, which waits first.
    s.step_work.push_back([&](skelder::driver::events::Events& events) { events.shot_trigger(second, std::nullopt); });
    s.step_work.push_back([&](skelder::driver::events::Events& events) {
      // The step before ended with this trigger alone, so it has to be out by now although its
      // shot is not finished.
      lone_trigger = reader_gets("shot-b");
      events.launch(second, launch);
      events.shot_finished(second);
    });
  });
  start<scripted::Driver>(section_named("Range mock"), std::make_shared<VirtualClock>());
  // The third piece of work is taken off the list before it runs, in step 3, so an empty list does
  // not mean that it is over. A fourth step does.
  EXPECT_TRUE(eventually([&] { return script().with([](auto& s) { return s.step_work.empty() && s.steps > 3; }); }));
  // The order matters. The runner's work waits on the reader, so the runner is joined first; then
  // the context is stopped, which lets run() return, and the reader can be joined.
  finish();
  ctx.stop();
  reader.join();
  EXPECT_TRUE(whole_shot);
  EXPECT_TRUE(phase);
  EXPECT_TRUE(lone_trigger);
}

TEST_F(MockActor, RunsTheMockMonitorUntilStopped) {
  brivane::testing::LogCapture log(brivane::actors::driver::kLogTarget);
  auto actor = brivane::actors::make_mock_monitor_actor(section_named("Range mock"));
  auto handle = actor->start(state_, *tx_, tx_->subscribe());
  const auto* connected = watch_->until_status([](const auto& st) { return st.status == ActorStatus::Connected; });
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->telemetry.at("device_info"), "Mock Launch Monitor (simulated)");
  EXPECT_TRUE(log.contains("info mock_monitor.0: connected to Mock Launch Monitor (simulated)"));
  actor->stop();
  EXPECT_FALSE(handle.join());
  watch_->rest();
  EXPECT_EQ(watch_->statuses().back().status, ActorStatus::Disconnected);
  EXPECT_TRUE(is_withdrawal(watch_->seen.back()));
}

}  // namespace
