/*
 * Tests crash recovery and cleanup on a temporary install root. A test writes the files an
 * interrupted update would leave, such as the journal, the active version and a snapshot, then
 * calls the code and checks what is on disk afterwards. The journal's phase and old version choose
 * the path: here accepted and complete resume to true, while staging and candidate roll back.
 * Dialog answers come from a queue, and copies of sleep stand for a running game or installer
 * where a process has to be stopped or spared.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <fstream>

#include "glenvare/game.hpp"
#include "glenvare/recovery.hpp"
#include "glenvare/tree.hpp"
#include "test_support.hpp"
#include "tree_support.hpp"

extern char** environ;

namespace glenvare {
namespace {

using testing::read_text;
using testing::RootFixture;
using testing::write_text;

class ScriptedDialogs final : public Dialogs {
 public:
  std::deque<Answer> answers;
  std::vector<std::string> asked;
  int logs_opened = 0;

  Answer ask(std::string_view text, bool) override {
    asked.emplace_back(text);
    // An empty queue answers cancel, so a dialog that comes back after other answers ends instead
    // of repeating for ever.
    if (answers.empty()) return Answer::cancel;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void open_log(const fs::path&) override { ++logs_opened; }
};

// A copy of sleep(1) running under the path; killed and reaped at the end.
class Child {
 public:
  explicit Child(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    // The binary is copied so that the process really runs from this path; a symbolic link would
    // resolve to the file it points at.
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    std::string program = exe.string(), seconds = "600";
    // posix_spawn takes pointers to writable characters, hence the two local strings instead of
    // literals.
    char* argv[] = {program.data(), seconds.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Asked while the child may still be a zombie, since the destructor is what waits for it here;
  // process_gone() has to count a killed child as gone all the same.
  bool gone() const { return process_gone(pid()); }

 private:
  pid_t pid_ = 0;
};

struct RecoveryTest : ::testing::Test {
  RootFixture f;
  UserData data{f.root / "home" / "Glenvare", std::make_shared<FileSettingsKey>(f.root / "home" / "settings")};
  ScriptedDialogs dialogs;
  // Must stay below the three members it is built from, as members are initialised in the order of
  // declaration.
  Recovery recovery{f.root, data, dialogs};

  // Writes the journal to disk at once and also returns it, so a test that needs PID and Created
  // fills them in and saves a second time.
  Journal journal(const std::string& old_version, const std::string& new_version, const std::string& phase) {
    Journal j;
    j.Old = old_version;
    j.New = new_version;
    j.Stage = "stage-" + new_version + "-" + std::string(64, 'a');
    j.Release = new_version + "-abcdef0-" + std::string(64, 'c');
    j.Phase = phase;
    EXPECT_TRUE(save(f.root, j));
    return j;
  }
  // Puts a single text file at the game's path. That is enough to roll back to, but it is not a
  // whole release, which the repair test makes use of.
  void install_version(const std::string& v) {
    fs::create_directories(f.root / "versions" / v);
    write_text(game_path(f.root, v), "game " + v);
  }
};

TEST_F(RecoveryTest, AcceptedJournalIsDroppedAndHarmless) {
  // No version folder and no active.version exist here: an accepted update needs nothing more done
  // than dropping its journal.
  journal("1.0.0", "1.1.0", "accepted");
  auto r = recovery.resume_with_dialog(Error{"resuming interrupted installation", {}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
  EXPECT_NE(read_text(f.root / "update.log").find("resuming interrupted installation"), std::string::npos);
}

TEST_F(RecoveryTest, FreshInstallationRolledBackWithoutDialog) {
  write_text(f.root / "active.version", "1.1.0");
  // An empty old version marks a fresh installation. There is nothing to go back to, so the
  // rollback removes active.version instead of rewriting it, and notes the release as failed.
  auto j = journal("", "1.1.0", "staging");
  auto r = recovery.resume_with_dialog(Error{"x", {}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  EXPECT_FALSE(fs::exists(f.root / "active.version"));
  EXPECT_EQ(read_text(f.root / "failed-release"), j.Release);
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
}

TEST_F(RecoveryTest, CrashAfterSwitchStopsTheRecordedCandidateAndRestores) {
  install_version("1.0.0");
  fs::create_directories(data.folder);
  write_text(data.folder / "save", "before");
  // Has to run while the save still reads "before"; the rollback is expected to put this content
  // back over the migrated one.
  ASSERT_TRUE(snapshot(f.root, data));
  write_text(data.folder / "save", "migrated by 1.1.0");
  write_text(f.root / "active.version", "1.1.0");

  // Runs from the new version's own game path, so the process fits the journal by path as well as
  // by PID and start time.
  Child candidate(game_path(f.root, "1.1.0"));
  auto j = journal("1.0.0", "1.1.0", "candidate");
  j.PID = candidate.pid();
  // The start time goes with the PID, because the system may give the same number to another
  // process later.
  j.Created = process_time(candidate.pid()).value();
  ASSERT_TRUE(save(f.root, j));

  // "No" opens the log and asks the same question again, and "cancel" ends it: two equal
  // questions, one opened log.
  dialogs.answers = {Answer::no, Answer::cancel};
  auto r = recovery.resume_with_dialog(Error{"x", {}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  EXPECT_TRUE(candidate.gone());
  EXPECT_EQ(read_text(data.folder / "save"), "before");
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
  EXPECT_EQ(read_text(f.root / "failed-release"), j.Release);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0], dialogs.asked[1]);
  EXPECT_TRUE(dialogs.asked[0].starts_with("The update couldn\u2019t be completed."));
  EXPECT_EQ(dialogs.logs_opened, 1);
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
}

TEST_F(RecoveryTest, ProcessIdReusedByAnotherProcessIsLeftAlone) {
  install_version("1.0.0");
  ASSERT_TRUE(snapshot(f.root, data));
  testing::TempDir other("glenvare-other");
  Child unrelated(other / "worker");
  auto j = journal("1.0.0", "1.1.0", "switching");
  j.PID = unrelated.pid();
  // A start time off by one and a path outside the root both show that this is not the recorded
  // process; a matching PID alone must not get it killed.
  j.Created = process_time(unrelated.pid()).value() - 1;
  ASSERT_TRUE(save(f.root, j));
  ASSERT_TRUE(recovery.recover_install());
  EXPECT_FALSE(unrelated.gone());
}

TEST_F(RecoveryTest, FailedRecoveryOffersRetryAndKeepsTheJournal) {
  auto j = journal("1.0.0", "1.1.0", "staging");  // the previous version's folder is gone
  // "No" opens the log, "yes" retries and fails again for the same reason, and "cancel" gives up,
  // which makes three questions and one opened log.
  dialogs.answers = {Answer::no, Answer::yes, Answer::cancel};
  auto r = recovery.resume_with_dialog(Error{"x", {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "previous version missing");
  EXPECT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.logs_opened, 1);
  EXPECT_NE(dialogs.asked[0].find("needs repair. Close the game and retry recovery.\n\nprevious version missing\n\nYes: Retry"),
            std::string::npos);
  // The journal is what a later start would resume from, so a failed recovery must not drop it.
  EXPECT_TRUE(fs::exists(f.root / "transaction.json"));
}

TEST_F(RecoveryTest, CompleteJournalFinishesForward) {
  write_text(f.root / "active.version", "1.1.0");
  // The finish writes the new version to updated.version and the old one to previous.version;
  // active.version already names the new one.
  journal("1.0.0", "1.1.0", "complete");
  auto r = recovery.resume_with_dialog(Error{"x", {}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(read_text(f.root / "updated.version"), "1.1.0");
  EXPECT_EQ(read_text(f.root / "previous.version"), "1.0.0");
  // The cleanup queued by the finish ran at once.
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
}

TEST_F(RecoveryTest, LegacyRollbackBringsBackTheRetiredExecutable) {
  write_text(f.root / "Glenvare.exe", "legacy game");
  ASSERT_TRUE(retire_legacy(f.root));
  EXPECT_FALSE(fs::exists(f.root / "Glenvare.exe"));
  // A second executable while the first backup is still there: retiring it would overwrite the
  // only copy of the old game, so it is refused.
  write_text(f.root / "Glenvare.exe", "again");
  EXPECT_EQ(retire_legacy(f.root).error().message, "legacy backup already exists");
  fs::remove(f.root / "Glenvare.exe");
  // "legacy" takes the place of a version number for the game that lay directly in the root, and
  // the rollback writes that word to active.version too.
  journal("legacy", "1.1.0", "staging");
  ASSERT_TRUE(recovery.recover_install());
  EXPECT_EQ(read_text(f.root / "Glenvare.exe"), "legacy game");
  EXPECT_EQ(read_text(f.root / "active.version"), "legacy");
}

TEST_F(RecoveryTest, RepairReplacesADamagedVersionFolder) {
  auto files = testing::release_files();
  testing::write_tree(f.root / "payload", "1.0.0", files);
  install_version("1.0.0");
  {
    std::ofstream script(f.root / "pkg.exe");
    // Acts like a silent package run as "/S /D=FOLDER": the shell strips "/D=" from the second
    // argument, so "/D=/tmp/x" gives "/tmp/x", and the payload is copied there.
    script << "#!/bin/sh\ncp -R '" << (f.root / "payload").string() << "'/. \"${2#/D=}\"/\n";
  }
  fs::permissions(f.root / "pkg.exe", fs::perms::owner_all);
  // The verifier signs any staged game: the staging name is random.
  struct AnyGame final : testing::NamedVerifier {
    std::vector<unsigned char> cert;
    Result<std::vector<unsigned char>> leaf_certificate(const fs::path& p) override {
      // Goes by file name alone, so the game counts as signed in whichever folder it is staged.
      if (p.filename() == "Glenvare.exe") return cert;
      return UnsignedPlatformVerifier{}.leaf_certificate(p);
    }
  };
  auto any = std::make_shared<AnyGame>();
  any->cert = f.publisher;
  set_signature_verifier(any);
  auto r = recovery.repair("1.0.0", f.root / "pkg.exe");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(validate_tree(f.root, f.root / "versions" / "1.0.0", "1.0.0", 0));
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
  EXPECT_TRUE(fs::exists(f.root / "cleanup.pending"));

  // Without a staging folder the version folder itself must be intact.
  auto j = journal("1.0.0", "1.0.0", "repair");
  // One damaged file is enough for the version folder to fail its check, and with no staging
  // folder there is nothing to repair it from.
  write_text(f.root / "versions" / "1.0.0" / "UnityPlayer.dll", "broken");
  EXPECT_TRUE(recovery.recover_install().error().message.starts_with("repair payload missing: "));
  // An empty staging folder changes the error: the staged files are now the ones checked, and they
  // are not complete.
  fs::create_directories(j.stage_dir(f.root));
  EXPECT_TRUE(recovery.recover_install().error().message.starts_with("repair staging files are damaged: "));
}

TEST(Cleanup, KeepsActiveAndPreviousAndForeignNames) {
  RootFixture f;
  const std::string stage = "stage-1.1.0-" + std::string(64, 'b');
  // Three versions, one staging folder and two names that are neither: "1.2" has only two parts,
  // so it is left alone like "notes".
  for (const std::string& name : std::vector<std::string>{"1.0.0", "1.1.0", "0.9.0", stage, "notes", "1.2"}) {
    fs::create_directories(f.root / "versions" / name / "sub");
    write_text(f.root / "versions" / name / "sub" / "f", "x");
  }
  fs::create_directories(f.root / "rollback-data" / "profile");
  write_text(f.root / "health.receipt", "1 1.1.0 t");
  write_text(f.root / "Glenvare.exe.retired", "old");
  fs::create_directories(f.root / "Glenvare_Data" / "x");
  write_text(f.root / "UnityPlayer.dll", "p");

  // With "legacy" active, the old game's files in the root are still in use and stay, while 1.1.0,
  // 0.9.0 and the staging folder go.
  ASSERT_TRUE(cleanup_versions_until(f.root, "legacy", "1.0.0", std::nullopt));
  EXPECT_TRUE(fs::exists(f.root / "Glenvare.exe.retired"));
  EXPECT_TRUE(fs::exists(f.root / "UnityPlayer.dll"));
  EXPECT_FALSE(fs::exists(f.root / "rollback-data"));
  EXPECT_EQ(brivane::testing::names_in(f.root / "versions"), (std::set<std::string>{"1.0.0", "notes", "1.2"}));

  // The call above removed this folder, so it is made again to be the active version.
  fs::create_directories(f.root / "versions" / "1.1.0");
  // "legacy" is now neither active nor previous, so the files of the old game in the root go as
  // well.
  ASSERT_TRUE(cleanup_versions_until(f.root, "1.1.0", "1.0.0", std::nullopt));
  EXPECT_EQ(brivane::testing::names_in(f.root / "versions"), (std::set<std::string>{"1.0.0", "1.1.0", "notes", "1.2"}));
  EXPECT_FALSE(fs::exists(f.root / "Glenvare.exe.retired"));
  EXPECT_FALSE(fs::exists(f.root / "Glenvare_Data"));
  EXPECT_FALSE(fs::exists(f.root / "health.receipt"));
}

TEST(Cleanup, PassedDeadlineAndPendingMarker) {
  RootFixture f;
  fs::create_directories(f.root / "versions" / "0.9.0");
  // A default time_point is the clock's zero, which has long passed, so the call gives up before
  // it removes anything.
  EXPECT_EQ(remove_until(f.root / "versions", std::chrono::steady_clock::time_point{}).error().message,
            kDeadlineElapsed);
  EXPECT_TRUE(fs::exists(f.root / "versions" / "0.9.0"));
  // A link is removed itself; what it points at stays.
  fs::create_directory_symlink(f.root / "versions", f.root / "link");
  ASSERT_TRUE(remove_until(f.root / "link", std::nullopt));
  EXPECT_TRUE(fs::exists(f.root / "versions" / "0.9.0"));

  write_text(f.root / "active.version", "1.0.0");
  ASSERT_TRUE(queue_cleanup(f.root));
  // While a journal exists the cleanup holds off, as an unfinished update may still need the old
  // folders. The same call does its work once the file is gone.
  write_text(f.root / "transaction.json", "{}");
  retry_cleanup(f.root);
  EXPECT_TRUE(fs::exists(f.root / "versions" / "0.9.0"));
  fs::remove(f.root / "transaction.json");
  retry_cleanup(f.root);
  EXPECT_FALSE(fs::exists(f.root / "versions" / "0.9.0"));
  EXPECT_FALSE(fs::exists(f.root / "cleanup.pending"));
}

// A package copy of a launcher that ended without its clean-up goes, with
// the installer still running from it; a live launcher's copy stays. The
// cleanup pass does this whatever else it has to do.
TEST(Cleanup, PinnedCopiesThatNobodyHoldsGo) {
  RootFixture f;
  write_text(f.tmp / "pkg.exe", "package bytes");
  auto live = pin_file(f.root, f.tmp / "pkg.exe");
  ASSERT_TRUE(live);
  const auto live_folder = live->path().parent_path();
  const auto stale = f.root / ".pinned-Xk3d9q";
  // Child creates the missing parent folder itself, so this line makes both the stale copy and the
  // installer running from it.
  Child installer(stale / "pkg.exe");
  write_text(stale / "extra", "x");
  fs::create_directories(f.tmp / "elsewhere");
  write_text(f.tmp / "elsewhere" / "keep", "x");
  // The link and the plain file below carry the prefix of a pinned folder but are not folders;
  // they have to stay, and the link must not be followed.
  fs::create_directory_symlink(f.tmp / "elsewhere", f.root / ".pinned-link");
  write_text(f.root / ".pinned-file", "not a folder of ours");

  retry_cleanup(f.root);
  EXPECT_TRUE(installer.gone());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read_text(live->path()), "package bytes");
  EXPECT_TRUE(fs::exists(f.tmp / "elsewhere" / "keep"));
  EXPECT_TRUE(fs::is_symlink(f.root / ".pinned-link"));
  EXPECT_TRUE(fs::exists(f.root / ".pinned-file"));
  EXPECT_FALSE(fs::exists(f.root / "update.log"));

  // Once its launcher lets go, the copy goes with it.
  live = pin_file(f.root, f.tmp / "pkg.exe");
  ASSERT_TRUE(live);
  EXPECT_FALSE(fs::exists(live_folder));
  ASSERT_TRUE(remove_stale_pins(f.root));
  EXPECT_TRUE(fs::exists(live->path()));
}

}  // namespace
}  // namespace glenvare
