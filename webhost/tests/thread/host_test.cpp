/*
 * Runs the host from its options to its exit code, with a fake engine in place of the browser. The
 * first three tests end early and run on the test's own thread. The two with a live game put the
 * host on a second thread while the test plays the game, and they join it before reading the
 * result or the engine's records. The last test starts the real program.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "quorlin/host.hpp"
#include "quorlin/local_scheme.hpp"
#include "quorlin/options.hpp"
#include "support/fake_engine.hpp"
#include "support/game_server.hpp"

namespace qrl {
namespace {

using namespace std::chrono_literals;

// The program's engine, handing every call to a fake that outlives the run.
class Forwarding final : public Engine {
 public:
  // RunHost owns and destroys the engine it is handed. Only this wrapper goes with it, so the fake
  // can still be examined afterwards.
  explicit Forwarding(Engine& to) : to_(to) {}
  EngineStart Start(const EngineSettings& s, UiTaskRunner& ui, EngineEvents& e) override { return to_.Start(s, ui, e); }
  bool CreateView(const ViewSettings& s, std::shared_ptr<ViewEvents> e) override { return to_.CreateView(s, e); }
  void Stop() override { to_.Stop(); }

 private:
  Engine& to_;
};

struct HostRun {
  // No test expects -1, so a run that never returned a code cannot pass for a finished one.
  int code = -1;
  std::string err;
  bool engineMade = false;
};

HostRun RunWith(const HostOptions& options, testing::FakeEngine& engine) {
  std::ostringstream err;
  HostRun run;
  run.code = RunHost(options, "Foo", [&](const HostOptions&) {
    // Shows whether the host got as far as asking for an engine.
    run.engineMade = true;
    return std::make_unique<Forwarding>(engine);
  }, err);
  run.err = err.str();
  return run;
}

TEST(RunHostTest, MissingOptionsExitWithTwoBeforeTheEngineStarts) {
  testing::FakeEngine engine;
  HostOptions options;
  // Only the port is missing, which is enough to be refused.
  options.surfaceDir = "/tmp";
  HostRun run = RunWith(options, engine);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "QuorlinHost: --qrl-port and --qrl-surface-dir are required\n");
  EXPECT_FALSE(run.engineMade);
}

TEST(RunHostTest, EngineStartFailuresGiveTheirExitCodes) {
  HostOptions options;
  // Any port will do: the engine fails before the host tries to connect, so no connection message
  // appears.
  options.port = 1;
  options.surfaceDir = "/s";
  // A profile in use always gives 3, whatever code the engine names. Other failures pass their
  // code on, except that 0 becomes 1 so it does not look like success, while the message still
  // says 0. An engine message gets a line of its own, and an empty one gets none.
  struct Case { EngineStart answer; int code; const char* err; } cases[] = {
      {{EngineStart::Result::kProfileInUse, 21, "", ""}, 3,
       "QuorlinHost: the profile directory /s/profile is in use by another QuorlinHost\n"},
      {{EngineStart::Result::kFailed, 7, "no chromium", ""}, 7,
       "QuorlinHost: no chromium\nQuorlinHost: the browser engine failed to start with exit code 7\n"},
      {{EngineStart::Result::kFailed, 0, "", ""}, 1, "QuorlinHost: the browser engine failed to start with exit code 0\n"},
  };
  for (const auto& c : cases) {
    testing::FakeEngine engine;
    engine.startAnswer = c.answer;
    HostRun run = RunWith(options, engine);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(RunHostTest, AGameNotListeningEndsWithZeroAfterItsMessage) {
  int port;
  {
    // Opened only to learn a free port; once the block ends, nothing listens there.
    testing::GameServer closed;
    port = closed.Port();
  }
  HostOptions options;
  options.port = port;
  options.surfaceDir = "/s";
  testing::FakeEngine engine;
  HostRun run = RunWith(options, engine);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "QuorlinHost: could not connect to 127.0.0.1:" + std::to_string(port) + "\n");
}

TEST(RunHostTest, ARunEndsOnShutdownWithTheEngineStoppedAndSettingsPassed) {
  testing::GameServer game;
  HostOptions options;
  options.port = game.Port();
  options.surfaceDir = "/s";
  options.logFile = "/l/x.log";
  options.remoteDebuggingPort = 9222;
  testing::FakeEngine engine;
  HostRun run;
  // RunHost returns only when the run is over, so it needs its own thread while this one answers
  // as the game.
  std::thread host([&] { run = RunWith(options, engine); });
  ASSERT_TRUE(game.Accept());
  EXPECT_TRUE(game.WaitEvent("hello"));
  game.SendCommand(Json::parse(R"({"type":"createView","viewId":1})"));
  EXPECT_TRUE(game.WaitEvent("viewCreated"));
  game.SendCommand(Json::parse(R"({"type":"shutdown"})"));
  // The view is still open at shutdown, so the host has to close it before it ends.
  EXPECT_TRUE(game.WaitEvent("viewClosed"));
  EXPECT_TRUE(game.WaitClosed()) << "the host closes the link when it ends";
  // After the join, run and engine can be read here without a race.
  host.join();
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(engine.stopped);
  EXPECT_EQ(engine.settings.logFile, "/l/x.log");
  EXPECT_EQ(engine.settings.rootCachePath, "/s/profile");
  EXPECT_EQ(engine.settings.remoteDebuggingPort, 9222);
  // The "Foo" that RunWith passes to RunHost is put in front of the host's own entry, joined by a
  // comma.
  EXPECT_EQ(engine.settings.switches.back().second, "Foo,BackForwardCache");
  ASSERT_TRUE(engine.settings.localRequests);
  // The handler can still be called after the run, and a host that was never mapped gets 404.
  EXPECT_EQ(engine.settings.localRequests({"app://never-mapped-host/", "GET"}).status, 404);
}

TEST(RunHostTest, AGameThatRefusesTheTokenEndsTheHostWithinThreeSeconds) {
  testing::GameServer game;
  HostOptions options;
  options.port = game.Port();
  options.surfaceDir = "/s";
  // Holds a quote and a backslash, which JSON must escape, and a byte that is not valid UTF-8.
  options.token = "stale\"token\\\xff";
  testing::FakeEngine engine;
  HostRun run;
  std::thread host([&] { run = RunWith(options, engine); });
  ASSERT_TRUE(game.Accept());
  auto hello = game.WaitEvent("hello");
  ASSERT_TRUE(hello);
  // The bad byte arrives as U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ((*hello)["token"], "stale\"token\\\xEF\xBF\xBD") << "passed through, bad UTF-8 replaced";
  game.SendCommand(Json::parse(R"({"type":"createView","viewId":1})"));
  EXPECT_TRUE(game.WaitEvent("viewCreated"));
  // Taken before the link closes, so the whole ending is measured. The check allows half a second
  // beyond the three.
  auto closedAt = std::chrono::steady_clock::now();
  game.CloseClient();  // the game does not know this token
  host.join();
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 3500ms);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(engine.stopped);
}

TEST(RunHostTest, TheProgramChecksItsOptions) {
  // popen reads standard output only, so the error text is redirected into it.
  std::string command = std::string(QUORLIN_HOST_PROGRAM) + " --qrl-port=abc --qrl-surface-dir=/tmp 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buffer[256] = {};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  int status = ::pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "QuorlinHost: --qrl-port and --qrl-surface-dir are required\n");
  // pclose returns a wait status, not the exit code, and WEXITSTATUS means something only after a
  // normal exit.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace qrl
