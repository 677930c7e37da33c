/*
 * Checks that a snapshot of the player's data can be put back exactly and that a damaged one is
 * refused. The snapshot copies the profile folder and the settings into rollback-data and records
 * them in its "complete" file, a JSON object that maps backslash-separated names to a digest, or
 * to "directory" for a folder. Restoring compares the copies with that record before it touches
 * the live data, so the tests change one side or the other between the two calls. A plain file
 * plays the settings key.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "glenvare/userdata.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

using testing::read_text;
using testing::RootFixture;
using testing::write_text;

struct Snapshot : ::testing::Test {
  RootFixture f;
  UserData data{f.root / "home" / "LocalLow" / "Marrowby" / "Glenvare",
                std::make_shared<FileSettingsKey>(f.root / "home" / "config" / "settings")};
  fs::path rollback = f.root / "rollback-data";

  // Accounts for four entries in the record: the profile folder, saves, slot1.sav and
  // options.json.
  void make_profile() {
    fs::create_directories(data.folder / "saves");
    write_text(data.folder / "saves" / "slot1.sav", "round 1");
    write_text(data.folder / "options.json", "{}");
  }
  // Writes the very file that the FileSettingsKey in data was given, so this sets the game's
  // settings.
  void make_settings(const std::string& text = "volume=3") {
    fs::create_directories((f.root / "home" / "config"));
    write_text(f.root / "home" / "config" / "settings", text);
  }
};

TEST_F(Snapshot, RecordsProfileAndSettingsAndRestoresBoth) {
  make_profile();
  make_settings();
  ASSERT_TRUE(snapshot(f.root, data));
  auto complete = nlohmann::json::parse(read_text(rollback / "complete"));
  EXPECT_EQ(complete["profile"], "directory");
  EXPECT_EQ(complete["profile\\saves"], "directory");
  EXPECT_EQ(complete["profile\\saves\\slot1.sav"], digest("round 1"));
  EXPECT_EQ(complete["prefs.reg"], digest("volume=3"));
  // Four entries from the profile and one for prefs.reg; the count rules out others, such as
  // prefix entries when no runner is set.
  EXPECT_EQ(complete.size(), 5u);

  // The new version changes everything; the restore brings back the snapshot exactly.
  write_text(data.folder / "saves" / "slot1.sav", "migrated");
  // The snapshot does not know this file, so a restore that merely copied over the folder would
  // leave it behind.
  write_text(data.folder / "new-format.db", "x");
  make_settings("volume=9");
  ASSERT_TRUE(restore_data(f.root, data));
  EXPECT_EQ(read_text(data.folder / "saves" / "slot1.sav"), "round 1");
  EXPECT_FALSE(fs::exists(data.folder / "new-format.db"));
  EXPECT_EQ(read_text(f.root / "home" / "config" / "settings"), "volume=3");
}

// Under a Windows runner the game's data in the runner's prefix (its
// user-data folder and settings key) is taken and restored beside the rest.
TEST_F(Snapshot, ThePrefixsDataIsTakenAndRestoredBesideTheRest) {
  const auto prefix_key = f.root / "prefix" / "user-key";
  data.runner_folder = f.root / "prefix" / "drive_c" / "users" / "u" / "AppData" / "LocalLow" / "Marrowby" / "Glenvare";
  data.runner_settings = std::make_shared<FileSettingsKey>(prefix_key);
  make_profile();
  fs::create_directories(data.runner_folder);
  write_text(data.runner_folder / "save.dat", "round 7");
  write_text(prefix_key, "Volume=3");
  ASSERT_TRUE(snapshot(f.root, data));
  auto complete = nlohmann::json::parse(read_text(rollback / "complete"));
  EXPECT_EQ(complete["prefix-profile"], "directory");
  EXPECT_EQ(complete["prefix-profile\\save.dat"], digest("round 7"));
  EXPECT_EQ(complete["prefix-prefs.reg"], digest("Volume=3"));
  // Four profile entries and three for the prefix. There is no prefs.reg, as this test never calls
  // make_settings.
  EXPECT_EQ(complete.size(), 7u);

  write_text(data.runner_folder / "save.dat", "damaged by 1.2.0");
  write_text(prefix_key, "Volume=11");
  write_text(data.folder / "saves" / "slot1.sav", "migrated");
  ASSERT_TRUE(restore_data(f.root, data));
  EXPECT_EQ(read_text(data.runner_folder / "save.dat"), "round 7");
  EXPECT_EQ(read_text(prefix_key), "Volume=3");
  EXPECT_EQ(read_text(data.folder / "saves" / "slot1.sav"), "round 1");

  // A changed byte in the prefix's copy is refused like one in the other.
  ASSERT_TRUE(snapshot(f.root, data));
  // "round 8" is as long as the recorded "round 7", so the digest has to catch the change.
  write_text(rollback / "prefix-profile" / "save.dat", "round 8");
  EXPECT_EQ(restore_data(f.root, data).error().message,
            "restore missing or damaged rollback-data/prefix-profile\\save.dat and retry recovery");
}

TEST_F(Snapshot, NothingToSaveRestoresToNothing) {
  ASSERT_TRUE(snapshot(f.root, data));
  // An empty record is a valid one: it says that there was neither profile nor settings, so
  // restoring deletes what has appeared since. A missing record is refused instead, as a later
  // test shows.
  EXPECT_EQ(read_text(rollback / "complete"), "{}");
  make_profile();
  make_settings();
  ASSERT_TRUE(restore_data(f.root, data));
  EXPECT_FALSE(fs::exists(data.folder));
  EXPECT_FALSE(fs::exists(f.root / "home" / "config" / "settings"));
}

TEST_F(Snapshot, LinkInProfileFailsTheSnapshot) {
  make_profile();
  // The link points at the install root, which holds this profile and rollback-data too; following
  // it would lead the copy back into itself.
  fs::create_directory_symlink(f.root.dir, data.folder / "saves" / "junction");
  EXPECT_FALSE(snapshot(f.root, data));
}

TEST_F(Snapshot, RestoreRefusesChangedSnapshotsAndTouchesNothing) {
  make_profile();
  make_settings();
  ASSERT_TRUE(snapshot(f.root, data));
  write_text(data.folder / "options.json", "changed by the new version");

  write_text(rollback / "profile" / "saves" / "extra", "dropped in");
  EXPECT_EQ(restore_data(f.root, data).error().message,
            "unexpected file in rollback-data; restore the recorded snapshot and retry recovery");
  // Each damage is undone before the next, so that the following error has a single cause.
  fs::remove(rollback / "profile" / "saves" / "extra");

  write_text(rollback / "profile" / "saves" / "slot1.sav", "round 2");
  EXPECT_EQ(restore_data(f.root, data).error().message,
            "restore missing or damaged rollback-data/profile\\saves\\slot1.sav and retry recovery");
  write_text(rollback / "profile" / "saves" / "slot1.sav", "round 1");

  fs::remove(rollback / "prefs.reg");
  EXPECT_EQ(restore_data(f.root, data).error().message, "restore missing or damaged rollback-data/prefs.reg and retry recovery");
  // After three refusals the live file still has its changed content, so the checks come before
  // the first write.
  EXPECT_EQ(read_text(data.folder / "options.json"), "changed by the new version");

  // prefs.reg is still missing here, yet the error names "complete": the record is judged before
  // the files it lists. The samples cover JSON that is no object, a value that is no string, and
  // text that does not parse.
  for (const char* damaged : {"null", "[]", R"({"profile":1})", "{"}) {
    write_text(rollback / "complete", damaged);
    EXPECT_EQ(restore_data(f.root, data).error().message,
              "rollback-data/complete is damaged or lacks a file inventory; restore the backup inventory before retrying")
        << damaged;
  }
  fs::remove(rollback / "complete");
  EXPECT_FALSE(restore_data(f.root, data));
}

TEST(CopyTree, RefusesOtherEntriesAndExistingTargets) {
  RootFixture f;
  fs::create_directories(f.root / "src" / "a");
  write_text(f.root / "src" / "a" / "f", "1");
  ASSERT_TRUE(copy_tree(f.root / "src", f.root / "dst"));
  EXPECT_EQ(read_text(f.root / "dst" / "a" / "f"), "1");
  // The target exists by now, so the same copy is refused, not merged into it.
  EXPECT_FALSE(copy_tree(f.root / "src", f.root / "dst"));
  fs::create_symlink(f.root / "src" / "a" / "f", f.root / "src" / "link");
  // dst2 is a new target, which leaves the link as the only ground for refusal.
  EXPECT_FALSE(copy_tree(f.root / "src", f.root / "dst2"));
}

}  // namespace
}  // namespace glenvare
