// The hub program as a user starts it: headless, on a settings file with a
// mock launch monitor, stopped with Ctrl+C; and in window mode without a
// display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brivane/app/hub.hpp"
#include "brivane/testing/files.hpp"
#include "skelder/thread.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;
namespace fs = std::filesystem;

constexpr const char* kProgram = BRIVANE_HUB_PROGRAM;

// Quick mock timings, so that shots come within a second.
constexpr std::string_view kMockSettings = R"([mock_monitor.0]
name = "Range mock"
shot_interval_s = 0.3
arm_delay_s = 0.1
ball_ready_delay_s = 0.1
post_shot_delay_s = 0.1
)";

// The hub running in its own process with HOME in a temporary folder; its
// output goes to a file.
class Hub {
 public:
  // The log variable as given; none leaves it unset. With interrupt_ignored
  // the hub starts with Ctrl+C ignored, as a shell starts a background job.
  Hub(const TempDir& home, std::vector<std::string> args,
      std::optional<std::string> log_variable = std::string("brivane=info"), bool interrupt_ignored = false)
      : log_(home / "hub.log") {
    std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
    if (log_variable) env.push_back("BRIVANE_LOG=" + *log_variable);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      // Sanitizer settings pass through; the user's folders and log filter do not.
      if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("TSAN_") ||
          entry.starts_with("LSAN_")) {
        env.emplace_back(entry);
      }
    }
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // An ignored signal stays ignored in the program the child runs.
    struct sigaction ignore = {}, kept = {};
    ignore.sa_handler = SIG_IGN;
    if (interrupt_ignored) ::sigaction(SIGINT, &ignore, &kept);
    const int rc = posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), envp.data());
    if (interrupt_ignored) ::sigaction(SIGINT, &kept, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the hub");
  }
  ~Hub() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  std::string output() const { return read_text(log_); }

  // Waits until the output holds the text; false when the hub ended first or
  // the time ran out.
  bool wait_for(std::string_view text, std::chrono::seconds limit = 60s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Sends the signal and waits for the exit; the exit status and how long
  // the hub took, none when it did not end within the limit.
  std::optional<std::pair<int, std::chrono::milliseconds>> interrupt(int signal, std::chrono::seconds limit) {
    ::kill(pid_, signal);
    return ended_within(limit);
  }

  // Waits for the exit: the exit status and how long the wait took, none
  // when the hub did not end within the limit.
  std::optional<std::pair<int, std::chrono::milliseconds>> ended_within(std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), took};
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Each of the hub's threads: its name, its scheduler policy and, where the
  // kernel tells it, its slice.
  struct Thread {
    std::string name;
    int policy = -1;
    std::optional<std::chrono::nanoseconds> slice;
  };
  std::vector<Thread> threads() const {
    std::vector<Thread> threads;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task")) {
      auto name = read_text(task.path() / "comm");
      while (!name.empty() && name.back() == '\n') name.pop_back();
      const int tid = std::stoi(task.path().filename().string());
      threads.push_back({name, ::sched_getscheduler(tid), skelder::thread::thread_slice(tid)});
    }
    return threads;
  }

  // The names of the hub's threads as the kernel has them.
  std::multiset<std::string> thread_names() const {
    std::multiset<std::string> names;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task")) {
      auto name = read_text(task.path() / "comm");
      while (!name.empty() && name.back() == '\n') name.pop_back();
      names.insert(name);
    }
    return names;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

TEST(HubProcess, RunsHeadlessWithAMockMonitorAndStopsOnInterrupt) {
  TempDir home("brivane-hub");
  const auto settings = home / "mock.toml";
  write_text(settings, kMockSettings);

  Hub hub(home, {"--headless", "--config", settings.string()});
  ASSERT_TRUE(hub.wait_for("mock_monitor.0: mock shot #2")) << hub.output();

  const auto out = hub.output();
  EXPECT_NE(out.find("starting actor 'mock_monitor.0' (Range mock)"), std::string::npos) << out;
  EXPECT_NE(out.find("running headless (no native GUI)"), std::string::npos) << out;
  EXPECT_NE(out.find("mock_monitor.0: connected to Mock Launch Monitor (simulated)"), std::string::npos) << out;

  // Linux keeps the first 15 bytes of a thread's name.
  const auto names = hub.thread_names();
  EXPECT_EQ(names.count("system"), 1u);
  EXPECT_EQ(names.count("device:mock_mon"), 1u);
  EXPECT_GE(names.count("runtime"), 1u);

  // Every thread runs in the hub's slice: what a thread asking for it gets
  // here (the usual slice where the kernel ignores the ask); the card's
  // under the round-robin policy instead where the system grants that, as
  // it does or not to a thread of this test alike, with the flag that
  // hands the threads it starts the normal policy.
  std::optional<std::chrono::nanoseconds> preferred;
  bool realtime = false;
  std::thread([&] {
    (void)skelder::thread::prefer_slice(brivane::hub::kHubSlice);
    preferred = skelder::thread::thread_slice();
    realtime = skelder::thread::prefer_realtime(brivane::hub::kCardPriority);
  }).join();
  const auto threads = hub.threads();
  EXPECT_EQ(threads.size(), names.size());
  for (const auto& thread : threads) {
    const bool card = thread.name == "device:mock_mon";
    EXPECT_EQ(thread.policy, card && realtime ? (SCHED_RR | SCHED_RESET_ON_FORK) : SCHED_OTHER) << thread.name;
    if (preferred && thread.policy == SCHED_OTHER) {
      EXPECT_EQ(thread.slice, preferred) << thread.name;
    }
  }

  const auto ended = hub.interrupt(SIGINT, 20s);
  ASSERT_TRUE(ended) << hub.output();
  EXPECT_EQ(ended->first, 0) << hub.output();
  // The hub gives its actors 3 s to stop; the mock stops within a loop turn.
  EXPECT_LT(ended->second, 3s);
  const auto all = hub.output();
  EXPECT_NE(all.find("shutting down..."), std::string::npos) << all;
  EXPECT_EQ(all.find("still stopping at exit"), std::string::npos) << all;
  // The settings file was kept and given the card's actor id.
  EXPECT_NE(read_text(settings).find("actor_id"), std::string::npos);
}

// Ctrl+C while the cards start, to a hub started with it ignored (a shell's
// background job): the hub still stops, in order, once they have.
TEST(HubProcess, AnInterruptWhileTheCardsStartStopsTheHubInOrder) {
  TempDir home("brivane-hub");
  const auto settings = home / "mock.toml";
  write_text(settings, kMockSettings);

  Hub hub(home, {"--headless", "--config", settings.string()}, std::string("brivane=info"), true);
  ASSERT_TRUE(hub.wait_for("starting actor 'mock_monitor.0'")) << hub.output();
  const auto ended = hub.interrupt(SIGINT, 60s);
  ASSERT_TRUE(ended) << hub.output();
  EXPECT_EQ(ended->first, 0) << hub.output();
  EXPECT_NE(hub.output().find("shutting down..."), std::string::npos) << hub.output();
}

TEST(HubProcess, CreatesTheDefaultSettingsFileAndStopsOnTerm) {
  TempDir home("brivane-hub");
  Hub hub(home, {"--headless"});
  ASSERT_TRUE(hub.wait_for("running headless (no native GUI)")) << hub.output();
  const auto created = home / ".config/brivane/config.toml";
  EXPECT_TRUE(fs::exists(created));
  EXPECT_FALSE(read_text(created).empty());

  const auto ended = hub.interrupt(SIGTERM, 20s);
  ASSERT_TRUE(ended) << hub.output();
  EXPECT_EQ(ended->first, 0) << hub.output();
}

// A settings path that leads to no regular file ends the hub at once with
// an error naming it, before anything is locked, read or written there: a
// FIFO, which a read would wait on (for a writer) without end.
TEST(HubProcess, ASettingsPathThatIsNoRegularFileEndsTheHubAtOnce) {
  TempDir home("brivane-hub");
  const auto fifo = home / "settings.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Hub hub(home, {"--headless", "--config", fifo.string()});
  const auto ended = hub.ended_within(60s);
  ASSERT_TRUE(ended) << hub.output();
  EXPECT_EQ(ended->first, 1) << hub.output();
  EXPECT_NE(hub.output().find("Error: the settings file " + fifo.string() + " is a FIFO, not a regular file"),
            std::string::npos)
      << hub.output();
  EXPECT_EQ(brivane::testing::names_in(home.path()), (std::set<std::string>{"hub.log", "settings.toml"}));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// The log as a user gets it without the variable: the camera code's lines
// too. The clip folder lies under a regular file, so no clip can be saved.
TEST(HubProcess, WithoutTheLogVariableTheCameraCodeLogsAtInfo) {
  TempDir home("brivane-hub");
  write_text(home / "file", "not a folder");
  const auto settings = home / "camera.toml";
  write_text(settings, std::string(kMockSettings) + R"(
[camera.0]
name = "Face on"
camera = "test-pattern"
mode = "320x240@30"

[replay]
clip_dir = ")" + (home / "file" / "clips").string() + R"("
pre_roll_s = 0.3
post_roll_s = 0.3
)");
  Hub hub(home, {"--headless", "--config", settings.string()}, std::nullopt);
  ASSERT_TRUE(hub.wait_for("camera.0: creating the clip folder: ")) << hub.output();
  const auto out = hub.output();
  EXPECT_NE(out.find("brivane_cameras::camera: camera.0: capturing from "), std::string::npos) << out;
  const auto failed = out.find("brivane_cameras::camera: camera.0: creating the clip folder: ");
  ASSERT_NE(failed, std::string::npos) << out;
  EXPECT_NE(out.rfind("warn", failed), std::string::npos) << out;
  EXPECT_EQ(out.find("BRIVANE_LOG"), std::string::npos) << out;
  const auto ended = hub.interrupt(SIGINT, 20s);
  ASSERT_TRUE(ended) << hub.output();
  EXPECT_EQ(ended->first, 0) << hub.output();
}

// A mistyped variable is named on the error output, and the hub logs with
// its usable directives, or with the default when none is.
TEST(HubProcess, AMistypedLogVariableIsToldAndTheDefaultApplies) {
  struct Case {
    std::string variable;
    std::vector<std::string> refused;
    bool info;  // the hub's info lines show
  } cases[] = {
      {"brivane=loud", {"brivane=loud"}, true},
      {"BRIVANE=DEBUG", {"BRIVANE=DEBUG"}, true},
      {"=", {"="}, true},
      {"brivane=warn,brivane_cameras=lound", {"brivane_cameras=lound"}, false},
  };
  for (const auto& c : cases) {
    TempDir home("brivane-hub");
    const auto settings = home / "mock.toml";
    write_text(settings, kMockSettings);
    Hub hub(home, {"--headless", "--config", settings.string()}, c.variable);
    ASSERT_TRUE(hub.wait_for("BRIVANE_LOG: ignored ")) << c.variable << "\n" << hub.output();
    if (c.info) {
      ASSERT_TRUE(hub.wait_for("mock_monitor.0: mock shot #1")) << c.variable << "\n" << hub.output();
      const auto ended = hub.interrupt(SIGINT, 20s);
      ASSERT_TRUE(ended) << hub.output();
      EXPECT_EQ(ended->first, 0) << hub.output();
    }
    const auto out = hub.output();
    const auto notice = out.substr(out.find("BRIVANE_LOG: ignored "));
    const auto line = notice.substr(0, notice.find('\n'));
    for (const auto& r : c.refused) EXPECT_NE(line.find(r), std::string::npos) << line;
    EXPECT_EQ(line.find("logging with brivane=info") != std::string::npos, c.info) << line;
    if (!c.info) {
      EXPECT_EQ(out.find("starting actor"), std::string::npos) << out;
    }
  }
}

TEST(HubProcess, WindowModeWithoutADisplayEndsWithTheWindowSystemsError) {
  if (!BRIVANE_HUB_HAS_WINDOW) GTEST_SKIP() << "the hub program of this build has no window";
  TempDir home("brivane-hub");
  {
    // The actors run, then the window cannot be made: status 1, no orderly stop.
    const auto settings = home / "window.toml";
    write_text(settings, "[webserver.0]\nname = \"Web\"\nbind = \"127.0.0.1:0\"\n");
    Hub hub(home, {"--config", settings.string()});
    const auto ended = hub.interrupt(0, 20s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, 1) << hub.output();
    const auto out = hub.output();
    EXPECT_NE(out.find("launching native GUI"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: cannot start GLFW: "), std::string::npos) << out;
    EXPECT_EQ(out.find("shutting down..."), std::string::npos) << out;
  }
  // The run did not touch the settings.
  EXPECT_FALSE(fs::exists(home / ".config/brivane"));
}

TEST(HubProcess, HelpNamesTheOptions) {
  TempDir home("brivane-hub");
  {
    Hub hub(home, {"--help"});
    const auto ended = hub.interrupt(0, 20s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, 0);
    const auto help = hub.output();
    for (const char* text : {"Launch monitor bridge", "--config", "CONFIG",
                             "Config file path (default: ~/.config/brivane/config.toml)", "--headless",
                             "Run without the native GUI window (web dashboard only)"}) {
      EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    }
  }
  // Nor did this one.
  EXPECT_FALSE(fs::exists(home / ".config/brivane"));
}

}  // namespace
