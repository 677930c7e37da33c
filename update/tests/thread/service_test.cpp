#include "service_rig.hpp"

#include <atomic>
#include <functional>
#include <thread>

#include "glenvare/journal.hpp"
#include "glenvare/version.hpp"

namespace glenvare {
namespace {

using testing::json;
using testing::read_text;
using testing::ServiceRig;
using testing::write_text;
using namespace std::chrono_literals;

TEST(StatusLine, MembersInOrderWithHtmlSafeEscapes) {
  ServiceStatus s;
  s.Acknowledged = "r1";
  s.Revision = 3;
  s.Notes = "a<b>&\"c\"\\\n\t\x01 \xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9";
  EXPECT_EQ(status_line(s),
            R"({"acknowledged":"r1","supported":false,"revision":3,"operation":0,"release":"","installed":"",)"
            R"("target":"","phase":"none","check":"idle","cached":false,"received":0,"total":0,"needed":0,"free":0,)"
            R"("checked":"","notes":"a\u003cb\u003e\u0026\"c\"\\\n\t\u0001 \u2028\u2029 )"
            "\xC3\xA9"
            R"(","updated":""})");
}

TEST(ActionLine, MemberNamesIgnoreCaseAndWrongTypesSkipTheLine) {
  auto a = decode_action(R"({"action":"check","RELEASE":"r","Request":"q","operation":7,"Other":[1]})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Action, "check");
  EXPECT_EQ(a->Release, "r");
  EXPECT_EQ(a->Request, "q");
  EXPECT_EQ(a->Operation, 7);
  EXPECT_EQ(decode_action(R"({"Action":"x","action":"y"})")->Action, "x");  // the exact name wins
  EXPECT_EQ(decode_action("{}")->Action, "");
  EXPECT_EQ(decode_action(R"({"Action":null})")->Action, "");
  for (const char* bad : {"", "[]", "\"check\"", R"({"Action":1})", R"({"Operation":1.5})", R"({"Operation":"1"})",
                          R"({"Operation":18446744073709551615})", R"({"Action":"a"} x)", "{"})
    EXPECT_FALSE(decode_action(bad)) << bad;
}

TEST_F(ServiceRig, BuildWithoutKeysWritesOneUnsupportedLineAndEnds) {
  root.build.signing_key.clear();
  start();
  auto first = status();
  EXPECT_EQ(first["supported"], false);
  EXPECT_EQ(first["revision"], 1);
  EXPECT_EQ(line(2s), std::nullopt);
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, RefusesAWrongStartBeforeWritingAnything) {
  start("1.0");
  EXPECT_EQ(finish().error().message, "invalid release");
  service = {};
  write_text(root / "active.version", "1.1.0");
  start();
  EXPECT_EQ(finish().error().message, "invalid release");
  write_text(root / "active.version", "1.0.0");
  options.parent = static_cast<std::uint32_t>(::getpid());  // not the game
  start();
  EXPECT_EQ(finish().error().message, "invalid release");
  EXPECT_EQ(line(100ms), std::nullopt);
}

TEST_F(ServiceRig, ChecksDownloadsPreparesAndCommitsTheHandOver) {
  const std::string package = "MZ" + std::string(300000, 'p');
  auto m = offer("1.2.0", 5, package);
  write_text(root / "download-stale.exe", "old");
  start();
  auto s = status();
  EXPECT_EQ(s["supported"], true);
  EXPECT_EQ(s["phase"], "none");
  EXPECT_FALSE(fs::exists(root / "download-stale.exe"));

  act("check", s, "c1");
  s = until([](const json& x) { return x["check"] != "checking" && x["acknowledged"] == "c1"; });
  EXPECT_EQ(s["phase"], "available");
  EXPECT_EQ(s["check"], "idle");
  EXPECT_EQ(s["release"], "1.2.0-abcdef0-" + testing::sha256(package));
  EXPECT_EQ(s["target"], "1.2.0");
  EXPECT_EQ(s["total"], package.size());
  EXPECT_EQ(s["notes"], "Faster loading.\nNew course.");
  EXPECT_EQ(s["operation"], 1);
  EXPECT_FALSE(s["checked"].get<std::string>().empty());
  EXPECT_EQ(read_text(root / "checked.utc"), s["checked"]);
  EXPECT_TRUE(fs::exists(root / "discovery.json"));

  act("download", s);
  s = phase("ready");
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["received"], package.size());
  EXPECT_EQ(s["operation"], 2);
  EXPECT_TRUE(downloads_left());

  act("restart", s);
  s = phase("preparing");
  EXPECT_EQ(s["operation"], 3);
  EXPECT_EQ(line(), "accept 3");

  act("commit", s);
  s = phase("shuttingDown");
  auto quit = line();
  ASSERT_TRUE(quit);
  ASSERT_TRUE(quit->starts_with("quit 3 "));
  auto token = quit->substr(7);
  auto j = read_journal(root);
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ(j->Phase, "accepted");
  EXPECT_EQ(j->Old, "1.0.0");
  EXPECT_EQ(j->New, "1.2.0");
  EXPECT_EQ(j->Release, s["release"]);
  EXPECT_EQ(j->TokenHash, digest(token));
  EXPECT_EQ(j->ParentPID, game->pid());

  // The game ends without its shutdown receipt: nothing is installed.
  game->end();
  EXPECT_EQ(finish().error().message, "game still running");
  EXPECT_FALSE(fs::exists(root / "transaction.json"));
  EXPECT_FALSE(downloads_left());
}

// The whole road: the feed offers a package, the game has it downloaded,
// prepared and committed, writes its receipt and quits; then the service
// installs.
struct HandOver : ServiceRig {
  std::string release;

  Status hand_over(const std::string& package, std::int64_t expanded) {
    auto m = testing::good_manifest(root.build.origin, "1.2.0", 5, testing::sha256(package),
                                    static_cast<std::int64_t>(package.size()));
    m["expandedBytes"] = expanded;
    serve_file(url_path(m, root.build.origin), package);
    set_feed(signer.envelope(m.dump()));
    verifier->sign_games = true;
    start();
    act("check", status());
    auto s = phase("available");
    release = s["release"];
    act("download", s);
    act("restart", phase("ready"));
    s = phase("preparing");
    line();
    act("commit", s);
    phase("shuttingDown");
    auto quit = line().value_or("");
    write_text(root / "shutdown.receipt", quit.substr(quit.rfind(' ') + 1));
    game->end();
    if (after_quit) after_quit();
    return finish();
  }

  // The hand-over to a healthy 1.2.0 (the fake game) whose package copies
  // its tree into place.
  Status hand_over_to_healthy() {
    auto files = testing::release_files();
    files["Glenvare.exe"] = read_text(GLENVARE_FAKE_GAME);
    files["behaviour"] = "healthy";
    files["version"] = "1.2.0";
    const auto payload = tmp / "payload";
    testing::write_tree(payload, "1.2.0", files);
    fs::permissions(payload / "Glenvare.exe", fs::perms::owner_all);
    return hand_over("#!/bin/sh\ncp -pR '" + payload.string() + "'/. \"${2#/D=}\"/\n", testing::total_size(files));
  }

  std::function<void()> after_quit;
};

// A helper process of the game's own executable, which the game started.
class Helper {
 public:
  explicit Helper(const fs::path& exe) {
    std::string program = exe.string(), seconds = "600";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    pid_ = pid;
  }
  ~Helper() { end(); }
  void end() {
    pid_t pid = pid_.exchange(0);
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

 private:
  std::atomic<pid_t> pid_ = 0;
};

TEST_F(HandOver, AQuitGameWithItsReceiptGetsTheNewVersionInstalled) {
  auto installed = hand_over_to_healthy();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_text(root / "active.version"), "1.2.0");
  EXPECT_EQ(read_text(root / "updated.version"), "1.2.0");
  EXPECT_FALSE(fs::exists(root / "transaction.json"));
  EXPECT_FALSE(fs::exists(root / "shutdown.receipt"));
  EXPECT_FALSE(downloads_left());
  // The new version keeps running: end it, only while it is still our
  // unreaped child (a number already given back may name a process of
  // another test by now).
  pid_t pid = std::stoi(read_text(root / "health.receipt"));
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// The game's helper is part of the game: the installation waits for it
// within the quit deadline.
TEST_F(HandOver, AHelperOfTheGamesExecutableIsWaitedFor) {
  Helper helper(root / "versions/1.0.0/Glenvare.exe");
  std::thread closing;
  // The helper closes a moment after the game.
  after_quit = [&] {
    closing = std::thread([&] {
      std::this_thread::sleep_for(500ms);
      helper.end();
    });
  };
  auto installed = hand_over_to_healthy();
  closing.join();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_text(root / "active.version"), "1.2.0");
  EXPECT_FALSE(fs::exists(root / "failed-release"));
  pid_t pid = std::stoi(read_text(root / "health.receipt"));
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A helper still running at the quit deadline ends the hand-over: the game
// has not closed, which is no fault of the release.
TEST_F(HandOver, AHelperThatOutlivesTheQuitDeadlineLeavesTheReleaseOnOffer) {
  options.times.quit_deadline = 5s;
  Helper helper(root / "versions/1.0.0/Glenvare.exe");
  auto done = hand_over("#!/bin/sh\nexit 3\n", 100);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "game still running");
  EXPECT_EQ(read_text(root / "active.version"), "1.0.0");
  EXPECT_FALSE(fs::exists(root / "failed-release"));
  EXPECT_FALSE(fs::exists(root / "transaction.json"));
  EXPECT_FALSE(downloads_left());
}

TEST_F(HandOver, AFailedInstallationIsRolledBackAndItsReleaseSuppressed) {
  auto done = hand_over("#!/bin/sh\nexit 3\n", 100);
  EXPECT_TRUE(done) << done.error().message;  // recovery finished: the old version stays
  EXPECT_EQ(read_text(root / "active.version"), "1.0.0");
  EXPECT_EQ(read_text(root / "failed-release"), release);
  EXPECT_FALSE(fs::exists(root / "transaction.json"));
  EXPECT_FALSE(downloads_left());
}

TEST_F(ServiceRig, StaleOperationsAreOnlyAcknowledged) {
  offer("1.2.0", 5, "MZ package");
  serve_mode("release-feeds/v1/stable/windows/x64/latest.json", "hang");
  start();
  auto s = status();
  act("check", s);
  s = until([](const json& x) { return x["check"] == "checking"; });
  EXPECT_EQ(s["operation"], 1);

  json stale = s;
  stale["operation"] = 0;
  act("check", stale, "old");
  s = status();
  EXPECT_EQ(s["acknowledged"], "old");
  EXPECT_EQ(s["check"], "checking");
  EXPECT_EQ(s["operation"], 1);

  // A cancel that quotes the number from before the check still cancels it.
  act("cancelCheck", stale, "cancel");
  s = status();
  EXPECT_EQ(s["check"], "idle");
  EXPECT_EQ(s["operation"], 2);
  EXPECT_EQ(status()["acknowledged"], "cancel");

  // A second manual check within 2 seconds changes nothing.
  fs::remove(*dir / "files" / "release-feeds/v1/stable/windows/x64/latest.json.mode");
  act("check", s, "again");
  s = status();
  EXPECT_EQ(s["acknowledged"], "again");
  EXPECT_EQ(s["operation"], 2);
  EXPECT_EQ(s["check"], "idle");

  // "{}" carries no request: nothing is written; with one it is acknowledged.
  send_line("{}");
  send_line("not json");
  act("home", s);
  EXPECT_EQ(status()["revision"], s["revision"].get<int>() + 1);
  send_line(R"({"request":"<empty>"})");
  s = status();
  EXPECT_EQ(s["acknowledged"], "<empty>");
  EXPECT_EQ(s["operation"], 2);
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, AGameThatStopsReadingDoesNotEndTheService) {
  start();
  status();
  ::close(from_service);
  from_service = -1;
  send(json{{"Action", "home"}});
  send(json{{"Action", "home"}});
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, AnOverlongLineEndsTheInput) {
  start();
  auto s = status();
  send_line(std::string(8191, ' '));  // with its line feed it just fits
  act("home", s);
  EXPECT_EQ(status()["revision"], 2);
  send_line(std::string(8192, ' '));
  // The service may have ended its input already, so this write can meet a
  // closed pipe; either way the action is never taken.
  const std::string home = json{{"Action", "home"}, {"Release", s["release"]}, {"Operation", s["operation"]}}.dump() + "\n";
  (void)!::write(to_service, home.data(), home.size());
  EXPECT_EQ(line(2s), std::nullopt);
  service.join();
  EXPECT_TRUE(result && *result);
}

TEST_F(ServiceRig, FailedChecksKeepTheOfferAndTheCacheGuardsTheSequence) {
  auto m = offer("1.2.0", 5, "MZ package");
  options.times.manual_gap = 200ms;
  start();
  act("check", status());
  auto s = until([](const json& x) { return x["check"] == "idle" && x["phase"] == "available"; });
  ASSERT_TRUE(s.is_object());
  const auto release = s["release"];

  auto check_gives = [&](const std::string& state) {
    std::this_thread::sleep_for(250ms);  // past the manual checks' gap
    act("check", s);
    s = until([](const json& x) { return x["check"] != "checking"; });
    EXPECT_EQ(s["check"], state);
    EXPECT_EQ(s["release"], release);
    EXPECT_EQ(s["phase"], "available");
  };
  // The same envelope again passes.
  check_gives("idle");
  EXPECT_EQ(s["cached"], false);
  // The same sequence with other bytes is refused; so is a bad signature.
  m["notes"] = "Changed.";
  set_feed(signer.envelope(m.dump()));
  check_gives("unavailable");
  EXPECT_EQ(s["cached"], true);
  testing::ReleaseSigner stranger;
  m["sequence"] = 6;
  m["version"] = "1.3.0";
  set_feed(stranger.envelope(m.dump()));
  check_gives("unavailable");
  // A higher sequence must bring a higher version.
  set_feed(signer.envelope(testing::good_manifest(root.build.origin, "1.2.0", 7).dump()));
  check_gives("unavailable");
  serve_mode("release-feeds/v1/stable/windows/x64/latest.json", "status 503");
  no_network = true;
  check_gives("offline");
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, AReleaseForANewerWindowsIsNotOfferedAndTheLogSaysWhy) {
  offer("1.2.0", 5, "MZ package");
  options.running_os = OsVersion{10, 0, 17763, 0};
  start();
  act("check", status());
  auto s = until([](const json& x) { return x["check"] != "idle" && x["check"] != "checking"; });
  EXPECT_EQ(s["check"], "unavailable");
  EXPECT_EQ(s["phase"], "none");
  EXPECT_TRUE(finish());
  EXPECT_TRUE(read_text(root / "update.log")
                  .ends_with(" release 1.2.0 needs Windows 10.0.19041 or later; the Windows runner presents "
                             "10.0.17763\n"))
      << read_text(root / "update.log");
}

TEST_F(ServiceRig, TheScheduledCheckRunsAfterItsWaitAndNotesTheAttempt) {
  offer("1.2.0", 5, "MZ package");
  options.times.first_check = 300ms;
  start();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(status()["check"], "idle");
  auto s = until([](const json& x) { return x["phase"] == "available"; });
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(s["check"], "idle");
  EXPECT_TRUE(parse_utc(read_text(root / "attempt.utc")).value());
  EXPECT_TRUE(finish());

  // The next service waits out the rest of 6 hours after that attempt.
  service = {};
  start();
  status();
  EXPECT_EQ(line(800ms), std::nullopt);
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, OffersTheCachedEnvelopeAtStartAndDropsABadOne) {
  auto m = testing::good_manifest(root.build.origin, "1.2.0", 5);
  write_text(root / "discovery.json", signer.envelope(m.dump()));
  start();
  auto s = status();
  EXPECT_EQ(s["phase"], "available");
  EXPECT_EQ(s["cached"], true);
  EXPECT_EQ(s["target"], "1.2.0");
  EXPECT_TRUE(finish());

  service = {};
  write_text(root / "discovery.json", testing::ReleaseSigner{}.envelope(m.dump()));
  start();
  EXPECT_EQ(status()["phase"], "none");
  EXPECT_TRUE(finish());
  EXPECT_FALSE(fs::exists(root / "discovery.json"));
}

TEST_F(ServiceRig, ADownloadCancelsARunningCheckWhoseOutcomeIsDropped) {
  const std::string package = "MZ cached package";
  auto m = offer("1.2.0", 5, package);
  write_text(root / "discovery.json", signer.envelope(m.dump()));
  serve_mode("release-feeds/v1/stable/windows/x64/latest.json", "hang");
  options.times.check_deadline = 1s;
  start();
  auto s = status();
  act("check", s);
  s = until([](const json& x) { return x["check"] == "checking"; });
  act("download", s);
  s = status();
  EXPECT_EQ(s["check"], "idle");  // back to what it was before the check
  s = phase("ready");
  ASSERT_TRUE(s.is_object());
  EXPECT_EQ(s["check"], "idle");
  // The cancelled check's deadline passes without a word from it.
  EXPECT_EQ(line(1500ms), std::nullopt);
  EXPECT_TRUE(finish());
  EXPECT_FALSE(downloads_left());  // the service's end deletes the unused package
}

// Each way a download can fail ends in its phase with no package left.
TEST_F(ServiceRig, DownloadFailuresLeaveNoPackage) {
  const std::string package = "MZ" + std::string(200000, 'd');
  auto m = offer("1.2.0", 5, package);
  const std::string path = url_path(m, root.build.origin);
  options.times.idle = 500ms;
  // The game's data in a Windows runner's prefix goes into the snapshot too.
  options.data.runner_folder = tmp / "prefix-data";
  fs::create_directories(options.data.runner_folder);
  write_text(options.data.runner_folder / "save.dat", std::string(700, 's'));
  start();
  act("check", status());
  auto s = phase("available");
  ASSERT_TRUE(s.is_object());

  struct Case {
    const char* mode;  // how the server sends the package; empty: as it is
    std::uint64_t free;
    bool signed_package;
    const char* phase;
  };
  const std::uint64_t need = package.size() + 5000 + 268435456 + 700;
  const Case cases[] = {
      {"length 1000", need, true, "interrupted"},  // a declared length other than the manifest's
      {"short", need, true, "interrupted"},        // the body ends early
      {"stall", need, true, "interrupted"},        // nothing arrives for the idle time
      {"to-http", need, true, "interrupted"},      // a redirect that leaves HTTPS
      {"", need - 1, true, "storage"},
      {"", need, false, "invalidPackage"},  // right hash, wrong signer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    if (*c.mode) serve_mode(path, c.mode);
    else fs::remove(*dir / "files" / (path + ".mode"));
    free_space = c.free;
    verifier->sign_packages = c.signed_package;
    act("download", s);
    s = until([](const json& x) { return x["phase"] != "downloading" && x["phase"] != "verifying"; });
    EXPECT_EQ(s["phase"], c.phase);
    EXPECT_EQ(s["needed"], need);
    EXPECT_EQ(s["free"], c.free);
    EXPECT_FALSE(downloads_left());
  }
  // A body longer than the manifest's size, and no network: offline.
  serve_file(path, package + "x");
  serve_mode(path, "nolength");
  no_network = true;
  act("download", s);
  s = until([](const json& x) { return x["phase"] != "downloading"; });
  EXPECT_EQ(s["phase"], "interruptedOffline");
  EXPECT_FALSE(downloads_left());
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, DiscardDuringADownloadLeavesNothingBehind) {
  const std::string package(50, 'z');
  auto m = offer("1.2.0", 5, package);
  serve_mode(url_path(m, root.build.origin), "drip 100");
  start();
  act("check", status());
  auto s = phase("available");
  act("download", s);
  s = until([](const json& x) { return x["phase"] == "downloading" && x["received"] > 0; });
  ASSERT_TRUE(s.is_object());
  act("discard", s, "d1");
  s = phase("available");
  EXPECT_EQ(s["received"], 0);
  EXPECT_EQ(s["acknowledged"], "");
  s = status();
  EXPECT_EQ(s["acknowledged"], "d1");  // once the download worker has ended
  EXPECT_FALSE(downloads_left());
  EXPECT_EQ(line(300ms), std::nullopt);  // no late "ready"
  EXPECT_TRUE(finish());
}

TEST_F(ServiceRig, HandOverFailsWhenCommitComesLateOrQuitIsRefused) {
  auto m = offer("1.2.0", 5, "MZ package");
  options.times.accept_window = 1s;
  start();
  act("check", status());
  act("download", phase("available"));
  auto s = phase("ready");
  act("restart", s);
  s = phase("preparing");
  EXPECT_EQ(line(), "accept " + std::to_string(s["operation"].get<int>()));
  s = phase("handoffFailed");
  act("commit", s);
  EXPECT_EQ(status(300ms), json());  // no effect, nothing written

  act("restart", s);
  s = phase("preparing");
  line();
  act("commit", s);
  s = phase("shuttingDown");
  line();
  EXPECT_TRUE(fs::exists(root / "transaction.json"));
  act("quitRefused", s);
  s = phase("handoffFailed");
  EXPECT_FALSE(fs::exists(root / "transaction.json"));
  // The lock was given back: another installer could take it now.
  EXPECT_TRUE(lock(root, "install.lock"));
  EXPECT_TRUE(finish());
  EXPECT_FALSE(downloads_left());
}

TEST_F(ServiceRig, DismissForgetsTheCompletedUpdateOnce) {
  write_text(root / "updated.version", "1.0.0");
  start();
  auto s = status();
  EXPECT_EQ(s["updated"], "1.0.0");
  act("dismiss", s);
  s = status();
  EXPECT_EQ(s["updated"], "");
  EXPECT_FALSE(fs::exists(root / "updated.version"));
  act("dismiss", s);
  EXPECT_EQ(status(300ms), json());
  EXPECT_TRUE(finish());
}

}  // namespace
}  // namespace glenvare
