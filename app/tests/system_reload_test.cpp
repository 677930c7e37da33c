// Settings commands, live reloads, card restarts and reconnects, run on a
// real settings file, a real bus and small actors whose stopping the tests
// control.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/app/actors/resolve.hpp"
#include "brivane/app/actors/start.hpp"
#include "brivane/app/actors/system/commands.hpp"
#include "brivane/app/actors/system/reload.hpp"
#include "brivane/app/actors/system/restart.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/actions.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"
#include "skelder/message.hpp"

namespace {

using namespace std::chrono_literals;
namespace act = brivane::config::action;
namespace sys = brivane::actors::system;
using brivane::bus::BusSender;
using brivane::bus::LocalEvent;
using brivane::state::SourceKind;
using brivane::state::SystemState;
using Outcome = brivane::bus::events::ConfigOutcome;
using Strings = std::vector<std::string>;

// One actor object of a card, as the test sees it.
struct Instance {
  // These flags are atomic because the actor's own thread and the test both use them while the
  // actor runs.
  std::atomic<bool> started{false};
  std::atomic<bool> let_go{false};  // a late actor ends only once this is set
  std::atomic<bool> ended{false};
  std::atomic<int> reconfigured{0};
};

struct Behaviour {
  bool late = false;  // ends only when let go, after its stop flag is set
  // How long the hub waits for the old actor after asking it to stop. Late actors with 50 ms run
  // out of time on purpose; those with 20 s keep the hub waiting until the test lets them go.
  std::chrono::milliseconds stop_wait = 3s;
  // Decides what happens when that wait runs out: true lets a new actor start beside the old one,
  // false makes the card wait until the old one has ended.
  bool replaceable = false;
  bool restart_on_change = false;  // reconfigure's answer
  SourceKind source = SourceKind::None;
};

// An actor whose thread does nothing but wait to be stopped. What it does is reported through the
// shared Instance, which the fixture also holds, so a test can still ask about an actor that the
// hub has dropped.
class TestActor final : public brivane::actors::Actor {
 public:
  TestActor(Behaviour b, std::shared_ptr<Instance> i) : b_(b), i_(std::move(i)) {}

  skelder::thread::JoinHandle start(std::shared_ptr<SystemState>, BusSender tx, brivane::bus::BusReceiver rx) override {
    i_->started = true;
    std::string name = "test:";
    name.append(tx.card());
    // The thread holds its own share of the Instance, so the flags stay valid after the actor
    // object is gone. It polls each millisecond and needs the stop flag in any case; a late actor
    // needs `let_go` as well, so letting it go before it is stopped doesn't end it.
    auto thread = skelder::thread::spawn_joinable(std::move(name), [i = i_, late = b_.late, rx = std::move(rx)] {
      while (!rx.is_shutdown() || (late && !i->let_go)) std::this_thread::sleep_for(1ms);
      // Set as the thread's last act, so a test that sees it knows the loop is over.
      i->ended = true;
    });
    return std::move(*thread);
  }
  std::chrono::milliseconds stop_wait() const override { return b_.stop_wait; }
  bool replaceable_while_stopping() const override { return b_.replaceable; }
  bool reconfigure(const std::shared_ptr<SystemState>&, const BusSender&) override {
    // Counted before the answer is given, so a call shows up even when the actor asks for a
    // restart.
    ++i_->reconfigured;
    return b_.restart_on_change;
  }
  SourceKind source() const override { return b_.source; }

 private:
  Behaviour b_;
  std::shared_ptr<Instance> i_;
};

// One card for each case the tests need: two Mevo cards that differ in address but not in port, a
// card that is off, a mock monitor and an output. The tests compare bus ids and addresses from
// this text literally, so a change here has to be carried over to them.
constexpr std::string_view kSettings = R"(
[webserver.0]
name = "Web Server"
bind = "127.0.0.1:5880"

[mevo.0]
name = "Mevo"
actor_id = "00000000000000a0"
address = "127.0.0.1:2483"

[mevo.1]
name = "Second Mevo"
actor_id = "00000000000000a4"
address = "127.0.0.2:2483"

[r10.1]
name = "R10"
actor_id = "00000000000000a1"

[r10.2]
name = "Spare R10"
enabled = false
actor_id = "00000000000000a5"

[mock_monitor.0]
name = "Mock"
actor_id = "00000000000000a2"

[openconnect_client.1]
name = "Sim"
actor_id = "00000000000000a3"
)";

// The condition is tried before the clock is looked at, so one that already holds returns at once.
// It may have side effects, as in await_outcome, where each try also turns the system loop.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The names the operating system has for the threads of this process.
Strings thread_names() {
  Strings names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // Linux ends the name in `comm` with a newline, which has to go before names are compared. It
    // also keeps no more than 15 characters, so a long thread name appears here cut short.
    auto name = brivane::testing::read_text(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

// The test plays the system loop itself: commands are handled on its own thread, and plans move on
// when turn() is called. Behaviours and missing cards have to be set before boot(), since the
// actors are made there.
class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the hub's way of making actors. Each start of a card adds a new Instance to its
    // list, so index 0 is the first actor and index 1 the one that took its place. The function
    // holds `this`, which is why TearDown has to take it out again.
    brivane::actors::set_actor_maker([this](const std::string& key) -> std::shared_ptr<brivane::actors::Actor> {
      std::lock_guard lock(mutex_);
      // Null stands for a card whose actor can't be built; no Instance is recorded for it.
      if (key == missing_) return nullptr;
      auto instance = std::make_shared<Instance>();
      made_[key].push_back(instance);
      const auto b = behaviour_.find(key);
      return std::make_shared<TestActor>(b == behaviour_.end() ? Behaviour{} : b->second, instance);
    });
  }

  void TearDown() override {
    {
      // Late actors are let go first, or the stop below would wait on threads that cannot end. The
      // inner block gives the mutex back before that wait begins.
      std::lock_guard lock(mutex_);
      for (auto& [key, instances] : made_)
        for (auto& i : instances) i->let_go = true;
    }
    if (state_) state_->stop_all_and_wait(10s);
    // Looks at the recorded instances and not at the hub's state, so old actors left running
    // beside their replacement are waited for too. An Instance that was never started has no
    // thread and is passed over.
    EXPECT_TRUE(wait_until([&] {
      std::lock_guard lock(mutex_);
      for (auto& [key, instances] : made_)
        for (auto& i : instances)
          if (i->started && !i->ended) return false;
      return true;
    }));
    brivane::actors::set_actor_maker({});
  }

  // Loads the settings and starts their actors, as start-up does.
  void boot(std::string_view toml = kSettings) {
    brivane::testing::write_text(dir_ / "config.toml", toml);
    state_ = SystemState::create(dir_ / "config.toml").first;
    // The card name "system" matters: outcome() looks for settings answers under that name.
    sender_.emplace(BusSender("system", queue(), brivane::bus::make_flag()).with_skp_id(state_->brivane_id()));
    for (auto& r : brivane::actors::resolve_actors(*state_->config().snapshot()))
      brivane::actors::start_actor(r.card_key, r.actor, state_, queue());
  }

  const brivane::bus::QueueSender& queue() const { return bus_.first; }

  // Handles the command before returning, so an answer that needs no waiting is already on the bus
  // and outcome() finds it. A plan that must wait for actors to end goes into `waits_` and is
  // answered from turn(). No version means that the command isn't tied to one.
  void command(brivane::config::ConfigAction action, std::optional<std::string> request_id = "r1",
               std::optional<std::uint64_t> version = std::nullopt) {
    sys::handle_config_command(
        LocalEvent(LocalEvent::ConfigCommand{std::move(request_id), std::move(action), version}), state_, queue(),
        *sender_, waits_);
  }

  // One turn of the system loop as far as restarts and reloads go.
  void turn() {
    // The first call starts cards whose old actor has ended after its time ran out; the second
    // finishes the plans whose waiting is over. Without a turn neither happens, however long the
    // test waits.
    sys::restart::restart_closed(state_, queue(), *sender_);
    waits_.finish_done(state_, queue(), *sender_);
  }

  // Reads what the bus holds into `seen_`.
  void collect() {
    // Messages can be taken from the bus just once, so they are kept here for good. Outcomes, card
    // events and removals can then each be searched without taking messages from one another.
    for (;;) {
      auto read = bus_.second.try_recv();
      if (!read.msg) return;
      seen_.push_back(read.msg);
    }
  }

  // The next settings outcome not taken yet, without waiting.
  std::optional<Outcome> outcome() {
    collect();
    // `outcome_at_` remembers how far the search has come. It moves past an outcome before that is
    // returned, so two calls give two different answers, in the order they were published.
    for (; outcome_at_ < seen_.size(); ++outcome_at_) {
      const auto* local = seen_[outcome_at_]->as_local();
      if (local == nullptr || local->card != "system") continue;
      if (const auto* o = local->event.get_if<Outcome>()) {
        ++outcome_at_;
        return *o;
      }
    }
    return std::nullopt;
  }

  // The next settings outcome, turning the loop until it comes.
  std::optional<Outcome> await_outcome() {
    std::optional<Outcome> got;
    // The loop has to be turned inside the wait, because a plan is answered from turn() and not
    // from its waiting thread. On a timeout the failure is recorded and the empty result fails the
    // caller's comparison.
    if (!wait_until([&] {
          turn();
          got = outcome();
          return got.has_value();
        })) {
      ADD_FAILURE() << "no settings outcome";
    }
    return got;
  }

  // The card rows and alerts published under a card's key.
  std::vector<LocalEvent> events_of(std::string_view card) {
    // Searches from the first message since boot on each call, so events from earlier steps of a
    // test are included.
    collect();
    std::vector<LocalEvent> events;
    for (const auto& m : seen_)
      if (const auto* local = m->as_local(); local && local->card == card) events.push_back(local->event);
    return events;
  }

  // The bus ids whose `bus.actor` was withdrawn.
  Strings removals() {
    collect();
    Strings ids;
    for (const auto& m : seen_) {
      const auto* skp = m->as_skp();
      if (skp == nullptr) continue;
      const auto* r = skp->msg.body.get_if<skelder::message::StateRemoval>();
      // The withdrawn id is the sender of the message. Repeats are kept and the list grows over
      // the whole test, so an unchanged list means that nothing more was withdrawn.
      if (r && r->kind == skelder::message::StateKind::BusActor) ids.push_back(skp->msg.from);
    }
    return ids;
  }

  std::vector<std::shared_ptr<Instance>> started(const std::string& card) {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Instance>> out;
    // A card that was never made gets an empty list here, so the answer is empty and not an error.
    for (auto& i : made_[card])
      if (i->started) out.push_back(i);
    return out;
  }

  // A copy, so a test can edit it and send it in a command without touching the settings in
  // effect.
  brivane::config::BrivaneConfig saved() const { return *state_->config().snapshot(); }

  void expect_restart(Behaviour b, std::optional<std::string> new_id, int reconfigured);

  static Outcome expect(Strings restarted, Strings stopped, Strings started_cards,
                        std::optional<std::string> request_id = "r1") {
    // Describes an answer without an error, so comparing with it also checks that the command
    // wasn't refused.
    return Outcome{std::move(restarted), std::move(stopped), std::move(started_cards), std::move(request_id),
                   std::nullopt};
  }

  brivane::testing::TempDir dir_{"brivane-reload"};
  brivane::testing::LogCapture log_{"brivane::actors::system"};
  std::pair<brivane::bus::QueueSender, brivane::bus::QueueReceiver> bus_ = brivane::bus::make_queue();
  std::shared_ptr<SystemState> state_;
  std::optional<BusSender> sender_;
  sys::StopWaits waits_;
  // Guards `made_`, which the actor maker fills. `behaviour_` and `missing_` are written by the
  // tests without it, before any actor is made.
  std::mutex mutex_;
  std::map<std::string, Behaviour> behaviour_;
  std::map<std::string, std::vector<std::shared_ptr<Instance>>> made_;
  std::string missing_;
  std::vector<brivane::bus::MsgPtr> seen_;
  std::size_t outcome_at_ = 0;
};

TEST_F(Reload, AReloadThatStopsNothingAnswersInTheSameTurn) {
  boot();
  auto next = saved();
  // Indexing adds card 5, which the settings didn't have, so the reload has one actor to start and
  // none to stop.
  next.mock_monitor["5"].name = "New";
  command(act::ReplaceAll{next});
  EXPECT_EQ(outcome(), expect({}, {}, {"mock_monitor.5"}));
  EXPECT_EQ(waits_.waiting(), 0U);
  EXPECT_EQ(started("mock_monitor.5").size(), 1U);
  EXPECT_TRUE(log_.contains("info config reload: starting new actor 'mock_monitor.5'"));
}

TEST_F(Reload, AReloadOfOneCardLeavesTheOthersAloneAndALiveChangeIsInNoList) {
  boot();
  // Saved behind the reload's back: a reload of mock_monitor.0 must not act on it.
  ASSERT_TRUE(state_->config().update([](auto& c) {
    c.r10.erase("1");
    c.mock_monitor["7"].name = "Seven";
  }));
  auto section = saved().mock_monitor.at("0");
  section.name = "Renamed";
  command(act::UpsertMockMonitor{"0", section});
  EXPECT_EQ(outcome(), expect({}, {}, {}));
  // The actor was asked once and took the new name live, hence the three empty lists in the
  // answer.
  EXPECT_EQ(started("mock_monitor.0").front()->reconfigured, 1);
  // This card is gone from the settings but still runs, because the reload looked at
  // mock_monitor.0 alone.
  EXPECT_FALSE(started("r10.1").front()->ended);
  EXPECT_TRUE(started("mock_monitor.7").empty());
}

// Renames mock_monitor.0 (and gives it a new bus id when one is given); the
// card must be stopped and started again.
void Reload::expect_restart(Behaviour b, std::optional<std::string> new_id, int reconfigured) {
  // Has to come before boot(), where the first actor is made with it.
  behaviour_["mock_monitor.0"] = b;
  boot();
  auto section = saved().mock_monitor.at("0");
  section.name = "Renamed";
  if (new_id) section.actor_id = new_id;
  command(act::UpsertMockMonitor{"0", section});
  EXPECT_EQ(await_outcome(), expect({"mock_monitor.0"}, {}, {}));
  const auto instances = started("mock_monitor.0");
  ASSERT_EQ(instances.size(), 2U);
  EXPECT_TRUE(instances[0]->ended);
  // Tells the two ways to a restart apart: 1 when the actor was asked and wanted one, 0 when the
  // changed bus id settled it without asking.
  EXPECT_EQ(instances[0]->reconfigured, reconfigured);
  EXPECT_TRUE(log_.contains("info restarted 'mock_monitor.0'"));
  // The new actor shows itself starting, clearing an old error row.
  const auto events = events_of("mock_monitor.0");
  ASSERT_FALSE(events.empty());
  const auto* row = events.back().get_if<LocalEvent::CardStatus>();
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (LocalEvent::CardStatus{{{"error", "none"}}, brivane::records::ActorStatus::Starting}));
}

TEST_F(Reload, ACardRestartsWhenItsActorCannotTakeTheChangeLive) {
  expect_restart(Behaviour{.restart_on_change = true}, std::nullopt, 1);
}

TEST_F(Reload, ACardRestartsWhenItsBusIdChangedThoughItsActorCouldTakeTheChangeLive) {
  // With this behaviour a changed name would be taken live, so the restart can come from the new
  // bus id alone.
  expect_restart(Behaviour{}, "00000000000000b2", 0);
  EXPECT_EQ(saved().mock_monitor.at("0").actor_id, "00000000000000b2");
}

TEST_F(Reload, RemovalsStopTheirCardsAndWithdrawAnOutputCard) {
  boot();
  // The older id names the Open Connect client.
  command(act::Remove{"gspro.1"});
  EXPECT_EQ(await_outcome(), expect({}, {"openconnect_client.1"}, {}));
  EXPECT_FALSE(saved().openconnect_client.contains("1"));
  EXPECT_TRUE(log_.contains("info config reload: stopped removed actor 'openconnect_client.1'"));
  EXPECT_EQ(removals(), Strings{"00000000000000a3"});

  // A device card that ended in time withdraws itself; the hub does not.
  command(act::Remove{"mevo.0"}, "r2");
  EXPECT_EQ(await_outcome(), expect({}, {"mevo.0"}, {}, "r2"));
  // Still just the output's id from the first removal: a0, the bus id of mevo.0, has not been
  // added by the hub.
  EXPECT_EQ(removals(), Strings{"00000000000000a3"});
}

TEST_F(Reload, AnAddressClashTurnsTheNewcomerOffAndTheReloadStopsIt) {
  boot();
  auto section = saved().mevo.at("1");
  // Takes the address that mevo.0 already holds. The card being edited is the newcomer and gives
  // way, although both were running before.
  section.driver.address = "127.0.0.1:2483";
  command(act::UpsertMevo{"1", section});
  EXPECT_TRUE(
      log_.contains("warning 'mevo.1' is off: A Mevo card already uses 127.0.0.1:2483 ('mevo.0' holds it)"));
  EXPECT_EQ(await_outcome(), expect({}, {"mevo.1"}, {}));
  EXPECT_TRUE(log_.contains("info config reload: stopped 'mevo.1', turned off"));
  const auto c = saved();
  // The new address is saved as asked, but the card is turned off with it, so the settings hold
  // the clash without running it.
  EXPECT_FALSE(c.mevo.at("1").enabled);
  EXPECT_EQ(c.mevo.at("1").driver.address, "127.0.0.1:2483");
  EXPECT_TRUE(c.mevo.at("0").enabled);
  EXPECT_FALSE(started("mevo.0").front()->ended);
}

TEST_F(Reload, SettingsThatNoCardUsesAreAnsweredAtOnce) {
  boot();
  const std::vector<brivane::config::ConfigAction> actions{
      act::SetShotGrouping{brivane::records::ShotGrouping::BySet}, act::SetBodyTracking{{}}, act::SetGolfers{{}}};
  for (const auto& action : actions) {
    command(action);
    EXPECT_EQ(outcome(), expect({}, {}, {}));
  }
  for (const auto& key : state_->actor_ids()) {
    SCOPED_TRACE(key);
    // The hub lists its own "system" entry among the actors, and the test's maker has no Instance
    // for that one.
    if (key == "system") continue;
    const auto instances = started(key);
    // A restart would have left a second Instance, so one that hasn't ended means the card was not
    // touched.
    ASSERT_EQ(instances.size(), 1U);
    EXPECT_FALSE(instances.front()->ended);
  }
}

// A command made on a settings version is applied only while the settings
// are still at it: every kind of action made on an older one is answered
// with the version in effect and changes nothing; a versionless one is
// applied whatever the version.
TEST_F(Reload, ACommandMadeOnAnOlderVersionChangesNothing) {
  boot();
  const auto first = state_->config().version();
  brivane::config::BodyTrackingSection tuned;
  tuned.min_score = 0.5;
  // Made on the version in effect, so it is applied, and that moves the settings on to the next
  // version.
  command(act::SetBodyTracking{tuned}, "r1", first);
  EXPECT_EQ(outcome(), expect({}, {}, {}));
  const auto second = state_->config().version();
  ASSERT_NE(second, first);

  // Built from the newest settings, so the old version number is the one reason left to refuse
  // these commands.
  auto whole = saved();
  whole.mevo.at("0").name = "Renamed";
  auto mevo = saved().mevo.at("0");
  mevo.name = "Renamed";
  const auto before = saved();
  const std::vector<brivane::config::ConfigAction> actions{
      act::ReplaceAll{whole}, act::UpsertMevo{"0", mevo}, act::Remove{"mevo.1"},
      act::SetShotGrouping{brivane::records::ShotGrouping::None}, act::SetGolfers{{}}};
  for (const auto& action : actions) {
    command(action, "r2", first);
    const auto answer = outcome();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request_id, "r2");
    // Gives the version in effect and not the one the command was made on, so the sender can tell
    // what it missed.
    EXPECT_EQ(answer->stale_against, second);
    ASSERT_TRUE(answer->error);
    EXPECT_NE(answer->error->find("the settings changed since they were read"), std::string::npos);
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(state_->config().version(), second);
  }
  command(act::UpsertMevo{"0", mevo}, "r3", std::nullopt);
  ASSERT_TRUE(await_outcome());
  EXPECT_EQ(saved().mevo.at("0").name, "Renamed");
}

// A command whose change leaves the settings as they are writes nothing,
// keeps the version and is answered as before; it needs nothing held to be
// applied before it. One that changes something, or a reconnection, does.
TEST_F(Reload, ACommandThatChangesNothingWritesNothing) {
  boot();
  // The inode serves as a trace of writing: a save is expected to put a new file in place, as the
  // end of the test checks, so an unchanged number means that the file was left alone.
  const auto file_id = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((dir_ / "config.toml").c_str(), &st), 0);
    return st.st_ino;
  };
  const auto event = [](brivane::config::ConfigAction action) {
    return LocalEvent(LocalEvent::ConfigCommand{"r1", std::move(action), std::nullopt});
  };
  const auto before = saved();
  const auto version = state_->config().version();
  const auto inode = file_id();
  const std::vector<brivane::config::ConfigAction> unchanged{
      act::ReplaceAll{before}, act::ReplaceGlobal{before}, act::UpsertMevo{"0", before.mevo.at("0")},
      act::Remove{"mevo.9"}, act::SetShotGrouping{before.shot_grouping}, act::SetGolfers{before.golfers},
      act::SetBodyTracking{before.body_tracking}};
  for (const auto& action : unchanged) {
    SCOPED_TRACE(action.index());
    // Asked before the command is handled, while the settings are still those the action was built
    // from.
    EXPECT_TRUE(sys::changes_nothing(event(action), *state_));
    command(action);
    EXPECT_EQ(await_outcome(), expect({}, {}, {}));
    EXPECT_EQ(file_id(), inode);
    EXPECT_EQ(state_->config().version(), version);
    EXPECT_EQ(saved(), before);
  }
  // An id without a point names no card, so there is nothing it could change.
  EXPECT_TRUE(sys::changes_nothing(event(act::Remove{"mevo"}), *state_));

  auto renamed = before.mevo.at("0");
  renamed.name = "Renamed";
  // The older id gspro.1 counts as a change because it stands for a card that exists. Reconnect
  // leaves the settings alone but is in this list since it still acts on a card.
  const std::vector<brivane::config::ConfigAction> changing{
      act::UpsertMevo{"0", renamed}, act::Remove{"mevo.1"}, act::Remove{"gspro.1"},
      act::SetShotGrouping{brivane::records::ShotGrouping::None}, act::Reconnect{"mevo.0"}};
  for (const auto& action : changing) {
    SCOPED_TRACE(action.index());
    EXPECT_FALSE(sys::changes_nothing(event(action), *state_));
  }
  // Asking whether the actions change something must not apply them, so the file is still the
  // first one.
  EXPECT_EQ(file_id(), inode);
  command(act::UpsertMevo{"0", renamed});
  ASSERT_TRUE(await_outcome());
  EXPECT_NE(file_id(), inode);
  EXPECT_NE(state_->config().version(), version);
}

TEST_F(Reload, EveryCommandHandsTheBodyTrackingModeToTheCameraService) {
  boot();
  brivane::testing::LogCapture pose_log{"brivane_cameras::pose"};
  // Four commands, two lines expected: the first Off is logged, the second repeats it and is not,
  // and Historical is logged again.
  for (auto mode : {brivane::config::BodyTrackingMode::Live, brivane::config::BodyTrackingMode::Off,
                    brivane::config::BodyTrackingMode::Off, brivane::config::BodyTrackingMode::Historical}) {
    brivane::config::BodyTrackingSection section;
    section.mode = mode;
    command(act::SetBodyTracking{section});
  }
  // The first one only sets the mode; a repeated mode changes nothing.
  EXPECT_EQ(pose_log.lines(), (Strings{"info body tracking: Off", "info body tracking: Historical"}));
}

TEST_F(Reload, ARemovalWithoutAPointChangesNothingAndIsNotAnswered) {
  boot();
  const auto before = saved();
  command(act::Remove{"mevo"});
  EXPECT_TRUE(log_.contains("warning config remove: invalid id 'mevo'"));
  // Several turns give a late answer the chance to appear before its absence is checked.
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(outcome(), std::nullopt);
  EXPECT_EQ(saved(), before);
}

TEST_F(Reload, APlanWaitsOnItsOwnThreadUntilEveryOldActorHasEnded) {
  // Both actors stay until the test lets them go, but each has its own limit. mevo.0 must be let
  // go within its second, or the check below that nothing was "still stopping" would fail.
  behaviour_["mevo.0"] = Behaviour{.late = true, .stop_wait = 1s};
  behaviour_["r10.1"] = Behaviour{.late = true, .stop_wait = 6s};
  boot();
  auto next = saved();
  next.mevo.erase("0");
  next.r10.erase("1");
  command(act::ReplaceAll{next});
  EXPECT_EQ(outcome(), std::nullopt);
  // One wait for the whole plan, though two cards are stopping: they are answered together.
  EXPECT_EQ(waits_.waiting(), 1U);
  EXPECT_EQ(state_->settling_ids(), (Strings{"mevo.0", "r10.1"}));
  EXPECT_EQ(sys::stop_wait_name({{"mevo.0", {}}, {"r10.1", {}}}), "stop-wait:mevo.0,r10.1");
  // The full name is longer than the system keeps, so the shortened form is what has to be looked
  // for among the threads.
  const auto os_name = std::string(skelder::thread::os_name("stop-wait:mevo.0,r10.1"));
  // The waiting thread names itself once it runs.
  EXPECT_TRUE(wait_until([&] { return std::ranges::count(thread_names(), os_name) == 1; }));

  started("mevo.0").front()->let_go = true;
  ASSERT_TRUE(wait_until([&] { return started("mevo.0").front()->ended.load(); }));
  for (int i = 0; i < 5; ++i) turn();
  // One of the two actors has ended, but r10.1 still holds up the shared answer.
  EXPECT_EQ(outcome(), std::nullopt);

  started("r10.1").front()->let_go = true;
  EXPECT_EQ(await_outcome(), expect({}, {"mevo.0", "r10.1"}, {}));
  EXPECT_FALSE(log_.contains("still stopping"));
  EXPECT_TRUE(state_->settling_ids().empty());
  EXPECT_EQ(waits_.waiting(), 0U);
}

TEST_F(Reload, ACardRemovedAndAddedBackBeforeItsStopEndsIsStoppedAndStartedAgain) {
  behaviour_["mock_monitor.0"] = Behaviour{.late = true, .stop_wait = 20s};
  boot();
  // Kept from before the removal, which takes the card out of the settings; the second command
  // needs it to add the card back.
  const auto section = saved().mock_monitor.at("0");
  command(act::Remove{"mock_monitor.0"});
  EXPECT_EQ(outcome(), std::nullopt);

  // Settling: the second reload leaves the card to the first plan.
  command(act::UpsertMockMonitor{"0", section}, "r2");
  // The second command is answered before the first and with empty lists, because the card's stop
  // and start both belong to the plan already waiting.
  EXPECT_EQ(outcome(), expect({}, {}, {}, "r2"));
  EXPECT_TRUE(log_.contains("info config reload: 'mock_monitor.0' starts once its old connection has closed"));

  started("mock_monitor.0").front()->let_go = true;
  // The first plan looks at the settings again when its wait ends. It finds the card wanted, so it
  // lists it as stopped and as started, not as restarted.
  EXPECT_EQ(await_outcome(), expect({}, {"mock_monitor.0"}, {"mock_monitor.0"}));
  EXPECT_EQ(started("mock_monitor.0").size(), 2U);
}

TEST_F(Reload, AnOldActorThatMayBeReplacedIsLeftToEndBesideTheNewOne) {
  // The late actor outlasts its 50 ms, and `replaceable` lets the hub go on without it.
  behaviour_["mock_monitor.0"] = Behaviour{.late = true, .stop_wait = 50ms, .replaceable = true};
  boot();
  command(act::Reconnect{"mock_monitor.0"});
  EXPECT_TRUE(log_.contains("info reconnect: stopping 'mock_monitor.0'"));
  EXPECT_EQ(await_outcome(), expect({"mock_monitor.0"}, {}, {}));
  EXPECT_TRUE(log_.contains("warning 'mock_monitor.0' is still stopping; it is replaced beside it"));
  const auto instances = started("mock_monitor.0");
  ASSERT_EQ(instances.size(), 2U);
  // The card counts as restarted while the first actor is still running; here two of them run at
  // once.
  EXPECT_FALSE(instances[0]->ended);
  // Still wanted while its old actor runs on: its bus identity is withdrawn.
  EXPECT_EQ(removals(), Strings{"00000000000000a2"});
  instances[0]->let_go = true;
  EXPECT_TRUE(wait_until([&] { return instances[0]->ended.load(); }));
  EXPECT_FALSE(instances[1]->ended);
}

TEST_F(Reload, AnOldActorThatMustEndFirstIsClosedInTheBackgroundThenStartedAgain) {
  // The same late actor, but not replaceable: after 50 ms the card goes into the closing state and
  // no second actor is started yet.
  behaviour_["mock_monitor.0"] = Behaviour{.late = true, .stop_wait = 50ms};
  boot();
  command(act::Reconnect{"mock_monitor.0"});
  // Not started again yet: in no list.
  EXPECT_EQ(await_outcome(), expect({}, {}, {}));
  EXPECT_TRUE(log_.contains("warning 'mock_monitor.0' is still stopping; it starts again once it has ended"));
  EXPECT_TRUE(state_->is_closing("mock_monitor.0"));
  const std::string text(sys::kPreviousNotClosed);
  const auto events = events_of("mock_monitor.0");
  // First the card's row with the error, then an alert with the same text. There is no Starting
  // row, since nothing was started.
  ASSERT_EQ(events.size(), 2U);
  ASSERT_TRUE(events[0].get_if<LocalEvent::CardStatus>());
  EXPECT_EQ(*events[0].get_if<LocalEvent::CardStatus>(),
            (LocalEvent::CardStatus{{{"error", text}}, brivane::records::ActorStatus::Disconnected}));
  ASSERT_TRUE(events[1].get_if<LocalEvent::Alert>());
  EXPECT_EQ(*events[1].get_if<LocalEvent::Alert>(), (LocalEvent::Alert{text, skelder::types::Severity::Error}));

  command(act::Reconnect{"mock_monitor.0"}, "r2");
  // A reconnect for a closing card is refused and answered at once; it doesn't wait for the old
  // actor.
  EXPECT_EQ(outcome(), expect({}, {}, {}, "r2"));
  EXPECT_TRUE(log_.contains("warning reconnect 'mock_monitor.0': " + text));

  started("mock_monitor.0").front()->let_go = true;
  // No request id: the first command already had its answer, and this later start is reported by
  // the loop on its own account.
  EXPECT_EQ(await_outcome(), expect({"mock_monitor.0"}, {}, {}, std::nullopt));
  EXPECT_TRUE(log_.contains("info 'mock_monitor.0': its old connection has closed, starting it again"));
  EXPECT_EQ(started("mock_monitor.0").size(), 2U);
}

TEST_F(Reload, AClosingCardThatTheSettingsDropIsMutedAndReportedStopped) {
  // With a source kind the hub files the card's bus id among its sources, which the removal below
  // has to undo.
  behaviour_["mock_monitor.0"] = Behaviour{.late = true, .stop_wait = 50ms, .source = SourceKind::MockMonitor};
  boot();
  command(act::Reconnect{"mock_monitor.0"});
  EXPECT_EQ(await_outcome(), expect({}, {}, {}));
  ASSERT_TRUE(state_->is_closing("mock_monitor.0"));
  // Still wanted while its old actor runs on: its bus identity is withdrawn.
  EXPECT_EQ(removals(), Strings{"00000000000000a2"});

  command(act::Remove{"mock_monitor.0"}, "r2");
  // Answered at once and listed as stopped although the old actor still runs, because the waiting
  // for it was already over when the card began to close.
  EXPECT_EQ(outcome(), expect({}, {"mock_monitor.0"}, {}, "r2"));
  EXPECT_TRUE(log_.contains("info config reload: 'mock_monitor.0' is removed while its old connection closes"));
  // Its old actor still runs: the hub withdraws the identity it filed as a
  // source, and forgets the source.
  EXPECT_EQ(removals(), (Strings{"00000000000000a2", "00000000000000a2"}));
  EXPECT_EQ(state_->sources().source("00000000000000a2"), SourceKind::None);

  started("mock_monitor.0").front()->let_go = true;
  // This text is also the beginning of the line logged when a card is started again, so it can't
  // tell the two apart; the single instance counted below does.
  ASSERT_TRUE(wait_until([&] {
    turn();
    return log_.contains("info 'mock_monitor.0': its old connection has closed");
  }));
  EXPECT_EQ(outcome(), std::nullopt);
  EXPECT_EQ(started("mock_monitor.0").size(), 1U);
}

TEST_F(Reload, ReconnectRefusalsAndTheOlderGsproId) {
  missing_ = "mock_monitor.3";
  behaviour_["mevo.0"] = Behaviour{.late = true, .stop_wait = 20s};
  // Adds a card that is on in the settings but whose actor the maker refuses to build.
  boot(std::string(kSettings) + "\n[mock_monitor.3]\nname = \"Broken\"\n");
  using Kind = sys::restart::TargetRefusal::Kind;
  // reconnect_target decides from the settings alone, without looking at running actors. The kind
  // of card is judged before its existence: camera.0 is not in these settings, yet it is refused
  // as not reconnectable and not as unknown.
  const auto settings = saved();
  using Refusal = sys::restart::TargetRefusal;
  EXPECT_EQ(sys::restart::reconnect_target(settings, "webserver.0"),
            std::unexpected(Refusal{Kind::NotReconnectable, "'webserver.0' is not a launch monitor or output"}));
  EXPECT_EQ(sys::restart::reconnect_target(settings, "camera.0"),
            std::unexpected(Refusal{Kind::NotReconnectable, "'camera.0' is not a launch monitor or output"}));
  EXPECT_EQ(sys::restart::reconnect_target(settings, "mevo.9"),
            std::unexpected(Refusal{Kind::UnknownCard, "no launch monitor or output 'mevo.9'"}));
  EXPECT_EQ(sys::restart::reconnect_target(settings, "gspro.1"), "openconnect_client.1");
  // Three reasons, from the particular to the general: the card is off, its actor can't be built,
  // or neither is known to apply. The last text repeats the id as it was given, even the older
  // one.
  EXPECT_EQ(sys::restart::not_reconnected(*state_, "r10.2"), "'r10.2' is off");
  EXPECT_EQ(sys::restart::not_reconnected(*state_, "mock_monitor.3"),
            "'mock_monitor.3' cannot start from its saved settings");
  EXPECT_EQ(sys::restart::not_reconnected(*state_, "gspro.1"), "'gspro.1' was not reconnected");

  command(act::Reconnect{"mevo.9"});
  EXPECT_EQ(outcome(), expect({}, {}, {}));
  EXPECT_TRUE(log_.contains("warning reconnect 'mevo.9': no launch monitor or output 'mevo.9'"));

  command(act::Reconnect{"mevo.0"}, "r2");
  EXPECT_EQ(outcome(), std::nullopt);
  // r2 is still waiting for the late actor, so r3 is refused and answered first. The order of the
  // answers is not the order of the commands.
  command(act::Reconnect{"mevo.0"}, "r3");
  EXPECT_EQ(outcome(), expect({}, {}, {}, "r3"));
  EXPECT_TRUE(log_.contains("warning reconnect 'mevo.0': 'mevo.0' is already restarting"));
  started("mevo.0").front()->let_go = true;
  EXPECT_EQ(await_outcome(), expect({"mevo.0"}, {}, {}, "r2"));

  // The answer names the card by its current id, and the second instance shows that the older id
  // reached the real card.
  command(act::Reconnect{"gspro.1"}, "r4");
  EXPECT_EQ(await_outcome(), expect({"openconnect_client.1"}, {}, {}, "r4"));
  EXPECT_EQ(started("openconnect_client.1").size(), 2U);
}

}  // namespace
