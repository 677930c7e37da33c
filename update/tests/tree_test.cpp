/*
 * Checks validate_tree on intact and damaged trees, and extract_stage on shell scripts that play
 * the release package. Both start from the map of release_files(): write_tree puts it on disk with
 * a matching inventory, and total_size gives the expected byte count. Signatures are registered
 * for a path, so a test can sign a game file that does not exist yet, or rewrite one without
 * signing it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "glenvare/tree.hpp"
#include "test_support.hpp"
#include "tree_support.hpp"

namespace glenvare {
namespace {

using testing::release_files;
using testing::RootFixture;
using testing::total_size;
using testing::write_text;
using testing::write_tree;

struct Tree : ::testing::Test {
  RootFixture f;
  fs::path folder = f.root / "versions" / "1.2.0";
  std::map<std::string, std::string> files = release_files();

  void SetUp() override {
    write_tree(folder, "1.2.0", files);
    f.sign(folder / "Glenvare.exe");
  }
  // An expected size of 0 turns the size rule off, so tests that are not about size can call this
  // bare.
  Status check(std::int64_t expanded = 0) { return validate_tree(f.root, folder, "1.2.0", expanded); }
};

TEST_F(Tree, IntactTreePassesWithAndWithoutTheSizeRule) {
  EXPECT_TRUE(check());
  // The four files hold 25 bytes without the inventory: 25 passes here and 26 is refused below.
  EXPECT_TRUE(check(total_size(files)));
  EXPECT_EQ(check(total_size(files) + 1).error().message, "invalid release");
  // The tree is intact, but its inventory says 1.2.0, so asking for 1.2.1 fails.
  EXPECT_EQ(validate_tree(f.root, folder, "1.2.1", 0).error().message, "invalid release");
  // Empty folders are not listed and do not count.
  fs::create_directories(folder / "empty" / "deeper");
  EXPECT_TRUE(check(total_size(files)));
}

TEST_F(Tree, FileChangesFailTheCheck) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  // The first seven changes leave the inventory alone, so it no longer describes the folder.
  // "playeR" has the length of "player", which leaves only the digest to tell them apart, and
  // "Level0" differs from the listed name by case alone.
  std::vector<Case> cases = {
      {"extra file", [](const fs::path& d) { write_text(d / "extra.txt", "x"); }},
      {"missing file", [](const fs::path& d) { fs::remove(d / "Glenvare_Data" / "level0"); }},
      {"changed byte", [](const fs::path& d) { write_text(d / "UnityPlayer.dll", "playeR"); }},
      {"letter case", [](const fs::path& d) { fs::rename(d / "Glenvare_Data" / "level0", d / "Glenvare_Data" / "Level0"); }},
      {"linked file", [](const fs::path& d) { fs::create_symlink(d / "UnityPlayer.dll", d / "link.dll"); }},
      {"linked folder", [](const fs::path& d) { fs::create_directory_symlink(d / "Glenvare_Data", d / "data-link"); }},
      {"pipe", [](const fs::path& d) { ::mkfifo((d / "pipe").c_str(), 0600); }},
      {"no inventory", [](const fs::path& d) { fs::remove(d / "inventory.json"); }},
      {"other product", [](const fs::path& d) {
         write_text(d / "inventory.json", R"({"Version":"1.2.0","Product":"Tessmor","Files":{}})");
       }},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case keeps one change from hiding the next. The signature from SetUp
    // still covers the rewritten game file.
    fs::remove_all(folder);
    write_tree(folder, "1.2.0", files);
    c.change(folder);
    auto r = check();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, "invalid release") << c.what;
  }
}

TEST_F(Tree, RequiredFilesAndListedInventory) {
  // Either managed assembly satisfies the rule on required files: here Tessmor.Game.dll takes the
  // place of Assembly-CSharp.dll.
  auto alt = files;
  alt.erase("Glenvare_Data/Managed/Assembly-CSharp.dll");
  alt["Glenvare_Data/Managed/Tessmor.Game.dll"] = "game";
  fs::remove_all(folder);
  write_tree(folder, "1.2.0", alt);
  EXPECT_TRUE(check());

  // With neither assembly the tree is refused although inventory and files agree, so a consistent
  // inventory alone is not enough.
  auto none = files;
  none.erase("Glenvare_Data/Managed/Assembly-CSharp.dll");
  fs::remove_all(folder);
  write_tree(folder, "1.2.0", none);
  EXPECT_FALSE(check());

  // An inventory that lists itself can never pass; names are read without case.
  fs::remove_all(folder);
  write_tree(folder, "1.2.0", files);
  auto inv = nlohmann::json::parse(testing::read_text(folder / "inventory.json"));
  // 64 hex digits give the entry the form of a real digest, so its form is no reason to refuse it.
  inv["Files"]["inventory.json"] = std::string(64, 'a');
  write_text(folder / "inventory.json", inv.dump());
  EXPECT_FALSE(check());
  // The entry has to go before the next check, or the inventory with the changed letter case would
  // fail because of it.
  inv["Files"].erase("inventory.json");
  nlohmann::json lower{{"version", inv["Version"]}, {"PRODUCT", inv["Product"]}, {"files", inv["Files"]}};
  write_text(folder / "inventory.json", lower.dump());
  EXPECT_TRUE(check());
}

TEST_F(Tree, UnsignedOrForeignGameFailsWithTheSigningError) {
  // The tree stays intact in both halves, so the error comes from the signature alone. A missing
  // signature and one by another publisher are told apart by their messages.
  f.verifier->signed_by.clear();
  EXPECT_TRUE(check().error().message.starts_with("Authenticode: "));
  f.verifier->sign(folder / "Glenvare.exe", testing::make_certificate("Other"));
  EXPECT_EQ(check().error().message, "unexpected publisher");
}

TEST(Stage, NameForm) {
  const std::string hex(64, 'e');
  EXPECT_TRUE(valid_stage("stage-1.2.0-" + hex));
  // In order: upper-case digits, text after the digest, a two-part version, 63 digits, a capital
  // in the prefix, and a bare version.
  for (std::string bad : {"stage-1.2.0-" + std::string(64, 'E'), "stage-1.2.0-" + hex + "-x", "stage-1.2-" + hex,
                          "stage-1.2.0-" + hex.substr(1), "Stage-1.2.0-" + hex, std::string("1.2.0")})
    EXPECT_FALSE(valid_stage(bad)) << bad;
}

// A package that copies a prepared tree into the folder named by its "/D=" argument.
// `also` is more shell, run after the copy.
fs::path write_installer(const fs::path& at, const fs::path& tree, int exit_code = 0, const std::string& also = {}) {
  // Each broken rule of the call has its own status: 3 when the first argument is not /S, 4 when
  // the second lacks /D=, 5 for extra arguments, 6 for a failed copy. A failed extraction
  // therefore tells which one it was.
  std::ofstream out(at);
  out << "#!/bin/sh\n"
      << "[ \"$1\" = /S ] || exit 3\n"
      << "case \"$2\" in /D=*) target=\"${2#/D=}\";; *) exit 4;; esac\n"
      << "[ $# -eq 2 ] || exit 5\n"
      << "cp -R '" << tree.string() << "'/. \"$target\"/ || exit 6\n"
      << also << "\n"
      << "exit " << exit_code << "\n";
  // Closed before anyone runs it: the text must be flushed, and Linux refuses to execute a file
  // that is still open for writing.
  out.close();
  fs::permissions(at, fs::perms::owner_all);
  return at;
}

TEST(Stage, ExtractRunsThePackageIntoAFreshStagingFolder) {
  RootFixture f;
  auto files = release_files();
  write_tree(f.root / "payload", "1.2.0", files);
  Journal j;
  j.New = "1.2.0";
  j.Stage = "stage-1.2.0-" + nonce();
  auto stage = j.stage_dir(f.root);
  // Nothing exists at this path yet; the signature waits for the game file that the package will
  // put there.
  f.sign(stage / "Glenvare.exe");
  fs::create_directories(stage);
  // The inventory does not list this file, so the extracted tree can only pass if the old staging
  // folder is cleared first.
  write_text(stage / "leftover", "from an earlier attempt");

  auto package = write_installer(f.root / "download-x.exe", f.root / "payload");
  auto r = extract_stage(f.root, j, package, total_size(files));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(fs::exists(stage / "leftover"));
  EXPECT_EQ(testing::read_text(stage / "UnityPlayer.dll"), "player");

  // The same package with an expected size one byte too high: the size rule holds for extracted
  // trees too.
  EXPECT_FALSE(extract_stage(f.root, j, package, total_size(files) + 1));
  // This script copies the whole tree and then exits with 2, so a complete tree does not make up
  // for a failing status.
  auto failing = write_installer(f.root / "download-y.exe", f.root / "payload", 2);
  EXPECT_EQ(extract_stage(f.root, j, failing, 0).error().message, "exit status 2");
  EXPECT_FALSE(extract_stage(f.root, j, f.root / "missing.exe", 0));
  // A staging folder reached through a link is refused before anything runs.
  fs::remove_all(f.root / "versions");
  fs::create_directories(f.root / "elsewhere");
  fs::create_directory_symlink(f.root / "elsewhere", f.root / "versions");
  EXPECT_EQ(extract_stage(f.root, j, package, 0).error().message, "reparse point in update path");
  // Had the package run, its files would have landed here through the link.
  EXPECT_TRUE(fs::is_empty(f.root / "elsewhere"));
}

// The installer is trusted to run, but a release whose installer wrote
// anywhere in the install folder besides its staging folder is refused, and
// what it added there is taken away again.
TEST(Stage, AnInstallerThatWritesOutsideItsFolderIsRefused) {
  struct Case {
    const char* how;
    // $target is the staging folder inside versions, so "$target/.." is versions and
    // "$target/../.." is the install root.
    std::string also;  // shell run by the installer after its copy
    // Empty where the script changes or removes a file instead of adding one; those cases check
    // the refusal and the log line, not that the file is put back.
    std::vector<std::string> added;  // relative to the root
    // The last case exits with 2 and still expects "invalid release": a write outside the folder
    // is reported ahead of the exit status.
    int exit_code = 0;
  };
  const Case cases[] = {
      {"../ entries", "echo x > \"$target/../escaped\"; echo y > \"$target/../../escaped-too\"",
       {"versions/escaped", "escaped-too"}},
      {"a folder in the root",
       "mkdir -p \"$target/../../Glenvare_Data/Managed\"; echo z > \"$target/../../Glenvare_Data/Managed/a\"",
       {"Glenvare_Data"}},
      {"an installed file changed", "echo more >> \"$target/../1.0.0/UnityPlayer.dll\"", {}},
      {"a file of the root removed", "rm \"$target/../../active.version\"", {}},
      {"a failing installer", "echo x > \"$target/../../escaped\"", {"escaped"}, 2},
  };
  for (const auto& c : cases) {
    // A new root for each case, because the scripts alter or delete files that other cases start
    // from, and the log must hold this case's own line.
    RootFixture f;
    auto files = release_files();
    write_tree(f.root / "payload", "1.2.0", files);
    // One script appends to this version's UnityPlayer.dll; in all cases the version's game file
    // must survive the clean-up.
    write_tree(f.root / "versions/1.0.0", "1.0.0", files);
    write_text(f.root / "active.version", "1.0.0");
    Journal j;
    j.New = "1.2.0";
    j.Stage = "stage-1.2.0-" + nonce();
    f.sign(j.stage_dir(f.root) / "Glenvare.exe");
    auto package = write_installer(f.root / "download-x.exe", f.root / "payload", c.exit_code, c.also);
    auto r = extract_stage(f.root, j, package, total_size(files));
    ASSERT_FALSE(r) << c.how;
    EXPECT_EQ(r.error().message, "invalid release") << c.how;
    EXPECT_TRUE(testing::read_text(f.root / "update.log")
                    .contains("the package's installer wrote outside its version folder: "))
        << c.how;
    for (const auto& name : c.added) EXPECT_FALSE(fs::exists(f.root / name)) << c.how << " " << name;
    EXPECT_TRUE(fs::exists(f.root / "versions/1.0.0/Glenvare.exe")) << c.how;
  }
  // One that stays inside its folder passes beside an earlier version.
  RootFixture f;
  auto files = release_files();
  write_tree(f.root / "payload", "1.2.0", files);
  write_tree(f.root / "versions/1.0.0", "1.0.0", files);
  Journal j;
  j.New = "1.2.0";
  j.Stage = "stage-1.2.0-" + nonce();
  f.sign(j.stage_dir(f.root) / "Glenvare.exe");
  auto r = extract_stage(f.root, j, write_installer(f.root / "download-x.exe", f.root / "payload"), total_size(files));
  EXPECT_TRUE(r) << r.error().message;
  // No log file at all: an installer that keeps to its folder gives nothing to report, even with
  // another version beside it.
  EXPECT_FALSE(fs::exists(f.root / "update.log"));
}

}  // namespace
}  // namespace glenvare
