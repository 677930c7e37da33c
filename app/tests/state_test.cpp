/*
 * Runs the system state over a real settings file and checks card and actor ids, fixed modes, the
 * registry of running actors and default actor names. The fake actor's thread polls a stop flag
 * and a release switch, so a test decides when it ends. Most registry tests use a helper that
 * makes the flags, starts the thread and registers the actor, then stop, mute, close or wait
 * through the state and read the flags back. Where the thread is given a different flag from the
 * registered one, a stop cannot end it and the test releases it itself.
 */
#include "brivane/app/state/state.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "brivane/app/actors/names.hpp"
#include "brivane/testing/files.hpp"
#include "brivane/testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::state::ExitWait;
using brivane::state::SystemState;
using Clock = std::chrono::steady_clock;

// A settings file in a fresh temporary folder, removed afterwards.
class TempSettings {
 public:
  // The folder is made before the body runs, so path() already works here. Tests declare this
  // object ahead of the state, so their hold on the state is let go before the folder is removed.
  explicit TempSettings(const std::string& text) : dir_("brivane-state") {
    brivane::testing::write_text(path(), text);
  }
  std::filesystem::path path() const { return dir_ / "config.toml"; }

 private:
  brivane::testing::TempDir dir_;
};

// Creation also returns a writer, which is dropped here; only the state is kept.
std::shared_ptr<SystemState> state_of(const TempSettings& file) { return SystemState::create(file.path()).first; }

// The web server section has no actor_id of its own: the cards "web" and "system" both answer to
// the id under [skp].
const char* const kSettings = R"(default_units = "metric"

[skp]
actor_id = "00000000000000aa"
auto_chip_actor_id = "00000000000000bb"

[simulation]
actor_id = "00000000000000cc"

[mevo.0]
name = "Mevo"
actor_id = "0000000000000001"

[pureplay.0]
name = "Game"
actor_id = "0000000000000002"

[webserver.0]
name = "Web Server"
bind = "127.0.0.1:5880"
)";

// An actor whose thread runs until its stop flag is set or it is let go.
class TestActor : public brivane::actors::Actor {
 public:
  // Shared by the test and the actor's thread, hence the atomics. Both hold it through a shared
  // pointer, so it stays valid whichever ends first.
  struct Control {
    std::atomic<bool> release{false};
    std::atomic<bool> throw_at_end{false};
    std::atomic<int> stops{0};
  };
  explicit TestActor(std::shared_ptr<Control> control, std::chrono::milliseconds wait = 3s)
      : control_(std::move(control)), wait_(wait) {}

  // Gives back an empty handle, because the tests start the thread through run() and register the
  // handle themselves.
  skelder::thread::JoinHandle start(std::shared_ptr<SystemState>, brivane::bus::BusSender,
                                    brivane::bus::BusReceiver) override {
    return {};
  }
  // Runs the thread for a handle made by hand.
  skelder::thread::JoinHandle run(const brivane::bus::Flag& shutdown) {
    // The thread copies the control and the flag and does not capture the actor, so it may go on
    // after the registry has let the actor go.
    auto h = skelder::thread::spawn_joinable("test-actor", [control = control_, shutdown]() {
      while (!shutdown->load() && !control->release.load()) std::this_thread::sleep_for(1ms);
      // Read only after the loop has ended, so a test has to set it before it stops or releases
      // the actor.
      if (control->throw_at_end.load()) throw std::runtime_error("driver failed");
    });
    return std::move(*h);
  }
  // Only counts the calls; it is the flag that ends the thread.
  void stop() override { ++control_->stops; }
  std::chrono::milliseconds stop_wait() const override { return wait_; }

 private:
  std::shared_ptr<Control> control_;
  std::chrono::milliseconds wait_;
};

brivane::bus::Flag flag() { return brivane::bus::make_flag(); }

// Registers a test actor under the key; with_thread false gives it none.
struct Started {
  std::shared_ptr<TestActor::Control> control;
  brivane::bus::Flag shutdown, muted;
};
Started start(SystemState& state, const std::string& key, bool with_thread = true,
              std::chrono::milliseconds wait = 3s) {
  // The caller keeps the same flags and control that the handle and the actor get, and so can see
  // what the registry does to them.
  Started s{std::make_shared<TestActor::Control>(), flag(), flag()};
  auto actor = std::make_shared<TestActor>(s.control, wait);
  brivane::actors::ActorHandle handle{s.shutdown, s.muted, {}};
  // The thread watches the very flag that is registered, so stopping the actor ends it. With no
  // thread in the handle, the actor counts as ended at the first look.
  if (with_thread) handle.thread = actor->run(s.shutdown);
  state.register_actor(key, actor, std::move(handle));
  return s;
}

TEST(SystemStateIdentity, TranslatesCardKeysAndActorIdsBothWays) {
  TempSettings file(kSettings);
  auto state = state_of(file);
  EXPECT_EQ(state->brivane_id(), "00000000000000aa");
  EXPECT_EQ(state->auto_chip_id(), "00000000000000bb");
  struct Case {
    std::string card;
    std::optional<std::string> actor;
  };
  for (const auto& c : {Case{"web", "00000000000000aa"}, Case{"system", "00000000000000aa"},
                        Case{"autochip", "00000000000000bb"}, Case{"simulation", "00000000000000cc"},
                        Case{"mevo.0", "0000000000000001"}, Case{"mevo.9", std::nullopt}}) {
    EXPECT_EQ(state->actor_of_card(c.card), c.actor) << c.card;
  }
  // Two cards share this id, so the way back has to settle on one: "system", not "web".
  EXPECT_EQ(state->card_of_actor("00000000000000aa"), "system");
  EXPECT_EQ(state->card_of_actor("00000000000000bb"), "autochip");
  EXPECT_EQ(state->card_of_actor("0000000000000002"), "pureplay.0");
  EXPECT_EQ(state->card_of_actor("ffffffffffffffff"), std::nullopt);

  const auto keys = state->card_keys();
  // The map leaves out the system's own id although card_of_actor() translates it, so the two
  // cannot simply be swapped for each other.
  EXPECT_FALSE(keys.contains("00000000000000aa"));
  EXPECT_EQ(keys.at("00000000000000bb"), "autochip");
  EXPECT_EQ(keys.at("00000000000000cc"), "simulation");
  EXPECT_EQ(keys.at("0000000000000001"), "mevo.0");

  EXPECT_TRUE(state->is_game_card("0000000000000002"));
  EXPECT_FALSE(state->is_game_card("0000000000000001"));
  EXPECT_FALSE(state->is_game_card("00000000000000aa"));
}

TEST(SystemStateIdentity, CardKeysAreReservedOrHeldByTheSettings) {
  TempSettings file(kSettings);
  auto state = state_of(file);
  for (const char* reserved : {"web", "system", "autochip", "simulation"}) EXPECT_TRUE(state->is_card_key(reserved));
  EXPECT_TRUE(state->is_card_key("mevo.0"));
  EXPECT_TRUE(state->is_card_key("webserver.0"));
  EXPECT_FALSE(state->is_card_key("mevo"));
  EXPECT_FALSE(state->is_card_key("mevo.1"));
  // The answer follows the current settings: once the section is cleared, its key stops counting
  // without a new state being made.
  ASSERT_TRUE(state->config().update([](brivane::config::BrivaneConfig& c) { c.mevo.clear(); }));
  EXPECT_FALSE(state->is_card_key("mevo.0"));
}

TEST(SystemStateIdentity, LiveLocalActorsAreTheReservedCardsAndRegisteredOnes) {
  TempSettings file(kSettings);
  auto state = state_of(file);
  EXPECT_TRUE(state->is_live_local("00000000000000aa"));
  EXPECT_TRUE(state->is_live_local("00000000000000cc"));
  // Being in the settings is not enough; the actor has to be registered as well.
  EXPECT_FALSE(state->is_live_local("0000000000000001"));
  EXPECT_FALSE(state->is_live_local("ffffffffffffffff"));
  auto mevo = start(*state, "mevo.0", false);
  EXPECT_TRUE(state->is_live_local("0000000000000001"));
  // The wait does the removal: the actor has no thread, so one look finds it ended and takes it
  // out of the registry.
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now()), ExitWait::Exited);
  EXPECT_FALSE(state->is_live_local("0000000000000001"));
}

TEST(SystemStateFixedModes, OnlyTheNewestGuardRemovesTheEntry) {
  TempSettings file("");
  auto state = state_of(file);
  using skelder::types::Mode;
  for (const bool older_first : {true, false}) {
    // The optionals let the test end each guard at a chosen point, in either order.
    auto older = std::make_optional(state->set_fixed_mode("a", Mode::Chipping));
    auto newer = std::make_optional(state->set_fixed_mode("a", Mode::Putting));
    EXPECT_GT(newer->token(), older->token());
    EXPECT_EQ(state->fixed_mode("a"), Mode::Putting);
    if (older_first) {
      older.reset();
      // The older guard no longer owns the entry, so its end must leave Putting in place. Without
      // that check, a late guard would wipe out a mode set after its own.
      EXPECT_EQ(state->fixed_mode("a"), Mode::Putting);
      newer.reset();
    } else {
      newer.reset();
      // Ending the newer guard clears the entry and does not bring Chipping back, even though the
      // older guard is still alive.
      EXPECT_EQ(state->fixed_mode("a"), std::nullopt);
      older.reset();
    }
    EXPECT_EQ(state->fixed_mode("a"), std::nullopt);
  }
}

TEST(SystemStateRegistry, StopMuteAndUnknownCards) {
  TempSettings file("");
  auto state = state_of(file);
  auto a = start(*state, "mevo.0", true, 1500ms);
  // A card that is not registered is no error: the calls answer nullopt or NotRegistered, and
  // muting does nothing.
  EXPECT_EQ(state->stop_actor("mevo.1"), std::nullopt);
  state->mute_actor("mevo.1");
  EXPECT_EQ(state->take_retired("mevo.1"), std::nullopt);
  EXPECT_EQ(state->wait_for_exit("mevo.1", Clock::now()), ExitWait::NotRegistered);
  EXPECT_EQ(state->with_actor("mevo.1", [](auto& actor) { return actor.replaceable_while_stopping(); }), std::nullopt);

  state->mute_actor("mevo.0");
  EXPECT_TRUE(a.muted->load());
  EXPECT_FALSE(a.shutdown->load());
  // Stopping sets the flag, calls stop() once and returns the actor's own stop wait. It does not
  // wait for the thread; that is left to the caller.
  EXPECT_EQ(state->stop_actor("mevo.0"), 1500ms);
  EXPECT_TRUE(a.shutdown->load());
  EXPECT_EQ(a.control->stops.load(), 1);
  // Still registered until its thread is found ended.
  EXPECT_EQ(state->actor_ids(), std::vector<std::string>{"mevo.0"});
  // The 60 s is only an upper bound, as the wait returns once the thread has ended. Finding it
  // ended is also what removes the entry.
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now() + 60s), ExitWait::Exited);
  EXPECT_TRUE(state->actor_ids().empty());
}

TEST(SystemStateRegistry, WaitForExitLooksOnceWhenTheDeadlineHasPassed) {
  TempSettings file("");
  auto state = state_of(file);
  auto a = start(*state, "mevo.0");
  // A deadline already past still allows one look. The thread is running, so the answer is
  // TimedOut and the actor stays registered.
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now() - 1s), ExitWait::TimedOut);
  a.control->release = true;
  // Wait for the thread to end without the registry's help.
  while (state->wait_for_exit("mevo.0", Clock::now() - 1s) == ExitWait::TimedOut) std::this_thread::sleep_for(1ms);
  // The look that ended the loop found the thread finished and removed the entry, so nothing is
  // left to wait for.
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now()), ExitWait::NotRegistered);
}

TEST(SystemStateRegistry, RegisteringAgainDropsTheOldEntryUntouched) {
  TempSettings file("");
  auto state = state_of(file);
  auto old = start(*state, "mevo.0");
  auto fresh = start(*state, "mevo.0");
  // Replacing an entry neither stops nor mutes the old actor, and its thread is not waited for.
  // Whoever replaces a running actor has to stop it first if it should end.
  EXPECT_FALSE(old.shutdown->load());
  EXPECT_FALSE(old.muted->load());
  EXPECT_EQ(state->stop_actor("mevo.0"), 3s);
  EXPECT_TRUE(fresh.shutdown->load());
  EXPECT_FALSE(old.shutdown->load());
  EXPECT_EQ(old.control->stops.load(), 0);
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now() + 60s), ExitWait::Exited);
  // The old actor's thread ran on by itself; let it end.
  old.control->release = true;
}

TEST(SystemStateRegistry, APanickedActorIsJoinedAndLogged) {
  TempSettings file("");
  auto state = state_of(file);
  brivane::testing::LogCapture log("brivane::state");
  auto a = start(*state, "trackball.0");
  // Set before the stop, since the thread reads it as soon as its loop ends.
  a.control->throw_at_end = true;
  state->stop_actor("trackball.0");
  // A thread that ends by an exception still counts as Exited; the failure shows only in the log.
  EXPECT_EQ(state->wait_for_exit("trackball.0", Clock::now() + 60s), ExitWait::Exited);
  EXPECT_TRUE(log.contains("warning actor 'trackball.0' panicked"));
}

TEST(SystemStateRegistry, CloseInBackgroundThenTakeClosedOnce) {
  TempSettings file("");
  auto state = state_of(file);
  auto a = start(*state, "mevo.0");
  auto b = start(*state, "r10.0", false);
  // One call mutes and stops the actor and moves its key from the registered ones to the closing
  // ones.
  state->close_in_background("mevo.0");
  state->close_in_background("r10.0");
  state->close_in_background("square.0");  // not registered: nothing
  EXPECT_TRUE(a.shutdown->load());
  EXPECT_TRUE(a.muted->load());
  EXPECT_TRUE(state->actor_ids().empty());
  EXPECT_TRUE(state->is_closing("mevo.0"));
  // Even the actor without a thread stays listed as closing until take_closed() hands its key out.
  EXPECT_EQ(state->closing_ids(), (std::vector<std::string>{"mevo.0", "r10.0"}));
  // The actor without a thread is closed at once; the other once joined.
  std::vector<std::string> closed;
  // Each key is handed out once, so the keys are gathered over several calls. They are sorted
  // afterwards because either actor may come first.
  while (closed.size() < 2) {
    for (auto& k : state->take_closed()) closed.push_back(k);
    std::this_thread::sleep_for(1ms);
  }
  std::ranges::sort(closed);
  EXPECT_EQ(closed, (std::vector<std::string>{"mevo.0", "r10.0"}));
  EXPECT_TRUE(state->take_closed().empty());
  EXPECT_FALSE(state->is_closing("mevo.0"));
}

TEST(SystemStateRegistry, StopAllWithNoTimeLooksOnceAndReportsWhatStillRuns) {
  TempSettings file("");
  auto state = state_of(file);
  auto ended = start(*state, "r10.0", false);
  auto stuck = start(*state, "mevo.0");
  // An actor that ignores its stop flag and one stuck in its close.
  auto ignoring = std::make_shared<TestActor::Control>();
  {
    auto actor = std::make_shared<TestActor>(ignoring);
    // The thread watches this flag, which nobody sets, while the registry holds another one. The
    // stop therefore cannot reach the thread, and only the release ends it.
    auto never = flag();
    brivane::actors::ActorHandle handle{flag(), flag(), actor->run(never)};
    state->register_actor("square.0", actor, std::move(handle));
    state->close_in_background("square.0");
  }
  // mevo.0 ends once stopped, but is looked at only once, at once.
  const auto running = state->stop_all_and_wait(0ms);
  // The report covers actors that are still closing as well as registered ones. Nothing is claimed
  // about mevo.0, which may or may not have ended by the time of the single look.
  EXPECT_TRUE(std::ranges::find(running, "square.0") != running.end());
  EXPECT_TRUE(std::ranges::find(running, "r10.0") == running.end());
  EXPECT_TRUE(std::ranges::is_sorted(running));
  ignoring->release = true;
  // A second stop with time to spare finds everything ended.
  EXPECT_TRUE(state->stop_all_and_wait(60s).empty());
}

TEST(SystemStateRegistry, StopAllWaitsNoLongerThanItsTimeout) {
  TempSettings file("");
  auto state = state_of(file);
  auto ignoring = std::make_shared<TestActor::Control>();
  // The actor asks for an hour, so returning after 30 ms shows that the total limit overrides an
  // actor's own stop wait.
  auto actor = std::make_shared<TestActor>(ignoring, std::chrono::hours(1));
  auto never = flag();
  state->register_actor("mevo.0", actor, brivane::actors::ActorHandle{flag(), flag(), actor->run(never)});
  // Returns (does not wait the actor's hour) and names the card.
  EXPECT_EQ(state->stop_all_and_wait(30ms), std::vector<std::string>{"mevo.0"});
  ignoring->release = true;
  // An actor that overran the stop stays registered, so it can still be waited for.
  EXPECT_EQ(state->wait_for_exit("mevo.0", Clock::now() + 60s), ExitWait::Exited);
}

// An actor with no stop wait of its own (the web server's: a reload does
// not wait for it) is waited for up to the stop's time, so that a stop
// warns only of what really overran it.
TEST(SystemStateRegistry, StopAllWaitsForAnActorWithNoStopWaitOfItsOwn) {
  TempSettings file("");
  auto state = state_of(file);
  auto slow = std::make_shared<TestActor::Control>();
  // Taken literally, a stop wait of zero would report the card at once, as its thread runs on for
  // about 200 ms. The empty result shows that the 60 s applied instead.
  auto actor = std::make_shared<TestActor>(slow, 0ms);
  auto never = flag();
  state->register_actor("webserver.0", actor, brivane::actors::ActorHandle{flag(), flag(), actor->run(never)});
  std::thread releaser([slow] {
    std::this_thread::sleep_for(200ms);
    slow->release = true;
  });
  EXPECT_TRUE(state->stop_all_and_wait(60s).empty());
  // Joined before the thread object goes out of scope, since destroying a joinable std::thread
  // ends the program.
  releaser.join();
}

TEST(SystemStateRegistry, SettlingSet) {
  TempSettings file("");
  auto state = state_of(file);
  state->begin_settling("mevo.1");
  state->begin_settling("mevo.0");
  EXPECT_TRUE(state->is_settling("mevo.0"));
  // The ids come back sorted, though they were added the other way round.
  EXPECT_EQ(state->settling_ids(), (std::vector<std::string>{"mevo.0", "mevo.1"}));
  state->end_settling("mevo.0");
  // Ending an id that never began settling changes nothing.
  state->end_settling("mevo.7");
  EXPECT_EQ(state->settling_ids(), std::vector<std::string>{"mevo.1"});
}

TEST(ActorNames, OpenConnectServersGetDefaultNamesAndOrdinals) {
  auto c = brivane::config::BrivaneConfig::from_toml(R"(
[openconnect_server.0]
name = " "
[openconnect_server.1]
name = ""
[openconnect_server.10]
name = "Bay"
[openconnect_server.9]
name = " Bay "
[openconnect_server.a]
name = "Other"
[mevo.0]
name = " Mevo "
[pureplay.0]
name = ""
)");
  // Asserted, because the next line dereferences the result.
  ASSERT_TRUE(c) << c.error().to_string();
  const auto names = brivane::actors::actor_names(*c);
  // Blank names become "Open Connect" and names are compared trimmed, so "Bay" and " Bay " are one
  // name. Names that repeat are numbered by the key's numeric index: 9 gets "Bay 1" and 10 gets
  // "Bay 2", where text order would put 10 first. "Other" occurs once and gets no number. Cards of
  // other types keep their text as it is, spaces and empty names included.
  const std::map<std::string, std::string> want = {
      {"openconnect_server.0", "Open Connect 1"}, {"openconnect_server.1", "Open Connect 2"},
      {"openconnect_server.9", "Bay 1"},          {"openconnect_server.10", "Bay 2"},
      {"openconnect_server.a", "Other"},          {"mevo.0", " Mevo "},
      {"pureplay.0", ""}};
  EXPECT_EQ(names, want);
}

}  // namespace
