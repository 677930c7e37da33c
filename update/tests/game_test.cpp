#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "glenvare/game.hpp"
#include "test_support.hpp"

extern char** environ;

namespace glenvare {
namespace {

using testing::read_text;
using testing::RootFixture;
using testing::write_text;

// A real process running from a copy of sleep(1) under the given path,
// with its command line beginning with `first` (the path itself unless
// given), in `folder` and with `env` when given.
class Running {
 public:
  explicit Running(const fs::path& exe, std::string first = {}, const fs::path& folder = {},
                   std::vector<std::string> env = {}) {
    if (!fs::exists(exe)) {
      fs::create_directories(exe.parent_path());
      fs::copy_file("/bin/sleep", exe);
      fs::permissions(exe, fs::perms::owner_all);
    }
    std::string program = first.empty() ? exe.string() : first, seconds = "600";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, env.empty() ? environ : envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn returns once the new image is in place, a moment before the
    // kernel gives the process its new name, command line and environment.
    auto proc = fs::path("/proc") / std::to_string(pid_);
    auto named = exe.filename().string().substr(0, 15) + "\n";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((read_text(proc / "comm") != named || !read_text(proc / "cmdline").starts_with(program + '\0')) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Running() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = 0;
};

// The creation time that `process_time` would give a process started now,
// to the system's clock tick: the boot time and the time since.
std::int64_t process_clock() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long boot = 0;
  while (stat >> key)
    if (key == "btime") {
      stat >> boot;
      break;
    }
  double up = 0;
  std::ifstream("/proc/uptime") >> up;
  return boot * 1000000000LL + static_cast<std::int64_t>(up * 1e9);
}

TEST(Game, ActiveVersionAndPaths) {
  RootFixture f;
  EXPECT_EQ(active(f.root).error().message, "invalid release");
  for (const char* bad : {"1.2", "1.2.3\n", "Legacy", ""}) {
    write_text(f.root / "active.version", bad);
    EXPECT_EQ(active(f.root).error().message, "invalid release") << bad;
  }
  write_text(f.root / "active.version", "legacy");
  EXPECT_EQ(active(f.root).value(), "legacy");
  write_text(f.root / "active.version", "1.2.3");
  EXPECT_EQ(active(f.root).value(), "1.2.3");
  EXPECT_EQ(game_path(f.root, "legacy"), f.root / "Glenvare.exe");
  EXPECT_EQ(game_path(f.root, "1.2.3"), f.root / "versions" / "1.2.3" / "Glenvare.exe");
}

TEST(Game, LogLinesCarryTheUtcTime) {
  RootFixture f;
  log_error(f.root, "first failure");
  log_error(f.root, "second");
  auto log = read_text(f.root / "update.log");
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_EQ(log.size(), 2 * 21 + std::string("first failure\nsecond\n").size());
  EXPECT_EQ(log[19], 'Z');
  EXPECT_EQ(log.substr(21, 14), "first failure\n");
  fs::remove(f.root / "update.log");
  fs::create_directory_symlink(f.root.dir, f.root / "loop");
  fs::create_symlink(f.root / "elsewhere.log", f.root / "update.log");
  log_error(f.root, "never written through a link");
  EXPECT_FALSE(fs::exists(f.root / "elsewhere.log"));
}

TEST(Game, LaunchStartsTheGameInItsOwnFolder) {
  RootFixture f;
  auto exe = game_path(f.root, "1.0.0");
  fs::create_directories(exe.parent_path());
  auto fifo = f.root / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream script(exe);
    script << "#!/bin/sh\necho \"$# $(pwd)\" > '" << fifo.string() << "'\n";
  }
  fs::permissions(exe, fs::perms::owner_all);
  ASSERT_TRUE(launch(f.root, "1.0.0"));
  EXPECT_EQ(read_text(fifo), "0 " + exe.parent_path().string() + "\n");
  EXPECT_FALSE(launch(f.root, "2.0.0"));
}

TEST(Game, RunningGameFromTheRootBlocks) {
  RootFixture f;
  EXPECT_TRUE(check_player(f.root));
  {
    testing::TempDir other("glenvare-other");
    Running elsewhere(other / "Glenvare.exe");
    EXPECT_TRUE(check_player(f.root));
  }
  {
    Running not_the_game(f.root / "versions" / "1.0.0" / "Helper.exe");
    EXPECT_TRUE(check_player(f.root));
  }
  {
    Running game(f.root / "versions" / "1.0.0" / "GLENVARE.EXE");
    EXPECT_EQ(check_player(f.root).error().message, "close Glenvare and try again");
  }
  Running game(game_path(f.root, "1.0.0"));
  EXPECT_EQ(check_player(f.root).error().message, "close Glenvare and try again");
  EXPECT_TRUE(verify_game_image(f.root, game.pid(), "1.0.0"));
  EXPECT_EQ(verify_game_image(f.root, game.pid(), "1.0.1").error().message, "invalid release");
  auto created = process_time(game.pid());
  ASSERT_TRUE(created);
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(*created, now + 1000000000LL);
  EXPECT_GT(*created, now - 3600LL * 1000000000LL);
  EXPECT_EQ(process_time(game.pid()).value(), *created);
}

TEST(Game, WindowsExecutablesStartThroughTheRunner) {
  RootFixture f;
  testing::TempDir tools("glenvare-runner");
  // The runner here is a shell, which runs the "executable" as its script.
  auto runner = tools / "runner";
  fs::copy_file("/bin/sh", runner);
  set_windows_runner(runner);
  struct Reset {
    ~Reset() { set_windows_runner({}); }
  } reset;
  auto exe = game_path(f.root, "1.0.0");
  fs::create_directories(exe.parent_path());
  auto started = exe.parent_path() / "started";
  auto hold = exe.parent_path() / "hold";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
  write_text(exe, "MZ=1\necho \"$$ $0 $#\" > started\nexec 3<> hold\nread x <&3\n");
  fs::permissions(exe, fs::perms::owner_all);

  // Only a Windows executable goes through the runner.
  EXPECT_EQ(start_command("/bin/true", {"/S"}).argv, (std::vector<std::string>{"/bin/true", "/S"}));
  auto through = start_command(exe, {"/S"});
  EXPECT_EQ(through.file, fs::canonical(runner));
  EXPECT_EQ(through.argv, (std::vector<std::string>{fs::canonical(runner).string(), exe.string(), "/S"}));

  ASSERT_TRUE(launch(f.root, "1.0.0"));
  std::istringstream report(read_text(started));
  pid_t game = 0;
  std::string rest;
  report >> game;
  std::getline(report, rest);
  struct End {
    pid_t pid;
    void now() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = 0;
    }
    ~End() { now(); }
  } end{game};
  EXPECT_EQ(rest, " " + exe.string() + " 0");
  // The process runs the runner, yet it is the game by name and by image.
  auto processes = list_processes();
  ASSERT_TRUE(processes);
  auto listed = std::ranges::find(*processes, static_cast<std::uint32_t>(game), &ProcessInfo::pid);
  ASSERT_NE(listed, processes->end());
  EXPECT_EQ(listed->name, "Glenvare.exe");
  EXPECT_EQ(image_path(static_cast<std::uint32_t>(game)).value_or(fs::path()), exe);
  EXPECT_EQ(check_player(f.root).error().message, "close Glenvare and try again");
  EXPECT_TRUE(verify_game_image(f.root, static_cast<std::uint32_t>(game), "1.0.0"));
  end.now();
  EXPECT_TRUE(check_player(f.root));
}

TEST(Game, WindowsProcessesInTheRunnersLoaderAreSeenByTheirExecutable) {
  RootFixture f;
  testing::TempDir tools("glenvare-loader");
  auto exe = game_path(f.root, "1.0.0");
  auto folder = exe.parent_path();
  fs::create_directories(folder);
  write_text(exe, "MZ game");
  // A prefix whose drive Z: is this system's root, as Wine makes it.
  auto prefix = tools / "prefix";
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
  // As Wine shows a Windows process: the kernel's image is another program
  // (here sleep(1), named like the game, as Wine's loader bears the
  // executable's name), and its command line begins with the game's path.
  auto loader = tools / "Glenvare.exe";
  std::string windows = "Z:" + exe.string();
  std::ranges::replace(windows, '/', '\\');

  set_windows_runner("/bin/true");
  struct Reset {
    ~Reset() { set_windows_runner({}); }
  } reset;
  struct Case {
    const char* how;
    std::string first;
    std::vector<std::string> env;
  };
  for (const auto& c : {Case{"its path", exe.string(), {}}, Case{"relative to its folder", "./Glenvare.exe", {}},
                        Case{"on a drive of the prefix", windows, {"WINEPREFIX=" + prefix.string()}},
                        Case{"on a drive of the default prefix", windows, {"HOME=" + tools.path().string()}}}) {
    if (c.env.size() == 1 && c.env[0].starts_with("HOME=")) fs::create_directory_symlink(prefix, tools / ".wine");
    Running game(loader, c.first, folder, c.env);
    EXPECT_EQ(image_path(game.pid()).value_or(fs::path()), exe) << c.how;
    EXPECT_EQ(check_player(f.root).error().message, "close Glenvare and try again") << c.how;
    EXPECT_TRUE(verify_game_image(f.root, game.pid(), "1.0.0")) << c.how;
    EXPECT_EQ(game_process(f.root, "1.0.0"), game.pid()) << c.how;
  }
  {
    // The root reached through a link (a library on another disk, a linked
    // home): the game started by the linked path is the same game.
    auto linked = tools / "games";
    fs::create_directory_symlink(f.root.dir, linked);
    auto through = (linked / "versions" / "1.0.0" / "Glenvare.exe").string();
    std::string windows_through = "Z:" + through;
    std::ranges::replace(windows_through, '/', '\\');
    for (const auto& first : {through, windows_through}) {
      Running game(loader, first, folder, {"WINEPREFIX=" + prefix.string()});
      EXPECT_EQ(check_player(f.root).error().message, "close Glenvare and try again") << first;
      EXPECT_TRUE(verify_game_image(f.root, game.pid(), "1.0.0")) << first;
      EXPECT_EQ(game_process(f.root, "1.0.0"), game.pid()) << first;
    }
    fs::remove(linked);
  }
  {
    // The game and a helper of its own executable that it started: the
    // game is the one that began first.
    Running one(loader, exe.string(), folder);
    // The helper begins at a later clock tick than the game (the system's
    // time since its start is read to that tick).
    auto began = process_time(one.pid()).value_or(0);
    while (process_clock() <= began + 20'000'000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Running two(loader, exe.string(), folder);
    EXPECT_EQ(game_process(f.root, "1.0.0"), one.pid());
  }
  {
    // A command line that names the game is not enough: the file must be a
    // Windows executable, and without a runner there is no loader at all.
    Running game(loader, exe.string(), folder);
    set_windows_runner({});
    EXPECT_EQ(image_path(game.pid()).value_or(fs::path()), tools / "Glenvare.exe");
    EXPECT_TRUE(check_player(f.root));
    set_windows_runner("/bin/true");
    write_text(exe, "#!/bin/sh");
    EXPECT_TRUE(check_player(f.root));
    EXPECT_EQ(game_process(f.root, "1.0.0"), 0u);
    EXPECT_EQ(verify_game_image(f.root, 0, "1.0.0").error().message, "invalid release");
  }
}

}  // namespace
}  // namespace glenvare
