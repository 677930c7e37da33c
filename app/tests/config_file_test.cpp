// Writing the settings file: temporary and backup names, atomic replacement,
// exclusive numbered backups and saving a settings document.

#include "brivane/app/state/config_file.hpp"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"

#include "brivane/app/state/config.hpp"
#include "brivane/testing/log_capture.hpp"

namespace {

using brivane::testing::names_in;
using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;

namespace fs = std::filesystem;
namespace st = brivane::state;
using brivane::config::BrivaneConfig;

// A folder flush that fails as a failing disk makes it fail.
std::expected<void, std::error_code> failing_flush(const fs::path&) {
  // Ignores the folder it is given. Passed in place of the real flush, it makes only that last
  // step fail, after the file itself has been written.
  return std::unexpected(std::make_error_code(std::errc::io_error));
}




TEST(ConfigFileNames, TemporaryAndBackupNamesBesideTheTarget) {
  // The number is written as eight lowercase hex digits padded with zeros, so 0x1f gives
  // "0000001f". The name begins with a dot and stays in the target's folder. A path ending in a
  // slash has no file name and falls back to "config.toml", and a byte that isn't valid UTF-8,
  // here E9, becomes the replacement character EF BF BD.
  const std::pair<fs::path, fs::path> temps[] = {
      {st::temp_path("/a/config.toml", 0x0a3f19c2), "/a/.config.toml.0a3f19c2.tmp"},
      {st::temp_path("/a/config.toml", 0), "/a/.config.toml.00000000.tmp"},
      {st::temp_path("/a/config.toml", 0xffffffff), "/a/.config.toml.ffffffff.tmp"},
      {st::temp_path("settings.toml", 0x1f), ".settings.toml.0000001f.tmp"},
      {st::temp_path("/a/", 1), "/a/.config.toml.00000001.tmp"},
      {st::temp_path("/a/caf\xE9.toml", 1), "/a/.caf\xEF\xBF\xBD.toml.00000001.tmp"},
  };
  for (const auto& [got, want] : temps) EXPECT_EQ(got, want);

  // Index 0 adds no number; from 1 on it follows the version part. Only the last extension is
  // moved to the end, so "my.settings.ini" keeps "my.settings" together, and a name without an
  // extension gets ".toml".
  const std::pair<fs::path, fs::path> backups[] = {
      {st::backup_path("/a/config.toml", 0), "/a/config.pre-0.3.1.toml"},
      {st::backup_path("/a/config.toml", 1), "/a/config.pre-0.3.1.1.toml"},
      {st::backup_path("/a/config.toml", 12), "/a/config.pre-0.3.1.12.toml"},
      {st::backup_path("/a/settings", 0), "/a/settings.pre-0.3.1.toml"},
      {st::backup_path("/a/my.settings.ini", 2), "/a/my.settings.pre-0.3.1.2.ini"},
      {st::backup_path("/a/", 0), "/a/config.pre-0.3.1.toml"},
  };
  for (const auto& [got, want] : backups) EXPECT_EQ(got, want);
}

TEST(ConfigFileNames, NonceIsTheClockExclusiveOrACountingCounter) {
  using namespace std::chrono;
  // The reading is wider than 32 bits on purpose: 0x123456789a nanoseconds keeps only its low
  // half, 0x3456789a, in the id.
  const system_clock::time_point t{duration_cast<system_clock::duration>(nanoseconds(0x12'3456'789aLL))};
  const std::uint32_t low = 0x3456'789a;
  // Applying exclusive or with the same clock bits again cancels them and leaves the bare counter.
  // Its starting value isn't assumed, since other calls in the same process may already have
  // advanced it; only the steps from here on are checked.
  const std::uint32_t first = st::generate_id(t) ^ low;
  const std::uint32_t second = st::generate_id(t) ^ low;
  EXPECT_EQ(second, first + 1);  // the same clock reading still gives another name
  // Before the epoch the clock counts as 0.
  EXPECT_EQ(st::generate_id(system_clock::time_point{} - seconds(5)), first + 2);
}

TEST(ConfigFileAtomic, ReplacesTheWholeFileAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  // The 200000 bytes are followed by 5 and then by none, so a target overwritten in place without
  // being cut would show a leftover tail. The binary text needs its explicit length, because it
  // begins with a NUL.
  const std::string contents[] = {"first = 1\n", std::string(200000, 'x'), std::string("\0bin\xFF", 5), ""};
  for (const auto& text : contents) {
    // The second field of `Written` holds the error of a folder flush that failed; it is empty
    // when everything went through.
    EXPECT_EQ(st::write_atomic(path, text), (st::Written{path, std::nullopt}));
    EXPECT_EQ(read_text(path), text);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
  }
}

TEST(ConfigFileAtomic, FailureKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  // Renaming over a folder that holds something fails after the temporary
  // file was written.
  const fs::path folder_target = dir / "config.toml";
  fs::create_directories(folder_target / "keep");
  const auto over_folder = st::write_atomic(folder_target, "x = 1\n");
  ASSERT_FALSE(over_folder);
  // Either code is accepted, since the system may object to the target being a folder or to its
  // not being empty.
  EXPECT_TRUE(over_folder.error() == std::errc::is_a_directory ||
              over_folder.error() == std::errc::directory_not_empty)
      << over_folder.error().message();
  // Only the target is left, so the temporary file was removed on the failure path too.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
  EXPECT_TRUE(fs::is_directory(folder_target / "keep"));

  // A missing folder is not made here.
  const auto missing = st::write_atomic(dir / "none/config.toml", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(ConfigFileBackup, TakesTheNextFreeNameAndNeverTouchesAnExistingBackup) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  // With the names for index 0 and 1 taken, the next backup has to be index 2 and the one after it
  // 3. No "config.toml" is ever created here: a backup is written from the text passed in, not
  // copied from the target.
  write_text(dir / "config.pre-0.3.1.toml", "zero");
  write_text(dir / "config.pre-0.3.1.1.toml", "one");
  const auto second = st::write_backup(path, "two");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, dir / "config.pre-0.3.1.2.toml");
  const auto third = st::write_backup(path, std::string("\0three", 6));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path, dir / "config.pre-0.3.1.3.toml");

  EXPECT_EQ(read_text(dir / "config.pre-0.3.1.toml"), "zero");
  EXPECT_EQ(read_text(dir / "config.pre-0.3.1.1.toml"), "one");
  EXPECT_EQ(read_text(second->path), "two");
  EXPECT_EQ(read_text(third->path), std::string("\0three", 6));

  // A name taken by anything at all, a folder included, is passed over.
  TempDir other;
  fs::create_directories(other / "config.pre-0.3.1.toml");
  const auto after_folder = st::write_backup(other / "config.toml", "b");
  ASSERT_TRUE(after_folder);
  EXPECT_EQ(after_folder->path, other / "config.pre-0.3.1.1.toml");

  // A missing folder has to end the search with an error. It must not be treated like a taken
  // name, or the numbering would go on without end.
  const auto missing = st::write_backup(dir / "none/config.toml", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(ConfigFileFolderFlush, FailureAfterTheFileIsInPlaceComesBackWithIt) {
  using Write = std::expected<st::Written, std::error_code> (*)(const fs::path&, std::string_view, st::FolderFlush);
  const struct {
    const char* what;
    Write write;
    const char* file;  // where the bytes end up
    std::set<std::string> names;
  } cases[] = {
      {"replacing", st::write_atomic, "config.toml", {"config.toml"}},
      {"backing up", st::write_backup, "config.pre-0.3.1.toml", {"config.toml", "config.pre-0.3.1.toml"}},
  };
  const auto io_error = std::make_error_code(std::errc::io_error);
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "config.toml", "old");
    // The call still counts as a success, with the path where the bytes are and the flush error
    // beside it. For the backup, "config.toml" keeps its old text and the new file appears next to
    // it, which is why that row expects two names.
    EXPECT_EQ(c.write(dir / "config.toml", "new", failing_flush), (st::Written{dir / c.file, io_error})) << c.what;
    EXPECT_EQ(read_text(dir / c.file), "new") << c.what;
    EXPECT_EQ(names_in(dir.path()), c.names) << c.what;
  }

  // A save whose file is in place succeeds and says what was not flushed.
  TempDir dir;
  const fs::path path = dir / "config.toml";
  const auto settings = BrivaneConfig::default_document();
  // Set up before the save so that it catches the warning. The comparison below is with the full
  // list, so a second log line would fail it as well.
  brivane::testing::LogCapture log(st::kConfigLogTarget);
  ASSERT_TRUE(st::save_to(path, settings, failing_flush));
  EXPECT_EQ(read_text(path), *settings.serialize_toml());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning wrote " + path.string() +
                                                  ", but its folder could not be flushed to disk: " +
                                                  io_error.message()});
}

TEST(ConfigFileSave, CreatesMissingFoldersAndWritesTheSettingsText) {
  TempDir dir;
  auto settings = BrivaneConfig::default_document();
  settings.mevo["0"].name = "Mevo";
  // Ids are handed out before saving, so they are part of the text that is written, read back and
  // compared.
  st::give_actor_ids(settings);
  const fs::path path = dir / "x/y/config.toml";
  ASSERT_TRUE(st::save_to(path, settings));
  EXPECT_EQ(read_text(path), *settings.serialize_toml());
  // Parsing the written text has to give back an equal document, which shows that nothing was lost
  // on the way to the file.
  const auto back = BrivaneConfig::from_toml(read_text(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, settings);
  EXPECT_EQ(names_in(dir / "x/y"), std::set<std::string>{"config.toml"});

  // Bare names are written in the working directory's terms.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(st::save_to("bare.toml", settings));
  fs::current_path(cwd);
  EXPECT_EQ(read_text(dir / "bare.toml"), *settings.serialize_toml());
}

TEST(ConfigFileSave, FailuresAreLoggedAndReturned) {
  TempDir dir;
  // The two obstacles, one for each step of a save: a plain file where a parent folder is needed,
  // so the folder can't be created, and a folder with something in it at the target, so the file
  // can't be put in place.
  write_text(dir / "file", "x");
  fs::create_directories(dir / "taken/config.toml/inside");
  const auto settings = BrivaneConfig::default_document();
  struct Case {
    fs::path path;
    std::string message;  // the log line's start; the reason follows it
  };
  const Case cases[] = {
      {dir / "file/sub/config.toml", "failed to create config dir " + (dir / "file/sub").string() + ": "},
      {dir / "taken/config.toml", "failed to write " + (dir / "taken/config.toml").string() + ": "},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the count of one line covers this save alone.
    brivane::testing::LogCapture log(st::kConfigLogTarget);
    const auto saved = st::save_to(c.path, settings);
    ASSERT_FALSE(saved) << c.path;
    EXPECT_FALSE(saved.error().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    // The returned error is the same text that ends the log line, so a caller can show the reason
    // without reading the log.
    EXPECT_EQ(log.lines()[0], "warning " + c.message + saved.error());
  }
  // The failed save over the folder left no temporary file beside it.
  EXPECT_EQ(names_in(dir / "taken"), std::set<std::string>{"config.toml"});
}

}  // namespace
