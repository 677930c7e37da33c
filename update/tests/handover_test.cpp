#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "glenvare/game.hpp"
#include "glenvare/handover.hpp"
#include "glenvare/package.hpp"
#include "glenvare/windows_side.hpp"
#include "test_support.hpp"
#include "tree_support.hpp"

namespace glenvare {
namespace {

using testing::read_text;
using testing::RootFixture;
using testing::write_text;

class CancelDialogs final : public Dialogs {
 public:
  int asked = 0;
  Answer ask(std::string_view, bool) override {
    ++asked;
    return Answer::cancel;
  }
  void open_log(const fs::path&) override {}
};

// Signs every file named "Glenvare.exe" (staging folder names are random)
// and the launcher's Windows side.
struct AnyGame final : testing::NamedVerifier {
  std::vector<unsigned char> cert;
  bool signs_side = true;
  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& p) override {
    if (p.filename() == "Glenvare.exe" || (signs_side && p.filename() == kWindowsSide)) return cert;
    return UnsignedPlatformVerifier{}.leaf_certificate(p);
  }
};

struct Handover : ::testing::Test {
  RootFixture f;
  UserData data{f.root / "home" / "Glenvare", std::make_shared<FileSettingsKey>(f.root / "home" / "settings")};
  CancelDialogs dialogs;
  Installer installer{f.root, data, dialogs};
  fs::path package = f.root / "download-test.exe";
  std::int64_t expanded = 0;

  std::shared_ptr<AnyGame> any = std::make_shared<AnyGame>();

  Handover() {
    any->cert = f.publisher;
    set_signature_verifier(any);
    fs::create_directories(f.root / "versions" / "1.0.0");
    write_text(game_path(f.root, "1.0.0"), "old game");
    write_text(f.root / "active.version", "1.0.0");
  }
  ~Handover() override {
    // The started game keeps running after a good start; end it. Only while
    // it is still our unreaped child: a game the installer already waited
    // for may have handed its pid to a process of another test.
    if (auto receipt = testing::read_text(f.root / "health.receipt"); !receipt.empty()) {
      pid_t pid = std::stoi(receipt);
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  // A package whose game is the test stand-in with the given behaviour.
  void make_package(const std::string& version, const std::string& behaviour) {
    auto files = testing::release_files();
    files["Glenvare.exe"] = testing::read_text(GLENVARE_FAKE_GAME);
    files["behaviour"] = behaviour;
    files["version"] = version;
    auto payload = f.tmp / ("payload-" + version);
    testing::write_tree(payload, version, files);
    fs::permissions(payload / "Glenvare.exe", fs::perms::owner_all);
    expanded = testing::total_size(files);
    std::ofstream script(package);
    script << "#!/bin/sh\ncp -pR '" << payload.string() << "'/. \"${2#/D=}\"/\n";
    script.close();
    fs::permissions(package, fs::perms::owner_all);
  }
  // The feed's word on the package made last, and the journal of a
  // hand-over to it that the game accepted.
  Manifest manifest_of_package() const {
    Manifest m;
    m.Version = "1.1.0";
    m.BuildId = "abcdef0";
    m.Sha256 = *hash_file(package);
    m.DownloadBytes = static_cast<std::int64_t>(fs::file_size(package));
    m.ExpandedBytes = expanded;
    return m;
  }
  // The health wait's clock only runs once the game has written its
  // receipt: a deadline that passed before the game even started would stop
  // the launcher's own forked image.
  void clock_runs_after_the_receipt() {
    installer.now = [this] { return clock; };
    installer.wait_exit = [this](pid_t pid, std::chrono::milliseconds step) {
      if (fs::exists(f.root / "health.receipt"))
        clock += step;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return ::waitpid(pid, nullptr, WNOHANG) != 0;
    };
  }
  std::chrono::steady_clock::time_point clock{};

  static Journal accepted(const Manifest& m) {
    Journal j;
    j.Old = "1.0.0";
    j.New = m.Version;
    j.Stage = "stage-" + m.Version + "-" + nonce();
    j.Release = m.id();
    j.Phase = "accepted";
    return j;
  }
};

const std::string kHealthyGame = "healthy";

TEST_F(Handover, HealthyNewVersionCompletesTheUpdate) {
  make_package("1.1.0", kHealthyGame);
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_text(f.root / "active.version"), "1.1.0");
  EXPECT_EQ(read_text(f.root / "updated.version"), "1.1.0");
  EXPECT_EQ(read_text(f.root / "previous.version"), "1.0.0");
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
  EXPECT_TRUE(fs::exists(f.root / "rollback-data" / "complete"));
  EXPECT_EQ(dialogs.asked, 0);
}

TEST_F(Handover, GameThatExitsEarlyIsRolledBackAtOnce) {
  make_package("1.1.0", "exit");
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "updated game exited before health acknowledgment");
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
  EXPECT_EQ(read_text(f.root / "failed-release"), "manual-1.1.0");
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
  EXPECT_EQ(dialogs.asked, 1);
}

TEST_F(Handover, ReceiptThatNeverMatchesRunsOutTheDeadline) {
  // A trailing line feed makes the receipt wrong.
  make_package("1.1.0", "newline");
  clock_runs_after_the_receipt();
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "startup health deadline elapsed");
  EXPECT_EQ(clock, std::chrono::steady_clock::time_point{} + std::chrono::seconds(90));
  // Recovery stopped the recorded candidate and went back.
  EXPECT_TRUE(check_player(f.root));
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
}

TEST_F(Handover, FreshInstallationStartsNothing) {
  fs::remove_all(f.root / "versions");
  fs::remove(f.root / "active.version");
  make_package("1.1.0", "exit");
  auto r = installer.apply("", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_text(f.root / "active.version"), "1.1.0");
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
  EXPECT_FALSE(fs::exists(f.root / "rollback-data"));
}

TEST_F(Handover, StagingNeedsTheExpandedSizeAndReserve) {
  make_package("1.1.0", kHealthyGame);
  std::uint64_t free = static_cast<std::uint64_t>(expanded) + kStagingReserve - 1;
  installer.free_space = [&]() -> Result<std::uint64_t> { return free; };
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "insufficient staging space");
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
  fs::remove(f.root / "failed-release");
  free += 1;
  auto ok = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  EXPECT_TRUE(ok) << ok.error().message;
}

TEST_F(Handover, InstallRefusesAJournalForAnotherReleaseAndDeletesThePackage) {
  make_package("1.1.0", kHealthyGame);
  auto m = manifest_of_package();
  auto j = accepted(m);
  j.Release = "1.1.0-abcdef1-" + m.Sha256;
  ASSERT_TRUE(save(f.root, j));
  EXPECT_EQ(installer.install(package, m).error().message, "invalid release");
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(read_journal(f.root).value(), j);
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");

  make_package("1.1.0", kHealthyGame);
  j.Release = m.id();
  j.Phase = "staging";
  ASSERT_TRUE(save(f.root, j));
  EXPECT_EQ(installer.install(package, m).error().message, "invalid release");
  EXPECT_FALSE(fs::exists(package));
}

// The last step of a package's check puts another installer in its place.
struct SwapAfterCheck final : VersionResource {
  fs::path package, other;
  using VersionResource::strings;
  Result<std::map<std::string, std::string>> strings(const ByteSource&) override {
    if (!other.empty()) fs::rename(std::exchange(other, {}), package);
    return std::map<std::string, std::string>{{"FileDescription", "Glenvare staged payload protocol 1"},
                                              {"ProductName", "Glenvare Update Data"},
                                              {"ProductVersion", "1.1.0"}};
  }
};

// Signs every game and the downloaded package.
struct GamesAndPackage final : testing::NamedVerifier {
  std::vector<unsigned char> cert;
  fs::path package;
  using NamedVerifier::leaf_certificate;
  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& p) override {
    if (p.filename() == "Glenvare.exe" || p == package) return cert;
    return UnsignedPlatformVerifier{}.leaf_certificate(p);
  }
};

TEST_F(Handover, InstallRunsTheBytesItCheckedEvenWhenThePackageIsSwapped) {
  make_package("1.1.0", kHealthyGame);
  auto m = manifest_of_package();
  ASSERT_TRUE(save(f.root, accepted(m)));

  // The other installer stages a tree of the same release that passes every
  // check of its own.
  auto files = testing::release_files();
  files["Glenvare.exe"] = testing::read_text(GLENVARE_FAKE_GAME);
  files["behaviour"] = kHealthyGame;
  files["version"] = "1.1.0";
  files["swapped"] = "not the checked package";
  testing::write_tree(f.tmp / "payload-swapped", "1.1.0", files);
  fs::permissions(f.tmp / "payload-swapped" / "Glenvare.exe", fs::perms::owner_all);
  auto swap = std::make_shared<SwapAfterCheck>();
  swap->package = package;
  swap->other = f.tmp / "other.exe";
  write_text(swap->other, "#!/bin/sh\ncp -pR '" + (f.tmp / "payload-swapped").string() + "'/. \"${2#/D=}\"/\n");
  fs::permissions(swap->other, fs::perms::owner_all);
  set_version_resource(swap);
  struct Reset {
    ~Reset() { set_version_resource(nullptr); }
  } reset;
  auto signs = std::make_shared<GamesAndPackage>();
  signs->cert = f.publisher;
  signs->package = package;
  set_signature_verifier(signs);

  auto r = installer.install(package, m);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(swap->other.empty());  // the swap happened
  EXPECT_FALSE(fs::exists(f.root / "versions" / "1.1.0" / "swapped"));
  EXPECT_EQ(read_text(f.root / "active.version"), "1.1.0");
  EXPECT_FALSE(fs::exists(package));
}

// Windows games started through the Windows side, played by shell scripts:
// the runner is a shell, the side starts the game held until its gate
// opens, and the game knows itself as process 4242 (as under Wine, whose
// ids are its own numbering).
struct SideHandover : Handover {
  testing::TempDir tools{"glenvare-side"};
  fs::path runner = tools / "runner";
  fs::path side = f.root / kWindowsSide;

  SideHandover() {
    fs::copy_file("/bin/sh", runner);
    set_windows_runner(runner);
  }
  ~SideHandover() override {
    // The game that runs on after a good start, and the side that waits for it.
    for (auto pid : processes_running(game_path(f.root, "1.1.0"))) ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (auto pid = testing::read_text(f.root / "side.pid"); !pid.empty()) ::waitpid(std::stoi(pid), nullptr, 0);
    set_windows_runner({});
  }

  // The side reports `answer` (for "started", the game's id) and holds the
  // game until the launcher's go byte; it records whether the health token
  // reached its own environment.
  void make_side(const std::string& answer) {
    write_text(side, "MZ=1\n[ \"$1\" = --start-candidate ] || exit 3\nexec 2>/dev/null\necho $$ > '" + f.root.dir.string() +
                         "/side.pid'\nread token\nenv | grep -c GLV_UPDATE_HEALTH > '" + f.root.dir.string() +
                         "/side.env'\ncase '" + answer + "' in started*) ;; *) echo '" + answer +
                         "'; exit 1;; esac\nmkfifo held\nGLV_UPDATE_HEALTH=$token '" + windows_runner().string() +
                         "' \"$2\" &\necho '" + answer + "'\nif [ \"$(dd bs=1 count=1 status=none | wc -c)\" != 1 ]; then "
                         "kill $!; exit 1; fi\necho go > held\nwait $!\n");
    fs::permissions(side, fs::perms::owner_all);
  }
  // A package whose game writes the receipt of process 4242 once it runs,
  // then waits (for a writer of the gate that never comes: the side's write
  // that opened the gate may still hold it open a moment, and a read then
  // ends at once, so the game opens it again). A game started without the
  // side finds no gate and ends.
  void make_script_package(const std::string& after_receipt) {
    auto files = testing::release_files();
    files["Glenvare.exe"] = "MZ=1\nread x < held\nprintf '4242 1.1.0 %s" + after_receipt +
                            "' \"$GLV_UPDATE_HEALTH\" > ../../health.receipt.tmp\nmv ../../health.receipt.tmp "
                            "../../health.receipt\nwhile [ -p held ]; do read x < held; done\n";
    auto payload = f.tmp / "payload-1.1.0";
    testing::write_tree(payload, "1.1.0", files);
    expanded = testing::total_size(files);
    write_text(package, "#!/bin/sh\ncp -pR '" + payload.string() + "'/. \"${2#/D=}\"/\n");
    fs::permissions(package, fs::perms::owner_all);
  }
};

TEST_F(SideHandover, TheReceiptCarriesTheIdTheSideReportsAndTheTokenOnlyReachesTheGame) {
  make_side("started 4242");
  make_script_package("");
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_text(f.root / "active.version"), "1.1.0");
  EXPECT_EQ(read_text(f.root / "health.receipt").substr(0, 11), "4242 1.1.0 ");
  EXPECT_EQ(read_text(f.root / "side.env"), "0\n");
  EXPECT_EQ(processes_running(game_path(f.root, "1.1.0")).size(), 1u);
}

TEST_F(SideHandover, RecoveryStopsTheGamesOwnProcess) {
  make_side("started 4242");
  make_script_package("\\n");
  clock_runs_after_the_receipt();
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "startup health deadline elapsed");
  EXPECT_TRUE(processes_running(game_path(f.root, "1.1.0")).empty());
  EXPECT_TRUE(check_player(f.root));
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
}

TEST_F(SideHandover, AFailureTheSideReportsEndsTheUpdate) {
  make_side("failed no such file");
  make_script_package("");
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the Windows side could not start Glenvare: no such file");
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
  EXPECT_FALSE(fs::exists(f.root / "transaction.json"));
}

TEST_F(SideHandover, WithoutTheSideTheGameStartsDirectlyAndTheLogSaysWhy) {
  // Started directly, this game finds no gate, writes a receipt that is not
  // its own process's and ends.
  make_side("started 4242");
  any->signs_side = false;
  make_script_package("");
  auto r = installer.apply("1.0.0", "1.1.0", "manual-1.1.0", package, expanded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "updated game exited before health acknowledgment");
  EXPECT_NE(read_text(f.root / "update.log").find(" Glenvare 1.1.0 starts without the Windows side: GlenvareLauncher.exe: "),
            std::string::npos);
  EXPECT_EQ(read_text(f.root / "active.version"), "1.0.0");
}

TEST(CandidateEnvironment, TokenReplacesEveryEarlierOneAndIsSorted) {
  std::string a = "PATH=/bin", b = "glv_update_health=old", c = "GLV_UPDATE_HEALTH=older", d = "alpha=1",
              e = "GLV_UPDATE_HEALTHY=kept";
  char* env[] = {a.data(), b.data(), c.data(), d.data(), e.data(), nullptr};
  auto out = candidate_environment("tok", env);
  EXPECT_EQ(out, (std::vector<std::string>{"alpha=1", "GLV_UPDATE_HEALTH=tok", "GLV_UPDATE_HEALTHY=kept", "PATH=/bin"}));
}

}  // namespace
}  // namespace glenvare
