// The settings store: start-up (creating, migrating, falling back), the card
// table, the changes the hub applies, saving after each, and the backup of a
// file that could not be used.

#include "brivane/app/state/config.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "brivane/config/actions.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "dunmere/config.hpp"
#include "morvel/config.hpp"
#include "openconnect/client_config.hpp"
#include "openconnect/server_config.hpp"
#include "pennick/config.hpp"
#include "pureplay/accessory_config.hpp"
#include "pureplay/connect_config.hpp"
#include "quenby/config.hpp"
#include "rolvast/config.hpp"
#include "skelder/mock_config.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"

#include "brivane/app/state/config_file.hpp"
#include "brivane/app/state/config_parse.hpp"
#include "brivane/config/document.hpp"
#include "brivane/testing/log_capture.hpp"

namespace {

using brivane::testing::names_in;
using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;

namespace fs = std::filesystem;
namespace bc = brivane::config;
namespace act = brivane::config::action;
namespace st = brivane::state;
using bc::BrivaneConfig;
using brivane::testing::LogCapture;

// The log target that most tests capture. A captured line is the level, a space and the message,
// as in "info no config file found, creating ...", which is why the expected strings below start
// with "info " or "warning ". Warnings about unknown keys are looked for under another target,
// brivane::config.
constexpr std::string_view kTarget = "brivane::state::config";





// Gives the text the store is expected to write, for comparison with a file byte for byte. A
// failure is reported without ending the test and gives an empty string, so the comparison that
// follows fails too. The streamed error() is evaluated only when the expectation fails; on a good
// result there would be no error to read.
std::string serialized(const BrivaneConfig& c) {
  auto text = c.serialize_toml();
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

// Reads a file back through the settings parser, for tests that look at single fields instead of
// the whole text. If it does not parse, the failure is reported and default-constructed settings
// are returned, so field checks after it compare against those.
BrivaneConfig read_settings(const fs::path& p) {
  auto c = BrivaneConfig::from_toml(read_text(p));
  EXPECT_TRUE(c) << (c ? "" : c.error().to_string());
  return c.value_or(BrivaneConfig{});
}

// A settings document with every id given, as the hub would save it.
BrivaneConfig complete(BrivaneConfig c) {
  // Works on the by-value copy, so the caller's document keeps its state. Without the ids, opening
  // a file made from the document would count as a migration: the store would give ids, rewrite
  // the file and leave a backup beside it, as it does for kWithoutIds.
  st::give_actor_ids(c);
  return c;
}

// Matches whole lines: the right words with another level, path or ending do not count. Tests that
// need only a part of a message search log.lines() themselves.
bool logged(const LogCapture& log, const std::string& line) {
  for (const auto& l : log.lines()) {
    if (l == line) return true;
  }
  return false;
}

// A file in the current layout that lacks actor ids and routes an output by
// card key.
constexpr std::string_view kWithoutIds =
    "default_units = \"metric\"\n"
    "\n"
    "[webserver.0]\nname = \"Web Server\"\nbind = \"0.0.0.0:5880\"\n"
    "\n"
    "[mevo.0]\nname = \"Mevo\"\n"
    "\n"
    "[openconnect_client.0]\nname = \"GSPro\"\nfull_monitor = \"mevo.0\"\n";

// --- Start-up ---------------------------------------------------------------

TEST(ConfigStoreStartup, MissingFileIsCreatedWithItsFolderFromTheDefaults) {
  // Neither a nor b exists yet, so open has to make both folders before it can write the file.
  TempDir dir;
  const fs::path path = dir / "a/b/config.toml";
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path);

  EXPECT_TRUE(logged(log, "info no config file found, creating " + path.string()));
  EXPECT_EQ(store->load_error(), std::nullopt);
  EXPECT_EQ(store->path(), path);
  const auto s = store->snapshot();
  ASSERT_EQ(s->webserver.count("0"), 1u);
  EXPECT_EQ(s->webserver.at("0"), bc::WebserverSection::default_section());
  EXPECT_TRUE(s->skp.actor_id && s->skp.auto_chip_actor_id && s->simulation.actor_id);
  // The file equals the snapshot with the ids included, so the ids were given before the file was
  // written. Otherwise the next start would find a file without ids and migrate it. The folder
  // listing after this shows that neither a temporary file nor a backup is left.
  EXPECT_EQ(read_text(path), serialized(*s));
  EXPECT_EQ(names_in(dir / "a/b"), std::set<std::string>{"config.toml"});

  // Opened again, the file is what the hub writes: nothing changes.
  log.clear();
  // The first store is still alive here, so a second open of the same path has to work within one
  // process.
  const auto again = st::SystemConfig::open(path);
  EXPECT_EQ(*again->snapshot(), *s);
  EXPECT_EQ(names_in(dir / "a/b"), std::set<std::string>{"config.toml"});
  EXPECT_EQ(again->own_actor_ids(), (st::OwnActorIds{s->skp.actor_id, s->skp.auto_chip_actor_id, s->simulation.actor_id}));
}

// Three ways a file can be unusable: its bytes are not UTF-8, its text is not TOML, or the TOML
// holds a number where the mevo table belongs. The outcome is the same for each: defaults with ids
// in memory, a load error naming the path, and the file left as it was. No backup is made yet,
// since nothing replaces the file until the first save.
TEST(ConfigStoreStartup, UnusableFileLeavesTheDefaultsAndIsKeptUntouched) {
  struct Case {
    const char* what;
    std::string text;
    bool from_reader;  // the error text is the settings reader's
  };
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it is no continuation
  // byte. It stands in a TOML comment, so the settings themselves are well formed and the encoding
  // alone makes the file unusable.
  const Case cases[] = {
      {"not UTF-8", "default_units = \"metric\"\n# caf\xE9\n", false},
      {"not TOML", "default_units = \n", true},
      {"refused by the reader", "mevo = 5\n", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, c.text);
    LogCapture log(kTarget);
    const auto store = st::SystemConfig::open(path);

    const auto error = store->load_error();
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->path, path.string()) << c.what;
    // For the two parser cases the expected text is taken from st::parse, so a change of wording
    // there does not break this test. The encoding case is reported as a failed read, and there
    // the same text must appear in the log as well.
    if (c.from_reader) {
      EXPECT_EQ(error->error, st::parse(path.string(), c.text).error()) << c.what;
    } else {
      EXPECT_NE(error->error.find("UTF-8"), std::string::npos) << error->error;
      EXPECT_TRUE(logged(log, "warning failed to read " + path.string() + ": " + error->error)) << c.what;
    }
    const auto s = store->snapshot();
    EXPECT_EQ(s->webserver.at("0"), bc::WebserverSection::default_section()) << c.what;
    EXPECT_TRUE(s->skp.actor_id) << c.what;
    EXPECT_EQ(read_text(path), c.text) << c.what;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"}) << c.what;
  }
}

// The plain backup name and the one numbered 1 are both taken, so the original has to go to
// config.pre-0.3.1.2.toml. The texts "first" and "second" show afterwards that neither older
// backup was overwritten.
TEST(ConfigStoreStartup, FileWithoutIdsIsRewrittenKeepingTheOriginalUnderTheNextFreeBackupName) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  write_text(path, kWithoutIds);
  write_text(dir / "config.pre-0.3.1.toml", "first");
  write_text(dir / "config.pre-0.3.1.1.toml", "second");
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path);

  const fs::path backup = dir / "config.pre-0.3.1.2.toml";
  EXPECT_TRUE(logged(log, "info migrated " + path.string() + " to the current format; the original is kept as " +
                              backup.string()));
  EXPECT_EQ(read_text(backup), kWithoutIds);
  EXPECT_EQ(read_text(dir / "config.pre-0.3.1.toml"), "first");
  EXPECT_EQ(read_text(dir / "config.pre-0.3.1.1.toml"), "second");

  const auto s = store->snapshot();
  ASSERT_EQ(s->mevo.count("0"), 1u);
  const auto mevo_id = s->mevo.at("0").actor_id;
  ASSERT_TRUE(mevo_id);
  // The output's monitor choice now names the card by its actor id.
  EXPECT_EQ(s->openconnect_client.at("0").full_monitor, mevo_id);
  EXPECT_EQ(read_text(path), serialized(*s));
  // kWithoutIds has no ids, so this one was given during open. The card table has to be built
  // after that step for the lookup to work in both directions.
  EXPECT_EQ(store->actor_of_card("mevo.0"), mevo_id);
  EXPECT_EQ(store->card_of_actor(*mevo_id), "mevo.0");
  EXPECT_EQ(store->load_error(), std::nullopt);
}

// Whether to rewrite is decided by content, not by text. Comments, blank lines and 20 in place of
// 20.0 lose nothing when the hub writes the file anew, so the file stays as the user typed it. An
// unknown key would be lost, so that file is rewritten and its original kept. A trackball's grab
// key is the exception: it is not written back, yet does not count as a difference.
TEST(ConfigStoreStartup, ContentEqualFilesAreNotRewritten) {
  // The second call to complete covers the trackball, which is added after the first. With every
  // id in place, opening the serialized text must give base back and leave nothing to write.
  auto base = complete(BrivaneConfig::default_document());
  base.simulation.temperature_c = 20.0;
  base.trackball["0"] = bc::devices::TrackballSection::new_section();
  base = complete(base);
  const std::string text = serialized(base);
  // The edits below depend on finding these two lines. With a missing line, find returns npos:
  // replace would throw, while npos + 14 wraps round to 13 and insert would quietly edit the wrong
  // place.
  ASSERT_NE(text.find("temperature_c = 20.0\n"), std::string::npos) << text;
  ASSERT_NE(text.find("[trackball.0]\n"), std::string::npos) << text;

  struct Case {
    const char* what;
    std::string file;
    bool rewritten;
  };
  std::string as_integer = text;
  // The 20 replaced characters are the whole of "temperature_c = 20.0", which leaves the TOML
  // integer 20 where the writer puts a float.
  as_integer.replace(as_integer.find("temperature_c = 20.0"), 20, "temperature_c = 20");
  std::string with_grab = text;
  // "[trackball.0]\n" is 14 characters long, so the new key lands at the start of the line after
  // the table's header and belongs to that table.
  with_grab.insert(with_grab.find("[trackball.0]\n") + 14, "grab = true\n");
  std::string with_unknown = text;
  with_unknown.insert(with_unknown.find("[trackball.0]\n") + 14, "colour = 1\n");
  const Case cases[] = {
      {"as written", text, false},
      {"comments and blank lines", "# my settings\n\n" + text + "\n# end\n", false},
      {"an integer where the hub writes a float", as_integer, false},
      {"a grab key in a trackball section", with_grab, false},
      {"a key the section does not keep", with_unknown, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, c.file);
    const auto store = st::SystemConfig::open(path);
    // The settings in memory are the same in all five cases; what differs is whether the file is
    // touched. The unknown key is ignored, not refused.
    EXPECT_EQ(*store->snapshot(), base) << c.what;
    if (c.rewritten) {
      // The rewritten file is exactly the text the hub writes, so the colour key is gone from it
      // and lives on in the backup.
      EXPECT_EQ(read_text(path), text) << c.what;
      EXPECT_EQ(read_text(dir / "config.pre-0.3.1.toml"), c.file) << c.what;
    } else {
      EXPECT_EQ(read_text(path), c.file) << c.what;
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"}) << c.what;
    }
  }
}

TEST(ConfigStoreStartup, ClashingCardIsTurnedOffInMemoryOnly) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  write_text(path,
             "default_units = \"imperial\"\n"
             "[openconnect_client.0]\nname = \"A\"\n"
             "[openconnect_client.1]\nname = \"B\"\n");
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path);

  EXPECT_TRUE(logged(log, "warning " + path.string() +
                              ": 'openconnect_client.1' is off: An Open Connect card already uses 127.0.0.1:921 "
                              "('openconnect_client.0' holds it)"));
  const auto s = store->snapshot();
  EXPECT_TRUE(s->openconnect_client.at("0").enabled);
  EXPECT_FALSE(s->openconnect_client.at("1").enabled);
  // The file was brought up to date before the card was turned off.
  const auto on_disk = read_settings(path);
  // The file still says the card is on. Had the forced "off" been saved, the card would stay off
  // even after the user settled the clash. The equal actor ids show the order of the steps: ids
  // given, file written, then the clash handled in memory.
  EXPECT_TRUE(on_disk.openconnect_client.at("1").enabled);
  EXPECT_EQ(on_disk.openconnect_client.at("1").actor_id, s->openconnect_client.at("1").actor_id);
}

// A file is not rewritten unless its original could be kept. The name here is 245 + 5 = 250 bytes,
// within the usual limit of 255 for one name; the backup adds ".pre-0.3.1", which makes 260, so
// creating it fails with filename_too_long.
TEST(ConfigStoreStartup, BackupThatCannotBeWrittenStopsTheRewrite) {
  TempDir dir;
  // A name that fits, but whose backup name (and temporary name) does not.
  const fs::path path = dir / (std::string(245, 'c') + ".toml");
  write_text(path, kWithoutIds);
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path);
  EXPECT_TRUE(logged(log, "warning not rewriting " + path.string() +
                              " in the current format: failed to write a backup: " +
                              std::make_error_code(std::errc::filename_too_long).message()));
  EXPECT_EQ(read_text(path), kWithoutIds);
  // The card has an id in memory although the file still lacks it. That is no load error: the file
  // was read and its settings are in effect.
  EXPECT_TRUE(store->snapshot()->mevo.at("0").actor_id);
  EXPECT_EQ(store->load_error(), std::nullopt);
}

// --- The unusable start-up file ---------------------------------------------

TEST(ConfigStoreUnusableFile, IsBackedUpOnceBeforeTheFirstSave) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  // The array is never closed, so this is not TOML and the store starts on the defaults.
  const std::string original = "mevo = [1, 2\n# mine\n";
  write_text(path, original);
  const auto store = st::SystemConfig::open(path);
  ASSERT_TRUE(store->load_error());

  LogCapture log(kTarget);
  // change_of gives an empty result for an action that is no settings change, as for Reconnect
  // further down; this action is one, so the result is dereferenced directly. The save first
  // copies the unusable file to its backup name and then replaces it.
  ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None})));
  const fs::path backup = dir / "config.pre-0.3.1.toml";
  EXPECT_TRUE(logged(log, "warning saving over the config file " + path.string() +
                              " that could not be used at startup; the original is kept as " + backup.string()));
  EXPECT_EQ(read_text(backup), original);
  // A successful save clears the load error, because the file now holds the settings in effect.
  EXPECT_EQ(store->load_error(), std::nullopt);
  EXPECT_EQ(read_text(path), serialized(*store->snapshot()));
  EXPECT_EQ(store->snapshot()->shot_grouping, bc::ShotGrouping::None);

  // The file being replaced is now one the store wrote itself, so no second backup may appear. The
  // folder listing shows that, and back_up_unusable_file says so when asked directly.
  ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::BySet})));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.toml", "config.pre-0.3.1.toml"}));
  EXPECT_EQ(read_text(path), serialized(*store->snapshot()));
  EXPECT_TRUE(std::holds_alternative<st::NothingToBackUp>(store->back_up_unusable_file()));
}

// What cannot be read cannot be copied, so saving over it would destroy content nobody has seen.
// The store therefore refuses the save and drops the change with it, so that the settings in
// effect never run ahead of what was accepted.
TEST(ConfigStoreUnusableFile, StillUnreadableRefusesEverySaveAndItsChange) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  fs::create_directories(path / "inside");  // opens, but cannot be read
  const auto store = st::SystemConfig::open(path);
  const auto error = store->load_error();
  ASSERT_TRUE(error);
  const std::string is_a_directory = std::make_error_code(std::errc::is_a_directory).message();
  EXPECT_EQ(error->error, is_a_directory);

  const std::string refusal = "the config file " + path.string() +
                              " could not be read at startup and still cannot be, so it cannot be backed up before "
                              "it is replaced: " +
                              is_a_directory;
  // Two rounds, because the first refusal must not clear the load error and let the second save
  // through.
  for (int round = 0; round < 2; ++round) {
    LogCapture log(kTarget);
    bc::devices::MevoSection mevo;
    mevo.name = "M" + std::to_string(round);
    const auto saved = store->update(*st::change_of(act::UpsertMevo{"0", mevo}));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "could not save the settings: " + refusal);
    EXPECT_TRUE(logged(log, "warning not saving the config: " + refusal));
    // The refused card is absent from the snapshot and from the card table alike; the two must not
    // drift apart when a save fails.
    EXPECT_FALSE(store->snapshot()->mevo.contains("0"));
    EXPECT_EQ(store->actor_of_card("mevo.0"), std::nullopt);
  }
  // Asked for directly, the backup gives the bare refusal. The words "could not save the settings:
  // " are put in front by update.
  EXPECT_EQ(store->back_up_unusable_file(), st::BackupOutcome(st::BackupRefused{refusal}));
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
  // The load error is still the one from start-up, equal in every field, after two failed saves
  // and a failed backup.
  EXPECT_EQ(store->load_error(), error);

  // Once the file is gone, saving resumes without a backup.
  fs::remove_all(path);
  ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None})));
  EXPECT_EQ(store->load_error(), std::nullopt);
  EXPECT_EQ(read_text(path), serialized(*store->snapshot()));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
}

// Settings paths that lead to no regular file, made in the test's folder: a
// link to a copy of /dev/null, a FIFO, a link to a copy of /dev/zero (the
// devices need root to be made). Each is refused by name without being
// opened; its read is refused without reading or waiting; and the store
// opened on it starts with that load error, refuses every save and leaves
// the node as it was, with nothing written beside it.
TEST(ConfigStoreUnusableFile, NoRegularFileIsRefusedUnreadAndUntouched) {
  struct Case {
    const char* what;
    mode_t type;
    dev_t device;
    bool linked;  // the settings path is a link to the node
    const char* kind;
  };
  // On Linux, character devices 1,3 and 1,5 are /dev/null and /dev/zero. A read that did not check
  // the type first would go wrong in a different way for each: null reads as an empty settings
  // file, a FIFO without a writer makes the open wait, and zero never comes to an end.
  const Case cases[] = {
      {"a copy of /dev/null", S_IFCHR, makedev(1, 3), true, "a character device"},
      {"a FIFO", S_IFIFO, 0, false, "a FIFO"},
      {"a copy of /dev/zero", S_IFCHR, makedev(1, 5), true, "a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type != S_IFIFO && ::geteuid() != 0) continue;  // only root makes devices
    TempDir dir;
    const fs::path node = dir / "node";
    ASSERT_EQ(::mknod(node.c_str(), c.type | 0666, c.device), 0) << std::strerror(errno);
    const fs::path path = c.linked ? dir / "config.toml" : node;
    // The link holds the bare name "node", so resolve_links has to resolve it against the folder
    // of the link to arrive at the full path expected below.
    if (c.linked) fs::create_symlink("node", path);
    const auto names = names_in(dir.path());
    // Uses lstat, so that a link put in the node's place would show. A save that replaced the node
    // would leave a regular file there, which the type check catches. Inside the lambda, st is the
    // stat buffer and hides the namespace alias of that name.
    const auto node_is_as_made = [&] {
      struct stat st {};
      return ::lstat(node.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == c.type && st.st_rdev == c.device;
    };

    EXPECT_EQ(st::resolve_links(path), node);
    // The message starts with the path as the user gave it and adds the node only where a link
    // leads to it, so the user recognises their own argument.
    const std::string shown = c.linked ? path.string() + " (a link to " + node.string() + ")" : node.string();
    EXPECT_EQ(st::settings_target_refusal(node, path),
              "the settings file " + shown + " is " + c.kind +
                  ", not a regular file: name a settings file, or a path where none is yet, with --config");
    // Two texts exist for the same condition: the long one above, which tells the user what to
    // pass with --config, and this short one from the error code, which the store reports as its
    // load error.
    const std::string refused = st::make_error_code(st::SettingsFileError::not_regular).message();
    const auto read = st::read_file_bytes(node);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), st::make_error_code(st::SettingsFileError::not_regular));

    const auto store = st::SystemConfig::open(path);
    const auto error = store->load_error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error, refused);
    const auto saved = store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None}));
    ASSERT_FALSE(saved);
    // Only a part is looked for, because the save wraps the reason in its own sentence about the
    // file.
    EXPECT_NE(saved.error().find(refused), std::string::npos) << saved.error();
    EXPECT_TRUE(node_is_as_made());
    EXPECT_EQ(names_in(dir.path()), names);
  }
  // A folder is refused by name as well (its read has been a load error).
  TempDir dir;
  fs::create_directories(dir / "config.toml");
  EXPECT_EQ(st::settings_target_refusal(dir / "config.toml"),
            "the settings file " + (dir / "config.toml").string() +
                " is a folder, not a regular file: name a settings file, or a path where none is yet, with --config");
  // So are links that lead round in a loop.
  fs::create_symlink("b.toml", dir / "a.toml");
  fs::create_symlink("a.toml", dir / "b.toml");
  // The two links point at each other. resolve_links must give up on such a cycle instead of
  // following it for ever, and still return a path from which the refusal can tell that it is a
  // loop.
  const auto looped = st::settings_target_refusal(st::resolve_links(dir / "a.toml"), dir / "a.toml");
  ASSERT_TRUE(looped);
  EXPECT_NE(looped->find(" is a loop of symbolic links, not a regular file: "), std::string::npos) << *looped;
  // A regular file, and a path where none is yet, are not.
  write_text(dir / "settings.toml", "");
  // A missing file has to pass, since open creates the settings file when there is none.
  EXPECT_EQ(st::settings_target_refusal(dir / "settings.toml"), std::nullopt);
  EXPECT_EQ(st::settings_target_refusal(dir / "none.toml"), std::nullopt);
}

// A settings file is read up to a bound far beyond any settings the hub
// writes: a larger one is refused unread (a sparse file here), as a load
// error that keeps it as it was.
TEST(ConfigStoreUnusableFile, AFileBeyondTheSizeBoundIsRefusedUnread) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  write_text(path, "");
  // Growing the file this way writes no data, so where sparse files are supported the test uses
  // hardly any disk space. The size is one byte past the bound, the smallest that must be refused.
  fs::resize_file(path, st::kMaxSettingsFileBytes + 1);
  const auto read = st::read_file_bytes(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), st::make_error_code(st::SettingsFileError::too_large));
  // The size is written out in this text, so changing kMaxSettingsFileBytes means changing this
  // line as well.
  EXPECT_EQ(read.error().message(), "it is larger than 64 MiB, more than any settings file the hub writes");
  const auto store = st::SystemConfig::open(path);
  ASSERT_TRUE(store->load_error());
  EXPECT_EQ(store->load_error()->error, read.error().message());
  EXPECT_EQ(fs::file_size(path), st::kMaxSettingsFileBytes + 1);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"config.toml"});
}

// Unlike the folder in the test above, this file can be read but has no room for a backup name:
// 250 bytes plus ".pre-0.3.1" is 260. The refusal therefore says that it could not be backed up,
// not that it still cannot be read. The bytes FF and FE do not occur in UTF-8, so the load fails
// on the encoding.
TEST(ConfigStoreUnusableFile, BackupThatCannotBeWrittenRefusesTheSave) {
  TempDir dir;
  const fs::path path = dir / (std::string(245, 'u') + ".toml");
  write_text(path, "\xFF\xFE");
  const auto store = st::SystemConfig::open(path);
  ASSERT_TRUE(store->load_error());
  const auto saved = store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "could not save the settings: the config file " + path.string() +
                               " could not be read at startup and could not be backed up before it is replaced: " +
                               std::make_error_code(std::errc::filename_too_long).message());
  EXPECT_EQ(read_text(path), "\xFF\xFE");
  EXPECT_TRUE(store->load_error());
}

// --- Folders that cannot be flushed ------------------------------------------

// A folder flush that fails as a failing disk makes it fail.
std::expected<void, std::error_code> failing_flush(const fs::path&) {
  return std::unexpected(std::make_error_code(std::errc::io_error));
}

// The warning for a file that was written but whose folder could not be flushed. The new content
// is in place and readable; what is not assured is that the folder entry survives a power cut.
// That is why it is a warning and the save still counts as done.
std::string unflushed(const fs::path& file) {
  return "warning wrote " + file.string() + ", but its folder could not be flushed to disk: " +
         std::make_error_code(std::errc::io_error).message();
}

// A failed folder flush must not count as a failed backup. If it did, the store would refuse the
// save, or forget that the original is already kept and make another copy each time, ending with
// config.pre-0.3.1.1.toml and so on.
TEST(ConfigStoreFolderFlush, UnusableFileIsBackedUpOnceAndTheSavesSucceed) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  const std::string original = "mevo = [1, 2\n";
  write_text(path, original);
  const auto store = st::SystemConfig::open(path, failing_flush);
  ASSERT_TRUE(store->load_error());

  const fs::path backup = dir / "config.pre-0.3.1.toml";
  // Neighbouring values differ, so that each round really changes something. A save that changes
  // nothing writes nothing, and then there would be no warning to find.
  const bc::ShotGrouping groupings[] = {bc::ShotGrouping::None, bc::ShotGrouping::BySet, bc::ShotGrouping::None};
  for (int save = 0; save < 3; ++save) {
    // A new capture for each round, so that a warning from an earlier save cannot satisfy the
    // checks of a later one.
    LogCapture log(kTarget);
    ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{groupings[save]}))) << save;
    // The first save makes the backup; its folder flush fails as well.
    EXPECT_EQ(logged(log, unflushed(backup)), save == 0) << save;
    EXPECT_TRUE(logged(log, unflushed(path))) << save;
    EXPECT_EQ(read_text(path), serialized(*store->snapshot())) << save;
    EXPECT_EQ(store->load_error(), std::nullopt) << save;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.toml", "config.pre-0.3.1.toml"})) << save;
  }
  EXPECT_EQ(read_text(backup), original);
}

// The backup and the rewrite each meet the failing flush, so there are two warnings and still the
// line that reports the migration. Compare BackupThatCannotBeWrittenStopsTheRewrite: there the
// backup does not exist, here it does, and so the rewrite may go on.
TEST(ConfigStoreFolderFlush, MigrationGoesOnToItsRewrite) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  write_text(path, kWithoutIds);
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path, failing_flush);

  const fs::path backup = dir / "config.pre-0.3.1.toml";
  EXPECT_TRUE(logged(log, unflushed(backup)));
  EXPECT_TRUE(logged(log, unflushed(path)));
  EXPECT_TRUE(logged(log, "info migrated " + path.string() + " to the current format; the original is kept as " +
                              backup.string()));
  EXPECT_EQ(read_text(backup), kWithoutIds);
  EXPECT_EQ(read_text(path), serialized(*store->snapshot()));
}

// --- Saving -----------------------------------------------------------------

TEST(ConfigStoreSave, FailedSaveIsReportedAndTheChangeDoesNotTakeEffect) {
  // The faults are introduced by spoil after the store has opened a good file, so it is the save
  // that meets them and not the start. spoil and message are plain function pointers; their
  // lambdas capture nothing and get the folder or path as an argument, because the temporary
  // folder is made only inside the loop.
  struct Case {
    const char* what;
    std::string file;                        // below the temporary folder
    void (*spoil)(const fs::path& folder);   // makes the next save fail
    std::string (*message)(const fs::path& path);  // the log line
    std::string reason;                            // after "could not save the settings: "
  };
  // In the second case the folder may be read and entered but not written. The settings file
  // itself is still writable, yet the save fails, because it makes a temporary file beside it. The
  // third case needs no spoiling: the name has 250 bytes and can be opened, but the temporary name
  // adds a dot in front and a dot, eight hex digits and ".tmp" behind, which makes 264.
  const Case cases[] = {
      {"the folder became a file", "sub/config.toml",
       [](const fs::path& folder) {
         // With a regular file where the folder was, the save cannot make the folder again and
         // fails before it gets to the settings file.
         fs::remove_all(folder / "sub");
         write_text(folder / "sub", "x");
       },
       [](const fs::path& path) {
         return "failed to create config dir " + path.parent_path().string() + ": " +
                std::make_error_code(std::errc::not_a_directory).message();
       },
       std::make_error_code(std::errc::not_a_directory).message()},
      {"the folder cannot be written", "config.toml",
       [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); },
       [](const fs::path& path) {
         return "failed to write " + path.string() + ": " +
                std::make_error_code(std::errc::permission_denied).message();
       },
       std::make_error_code(std::errc::permission_denied).message()},
      {"the temporary name is too long", std::string(245, 'n') + ".toml", [](const fs::path&) {},
       [](const fs::path& path) {
         return "failed to write " + path.string() + ": " +
                std::make_error_code(std::errc::filename_too_long).message();
       },
       std::make_error_code(std::errc::filename_too_long).message()},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.what) == "the folder cannot be written" && ::geteuid() == 0) continue;  // root writes anyway
    TempDir dir;
    const fs::path path = dir / c.file;
    fs::create_directories(path.parent_path());
    // The ids are complete, so open has nothing to rewrite. For the case with the long name this
    // matters: a start-up rewrite would already fail there, and the log and the snapshot would no
    // longer tell about the save alone.
    const auto first = complete(BrivaneConfig::default_document());
    write_text(path, serialized(first));
    const auto store = st::SystemConfig::open(path);
    const std::string before = read_text(path);
    c.spoil(dir.path());

    LogCapture log(kTarget);
    bc::devices::MevoSection mevo;
    mevo.name = "New";
    const auto saved = store->update(*st::change_of(act::UpsertMevo{"3", mevo}));
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), "could not save the settings: " + c.reason) << c.what;
    EXPECT_TRUE(logged(log, "warning " + c.message(path))) << c.what;
    // The settings in effect stay those of the file.
    EXPECT_EQ(*store->snapshot(), first) << c.what;
    // The new card did not enter the card table either.
    EXPECT_EQ(store->actor_of_card("mevo.3"), std::nullopt) << c.what;
    // In the first case the folder is a file by now and there is nothing left to compare. In the
    // others the permissions are restored first, without which the folder's contents could not be
    // removed later.
    if (fs::is_directory(path.parent_path())) {
      fs::permissions(dir.path(), fs::perms::owner_all);
      EXPECT_EQ(read_text(path), before) << c.what;
      EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename().string()}) << c.what;
    }
  }
}

// A save that changes nothing writes nothing, unless the file does not hold
// the settings in effect: after a change that took effect unsaved, the next
// save writes them whatever it changes.
TEST(ConfigStoreSave, AnUnchangedSaveWritesOnlyWhatTheFileLacks) {
  TempDir dir;
  const fs::path path = dir / "sub/config.toml";
  fs::create_directories(path.parent_path());
  write_text(path, serialized(complete(BrivaneConfig::default_document())));
  const auto store = st::SystemConfig::open(path);
  // Both helpers build a new Change at each call, so that the same edit can be handed to the store
  // several times.
  const auto nothing = [] { return st::Change([](BrivaneConfig&) {}); };
  const auto renamed = [] { return st::Change([](BrivaneConfig& c) { c.webserver.at("0").name = "Renamed"; }); };
  // A save puts a new file in the place of the old one, so the inode number shows whether anything
  // was written even if the text came out the same. 0 stands for a file that is not there.
  const auto file_id = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const auto inode = file_id();
  const auto version = store->version();
  EXPECT_FALSE(store->would_change(nothing()));
  EXPECT_TRUE(store->would_change(renamed()));
  // An update that changes nothing still succeeds. It leaves the file and the version alone, so
  // callers holding the version are not turned away for nothing.
  ASSERT_TRUE(store->update(nothing()));
  EXPECT_EQ(file_id(), inode);
  EXPECT_EQ(store->version(), version);

  // The folder became a file: the change takes effect unsaved.
  fs::remove_all(dir / "sub");
  write_text(dir / "sub", "x");
  // update would refuse here and drop the change. This call keeps it in memory, which leaves the
  // store with settings that the file does not hold.
  store->update_even_unsaved(renamed());
  EXPECT_EQ(store->snapshot()->webserver.at("0").name, "Renamed");
  fs::remove(dir / "sub");
  fs::create_directories(dir / "sub");
  // The folder is back but empty. An edit that does nothing now counts as a change, because the
  // store remembers that its settings were never saved; the update after it writes the whole file,
  // and then the same question gets "no" again.
  EXPECT_TRUE(store->would_change(nothing()));
  ASSERT_TRUE(store->update(nothing()));
  EXPECT_EQ(read_text(path), serialized(*store->snapshot()));
  EXPECT_FALSE(store->would_change(nothing()));
}

TEST(ConfigStoreOpen, RemovesItsOwnStaleTemporariesOnly) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  write_text(path, serialized(complete(BrivaneConfig::default_document())));
  // Left by saves cut short, one of them a moment ago.
  const std::string stale[] = {".config.toml.0123abcd.tmp", ".config.toml.00000000.tmp", ".config.toml.ffffffff.tmp"};
  // The store's own form is a dot, the file's name, a dot, eight lower-case hex digits and ".tmp".
  // Several of these miss it narrowly: upper-case digits, seven digits instead of eight, no
  // leading dot. The first has the right form and is spared for its lock alone.
  const std::string kept[] = {
      ".config.toml.89abcdef.tmp",  // a save (another hub's) is writing it: it holds the lock
      ".other.toml.0123abcd.tmp",   // another file's
      ".config.toml.0123ABCD.tmp",  // not the form the store writes
      ".config.toml.0123abc.tmp",
      "config.toml.0123abcd.tmp",
      "notes.txt",
  };
  for (const auto& name : stale) write_text(dir / name, "partial");
  // One stale file is made two minutes old while the others are fresh. All three must go, so age
  // cannot be what decides whether a save is still at work.
  fs::last_write_time(dir / stale[0], fs::file_time_type::clock::now() - std::chrono::minutes(2));
  for (const auto& name : kept) write_text(dir / name, "x");
  // A flock lock belongs to the open file, not to the process, so the store's own attempt on this
  // file meets the lock although both are in one process. An exclusive lock may be taken on a
  // descriptor opened for reading. Closing it after the store has opened lets the lock go.
  const int writing = ::open((dir / kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);
  LogCapture log(kTarget);
  const auto store = st::SystemConfig::open(path);
  ::close(writing);
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert("config.toml");
  EXPECT_EQ(names_in(dir.path()), expected);
  for (const auto& name : stale) {
    EXPECT_TRUE(logged(log, "info removed " + (dir / name).string() + ", left by a save that was cut short")) << name;
  }
  // The store's own saves leave no temporary file behind.
  ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None})));
  EXPECT_EQ(names_in(dir.path()), expected);
}

// --- Numbers that are no finite number --------------------------------------

// Every numeric setting of every section, with nan, inf and -inf: the file
// loads (no card is lost), the field's own check warns as it does for a
// finite value out of range, and the value in effect is the one that check
// gives.
TEST(ConfigStoreNonFinite, EveryNumericFieldTakesTheRoadOfItsOutOfRangeValue) {
  namespace lead = bc::impact_lead;
  namespace rules = bc::rules;
  using Check = std::function<std::string(const BrivaneConfig&)>;
  // One numeric setting and what must come of it. The body is a fragment of TOML, and the check
  // runs on the loaded settings and returns text, so that a failure can say what was wrong. An
  // empty warning means that the load-time log is not examined for this row.
  struct Row {
    std::string card;      // "mevo.0", or the table for a general section
    std::string body;      // the section's text, "{v}" where the number goes
    std::string warning;   // a load-time warning containing this ("{v}": the number), or none
    Check in_effect;       // gives "ok", or what is wrong
  };
  // Expects the default of the card's own kind. The returned check keeps its own copy of kind,
  // since it runs long after this call has returned.
  const auto lead_default = [](std::string kind) -> Check {
    return [kind](const BrivaneConfig& c) -> std::string {
      const auto got = lead::impact_lead_in_effect_s(kind, rules::configured_impact_lead_s(c, kind + ".0"));
      return got == lead::impact_lead_default_s(kind) ? "ok" : "impact lead in effect is not the default";
    };
  };
  // The card does not start: its driver refuses the setting.
  const auto not_started = [](std::string message) -> Check {
    // A failure that prints "device_error: none" means the card would have started with the bad
    // number.
    return [message](const BrivaneConfig& c) -> std::string {
      const auto e = rules::device_error(c);
      return e && e->find(message) != std::string::npos ? "ok" : "device_error: " + e.value_or("none");
    };
  };
  const auto lead_row = [&](std::string kind, std::string extra = "") {
    return Row{kind + ".0", "[" + kind + ".0]\nname = \"X\"\n" + extra + "impact_lead_s = {v}\n",
               kind + ".0: impact_lead_s {v} is outside 0 to 5 s; the device default is used", lead_default(kind)};
  };
  std::vector<Row> rows;
  // These are the kinds whose sections carry impact_lead_s in
  // EveryKeyASectionHandsItsDriverIsKnown below. A new kind with that setting belongs in both
  // lists.
  for (const char* kind : {"mevo", "r10", "square", "exputt", "mock_monitor", "openconnect_server", "pureplay_accessory"}) {
    rows.push_back(lead_row(kind));
  }
  // No warning is looked for in the log here. The value in effect falls to 0, and the message
  // comes from launch_only_spin_warning, which is asked directly.
  rows.push_back({"mevo.0", "[mevo.0]\nname = \"M\"\nlaunch_only_spin = {v}\n", "", [](const BrivaneConfig& c) -> std::string {
                    const auto& m = c.mevo.at("0");
                    if (bc::devices::MevoSection::launch_only_spin_rpm_per_mph(m) != 0.0) return "factor in effect is not 0";
                    return bc::devices::launch_only_spin_warning("mevo.0", m) ? "ok" : "no start-up warning";
                  }});
  rows.push_back({"mevo.0", "[mevo.0]\nname = \"M\"\ntrack_pct = {v}\n", "mevo.0: track_pct: must be 0 to 100",
                  not_started("mevo.0: track_pct: must be 0 to 100")});
  for (const char* key : {"shot_interval_s", "arm_delay_s", "ball_ready_delay_s", "post_shot_delay_s"}) {
    const std::string message = std::string("mock_monitor.0: ") + key + ": must be 0 to 86400";
    rows.push_back({"mock_monitor.0", "[mock_monitor.0]\nname = \"M\"\n" + std::string(key) + " = {v}\n", message,
                    not_started(message)});
  }
  rows.push_back({"r10.0", "[r10.0]\nname = \"R\"\naim_offset_deg = {v}\n",
                  "r10.0: aim_offset_deg: must be -10 to 10 degrees",
                  not_started("r10.0: aim_offset_deg: must be -10 to 10 degrees")});
  // The driver judges its calibration itself when it resolves its settings, and returns the
  // complaint in the result's warnings. The check therefore calls resolve, expects the complaint
  // about DR, and compares the calibration with the one resolved from an empty configuration,
  // which shows that DR fell back to its default.
  rows.push_back({"square.0", "[square.0]\nname = \"S\"\n[square.0.dot_bottom_to_face_center_mm]\nDR = {v}\n", "",
                  [](const BrivaneConfig& c) -> std::string {
                    const auto settings = quenby::config::resolve(c.square.at("0").driver);
                    const bool warned = std::ranges::any_of(settings.warnings, [](const std::string& w) {
                      return w.starts_with("invalid dot_bottom_to_face_center_mm for 'DR': ");
                    });
                    if (!warned) return "no invalid-calibration warning";
                    return settings.calibration == quenby::config::resolve(quenby::config::Config{}).calibration
                               ? "ok"
                               : "calibration in effect is not the default";
                  }});
  // The trackball's every number: its own checks refuse each, and the card
  // does not start.
  for (const char* key : {"cpi"}) {
    rows.push_back({"trackball.0", "[trackball.0]\nname = \"T\"\n" + std::string(key) + " = {v}\n",
                    "trackball.0: " + std::string(key) + ": must be", not_started("trackball.0: " + std::string(key) + ": must be")});
  }
  // The expected text stops at "must be". The range after it varies by key and is left out, so
  // this list does not have to follow the limits of each threshold.
  for (const char* key : {"v_start", "v_stop", "v_min_swing", "back_min", "full_cock", "fwd_min", "back_max_s",
                          "coil_timeout_s", "cooldown_max_s", "pull_cone_deg"}) {
    const std::string message = "trackball.0: thresholds." + std::string(key) + ": must be";
    rows.push_back({"trackball.0", "[trackball.0]\nname = \"T\"\n[trackball.0.thresholds]\n" + std::string(key) + " = {v}\n",
                    message, not_started(message)});
  }
  for (const char* key : {"full_power_speed", "max_club_speed", "max_putt_speed", "angle_gain", "putt_angle_gain",
                          "curve_gain", "backswing_power", "power_gamma", "face_max", "face_to_path_max"}) {
    const std::string message = "trackball.0: tuning." + std::string(key) + ": must be";
    rows.push_back({"trackball.0", "[trackball.0]\nname = \"T\"\n[trackball.0.tuning]\n" + std::string(key) + " = {v}\n",
                    message, not_started(message)});
  }
  // A camera's latency and angles: not used (0).
  for (const char* key : {"latency_s", "yaw_deg", "pitch_deg"}) {
    rows.push_back({"camera.0", "[camera.0]\nname = \"C\"\n" + std::string(key) + " = {v}\n",
                    std::string(key) + " {v} is outside", [key](const BrivaneConfig& c) -> std::string {
                      const auto& cam = c.camera.at("0");
                      // The key is the name of a field, so the check has to map it back to the
                      // field by hand. It is compared as a string_view, because == on two const
                      // char pointers would compare addresses. Latency and angles each have their
                      // own rule for the value in effect.
                      const double got = std::string_view(key) == "latency_s" ? bc::latency_in_effect_s(cam.latency_s)
                                         : std::string_view(key) == "yaw_deg" ? bc::camera_angle_in_effect_deg(cam.yaw_deg)
                                                                              : bc::camera_angle_in_effect_deg(cam.pitch_deg);
                      return got == 0.0 ? "ok" : "value in effect is not 0";
                    }});
  }
  // Read through references by the two rows below, which run further down in this same test.
  const bc::BodyTrackingSection body_defaults;
  rows.push_back({"body_tracking", "[body_tracking]\nmin_score = {v}\n", "[body_tracking] min_score {v}",
                  [&](const BrivaneConfig& c) -> std::string {
                    return c.body_tracking.in_effect().min_score == body_defaults.min_score ? "ok" : "not the default";
                  }});
  rows.push_back({"body_tracking", "[body_tracking]\nsmoothing = {v}\n", "[body_tracking] smoothing {v}",
                  [&](const BrivaneConfig& c) -> std::string {
                    return c.body_tracking.in_effect().smoothing == body_defaults.smoothing ? "ok" : "not the default";
                  }});
  // No single value is expected here. The held time has to be finite and lie within 0 to
  // kRollMaxS, whichever way the number was bad.
  for (const char* key : {"pre_roll_s", "post_roll_s", "start_before_impact_s"}) {
    rows.push_back({"replay", "[replay]\n" + std::string(key) + " = {v}\n", "[replay] " + std::string(key),
                    [key](const BrivaneConfig& c) -> std::string {
                      const auto& r = c.replay;
                      const std::string_view k = key;
                      const double held = k == "pre_roll_s"    ? r.held_pre_roll_s()
                                          : k == "post_roll_s" ? r.held_post_roll_s()
                                                               : r.held_start_before_impact_s();
                      return std::isfinite(held) && held >= 0 && held <= bc::kRollMaxS ? "ok" : "held time";
                    }});
  }
  // Nothing is logged for this at load; the error is produced when the environment is asked for,
  // so the row checks it there.
  rows.push_back({"simulation", "[simulation]\ntemperature_c = {v}\n", "", [](const BrivaneConfig& c) -> std::string {
                    const auto e = c.simulation.environment_error();
                    return e && e->starts_with("temperature ") ? "ok" : "no environment error";
                  }});
  rows.push_back({"golfers", "[[golfers]]\nname = \"A\"\nheight = {v}\n", "golfer A: height {v} is outside 100 to 250 cm; no height is used",
                  [](const BrivaneConfig& c) -> std::string {
                    return c.golfers.size() == 1 && !rules::facts(c.golfers[0]).height ? "ok" : "a height in effect";
                  }});

  // Fills in each "{v}". The search goes on from the place of the last replacement, which cannot
  // loop, because none of the numbers put in contains "{v}" itself.
  const auto replaced = [](std::string text, std::string_view with) {
    for (auto at = text.find("{v}"); at != std::string::npos; at = text.find("{v}", at)) text.replace(at, 3, with);
    return text;
  };
  for (const auto& row : rows) {
    // The first of each pair is the TOML spelling put into the file, the second the form the
    // warnings print. They differ for nan, which is shown as NaN, so the body and the warning are
    // filled in separately.
    for (const auto& [typed, printed] : {std::pair{"nan", "NaN"}, {"inf", "inf"}, {"-inf", "-inf"}}) {
      TempDir dir;
      const fs::path path = dir / "config.toml";
      // Beside it a web server the file's own: lost with the file, it would
      // be the defaults'.
      const std::string text = "[webserver.0]\nname = \"W\"\nbind = \"127.0.0.1:5999\"\n\n" + replaced(row.body, typed);
      write_text(path, text);
      LogCapture log(kTarget);
      const auto store = st::SystemConfig::open(path);
      const std::string where = row.card + " " + replaced(row.body, typed);
      ASSERT_EQ(store->load_error(), std::nullopt) << where;
      const auto c = store->snapshot();
      EXPECT_EQ(c->webserver.at("0").bind, "127.0.0.1:5999") << where;
      if (!row.warning.empty()) {
        const std::string wanted = replaced(row.warning, printed);
        // It is enough for one warning to contain the text, since loading may log other lines as
        // well, such as the one about the migration of a file without ids.
        EXPECT_TRUE(std::ranges::any_of(log.lines(), [&](const std::string& l) {
          return l.starts_with("warning ") && l.find(wanted) != std::string::npos;
        })) << where << "\nno warning with: " << wanted;
      }
      EXPECT_EQ(row.in_effect(*c), "ok") << where;
      // The file keeps the number as typed. (The trackball's numbers and the
      // Omni's calibration values are written through their drivers' JSON
      // form, which holds no such number: the start-up rewrite leaves them
      // out, keeping the file as read in its backup.)
      if (!row.card.starts_with("trackball.") && !row.body.contains("dot_bottom_to_face_center_mm")) {
        EXPECT_NE(read_text(path).find("= " + std::string(typed)), std::string::npos) << where << read_text(path);
      }
    }
  }
}

// --- Keys a section hands to its driver ------------------------------------

// The keys a driver's settings record declares.
template <class Driver>
std::set<std::string> driver_keys() {
  // The record's fields arrive as separate arguments, and the fold inserts the key of each. The
  // set thus comes from the driver's own declaration and grows with it.
  std::set<std::string> keys;
  skelder::json::apply_fields(
      [&](const auto&... f) { (keys.insert(std::string(std::string_view(f.key))), ...); },
      skelder::json::RecordInfo<Driver>::fields);
  return keys;
}

// Every section kind with every key its driver reads (and its own keys): a
// file the hub could have written loads with no "unknown key" warning, and
// the driver gets the values.
TEST(ConfigStoreKeys, EveryKeyASectionHandsItsDriverIsKnown) {
  struct Row {
    std::string kind;
    // Nested tables come last in a body. A plain key written after one would belong to the nested
    // table and not to the card's section.
    std::string body;
    std::set<std::string> driver;  // the keys the driver declares
  };
  const Row rows[] = {
      {"mevo",
       "launch_only_spin = 50.0\nimpact_lead_s = 0.5\naddress = \"192.168.2.1:5100\"\nball_type = 1\n"
       "tee_height = \"1.5in\"\nrange = \"8ft\"\nsurface_height = \"0in\"\ntrack_pct = 80.0\nuse_estimated = true\n"
       "camera_mode = \"fusion\"\nenvironment = \"outdoor\"\nspin_source = \"e8\"\n",
       driver_keys<morvel::config::Config>()},
      {"r10", "impact_lead_s = 0.5\nrange = \"8ft\"\naim_offset_deg = 2.5\n", driver_keys<dunmere::config::Config>()},
      {"square",
       "impact_lead_s = 0.5\naddress = \"AA:BB:CC:DD:EE:FF\"\nclub = \"PT\"\nadvanced_spin = false\n"
       "discard_non_putting_zero_spin = false\n[square.0.dot_bottom_to_face_center_mm]\nDR = 12.5\n",
       driver_keys<quenby::config::Config>()},
      {"exputt", "impact_lead_s = 0.5\naddress = \"127.0.0.1\"\n", driver_keys<pennick::config::Config>()},
      {"mock_monitor",
       "impact_lead_s = 0.5\nshot_interval_s = 5.0\narm_delay_s = 0.5\nball_ready_delay_s = 0.5\n"
       "post_shot_delay_s = 0.5\nserial = \"0042\"\n",
       driver_keys<skelder::mock::MockConfig>()},
      {"trackball",
       "device = \"/dev/input/event9\"\nclub = \"DR\"\nhand = \"left\"\ncpi = 800.0\nreport_limit = 3\ngrab = false\n"
       "[trackball.0.thresholds]\nv_start = 0.07\n[trackball.0.tuning]\nface_max = 15.0\n",
       driver_keys<rolvast::config::Config>()},
      {"openconnect_server", "bind = \"127.0.0.1:9921\"\nimpact_lead_s = 0.5\n",
       driver_keys<brivane::openconnect::server::Config>()},
      {"openconnect_client", "address = \"127.0.0.1:921\"\n", driver_keys<brivane::openconnect::client::Config>()},
      {"pureplay", "address = \"127.0.0.1:9760\"\n", driver_keys<brivane::pureplay::connect::Config>()},
      {"pureplay_accessory", "address = \"127.0.0.1:9770\"\nimpact_lead_s = 0.5\n",
       driver_keys<brivane::pureplay::accessory::Config>()},
  };
  for (const auto& row : rows) {
    const std::string text = "[" + row.kind + ".0]\nname = \"Card\"\nenabled = false\n" + row.body;
    // The row names every key its driver declares.
    const auto tree = bc::parse_toml(text);
    ASSERT_TRUE(tree) << text;
    // This points into tree, which has to stay alive as long as section is used, down to the
    // comparison with the saved file.
    const bc::BufferedValue* section = tree->find(row.kind)->find("0");
    // Guards the rows themselves: when a driver gains a setting that its row does not name, this
    // fails, and the rest of the test cannot pass without covering the new key.
    for (const auto& key : row.driver) EXPECT_TRUE(section->find(key)) << row.kind << " lacks " << key;

    TempDir dir;
    const fs::path path = dir / "config.toml";
    write_text(path, text);
    // Unknown keys are reported by the settings reader under this target and not under the
    // store's.
    LogCapture log("brivane::config");
    LogCapture store_log(kTarget);
    const auto store = st::SystemConfig::open(path);
    ASSERT_EQ(store->load_error(), std::nullopt) << text;
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("unknown key"), std::string::npos) << row.kind << ": " << line;
    // The save keeps every key.
    ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None})));
    const auto saved = bc::parse_toml(read_text(path));
    ASSERT_TRUE(saved);
    const bc::BufferedValue* kept = saved->find(row.kind)->find("0");
    ASSERT_TRUE(kept);
    // Compares the names of the keys directly below the section. Values are not compared, and a
    // nested table counts as kept when its name is there.
    for (const auto& entry : section->table()) {
      // A trackball's hand and grab are read and never written.
      if (row.kind == "trackball" && (entry.key == "hand" || entry.key == "grab")) continue;
      EXPECT_TRUE(kept->find(entry.key)) << row.kind << " dropped " << entry.key;
    }
  }
  // The Omni's values reach its driver.
  auto read = BrivaneConfig::from_toml(
      "[square.0]\nname = \"O\"\nadvanced_spin = false\naddress = \"AA:BB:CC:DD:EE:FF\"\n"
      "[square.0.dot_bottom_to_face_centre_mm]\nDR = 12.5\n");
  // The table in this text is spelt "centre", while the driver's field and the rows above say
  // "center". Both spellings must lead to the same setting.
  ASSERT_TRUE(read);
  const auto& omni = read->square.at("0").driver;
  EXPECT_FALSE(omni.advanced_spin);
  EXPECT_EQ(omni.address, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(omni.dot_bottom_to_face_center_mm.at("DR"), 12.5);
  // A misspelt key is still told.
  {
    LogCapture log("brivane::config");
    // An unknown key is no reason to refuse the document: it loads, and the warning is the only
    // sign that the setting had no effect.
    ASSERT_TRUE(BrivaneConfig::from_toml("[square.0]\nname = \"O\"\nadvanced_spn = false\n"));
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [](const std::string& l) {
      return l.find("unknown key `advanced_spn`") != std::string::npos;
    })) << testing::PrintToString(log.lines());
  }
}

// --- A settings file reached through links ---------------------------------

TEST(ConfigStoreLinks, SavesAndBackupsGoToTheLinkedFileAndTheLinksStay) {
  TempDir dir;
  fs::create_directories(dir / "dotfiles");
  const fs::path target = dir / "dotfiles" / "brivane.toml";
  write_text(target, kWithoutIds);
  // config.toml -> dotfiles/brivane.toml (relative), and a link to that link.
  const fs::path link = dir / "config.toml";
  // A relative link is followed from the folder it lies in and not from the working directory, so
  // resolve_links has to join the two.
  fs::create_symlink("dotfiles/brivane.toml", link);
  const fs::path outer = dir / "outer.toml";
  fs::create_symlink(link, outer);
  EXPECT_EQ(st::resolve_links(outer), target);
  EXPECT_EQ(st::resolve_links(target), target);
  // A link to nothing names the file it would make.
  fs::create_symlink("dotfiles/new.toml", dir / "dangling.toml");
  EXPECT_EQ(st::resolve_links(dir / "dangling.toml"), dir / "dotfiles" / "new.toml");

  // Opened through two links: outer.toml leads to config.toml, which leads to
  // dotfiles/brivane.toml. The store has to work on the last of these, because putting a new file
  // in the place of a link would replace the link and leave the linked file with old settings.
  const auto store = st::SystemConfig::open(outer);
  EXPECT_EQ(store->path(), target);
  // The migration's backup is beside the file, and the file is rewritten.
  const fs::path backup = dir / "dotfiles" / "config.pre-0.3.1.toml";
  EXPECT_EQ(read_text(dir / "dotfiles" / "brivane.pre-0.3.1.toml"), kWithoutIds);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(read_text(target), serialized(*store->snapshot()));

  ASSERT_TRUE(store->update(*st::change_of(act::SetShotGrouping{bc::ShotGrouping::None})));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(outer)));
  // The link still holds its relative text, so it was neither made anew nor replaced by an
  // absolute path.
  EXPECT_EQ(fs::read_symlink(link), "dotfiles/brivane.toml");
  EXPECT_EQ(read_text(link), serialized(*store->snapshot()));
  EXPECT_EQ(read_settings(target).shot_grouping, bc::ShotGrouping::None);
  // Nothing else beside the links: no backup, no temporary file.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.toml", "outer.toml", "dangling.toml", "dotfiles"}));
  EXPECT_EQ(names_in(dir / "dotfiles"), (std::set<std::string>{"brivane.toml", "brivane.pre-0.3.1.toml"}));

  // A missing file behind a link is created behind it.
  const auto created = st::SystemConfig::open(dir / "dangling.toml");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling.toml")));
  EXPECT_TRUE(fs::is_regular_file(dir / "dotfiles" / "new.toml"));
}

TEST(ConfigStoreLock, OneHolderPerFileWhateverPathNamesIt) {
  TempDir dir;
  const fs::path target = dir / "config.toml";
  write_text(target, "");
  fs::create_symlink("config.toml", dir / "link.toml");

  // take gives either the lock or a text that says who holds it. A SettingsLock owns what it took:
  // it can be moved, and it lets go when destroyed.
  auto first = st::SettingsLock::take(target);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->held());
  // The lock is the open file's: another open of it, in this process too,
  // is refused, under the resolved path of a link as well.
  for (const fs::path& named : {target, st::resolve_links(dir / "link.toml")}) {
    const auto second = st::SettingsLock::take(named);
    ASSERT_FALSE(second);
    // The process id that follows is left out of the comparison, as it differs from run to run.
    // The path is that of the target in both rounds, because the link was resolved before the
    // call.
    EXPECT_TRUE(second.error().starts_with("another hub is running on " + target.string() + " (pid "))
        << second.error();
  }
  // Another file in the same folder is another lock; the file itself is
  // untouched (the lock lives beside it).
  const auto other = st::SettingsLock::take(dir / "other.toml");
  EXPECT_TRUE(other && other->held());
  EXPECT_EQ(read_text(target), "");
  EXPECT_TRUE(fs::exists(st::lock_path(target)));
  EXPECT_EQ(st::lock_path(target), dir / ".config.toml.lock");

  // Given up (moved from, then gone), it can be taken again.
  {
    // The lock goes over to the new object, and first must no longer count as its holder. When the
    // block ends, moved is destroyed and the file is free again.
    st::SettingsLock moved = std::move(*first);
    EXPECT_FALSE(first->held());
    EXPECT_FALSE(st::SettingsLock::take(target));
  }
  EXPECT_TRUE(st::SettingsLock::take(target));
}

// A hard link in another folder has a lock path of its own beside it, so the lock file alone
// cannot tell that both names are one file. The settings file itself has to be locked as well, and
// that lock must pass to the new file at each save.
TEST(ConfigStoreLock, AHardLinkIsAnotherNameOfTheLockedFileAlsoAfterASave) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const fs::path target = dir / "a" / "config.toml";
  write_text(target, "");
  // The old name is removed first, because a hard link cannot be made over an existing one. The
  // link then refers to whatever file is in the target's place at the time of the call.
  const auto hard_link = [&](const fs::path& name) {
    fs::remove(name);
    fs::create_hard_link(target, name);
    return name;
  };
  auto held = st::SettingsLock::take(target);
  ASSERT_TRUE(held) << held.error();
  const auto same = hard_link(dir / "b" / "same.toml");
  // The message names the path that was asked for, not the one the holder used, since the holder's
  // name for the file need not be the caller's.
  const auto refused = st::SettingsLock::take(same);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("another hub is running on " + same.string() + " (pid ")) << refused.error();

  // A save puts a new file in the target's place: the old one, still named
  // by the link, is no longer the settings, and the new one is locked.
  ASSERT_TRUE(st::write_atomic(target, "[webserver.0]\n"));
  // write_atomic was given just a path and a text, not the lock, and still the lock has moved
  // along with the file. The old file, now reachable through same.toml alone, can be taken; a
  // fresh link to the new file is refused.
  EXPECT_TRUE(st::SettingsLock::take(same)) << "the old file is another file now";
  EXPECT_FALSE(st::SettingsLock::take(hard_link(dir / "b" / "new.toml")));
  // The file is kept open for its lock, for reading only: one open for
  // writing would keep its file system from being remounted read-only.
  std::size_t open = 0;
  // Looks through the open files of this process. An entry whose link cannot be read gives an
  // empty path and is skipped like any other that is not the target.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != target) continue;
    ++open;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string line;
    while (std::getline(info, line)) {
      if (line.starts_with("flags:")) {
        // The kernel prints these flags in octal, hence base 8; substr(6) cuts off "flags:".
        // O_ACCMODE keeps the access mode and drops other flags such as O_CLOEXEC.
        EXPECT_EQ(std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE, O_RDONLY) << line;
      }
    }
  }
  // Exactly the new file is open. A descriptor left on the replaced file would show the path with
  // " (deleted)" after it and not be counted here, and the lock file has another name.
  EXPECT_EQ(open, 1u);

  // A settings file still to be made is locked by the save that makes it.
  const fs::path later = dir / "later.toml";
  // There is no settings file to lock yet, so until the first save only the lock beside it can
  // keep others out. Once write_atomic has made the file, a hard link to it must be refused too.
  auto ahead = st::SettingsLock::take(later);
  ASSERT_TRUE(ahead) << ahead.error();
  ASSERT_TRUE(st::write_atomic(later, ""));
  fs::create_hard_link(later, dir / "b" / "later-link.toml");
  EXPECT_FALSE(st::SettingsLock::take(dir / "b" / "later-link.toml"));
  // Let go, every name of it can be taken.
  held = std::unexpected(std::string("let go"));
  // Assigning an error to held destroyed the lock inside it. new.toml is a name of the file that
  // was locked last, so it can be taken now.
  EXPECT_TRUE(st::SettingsLock::take(dir / "b" / "new.toml"));
}

// --- Changes ----------------------------------------------------------------

class ConfigStoreChanges : public ::testing::Test {
 protected:
  // Starts each test with one web server and one mevo card, both at key 0, and the golfers Ann and
  // Bob with Bob selected. The file is written complete with ids, so that open changes nothing;
  // the last line checks this, since the tests compare against ids taken from the start.
  void SetUp() override {
    auto c = BrivaneConfig::default_document();
    c.mevo["0"].name = "Mevo";
    c.golfers.push_back(bc::GolferRecord{{"game.1"}, "Ann", std::nullopt, {}, std::nullopt, std::nullopt});
    c.golfers.push_back(bc::GolferRecord{{"game.2"}, "Bob", std::nullopt, {}, std::nullopt, std::nullopt});
    c = complete(c);
    // Has to come after complete: the selection names a golfer by own id, and Bob has none until
    // then.
    c.selected_golfer = c.golfers[1].own_id();
    write_text(path(), serialized(c));
    store = st::SystemConfig::open(path());
    ASSERT_EQ(*store->snapshot(), c);
  }

  fs::path path() const { return dir / "config.toml"; }
  // Applies the command and checks that the file holds the result.
  void apply(bc::ConfigAction action) {
    // An ASSERT that fails here ends this helper and not the calling test, which goes on with the
    // settings as they were.
    auto change = st::change_of(std::move(action));
    ASSERT_TRUE(change);
    ASSERT_TRUE(store->update(std::move(*change)));
    EXPECT_EQ(read_text(path()), serialized(*store->snapshot()));
  }

  // Declared before store, so it is destroyed after it, and the store never outlives its folder.
  TempDir dir;
  std::shared_ptr<st::SystemConfig> store;
};

TEST_F(ConfigStoreChanges, UpsertAddsSectionsWithIdsAndKeepsTheIdOfAReplacedCard) {
  const auto mevo_id = store->snapshot()->mevo.at("0").actor_id;
  // This section carries no actor id, as an editor might send it. The store has to take the id
  // over from the card at the same key, or whatever refers to the card by id would lose it.
  bc::devices::MevoSection replaced;
  replaced.name = "Renamed";
  apply(act::UpsertMevo{"0", replaced});
  bc::CameraSection camera;
  camera.name = "Cam";
  apply(act::UpsertCamera{"2", camera});
  bc::outputs::RandomClubSection random;
  random.name = "Clubs";
  apply(act::UpsertRandomClub{"1", random});
  apply(act::UpsertWebserver{"1", bc::WebserverSection{"Second", "127.0.0.1:5881", {}, {}}});

  const auto s = store->snapshot();
  EXPECT_EQ(s->mevo.at("0").name, "Renamed");
  EXPECT_EQ(s->mevo.at("0").actor_id, mevo_id);
  EXPECT_EQ(s->webserver.size(), 2u);
  ASSERT_TRUE(store->camera("2"));
  EXPECT_EQ(store->camera("2")->name, "Cam");
  EXPECT_EQ(store->camera("0"), std::nullopt);
  const auto random_id = s->random_club.at("1").actor_id;
  ASSERT_TRUE(random_id);
  EXPECT_EQ(store->card_of_actor(*random_id), "random_club.1");
}

TEST_F(ConfigStoreChanges, RemoveByCardKey) {
  apply(act::Remove{"webserver.0"});
  EXPECT_TRUE(store->snapshot()->webserver.empty());

  apply(act::Remove{"mevo.7"});  // no such section: nothing changes
  EXPECT_EQ(store->snapshot()->mevo.size(), 1u);

  // The id is copied out before the card is removed, because it is needed afterwards to show that
  // the lookup by id is empty too.
  const auto mevo_id = *store->snapshot()->mevo.at("0").actor_id;
  apply(act::Remove{"mevo.0"});
  EXPECT_TRUE(store->snapshot()->mevo.empty());
  EXPECT_EQ(store->actor_of_card("mevo.0"), std::nullopt);
  EXPECT_EQ(store->card_of_actor(mevo_id), std::nullopt);

  // An unknown kind changes nothing, and nothing is written: the file as
  // it is stays (here one changed by another program meanwhile).
  const auto before = *store->snapshot();
  const auto version = store->version();
  write_text(path(), "stale = true\n");
  LogCapture log(kTarget);
  // A key of an unknown kind is reported in the log, but the update itself succeeds. As the edit
  // leaves the settings equal, nothing is written and the version stays.
  ASSERT_TRUE(store->update(*st::change_of(act::Remove{"bogus.1"})));
  EXPECT_TRUE(logged(log, "warning config remove: unknown prefix 'bogus'"));
  EXPECT_EQ(*store->snapshot(), before);
  EXPECT_EQ(store->version(), version);
  EXPECT_EQ(read_text(path()), "stale = true\n");
}

TEST_F(ConfigStoreChanges, GlobalSettingsAndBodyTracking) {
  // A whole document is sent, with its golfers and cards emptied on purpose. Only the general
  // settings may be taken from it; copying all of it would delete the user's cards.
  BrivaneConfig global;
  global.default_units = bc::UnitSystem::Metric;
  global.shot_grouping = bc::ShotGrouping::None;
  global.simulation.temperature_c = 30.0;
  global.replay.keep_shots = 7;
  global.body_tracking.detect_every = 5;
  global.golfers.clear();
  global.mevo.clear();
  apply(act::ReplaceGlobal{global});
  auto s = store->snapshot();
  EXPECT_EQ(s->default_units, bc::UnitSystem::Metric);
  EXPECT_EQ(s->shot_grouping, bc::ShotGrouping::None);
  EXPECT_EQ(store->simulation().temperature_c, 30.0);
  EXPECT_TRUE(store->simulation().actor_id);  // the flight model keeps its id
  EXPECT_EQ(store->replay().keep_shots, 7u);
  EXPECT_EQ(store->body_tracking().detect_every, 5u);
  EXPECT_EQ(s->golfers.size(), 2u);  // only the global settings change
  EXPECT_EQ(s->mevo.size(), 1u);

  apply(act::SetShotGrouping{bc::ShotGrouping::BySet});
  EXPECT_EQ(store->snapshot()->shot_grouping, bc::ShotGrouping::BySet);

  // The snapshot holds what was stored, and the accessor gives what is in effect. A min_score of
  // 1.5 is out of range, so the accessor falls back to the default for that field alone, while
  // detect_every = 3 passes through unchanged.
  bc::BodyTrackingSection out_of_range;
  out_of_range.min_score = 1.5;
  out_of_range.detect_every = 3;
  apply(act::SetBodyTracking{out_of_range});
  EXPECT_EQ(store->snapshot()->body_tracking.min_score, 1.5);  // stored as given
  EXPECT_EQ(store->body_tracking().min_score, bc::BodyTrackingSection{}.min_score);  // in effect
  EXPECT_EQ(store->body_tracking().detect_every, 3u);
}

TEST_F(ConfigStoreChanges, SetGolfersKeepsSavedIdsAndClearsAMissingSelection) {
  const auto before = store->snapshot();
  const auto ann = before->golfers[0].own_id();
  // Ann again at her place (her own id dropped by the editor), Bob gone.
  apply(act::SetGolfers{{bc::GolferRecord{{"game.1"}, " Ann ", std::nullopt, {}, std::nullopt, std::nullopt}}});
  // The record sent has no own id and blanks round the name, and still Ann's saved id comes back.
  // Bob was the selected golfer, so the selection is cleared with him and does not point to
  // nobody.
  auto s = store->snapshot();
  ASSERT_EQ(s->golfers.size(), 1u);
  EXPECT_EQ(s->golfers[0].own_id(), ann);
  EXPECT_EQ(s->selected_golfer, std::nullopt);

  apply(act::SetGolfers{{s->golfers[0], bc::GolferRecord{{}, "Cy", std::nullopt, {}, std::nullopt, std::nullopt}}});
  s = store->snapshot();
  ASSERT_EQ(s->golfers.size(), 2u);
  EXPECT_TRUE(s->golfers[1].own_id());  // a new golfer gets a fresh id

  // Ann is selected and then the two golfers change places. The selection stays with her, because
  // it is held by id and not by position.
  ASSERT_TRUE(store->update(st::golfer_selection_change({std::optional<std::string>(ann), std::nullopt, std::nullopt})));
  apply(act::SetGolfers{{s->golfers[1], s->golfers[0]}});
  EXPECT_EQ(store->snapshot()->selected_golfer, ann);  // still held: kept
}

TEST_F(ConfigStoreChanges, GolferSelectionAndWindowWebServer) {
  // The cases run in order on one store, and each starts from what the one before left behind.
  // Bob's left hand, set in the second case, is therefore expected in all the later ones.
  const auto ann = store->snapshot()->golfers[0].own_id();
  struct Case {
    const char* what;
    st::GolferSelection selection;
    std::optional<std::string> selected;
    std::optional<bc::Handedness> ann_hand, bob_hand;
  };
  using H = bc::Handedness;
  // The first part is an optional inside an optional: unset leaves the stored selection alone,
  // while set but empty clears it. The other two go together: the hand is stored for the golfer at
  // that index. With Ann at 0 and Bob at 1, index 2 is past the end and changes nothing, and
  // neither does an index without a hand.
  const Case cases[] = {
      {"store a golfer", {std::optional<std::string>(ann), std::nullopt, std::nullopt}, ann, std::nullopt, std::nullopt},
      {"not stored: the selection stays", {std::nullopt, H::Left, 1}, ann, std::nullopt, H::Left},
      {"clear it", {std::optional<std::string>(), std::nullopt, std::nullopt}, std::nullopt, std::nullopt, H::Left},
      {"index past the golfers", {std::nullopt, H::Right, 2}, std::nullopt, std::nullopt, H::Left},
      {"index without a hand", {std::nullopt, std::nullopt, 0}, std::nullopt, std::nullopt, H::Left},
      {"hand of the first", {std::nullopt, H::Right, 0}, std::nullopt, H::Right, H::Left},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->update(st::golfer_selection_change(c.selection))) << c.what;
    const auto s = store->snapshot();
    EXPECT_EQ(s->selected_golfer, c.selected) << c.what;
    EXPECT_EQ(s->golfers[0].handed, c.ann_hand) << c.what;
    EXPECT_EQ(s->golfers[1].handed, c.bob_hand) << c.what;
  }

  ASSERT_TRUE(store->update(st::window_webserver_change()));
  EXPECT_EQ(store->snapshot()->webserver.at("0"), bc::WebserverSection::window_section());
  // Read from the file and not from the snapshot, to show that the change was saved. The address
  // is loopback, so this web server is reached from the same machine only.
  EXPECT_EQ(read_settings(path()).webserver.at("0").bind, "127.0.0.1:5880");
}

TEST_F(ConfigStoreChanges, ReplaceKeepsTheHubsOwnIdsAndTheCardsIds) {
  const auto before = store->snapshot();
  const auto mevo_id = before->mevo.at("0").actor_id;

  auto next = BrivaneConfig::default_document();
  next.skp.actor_id = "other-hub";  // a different hub id: the current one stays
  next.skp.auto_chip_actor_id.reset();
  next.simulation.actor_id.reset();
  next.mevo["0"].name = "Replaced";  // the same card: it keeps its id
  next.mevo["1"].name = "Added";
  // The hub's own ids come from the running settings whether the new document has others or none,
  // and a card keeps its id when its key is found again. A card at a new key gets a new id.
  ASSERT_TRUE(store->replace(next));

  const auto s = store->snapshot();
  EXPECT_EQ(s->skp.actor_id, before->skp.actor_id);
  EXPECT_EQ(s->skp.auto_chip_actor_id, before->skp.auto_chip_actor_id);
  EXPECT_EQ(s->simulation.actor_id, before->simulation.actor_id);
  EXPECT_EQ(s->mevo.at("0").actor_id, mevo_id);
  EXPECT_EQ(s->mevo.at("0").name, "Replaced");
  EXPECT_TRUE(s->mevo.at("1").actor_id);
  EXPECT_NE(s->mevo.at("1").actor_id, mevo_id);
  // Golfers are taken from the new document, unlike with ReplaceGlobal, so an empty list there
  // removes Ann and Bob.
  EXPECT_TRUE(s->golfers.empty());
  EXPECT_EQ(read_text(path()), serialized(*s));

  // The command form does the same.
  auto again = next;
  again.mevo.erase("1");
  auto change = st::change_of(act::ReplaceAll{again});
  ASSERT_TRUE(change);
  ASSERT_TRUE(store->update(std::move(*change)));
  EXPECT_EQ(store->snapshot()->skp.actor_id, before->skp.actor_id);
  EXPECT_EQ(store->snapshot()->mevo.size(), 1u);

  // Reconnect changes no settings, so there is nothing to apply. Callers have to test the result
  // before they dereference it.
  EXPECT_FALSE(st::change_of(act::Reconnect{"mevo.0"}));
}

TEST_F(ConfigStoreChanges, VersionMovesWithEveryChangeAndAStaleOneChangesNothing) {
  const auto rename = [](std::string name) {
    return st::Change([name = std::move(name)](BrivaneConfig& c) { c.mevo["0"].name = name; });
  };
  // Gives the document and its version as one pair. Read in two calls, a change could come in
  // between, and an edit based on the old document would carry the new version.
  const auto first = store->versioned();
  EXPECT_EQ(first.version, store->version());
  EXPECT_EQ(*first.doc, *store->snapshot());

  // Any change, whatever made it, moves the version; the document and its
  // version are taken together.
  ASSERT_TRUE(store->update(rename("By command")));
  const auto second = store->versioned();
  EXPECT_NE(second.version, first.version);
  EXPECT_EQ(second.doc->mevo.at("0").name, "By command");
  store->update_even_unsaved(rename("Unsaved road"));
  EXPECT_NE(store->version(), second.version);

  // Made on the current version: applied. Made on an older one: refused,
  // naming both, and neither the settings nor the file change.
  const auto current = store->version();
  ASSERT_TRUE(store->update_at(current, rename("Current")));
  EXPECT_EQ(store->snapshot()->mevo.at("0").name, "Current");
  const auto file = read_text(path());
  // The rename just applied moved the version on, so current is now out of date and now is the
  // valid one. The next call uses current once more and has to be refused.
  const auto now = store->version();
  const auto stale = store->update_at(current, rename("Stale"));
  ASSERT_FALSE(stale);
  // The error can be of more than one kind, so it is asked for by type. StaleSettings holds the
  // version the change was made on, then the one in effect.
  const auto* refusal = std::get_if<st::StaleSettings>(&stale.error());
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(*refusal, (st::StaleSettings{current, now}));
  EXPECT_NE(refusal->message().find(std::to_string(current)), std::string::npos);
  EXPECT_EQ(store->snapshot()->mevo.at("0").name, "Current");
  EXPECT_EQ(store->version(), now);
  EXPECT_EQ(read_text(path()), file);

  // Without a version, applied whatever the version.
  ASSERT_TRUE(store->update_at(std::nullopt, rename("Versionless")));
  EXPECT_EQ(store->snapshot()->mevo.at("0").name, "Versionless");

  // A hub started again on the file numbers from elsewhere: a version read
  // from the first run is no version of the second.
  store.reset();
  const auto reopened = st::SystemConfig::open(path());
  // If numbering started from the same figure at each run, a version kept by a client from the
  // first run could happen to match, and its old edit would be accepted over newer settings.
  EXPECT_NE(reopened->version(), now);
}

// --- Helpers ----------------------------------------------------------------

TEST(ConfigStoreHelpers, CardTableFirstCardKeepsASharedActorId) {
  // The id "shared" is on r10.0 and mevo.1. The lookup from actor to card can hold only one of
  // them and keeps mevo.1, as the mevo cards are gone through before the r10 ones; the order of
  // the assignments here plays no part.
  BrivaneConfig c;
  c.r10["0"].actor_id = "shared";
  c.mevo["1"].actor_id = "shared";
  c.mevo["0"].actor_id = "m0";
  c.square["0"].name = "no id";
  c.skp.actor_id = "hub";
  c.simulation.actor_id = "sim";
  const auto t = st::CardActors::of(c);
  EXPECT_EQ(t.own, (st::OwnActorIds{"hub", std::nullopt, "sim"}));
  EXPECT_EQ(t.card_by_actor.at("shared"), "mevo.1");
  // The two entries are "shared" and "m0". The hub's own ids are kept in own and are not cards. In
  // the other direction both sharing cards stay listed, and square.0 is missing because it has no
  // id.
  EXPECT_EQ(t.card_by_actor.size(), 2u);
  EXPECT_EQ(t.actor_by_card.at("r10.0"), "shared");
  EXPECT_EQ(t.actor_by_card.at("mevo.1"), "shared");
  EXPECT_EQ(t.actor_by_card.count("square.0"), 0u);
}

// Whoever comes first keeps a repeated id. The hub comes before the cards, so mevo.0 gets a new
// one; Ann comes before Bob, so game.1 stays with her. Bob is then left without any identifier and
// is given an own id, which is why his list has exactly one entry.
TEST(ConfigStoreHelpers, GiveActorIdsRenewsRepeatsAndLogsThem) {
  BrivaneConfig c;
  c.skp.actor_id = "x";
  c.mevo["0"].actor_id = "x";
  c.golfers.push_back(bc::GolferRecord{{"brivane.a", "game.1"}, "Ann", std::nullopt, {}, std::nullopt, std::nullopt});
  c.golfers.push_back(bc::GolferRecord{{"game.1"}, "Bob", std::nullopt, {}, std::nullopt, std::nullopt});
  LogCapture log(kTarget);
  st::give_actor_ids(c);
  EXPECT_TRUE(logged(log, "warning 'mevo.0' held an actor id an earlier actor holds; it has a new id"));
  EXPECT_TRUE(logged(log, "warning 'game.1' is in two golfers: Ann and Bob; Ann keeps it"));
  EXPECT_EQ(c.skp.actor_id, "x");
  EXPECT_TRUE(c.mevo.at("0").actor_id && *c.mevo.at("0").actor_id != "x");
  EXPECT_TRUE(c.skp.auto_chip_actor_id && c.simulation.actor_id);
  ASSERT_EQ(c.golfers[1].identifiers.size(), 1u);  // game.1 dropped, an own id given
  EXPECT_TRUE(c.golfers[1].own_id());
}

TEST(ConfigStoreHelpers, CanonicalId) {
  // The prefix is replaced only at the start, in lower case and with its dot. What follows is kept
  // as it is, whether it is empty or has further dots in it.
  const std::pair<const char*, const char*> cases[] = {
      {"gspro.2", "openconnect_client.2"}, {"gspro.a.b", "openconnect_client.a.b"}, {"gspro.", "openconnect_client."},
      {"gspro", "gspro"},                  {"gsprox.1", "gsprox.1"},                 {"GSPRO.1", "GSPRO.1"},
      {"mevo.0", "mevo.0"},                {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(st::canonical_id(in), out) << in;
}

TEST(ConfigStoreHelpers, SameValueOverTomlDocuments) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Numbers are compared by value, so 100 equals 100.0. Two nan count as the same whatever their
  // sign, although == denies it; otherwise a file holding nan would look changed at every start.
  // The order of keys in a table does not matter, the order in an array does. Nothing else is
  // equal across types: true is not 1, a date is not its text, and an empty array is not an empty
  // table.
  const Case cases[] = {
      {"x = 100", "x = 100.0", true},
      {"x = 100.0", "x = 100", true},
      {"x = 100.5", "x = 100", false},
      {"x = nan", "x = -nan", true},
      {"x = inf", "x = inf", true},
      {"x = inf", "x = -inf", false},
      {"x = 0.0", "x = -0.0", true},
      {"x = [1, 2.0]", "x = [1.0, 2]", true},
      {"x = [1, 2]", "x = [1, 2, 3]", false},
      {"x = [1, 2]", "x = [2, 1]", false},
      {"a = 1\nb = 2", "b = 2\na = 1", true},
      {"a = 1", "a = 1\nb = 2", false},
      {"[t]\na = 1", "[t]\nb = 1", false},
      {"x = 1979-05-27", "x = 1979-05-27", true},
      {"x = 1979-05-27", "x = \"1979-05-27\"", false},
      {"x = \"a\"", "x = \"a\"", true},
      {"x = \"a\"", "x = \"A\"", false},
      {"x = true", "x = 1", false},
      {"x = true", "x = true", true},
      {"x = 1", "x = \"1\"", false},
      {"x = []", "x = {}", false},
  };
  for (const auto& c : cases) {
    const auto a = bc::parse_toml(c.a);
    const auto b = bc::parse_toml(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(st::same_value(*a, *b), c.same) << c.a << " / " << c.b;
  }
  // Integers of either signedness compare by value.
  using V = bc::BufferedValue;
  EXPECT_TRUE(st::same_value(V(std::int64_t{5}), V(std::uint64_t{5})));
  // Converted to unsigned, -1 becomes 18446744073709551615, so a plain comparison of the two would
  // call them equal. The sign has to be looked at first.
  EXPECT_FALSE(st::same_value(V(std::int64_t{-1}), V(std::uint64_t{18446744073709551615ull})));
}

TEST(ConfigStoreHelpers, DefaultPathIsUnderTheUsersConfigFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may make the pointer from getenv invalid. An unset variable
  // is kept apart from an empty one, so that the environment of the tests after this one is
  // restored exactly.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  // An EXPECT and not an ASSERT, so that the variable is put back even when this fails.
  EXPECT_EQ(st::default_config_path(), fs::path("/x/cfg/brivane/config.toml"));
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
