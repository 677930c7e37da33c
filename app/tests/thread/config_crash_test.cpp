// Crash safety of the settings file: a writer process killed at any moment
// leaves either one complete document or the other, never a mixture; and the
// temporary file is flushed before it is renamed over the target.
//
// The writer runs as a fresh process of this test binary (a helper mode
// chosen by the environment, entered before main), so that the child is a
// plain single-threaded program and not a fork of the test runner.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/testing/files.hpp"

#include "brivane/config/root.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/config_file.hpp"

extern char** environ;

namespace {

using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;

namespace fs = std::filesystem;
namespace bc = brivane::config;
namespace st = brivane::state;

constexpr const char* kModeVariable = "BRIVANE_CONFIG_WRITER";
constexpr int kReadyFd = 100;  // where the writer reports its first save



// A complete settings document with some golfers, so that a torn write would
// show.
bc::BrivaneConfig big_document(int golfers) {
  auto c = bc::BrivaneConfig::default_document();
  for (int i = 0; i < golfers; ++i) {
    bc::GolferRecord g;
    g.name = "Golfer " + std::to_string(i);
    g.identifiers.push_back("game." + std::to_string(i));
    c.golfers.push_back(std::move(g));
  }
  st::give_actor_ids(c);
  return c;
}

void report_ready() {
  const char byte = 1;
  (void)!::write(kReadyFd, &byte, 1);
  ::close(kReadyFd);
}

// --- The writer process ---------------------------------------------------------

// atomic: write_atomic of the texts in files A and B, alternately, forever.
// store:  SystemConfig::update flipping the shot grouping, forever.
// once:   one write_atomic of the text in A.
// store-once: one SystemConfig::update.
[[noreturn]] void run_writer(const std::string& mode) {
  const char* target = std::getenv("BRIVANE_CONFIG_TARGET");
  if (target == nullptr) ::_exit(2);
  if (mode == "atomic" || mode == "once") {
    const std::string a = read_text(std::getenv("BRIVANE_CONFIG_A"));
    const std::string b = mode == "once" ? a : read_text(std::getenv("BRIVANE_CONFIG_B"));
    for (bool first = true;; first = false) {
      if (!st::write_atomic(target, a)) ::_exit(3);
      if (first) report_ready();
      if (mode == "once") ::_exit(0);
      if (!st::write_atomic(target, b)) ::_exit(3);
    }
  }
  if (mode == "store" || mode == "store-once") {
    const auto store = st::SystemConfig::open(target);
    if (mode == "store-once") {
      const bool saved = store->update([](bc::BrivaneConfig& c) { c.shot_grouping = bc::ShotGrouping::None; }).has_value();
      report_ready();
      ::_exit(saved ? 0 : 3);
    }
    for (bool first = true;; first = false) {
      for (const auto grouping : {bc::ShotGrouping::None, bc::ShotGrouping::BySet}) {
        if (!store->update([grouping](bc::BrivaneConfig& c) { c.shot_grouping = grouping; })) ::_exit(3);
      }
      if (first) report_ready();
    }
  }
  ::_exit(2);
}

// Entered before main in the writer process; does nothing in the test runner.
[[maybe_unused]] const bool kWriterMode = [] {
  if (const char* mode = std::getenv(kModeVariable)) run_writer(mode);
  return false;
}();

// --- The test side --------------------------------------------------------------


struct Child {
  pid_t pid = -1;
  int ready = -1;  // read end of the readiness pipe
};

// Runs `program` with the environment and `env_extra`; the readiness pipe's
// write end is the child's descriptor kReadyFd.
Child spawn(const std::vector<std::string>& program, const std::vector<std::string>& env_extra) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const auto& e : env_extra) env_text.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = program;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

// Waits for the writer's first complete save; false when it ended first.
bool wait_ready(const Child& c) {
  char byte = 0;
  ssize_t n;
  do n = ::read(c.ready, &byte, 1);
  while (n < 0 && errno == EINTR);
  ::close(c.ready);
  return n == 1;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Kills a writer at random moments after its first save, many times, and
// checks the file after each kill.
void kill_at_random(const std::string& mode, const fs::path& dir, const std::vector<std::string>& texts, int rounds) {
  const fs::path target = dir / "config.toml";
  const std::regex temp_name(R"(\.config\.toml\.[0-9a-f]{8}\.tmp)");
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> delay_us(0, 4000);
  const std::vector<std::string> env{std::string(kModeVariable) + "=" + mode, "BRIVANE_CONFIG_TARGET=" + target.string(),
                                     "BRIVANE_CONFIG_A=" + (dir / "a.txt").string(),
                                     "BRIVANE_CONFIG_B=" + (dir / "b.txt").string()};
  for (int round = 0; round < rounds; ++round) {
    const Child child = spawn({self_exe()}, env);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(wait_ready(child)) << "the writer ended: " << wait_exit(child.pid);
    const timespec pause{0, delay_us(rng) * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(child.pid, SIGKILL);
    const int status = wait_exit(child.pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::string now = read_text(target);
    bool whole = false;
    for (const auto& t : texts) whole = whole || now == t;
    ASSERT_TRUE(whole) << "round " << round << ": the file holds " << now.size() << " bytes of neither document";
    ASSERT_TRUE(bc::BrivaneConfig::from_toml(now)) << "round " << round;

    // What a killed write leaves behind is a temporary file, named so that
    // it is never taken for the settings file.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name == "config.toml" || name == "a.txt" || name == "b.txt") continue;
      ASSERT_TRUE(std::regex_match(name, temp_name)) << name;
    }
  }
  // Starting the hub on the folder, temporary files and all, reads the
  // settings file itself.
  const auto store = st::SystemConfig::open(target);
  EXPECT_EQ(store->load_error(), std::nullopt);
  const auto text = store->snapshot()->serialize_toml();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, read_text(target));
}

TEST(ConfigCrash, KilledAtomicWriterLeavesOneWholeDocument) {
  TempDir dir;
  auto a = big_document(40);
  auto b = a;
  b.default_units = bc::UnitSystem::Metric;
  b.golfers.resize(20);
  const std::string ta = *a.serialize_toml();
  const std::string tb = *b.serialize_toml();
  ASSERT_NE(ta, tb);
  write_text(dir / "a.txt", ta);
  write_text(dir / "b.txt", tb);
  write_text(dir / "config.toml", ta);
  kill_at_random("atomic", dir.path(), {ta, tb}, 40);
}

TEST(ConfigCrash, KilledStoreLeavesOneWholeDocument) {
  TempDir dir;
  auto a = big_document(8);
  auto b = a;
  b.shot_grouping = bc::ShotGrouping::None;
  const std::string ta = *a.serialize_toml();
  const std::string tb = *b.serialize_toml();
  ASSERT_NE(ta, tb);
  write_text(dir / "config.toml", ta);
  kill_at_random("store", dir.path(), {ta, tb}, 20);
  // The file was current when the store started: it made no backup.
  EXPECT_FALSE(fs::exists(dir / "config.pre-0.3.1.toml"));
}

// Runs one save of `mode` under strace and checks the order of the calls.
void check_flush_order(const std::string& mode) {
  const fs::path strace = "/usr/bin/strace";
  TempDir dir;
  const fs::path target = dir / "config.toml";
  const std::string text = *big_document(8).serialize_toml();
  write_text(dir / "a.txt", text);
  write_text(target, text);
  const fs::path trace = dir / "trace.txt";
  const Child child =
      spawn({strace.string(), "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o",
             trace.string(), self_exe()},
            {std::string(kModeVariable) + "=" + mode, "BRIVANE_CONFIG_TARGET=" + target.string(),
             "BRIVANE_CONFIG_A=" + (dir / "a.txt").string()});
  ASSERT_GT(child.pid, 0);
  (void)wait_ready(child);
  const int status = wait_exit(child.pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << read_text(trace);
  ASSERT_TRUE(bc::BrivaneConfig::from_toml(read_text(target)));

  // Lines such as
  //   1234  fsync(3</tmp/x/.config.toml.0a3f19c2.tmp>) = 0
  //   1234  rename("/tmp/x/.config.toml.0a3f19c2.tmp", "/tmp/x/config.toml") = 0
  //   1234  fsync(3</tmp/x>) = 0
  const std::string log = read_text(trace);
  const std::regex rename_line(
      R"re(rename(?:at2?)?\((?:[^,"]*, )?"([^"]*\.config\.toml\.[0-9a-f]{8}\.tmp)", (?:[^,"]*, )?"([^"]*)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, rename_line)) << log;
  const std::string temp = m[1];
  EXPECT_EQ(fs::path(std::string(m[2])), target);
  const auto rename_at = static_cast<std::size_t>(m.position(0));
  // strace pads the result into a column: any blanks may stand before "=".
  auto synced = [&](const std::string& file, std::size_t from) -> std::size_t {
    const std::string call = "<" + file + ">)";
    for (auto at = log.find(call, from); at != std::string::npos; at = log.find(call, at + 1)) {
      auto rest = log.find_first_not_of(' ', at + call.size());
      if (rest != std::string::npos && log.compare(rest, 3, "= 0") == 0) return at;
    }
    return std::string::npos;
  };
  const std::size_t temp_sync = synced(temp, 0);
  ASSERT_NE(temp_sync, std::string::npos) << "the temporary file was never flushed:\n" << log;
  EXPECT_LT(temp_sync, rename_at) << log;
  const std::size_t folder_sync = synced(dir.path().string(), rename_at);
  EXPECT_NE(folder_sync, std::string::npos) << "the folder was not flushed after the rename:\n" << log;
}

TEST(ConfigCrash, TemporaryFileIsFlushedBeforeTheRenameAndTheFolderAfter) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "/usr/bin/strace is not installed";
  for (const std::string mode : {"once", "store-once"}) {
    SCOPED_TRACE(mode);
    check_flush_order(mode);
  }
}

}  // namespace
