#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "glenvare/journal.hpp"
#include "glenvare/trust.hpp"
#include "glenvare/version.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::RootFixture;
using testing::read_text;
using testing::write_text;

TEST(Version, CanonicalThreePartsOnly) {
  EXPECT_EQ(version("1.2.3").value(), (1ull << 32) | (2ull << 16) | 3);
  EXPECT_EQ(version("0.0.0").value(), 0u);
  EXPECT_EQ(version("65535.65535.65535").value(), 0xffffffffffffull);
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.65536", "+1.2.3", "1..3", "1.2.3 ", "", "a.b.c", "1.2.-3"})
    EXPECT_EQ(version(bad).error().message, "invalid release") << bad;
}

TEST(Version, MinimumOsVersions) {
  EXPECT_EQ(os_version("10.0").value(), (std::array<std::uint32_t, 4>{10, 0, 0, 0}));
  EXPECT_EQ(os_version("10.0.19041.1").value(), (std::array<std::uint32_t, 4>{10, 0, 19041, 1}));
  for (const char* bad : {"10", "10.0.1.2.3", "10.123456", "10.-1", "10."}) EXPECT_FALSE(os_version(bad)) << bad;
  EXPECT_TRUE(os_at_least({10, 0, 19045, 0}, {10, 0, 19041, 0}));
  EXPECT_TRUE(os_at_least({10, 0, 19041, 0}, {10, 0, 19041, 0}));
  EXPECT_FALSE(os_at_least({10, 0, 17763, 0}, {10, 0, 19041, 0}));
  EXPECT_FALSE(os_at_least({6, 3, 99999, 0}, {10, 0, 0, 0}));
}

TEST(Version, UtcTexts) {
  using namespace std::chrono;
  UtcTime t = sys_days{2026y / December / 21} + 4h + 39min + 20s + 500ms;
  EXPECT_EQ(utc_seconds(t), "2026-12-21T04:39:20Z");
  EXPECT_EQ(utc_fraction(t), "2026-12-21T04:39:20.5Z");
  EXPECT_EQ(utc_fraction(std::nullopt), "0001-01-01T00:00:00Z");
  EXPECT_EQ(parse_utc("2026-12-21T04:39:20.5Z").value(), t);
  EXPECT_EQ(parse_utc("2026-12-21T06:39:20.5+02:00").value(), t);
  EXPECT_EQ(parse_utc("0001-01-01T00:00:00Z").value(), std::nullopt);
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-21 04:39:20Z", "2026-12-21T04:39:20", "2026-12-21T04:39:20.Z"})
    EXPECT_FALSE(parse_utc(bad)) << bad;
}

TEST(Files, SafeRefusesLinksOnThePathOrAnyAncestor) {
  RootFixture f;
  fs::create_directories(f.root / "real");
  fs::create_directory_symlink(f.root / "real", f.root / "junction");
  EXPECT_TRUE(safe(f.root / "real" / "missing" / "file"));
  EXPECT_EQ(safe(f.root / "junction").error().message, "reparse point in update path");
  EXPECT_EQ(safe(f.root / "junction" / "not-yet").error().message, "reparse point in update path");
  EXPECT_EQ(safe(f.root / "junction" / ".." / "junction" / "x").error().message, "reparse point in update path");
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  RootFixture f;
  auto target = f.root / "active.version";
  write_text(target, "a much longer previous content");
  ASSERT_TRUE(atomic_write(target, "1.2.3"));
  EXPECT_EQ(read_text(target), "1.2.3");
  for (const auto& e : fs::directory_iterator(f.root.dir)) EXPECT_FALSE(e.path().filename().string().starts_with(".saving-"));
  // A write through a linked folder is refused and changes nothing.
  fs::create_directory_symlink(f.root.dir, f.root / "link");
  EXPECT_EQ(atomic_write(f.root / "link" / "active.version", "9.9.9").error().message, "reparse point in update path");
  EXPECT_EQ(read_text(target), "1.2.3");
  // A missing folder fails and the target stays as it was.
  EXPECT_FALSE(atomic_write(f.root / "no-such-folder" / "x", "y"));
}

TEST(Files, SecondLockFailsAtOnceInAnotherProcessAndAfterRelease) {
  RootFixture f;
  auto held = lock(f.root, "install.lock");
  ASSERT_TRUE(held);
  EXPECT_FALSE(lock(f.root, "install.lock"));
  pid_t child = ::fork();
  if (child == 0) ::_exit(lock(f.root, "install.lock") ? 0 : 7);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  held->close();
  EXPECT_TRUE(lock(f.root, "install.lock"));
}

TEST(Files, HashesAndTokens) {
  RootFixture f;
  write_text(f.root / "abc", "abc");
  EXPECT_EQ(hash_file(f.root / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(hash_file(f.root / "missing"));
  auto a = nonce(), b = nonce();
  EXPECT_TRUE(is_lower_hex(a, 64));
  EXPECT_NE(a, b);
  EXPECT_GT(free_bytes(f.root).value(), 0u);
}

TEST(Files, PinnedFileKeepsTheBytesItWasOpenedWith) {
  RootFixture f;
  const auto pkg = f.root / "pkg";
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"replaced", [&] { ASSERT_TRUE(atomic_write(pkg, "replaced")); }},
      {"written in place", [&] { std::ofstream(pkg, std::ios::binary | std::ios::in) << "ORIGINAL"; }},
      {"removed", [&] { fs::remove(pkg); }},
  };
  for (const auto& [name, change] : changes) {
    write_text(pkg, "original");
    fs::path copy;
    {
      auto pinned = pin_file(f.root, pkg);
      ASSERT_TRUE(pinned) << name;
      change();
      char buf[16] = {};
      EXPECT_EQ(::pread(pinned->file().fd(), buf, sizeof buf, 0), 8) << name;
      EXPECT_EQ(std::string(buf), "original") << name;
      // What runs afterwards runs the same bytes, from a folder only we enter.
      EXPECT_EQ(read_text(pinned->path()), "original") << name;
      EXPECT_EQ(fs::status(pinned->path().parent_path()).permissions(), fs::perms::owner_all) << name;
      EXPECT_EQ(pinned->origin(), pkg);
      copy = pinned->path();
    }
    EXPECT_FALSE(fs::exists(copy.parent_path())) << name;
  }
  EXPECT_FALSE(pin_file(f.root, f.root / "missing"));
  EXPECT_FALSE(pin_file(f.root, f.root.dir));
}

TEST(Files, FaultMarkersOnlyInTestBuilds) {
  RootFixture f;
  write_text(f.root / "test-crash-before-candidate-record", "");
  EXPECT_FALSE(fault_marker(f.root, "test-crash-before-candidate-record"));
  f.root.build.channel = "test";
  EXPECT_TRUE(fault_marker(f.root, "test-crash-before-candidate-record"));
  EXPECT_FALSE(fault_marker(f.root, "test-crash-after-launcher-rename"));
}

Journal sample_journal() {
  Journal j;
  j.Old = "1.0.0";
  j.New = "1.1.0";
  j.Stage = "stage-1.1.0-" + std::string(64, 'a');
  j.Release = "1.1.0-abcdef0-" + std::string(64, 'b');
  j.Phase = "switching";
  j.ParentPID = 4242;
  j.ParentCreated = 1766291960123456789;
  j.Expires = UtcTime{std::chrono::nanoseconds{1766291990250000000}};
  j.PID = 77;
  j.Created = -5;
  return j;
}

TEST(Journal, RoundTripsInFixedOrder) {
  RootFixture f;
  auto j = sample_journal();
  ASSERT_TRUE(save(f.root, j));
  auto text = read_text(f.root / "transaction.json");
  EXPECT_EQ(text,
            R"({"Old":"1.0.0","New":"1.1.0","Stage":"stage-1.1.0-)" + std::string(64, 'a') +
                R"(","Release":"1.1.0-abcdef0-)" + std::string(64, 'b') +
                R"(","TokenHash":"","Phase":"switching","ParentPID":4242,"ParentCreated":1766291960123456789,)"
                R"("Expires":"2025-12-21T04:39:50.25Z","PID":77,"Created":-5})");
  EXPECT_EQ(read_journal(f.root).value(), j);
  Journal zero = j;
  zero.Expires.reset();
  ASSERT_TRUE(save(f.root, zero));
  EXPECT_NE(read_text(f.root / "transaction.json").find(R"("Expires":"0001-01-01T00:00:00Z")"), std::string::npos);
  EXPECT_EQ(read_journal(f.root).value(), zero);
}

TEST(Journal, ReadsNamesWithoutCaseAndIgnoresOthers) {
  RootFixture f;
  write_text(f.root / "transaction.json",
             R"({"old":"legacy","NEW":"2.0.0","stage":"stage-2.0.0-)" + std::string(64, '0') +
                 R"(","phase":"staging","Extra":[1,2],"pid":3})");
  auto j = read_journal(f.root);
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ(j->Old, "legacy");
  EXPECT_EQ(j->PID, 3u);
  EXPECT_EQ(j->Expires, std::nullopt);
}

TEST(Journal, RefusesBrokenJournals) {
  RootFixture f;
  struct Case {
    const char* what;
    std::function<void(Journal&)> change;
    const char* error;
  };
  const std::string invalid = "invalid release";
  std::vector<Case> cases = {
      {"stage 63 hex", [](Journal& j) { j.Stage.pop_back(); }, "invalid release"},
      {"stage 65 hex", [](Journal& j) { j.Stage += "a"; }, "invalid release"},
      {"stage upper hex", [](Journal& j) { j.Stage.back() = 'A'; }, "invalid release"},
      {"stage other version", [](Journal& j) { j.Stage = "stage-1.0.0-" + std::string(64, 'a'); }, "invalid release"},
      {"old equals new", [](Journal& j) { j.Old = j.New; }, "invalid release"},
      {"repair with other old", [](Journal& j) { j.Phase = "repair"; }, "invalid release"},
      {"old not a version", [](Journal& j) { j.Old = "1.0"; }, "invalid release"},
      {"new not a version", [](Journal& j) { j.New = "legacy"; }, "invalid release"},
  };
  for (const auto& c : cases) {
    auto j = sample_journal();
    c.change(j);
    ASSERT_TRUE(atomic_write(f.root / "transaction.json", encode(j)));
    auto r = read_journal(f.root);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.error) << c.what;
  }
  auto repair = sample_journal();
  repair.Old = repair.New;
  repair.Phase = "repair";
  ASSERT_TRUE(save(f.root, repair));
  EXPECT_TRUE(read_journal(f.root));

  // A phase that differs only in letter case is unrecognized, and never saved.
  auto upper = sample_journal();
  upper.Phase = "Switching";
  EXPECT_EQ(save(f.root, upper).error().message, kUnrecognizedPhase);
  EXPECT_EQ(read_journal(f.root).value(), repair);
  ASSERT_TRUE(atomic_write(f.root / "transaction.json", encode(upper)));
  EXPECT_EQ(read_journal(f.root).error().message, kUnrecognizedPhase);

  for (const char* text : {"", "[]", "{\"PID\":-1}", "{\"PID\":4294967296}", "{\"Old\":5}", "{\"Expires\":\"soon\"}", "{"}) {
    ASSERT_TRUE(atomic_write(f.root / "transaction.json", text));
    EXPECT_EQ(read_journal(f.root).error().message, invalid) << text;
  }
  fs::remove(f.root / "transaction.json");
  EXPECT_FALSE(read_journal(f.root));
}

TEST(Trust, PinnedPublisherOnly) {
  RootFixture f;
  auto exe = f.root / "Glenvare.exe";
  write_text(exe, "MZ");
  auto unsigned_result = trusted(f.root, exe);
  ASSERT_FALSE(unsigned_result);
  EXPECT_TRUE(unsigned_result.error().message.starts_with("Authenticode: "));
  EXPECT_EQ(unsigned_result.error().status, kTrustNoSignature);

  f.verifier->sign(exe, testing::make_certificate("Someone Else"));
  EXPECT_EQ(trusted(f.root, exe).error().message, "unexpected publisher");
  f.sign(exe);
  EXPECT_TRUE(trusted(f.root, exe));

  f.verifier->signed_by[fs::absolute(exe)] = {0x30, 0x03, 0x02, 0x01};
  EXPECT_FALSE(trusted(f.root, exe));
  fs::create_symlink(exe, f.root / "alias.exe");
  EXPECT_EQ(trusted(f.root, f.root / "alias.exe").error().message, "reparse point in update path");
}

}  // namespace
}  // namespace glenvare
