/*
 * Tests ensure_launcher(), which brings the running program and the Windows side beside it into
 * the install root, and checks when the root's copies are kept, replaced or refused. The launcher
 * images are short byte strings with a few header fields and a build record. Signatures are looked
 * up by file content, so an exact copy is as genuine as its source and a changed byte makes it
 * unsigned. Tests write other content to the source or the target, call the function and compare
 * the files.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "glenvare/self_install.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::read_text;
using testing::RootFixture;
using testing::write_text;

// A minimal PE32+ image with the given machine and magic, then a build record.
std::string launcher_image(std::uint16_t machine = 0x8664, std::uint16_t magic = 0x20B,
                           std::string record = build_record("glenvare/update", "glenvare/update", "amd64"),
                           std::string filler = "") {
  // The filler and the record follow these 128 bytes, so changing them gives a different file with
  // the same headers.
  std::string image(128, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The field at offset 60 gives the position of the PE signature, which is 64 here.
  image[60] = 64;
  image.replace(64, 4, std::string("PE\0\0", 4));
  // The machine comes right after the four-byte signature, low byte first: 0x8664 puts 0x64 at 68
  // and 0x86 at 69.
  image[68] = static_cast<char>(machine & 0xff);
  image[69] = static_cast<char>(machine >> 8);
  // The file header takes 20 bytes after the signature, so the optional header and its magic start
  // at 64 + 4 + 20 = 88.
  image[88] = static_cast<char>(magic & 0xff);
  image[89] = static_cast<char>(magic >> 8);
  return image + filler + record;
}

// Signatures travel with a file's content, as embedded signatures do.
struct ContentVerifier final : testing::NamedVerifier {
  // Keyed by the whole content of a file, not by its path.
  std::map<std::string, std::vector<unsigned char>> signed_content;
  Result<std::vector<unsigned char>> leaf_certificate(const fs::path& p) override {
    auto it = signed_content.find(read_text(p));
    if (it == signed_content.end()) return UnsignedPlatformVerifier{}.leaf_certificate(p);
    return it->second;
  }
};

struct SelfInstall : ::testing::Test {
  RootFixture f;
  std::shared_ptr<ContentVerifier> verifier = std::make_shared<ContentVerifier>();
  // The running launcher: this system's program with its Windows side.
  testing::TempDir media{"glenvare-media"};
  fs::path program = media / "GlenvareLauncher";
  fs::path source = media / "GlenvareLauncher.exe";
  fs::path target = f.root / "GlenvareLauncher.exe";
  fs::path program_target = f.root / "GlenvareLauncher";

  SelfInstall() {
    write_text(program, "this system's launcher program");
    // The fillers "new" and "old" make two images that are both genuine yet differ, so a test can
    // tell a kept copy from a replaced one.
    write_text(source, launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "amd64"), "new"));
    set_signature_verifier(verifier);
    sign_content(read_text(source));
    sign_content(launcher_image());
    sign_content(launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "amd64"), "old"));
  }
  // Without a certificate the content is signed as the fixture's publisher. The certificate is
  // copied into the map, so the caller's may go out of scope.
  void sign_content(const std::string& content, const std::vector<unsigned char>* cert = nullptr) {
    verifier->signed_content[content] = cert ? *cert : f.publisher;
  }
};

TEST_F(SelfInstall, MissingCopiesAreInstalledAndGenuineOnesKept) {
  auto r = ensure_launcher(f.root, program);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(read_text(target), read_text(source));
  EXPECT_EQ(read_text(program_target), read_text(program));
  // The installed program has to be runnable by its owner, which copying the bytes alone would not
  // ensure.
  EXPECT_EQ(fs::status(program_target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(r->windows_side.is_open() && r->program.is_open());
  // The ".repair" names are where a copy is written before it is renamed into place, so none may
  // be left after success.
  EXPECT_FALSE(fs::exists(f.root / "GlenvareLauncher.repair.exe"));
  EXPECT_FALSE(fs::exists(f.root / "GlenvareLauncher.repair"));

  // An installed genuine Windows side that differs stays; so does running
  // from the installed launcher, which copies nothing.
  write_text(target, launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "amd64"), "old"));
  ASSERT_TRUE(ensure_launcher(f.root, program));
  EXPECT_NE(read_text(target), read_text(source));
  // An unchanged write time shows that the program was not copied onto itself, which equal content
  // could not show.
  auto before = fs::last_write_time(program_target);
  ASSERT_TRUE(ensure_launcher(f.root, program_target));
  EXPECT_EQ(fs::last_write_time(program_target), before);
}

TEST_F(SelfInstall, TheRootsProgramIsTheRunningOne) {
  // Another program in the root is replaced by the running one; so is one
  // cut short.
  for (const char* other : {"another system's launcher program", "this system's"}) {
    write_text(program_target, other);
    // A leftover under the temporary name must neither block the new copy nor outlive it.
    write_text(f.root / "GlenvareLauncher.repair", "stray copy from a crash");
    auto r = ensure_launcher(f.root, program);
    ASSERT_TRUE(r) << other << ": " << r.error().message;
    EXPECT_EQ(read_text(program_target), read_text(program)) << other;
    EXPECT_FALSE(fs::exists(f.root / "GlenvareLauncher.repair"));
  }
  // Without its Windows side beside it the running launcher installs
  // nothing.
  fs::remove(program_target);
  fs::remove(source);
  auto r = ensure_launcher(f.root, program);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No such file or directory");
  EXPECT_FALSE(fs::exists(program_target));
  // A root program that is a link or a folder is not replaced.
  write_text(source, launcher_image());
  // The link leads to the very program that would be installed, and it is refused all the same:
  // what counts is that it is a link, not what it points at.
  fs::create_symlink(program, program_target);
  EXPECT_EQ(ensure_launcher(f.root, program).error().message, "reparse point in update path");
  fs::remove(program_target);
  fs::create_directory(program_target);
  EXPECT_FALSE(ensure_launcher(f.root, program));
  EXPECT_TRUE(fs::is_directory(program_target));
}

TEST_F(SelfInstall, ForeignOrDamagedCopiesAreReplaced) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"32-bit", [&] { write_text(target, launcher_image(0x14c, 0x10B)); }},
      {"other program path", [&] { write_text(target, launcher_image(0x8664, 0x20B, build_record("glenvare/other", "glenvare/other", "amd64"))); }},
      {"main differs", [&] { write_text(target, launcher_image(0x8664, 0x20B, build_record("glenvare/update", "x", "amd64"))); }},
      {"no record", [&] { write_text(target, launcher_image(0x8664, 0x20B, "")); }},
      {"not an executable", [&] { write_text(target, "text"); }},
      {"unsigned", [&] { write_text(target, launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "amd64"), "unsigned")); }},
      {"other publisher", [&] {
         // This image is well formed and properly signed, only by someone else, so the publisher
         // alone makes it foreign.
         auto image = launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "amd64"), "foreign");
         auto other = testing::make_certificate("Other");
         sign_content(image, &other);
         write_text(target, image);
       }},
  };
  for (const auto& c : cases) {
    // The round before left a genuine copy in place, so each case spoils the target afresh.
    c.make();
    write_text(f.root / "GlenvareLauncher.repair.exe", "stray copy from a crash");
    auto r = ensure_launcher(f.root, program);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    EXPECT_EQ(read_text(target), read_text(source)) << c.what;
    EXPECT_FALSE(fs::exists(f.root / "GlenvareLauncher.repair.exe"));
  }
}

TEST_F(SelfInstall, RefusalsThatStopTheRepair) {
  // A running launcher that is not genuine touches nothing.
  write_text(target, "old");
  // The headers still say x64 and the content is signed below, so the "arm64" in the build record
  // is the one thing that does not fit.
  write_text(source, launcher_image(0x8664, 0x20B, build_record("glenvare/update", "glenvare/update", "arm64")));
  sign_content(read_text(source));
  EXPECT_EQ(ensure_launcher(f.root, program).error().message, "incorrect V1 launcher identity");
  EXPECT_EQ(read_text(target), "old");
  EXPECT_FALSE(fs::exists(program_target));
  // A linked root copy is not replaceable.
  write_text(source, launcher_image());
  fs::remove(target);
  fs::create_symlink(source, target);
  EXPECT_EQ(ensure_launcher(f.root, program).error().message, "reparse point in update path");

  // Codes that mean the copy itself is damaged allow a replacement. An expired certificate or a
  // denied read does not, as neither shows that the file's content is broken.
  EXPECT_TRUE(replaceable_launcher(Error{"Authenticode: bad digest", 0x80096010}, false));
  EXPECT_TRUE(replaceable_launcher(Error{"Authenticode: x", 0x80093104}, false));
  EXPECT_FALSE(replaceable_launcher(Error{"Authenticode: expired", 0x800B0101}, false));
  EXPECT_FALSE(replaceable_launcher(Error{"Permission denied", std::nullopt}, false));
  EXPECT_TRUE(replaceable_launcher(Error{"No such file or directory", std::nullopt}, true));
}

TEST_F(SelfInstall, FaultMarkersStopAroundTheRename) {
  // Set before the fork below, so the child's copy of the fixture carries it too.
  f.root.build.channel = "test";
  write_text(target, "old");
  // Each marker ends the process at its own point: exit code 92 before the rename, with the old
  // target still there, and 93 after it, with the new one in place.
  for (auto [marker, code, replaced] : {std::tuple{"test-crash-before-launcher-rename", 92, false},
                                        std::tuple{"test-crash-after-launcher-rename", 93, true}}) {
    write_text(target, "old");
    write_text(f.root / marker, "");
    // The marker ends the whole process, so the call runs in a child. The child leaves through
    // _exit, which skips destructors and so keeps the parent's temporary folders.
    pid_t child = ::fork();
    if (child == 0) {
      auto r = ensure_launcher(f.root, program);
      ::_exit(r ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), code);
    EXPECT_EQ(read_text(target) == read_text(source), replaced) << marker;
    // Otherwise the next round, or the plain run after the loop, would stop at this marker again.
    fs::remove(f.root / marker);
  }
  // The stray repair copy of the first crash went with the next run.
  EXPECT_TRUE(ensure_launcher(f.root, program));
  EXPECT_FALSE(fs::exists(f.root / "GlenvareLauncher.repair.exe"));
}

}  // namespace
}  // namespace glenvare
