/*
 * Runs the built launcher as a separate process in a temporary install root and judges it by its
 * exit code, its standard error and the files it leaves behind. A test puts files into the root
 * (an active version, a journal, a game that is a shell script), calls Program::run and compares
 * what came out with the expected text. The tests with signed packages add packages built and
 * signed on the spot. The last test starts no process: it calls the Windows version check
 * directly, with the runner's settings held in this process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "glenvare/feed.hpp"
#include "glenvare/game.hpp"
#include "glenvare/journal.hpp"
#include "glenvare/launcher.hpp"
#include "glenvare/platform.hpp"
#include "pe_samples.hpp"
#include "test_support.hpp"
#include "tree_support.hpp"

extern char** environ;

namespace glenvare {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The code stays -1 when the program could not be spawned at all. After a signal it is 128 plus
// the signal's number, so an end by SIGKILL (9) gives 137.
struct Ran {
  int code = -1;
  std::string err;  // standard error: the message box's text
};

// The test build of the program, placed in a temporary install root.
struct Program {
  // The order of these members matters: root is built from tmp and program from root, and members
  // are initialised in the order they are declared.
  TempDir tmp{"glenvare-run"};
  fs::path root = tmp / "Glenvare";
  fs::path program = root / "GlenvareLauncher.exe";

  Program() {
    fs::create_directories(root);
    std::error_code ec;
    // A hard link costs no copy of the binary, but it cannot cross file systems, so a copy takes
    // its place when linking fails.
    fs::create_hard_link(GLENVARE_LAUNCHER, program, ec);
    if (ec) fs::copy_file(GLENVARE_LAUNCHER, program);
  }

  // Standard input is /dev/null unless `input` names a terminal; there is
  // no display, so nothing opens a window.
  Ran run(std::vector<std::string> args, const fs::path& exe = {}, const fs::path& input = "/dev/null") {
    // The path goes in front as argv[0], which is also the file that is spawned. The pointers in
    // argv point into these strings, so args must not change once they are collected.
    args.insert(args.begin(), (exe.empty() ? program : exe).string());
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v = *e;
      // The equals sign is part of the match, so a variable whose name merely begins with DISPLAY
      // is kept. The entries are the test's own environment strings, not copies.
      if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=")) env.push_back(*e);
    }
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto err = tmp / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating the file lets one Program run several times: each result holds only the text of
    // its own run.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This path is opened in the child, so a path under /proc/self there means the child's
    // descriptors, which it inherits from the test.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_text(err)};
  }

  std::string log() { return read_text(root / "update.log"); }
};

// The whole of standard error for a shown failure, and nothing else; tests that compare for
// equality therefore also catch extra output.
std::string box(const std::string& error) { return std::string(kFailureText) + error + "\n"; }

TEST(LauncherProgram, RefusedCommandLinesReportTheirText) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    // False for service mode, whose errors go to the log only and must leave standard error empty.
    bool shown;
  };
  // The first four have a wrong number of words for their mode; the rest have a right number but a
  // missing or malformed value. A version needs three parts without leading zeros, so 1.0 and
  // 1.02.0 both fail, and a setup folder must not be relative.
  const Case cases[] = {
      {{"setup", "x", "1.0.0"}, "unknown operation", true},
      {{"service"}, "unknown operation", false},
      {{"remove", "now"}, "unknown operation", true},
      {{"manual", "1.0.0"}, "unknown operation", true},
      {{}, "invalid release", true},  // no active version
      {{"service", "1.0"}, "invalid release", false},
      {{"manual", "1.02.0", "p.exe"}, "invalid release", true},
      {{"setup", "relative/folder", "1.0.0", "p.exe"}, "invalid release", true},
  };
  for (const auto& c : cases) {
    // A new root for each case, so that the log holds exactly one line and its size can be
    // checked.
    Program p;
    auto ran = p.run(c.args);
    EXPECT_EQ(ran.code, 1) << c.args.size() << " " << c.error;
    EXPECT_EQ(ran.err, c.shown ? box(c.error) : "") << c.error;
    auto log = p.log();
    EXPECT_TRUE(log.ends_with(" " + c.error + "\n")) << log;
    // The time takes 20 characters, then come a space, the text and a line feed: "invalid release"
    // has 15 characters, which makes 20 + 1 + 15 + 1 = 37.
    EXPECT_EQ(log.size(), 20 + 1 + c.error.size() + 1) << log;  // 2026-12-21T04:39:20Z text
    // The child shares the test's working folder, so a setup that created its relative target
    // before refusing it would leave it here.
    EXPECT_FALSE(fs::exists("relative"));
  }
  // The wrong word counts are refused only after the install lock was taken.
  Program p;
  p.run({"setup", "x", "1.0.0"});
  EXPECT_TRUE(fs::exists(p.root / "install.lock"));
}

TEST(LauncherProgram, SetupIntoALinkedFolderNamesTheLink) {
  Program p;
  fs::create_directories(p.tmp / "Real");
  fs::create_directory_symlink(p.tmp / "Real", p.tmp / "Games");
  auto ran = p.run({"setup", (p.tmp / "Games/Glenvare").string(), "1.0.0", (p.tmp / "p.exe").string()});
  EXPECT_EQ(ran.code, 1);
  // The message names the link itself, Games, and then the real folder with the rest of the path
  // put back behind it.
  EXPECT_EQ(ran.err, box("the folder " + (p.tmp / "Games/Glenvare").string() + " is reached through the link " +
                         (p.tmp / "Games").string() + "; set the game up in the folder it leads to, " +
                         fs::canonical(p.tmp / "Real").string() + "/Glenvare"));
  EXPECT_TRUE(fs::is_empty(p.tmp / "Real"));
}

TEST(LauncherProgram, SecondLauncherFailsAtOnceWhileTheLockIsHeld) {
  Program p;
  Root root{p.root, {}};
  // The lock has to be held for the whole run below, so the result is kept in a variable until the
  // test ends.
  auto held = lock(root, "install.lock");
  ASSERT_TRUE(held);
  // The run has no time limit of its own: a launcher that waited for the lock instead of failing
  // would hang here.
  auto ran = p.run({});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.err, box("another installation or launch is active"));
}

TEST(LauncherProgram, LaunchStartsTheActiveVersionAfterThePendingCleanup) {
  Program p;
  fs::create_directories(p.root / "versions/1.4.0");
  fs::create_directories(p.root / "versions/1.1.0");
  write_text(p.root / "cleanup.pending", "1");
  auto game = p.root / "versions/1.4.0/Glenvare.exe";
  // The script writes to a relative name, so both the place of the file and its content show which
  // folder the game was started in.
  write_text(game, "#!/bin/sh\npwd > started\n");
  fs::permissions(game, fs::perms::owner_all);
  write_text(p.root / "active.version", "1.4.0");
  auto ran = p.run({});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The wait below lasts at most 3000 times 10 ms, which is 30 seconds.
  auto started = p.root / "versions/1.4.0/started";
  // The game outlives the launcher: its file comes whenever it gets to run.
  for (int i = 0; i < 3000 && read_text(started).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_text(started), (p.root / "versions/1.4.0").string() + "\n");
  EXPECT_FALSE(fs::exists(p.root / "versions/1.1.0"));
  EXPECT_FALSE(fs::exists(p.root / "cleanup.pending"));
}

TEST(LauncherProgram, InterruptedInstallationIsResumedFirst) {
  // A journal of an installation that never got its version in place: it is
  // rolled back, and launch mode then ends without starting anything.
  Program p;
  write_text(p.root / "active.version", "1.0.0");
  // Only the staging folder exists and the active version is still the old one, so going back
  // means deleting that folder and the journal.
  Journal j;
  j.Old = "1.0.0";
  j.New = "1.1.0";
  j.Stage = "stage-1.1.0-" + std::string(64, 'a');
  j.Release = "manual-1.1.0";
  j.Phase = "staging";
  fs::create_directories(p.root / "versions" / j.Stage);
  fs::create_directories(p.root / "versions/1.0.0");
  auto old_game = p.root / "versions/1.0.0/Glenvare.exe";
  write_text(old_game, "#!/bin/sh\ntouch started\n");
  fs::permissions(old_game, fs::perms::owner_all);
  // The run removes the journal when it rolls back, which is why the same one is saved again
  // before the run on a terminal.
  ASSERT_TRUE(save(Root{p.root, {}}, j));
  auto ran = p.run({});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_FALSE(fs::exists(p.root / "transaction.json"));
  EXPECT_TRUE(p.log().find(" resuming interrupted installation\n") != std::string::npos) << p.log();
  EXPECT_FALSE(fs::exists(p.root / "versions" / j.Stage));
  // A game started by mistake would need a moment to leave its file, so its absence means little
  // until some time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(p.root / "versions/1.0.0/started"));
  // Nobody could be asked: the log says so.
  EXPECT_TRUE(p.log().find(" no display or terminal to ask, so the answer is Cancel: \"The update couldn\u2019t be "
                           "completed. Your previous version has been restored.\"\n") != std::string::npos)
      << p.log();

  // On a terminal the user answers: No shows the log and asks again, Yes
  // starts the restored version.
  ASSERT_TRUE(save(Root{p.root, {}}, j));
  // The test plays the user on the master side. That side stays open until the run is over,
  // because closing it would hang up the terminal.
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Both answers are written before the launcher starts; the terminal keeps them until they are
  // read, one line for each question.
  ASSERT_EQ(::write(master, "n\ny\n", 4), 4);
  ran = p.run({}, {}, fs::path("/proc/self/fd") / std::to_string(terminal));
  ::close(terminal);
  EXPECT_EQ(ran.code, 0) << ran.err;
  for (int i = 0; i < 3000 && !fs::exists(p.root / "versions/1.0.0/started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(p.root / "versions/1.0.0/started"));
  // This heading with the log's path is the trace of the answer No, which shows the log.
  EXPECT_NE(ran.err.find("---- " + (p.root / "update.log").string() + "\n"), std::string::npos) << ran.err;
  ::close(master);

  // A journal that cannot be read ends the run with its error after the
  // user was asked.
  Program q;
  write_text(q.root / "transaction.json", "{");
  ran = q.run({});
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(ran.err.ends_with(box("invalid release"))) << ran.err;
}

TEST(LauncherProgram, RemoveLeavesOnlyTheLauncherAndItsLock) {
  Program p;
  for (const char* name : {"active.version", "previous.version", "update.log", "checked.utc", "download-ab12.exe",
                           "download-x.txt", "notes.txt"})
    write_text(p.root / name, "x");
  fs::create_directories(p.root / "versions/1.0.0");
  fs::create_directories(p.root / "rollback-data/profile");
  auto ran = p.run({"remove"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // Of the two download files only the .exe goes; download-x.txt shares its prefix but is left
  // alone, like other unknown files. The lock file comes from the run itself.
  EXPECT_EQ(brivane::testing::names_in(p.root),
            (std::set<std::string>{"GlenvareLauncher.exe", "install.lock", "download-x.txt", "notes.txt"}));
}

TEST(LauncherProgram, ServiceModeTakesNoInstallLock) {
  Program p;
  write_text(p.root / "test-stop-service-2.0.0", "");
  Root root{p.root, {}};
  // With this lock held a launch fails, so the exit code 0 below shows that service mode never
  // asked for it.
  auto held = lock(root, "install.lock");
  auto ran = p.run({"service", "2.0.0"});
  EXPECT_EQ(ran.code, 0) << ran.err;
}

// Packages signed by the authority that the test build trusts.
struct SignedPackages : ::testing::Test {
  // Skipping here keeps the test body from running, so missing tools count as a skip and not as a
  // failure.
  void SetUp() override {
    if (auto tool = testing::missing_pe_tools()) GTEST_SKIP() << "needs " << *tool << " (scripts/setup.sh installs it)";
  }
  Program p;
  testing::TestCa ca = testing::TestCa::shared(GLENVARE_TEST_PKI);

  fs::path package(const std::string& version, const std::string& name) {
    return package_by(version, name, ca.issue(p.tmp.path(), "publisher"));
  }
  // The unsigned build stays in the build folder and the signed file goes beside that folder, so a
  // test can use either one.
  fs::path package_by(const std::string& version, const std::string& name, const testing::Signer& signer) {
    auto built = testing::build_pe(p.tmp / "build", name, testing::package_strings(version));
    auto out = p.tmp / (name + ".exe");
    testing::sign_pe(built, out, signer);
    return out;
  }
};

TEST_F(SignedPackages, ManualChecksThePackageBeforeTheInstallation) {
  auto good = package("1.0.0", "pkg");
  auto unsigned_package = p.tmp / "build/pkg.exe";
  // Newer than every package below, so a package that got past the other checks would be refused
  // as already installed. Any other error therefore shows that its check comes before that one.
  write_text(p.root / "active.version", "2.0.0");

  auto ran = p.run({"manual", "1.0.0", unsigned_package.string()});
  EXPECT_EQ(ran.err, box("Authenticode: No signature was present in the subject."));
  ran = p.run({"manual", "1.0.1", good.string()});
  EXPECT_EQ(ran.err, box("invalid release"));
  // An authority of its own, which the test build does not trust: the signature is there, but its
  // chain leads nowhere.
  auto stranger = testing::TestCa::make(p.tmp / "stranger-ca").issue(p.tmp.path(), "stranger");
  ran = p.run({"manual", "1.0.0", package_by("1.0.0", "foreign", stranger).string()});
  EXPECT_EQ(ran.err, box("Authenticode: A certificate chain could not be built to a trusted root authority."));
  // The trusted authority issues this certificate, so the chain holds and only the publisher is
  // wrong.
  auto impostor = ca.issue(p.tmp.path(), "impostor", "Glenvare Publisher");
  ran = p.run({"manual", "1.0.0", package_by("1.0.0", "impostor", impostor).string()});
  EXPECT_EQ(ran.err, box("unexpected publisher"));
  ran = p.run({"manual", "1.0.0", good.string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.err, box("this version or a newer version is already installed"));
}

TEST_F(SignedPackages, ManualOfTheIntactActiveVersionChangesNothing) {
  auto good = package("1.3.0", "pkg");
  auto files = testing::release_files();
  // The signed package doubles as the game, which gives the installed tree a Glenvare.exe with the
  // publisher's signature.
  files["Glenvare.exe"] = read_text(good);
  testing::write_tree(p.root / "versions/1.3.0", "1.3.0", files);
  write_text(p.root / "active.version", "1.3.0");
  auto ran = p.run({"manual", "1.3.0", good.string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_FALSE(fs::exists(p.root / "transaction.json"));
  EXPECT_EQ(read_text(p.root / "active.version"), "1.3.0");
}

TEST_F(SignedPackages, SetupNeedsTheLaunchersGenuineWindowsSideBesideIt) {
  auto good = package("1.0.0", "pkg");
  auto target = p.tmp / "Games/New Glenvare";
  // The program as the build leaves it, alone; then beside a Windows side
  // that is no launcher of ours (a signed package).
  auto media = p.tmp / "media";
  fs::create_directories(media);
  fs::copy_file(GLENVARE_LAUNCHER, media / "GlenvareLauncher");
  struct Case {
    std::function<void()> make;
    std::string error;
  };
  // The order matters, since both cases use the same media folder: the first finds nothing beside
  // the program, then the second adds the wrong file. They share the target too, so its log grows
  // and only its end is compared.
  const Case cases[] = {
      {[] {}, "repair launcher: No such file or directory"},
      {[&] { fs::copy_file(good, media / "GlenvareLauncher.exe"); }, "repair launcher: incorrect V1 launcher identity"},
  };
  for (const auto& c : cases) {
    c.make();
    auto ran = p.run({"setup", target.string(), "1.0.0", good.string()}, media / "GlenvareLauncher");
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err, box(c.error));
    EXPECT_TRUE(read_text(target / "update.log").ends_with(" " + c.error + "\n"));
    // The refusal comes before anything is installed: the target holds no launcher and no versions
    // folder.
    EXPECT_EQ(brivane::testing::names_in(target), (std::set<std::string>{"install.lock", "update.log"}));
  }
}

// A release's minimum Windows version is compared with the Windows the game
// runs on, here the runner's; without one, the reason is the error.
TEST(GameWindows, TheRunnersVersionDecidesAndItsAbsenceIsSaid) {
  // Both settings belong to the whole process, so they are cleared on every way out, or later
  // tests would see them.
  struct Reset {
    ~Reset() {
      set_windows_runner({});
      set_runner_windows_version({});
    }
  } reset;
  Manifest m;
  m.Version = "1.2.0";
  m.MinimumOS = "10.0.19041";
  struct Case {
    const char* runner;
    const char* windows;
    std::string error;  // empty: supported
  };
  // The minimum itself is enough, as 10.0.19041 shows. A missing runner is reported even when a
  // sufficient Windows version is set, because that version says nothing without a runner.
  const Case cases[] = {
      {"/opt/runner", "10.0.19045", ""},
      {"/opt/runner", "10.0.19041", ""},
      {"/opt/runner", "10.0.17763",
       "release 1.2.0 needs Windows 10.0.19041 or later; the Windows runner presents 10.0.17763"},
      {"", "10.0.19045",
       "release 1.2.0 needs Windows 10.0.19041: no Windows runner is configured, so the Windows version that "
       "Glenvare would run on is unknown"},
      {"/opt/runner", "",
       "release 1.2.0 needs Windows 10.0.19041: the Windows runner /opt/runner has no Windows version configured, "
       "so the Windows version that Glenvare would run on is unknown"},
  };
  for (const auto& c : cases) {
    set_windows_runner(c.runner);
    set_runner_windows_version(c.windows);
    auto ok = os_supported(m, game_windows_version());
    EXPECT_EQ(ok ? std::string() : ok.error().message, c.error) << c.runner << " " << c.windows;
  }
}

}  // namespace
}  // namespace glenvare
