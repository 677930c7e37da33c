/*
 * Checks how settings survive as one JSON object of strings, first in a real file under a
 * temporary folder and then in a store held in memory. A store reads the current object, sets one
 * key and writes the whole text back, so whatever the read rejects is gone after the next store.
 * File writes pass through a sibling named ui.json.part, which must not be left behind after a
 * successful store.
 */
#include "brivane/ui/prefs.hpp"

#include <gtest/gtest.h>

#include "brivane/testing/files.hpp"

namespace brivane::ui::prefs {
namespace {

using brivane::testing::read_text;
using brivane::testing::TempDir;
using brivane::testing::write_text;

// The member order matters: file is built from dir, and prefs from file. The brivane subfolder is
// only named here, not created, so tests that plant a file first have to create it themselves.
struct PrefsTest : ::testing::Test {
  TempDir dir{"ui-prefs"};
  std::filesystem::path file = dir / "brivane" / "ui.json";
  PrefsFile prefs{file};
};

TEST_F(PrefsTest, NoFileGivesDefaults) {
  EXPECT_TRUE(prefs.read().empty());
  EXPECT_FALSE(prefs.load(kShotsPane));
  EXPECT_FALSE(cameras_pane(prefs));
  EXPECT_FALSE(amateur_reference(prefs));
}

// shots_pane is stored first yet written second, so the order comes from the keys and not from the
// calls. The text is compared byte for byte, including the two-space indent and the missing final
// newline.
TEST_F(PrefsTest, StoreCreatesFoldersAndKeepsOtherKeysInKeyOrder) {
  prefs.store(kShotsPane, "cameras");
  prefs.store(kBodyReference, "amateur");
  EXPECT_EQ(read_text(file), "{\n  \"body_reference\": \"amateur\",\n  \"shots_pane\": \"cameras\"\n}");
  EXPECT_TRUE(cameras_pane(prefs));
  EXPECT_TRUE(amateur_reference(prefs));
  EXPECT_FALSE(std::filesystem::exists(dir / "brivane" / "ui.json.part"));

  const std::string before = read_text(file);
  // Storing a value the key already holds must give identical text, without a second entry.
  prefs.store(kShotsPane, "cameras");
  EXPECT_EQ(read_text(file), before);
}

TEST_F(PrefsTest, ValuesAreComparedExactly) {
  prefs.store(kShotsPane, "Cameras");
  prefs.store(kBodyReference, "tour");
  EXPECT_FALSE(cameras_pane(prefs));
  EXPECT_FALSE(amateur_reference(prefs));
  EXPECT_EQ(prefs.load(kShotsPane), "Cameras");
}

// One value that is not a string rejects the whole object, so the valid shots_pane beside it is
// not returned either. The other texts are a wrong top-level type, cut-off JSON, a byte that is
// not valid UTF-8, and an empty file.
TEST_F(PrefsTest, MalformedFilesReadAsEmptyAndAreReplacedByTheNextStore) {
  std::filesystem::create_directories(file.parent_path());
  for (const char* text : {"{\"shots_pane\": \"cameras\", \"body_reference\": 3}",
                           "{\"shots_pane\": \"cameras\", \"body_reference\": null}", "[\"cameras\"]", "\"x\"",
                           "{\"shots_pane\": \"cam", "{\"shots_pane\": \"\xff\"}", ""}) {
    write_text(file, text);
    EXPECT_TRUE(prefs.read().empty()) << text;
  }
  write_text(file, "{\"shots_pane\": \"cameras\", \"body_reference\": null}");
  // The store starts from the empty read, so the earlier shots_pane is dropped instead of being
  // carried over.
  prefs.store(kBodyReference, "amateur");
  EXPECT_EQ(read_text(file), "{\n  \"body_reference\": \"amateur\"\n}");
}

TEST_F(PrefsTest, AStrayPartFileIsReplaced) {
  std::filesystem::create_directories(file.parent_path());
  write_text(dir / "brivane" / "ui.json.part", "garbage from an interrupted write");
  prefs.store(kShotsPane, "data");
  EXPECT_EQ(prefs.load(kShotsPane), "data");
  EXPECT_FALSE(std::filesystem::exists(dir / "brivane" / "ui.json.part"));
}

TEST_F(PrefsTest, AFailedWriteLeavesTheFileAlone) {
  prefs.store(kShotsPane, "cameras");
  // A folder in place of the temporary file makes the write fail.
  std::filesystem::create_directories(dir / "brivane" / "ui.json.part");
  // The test sees the failure only through the next load, which must still give the old value.
  prefs.store(kShotsPane, "data");
  EXPECT_EQ(prefs.load(kShotsPane), "cameras");
}

TEST(PrefsNowhere, ReadsNothingAndWritesNothing) {
  PrefsFile none(std::nullopt);
  none.store(kShotsPane, "cameras");
  EXPECT_FALSE(none.load(kShotsPane));
}

// A store in memory, as the browser's local storage serves the page.
struct MemoryStore final : PrefsStore {
  // Mutable because the interface declares write_text const. An empty optional means that nothing
  // has been stored yet.
  mutable std::optional<std::string> text;
  std::optional<std::string> read_text() const override { return text; }
  void write_text(const std::string& t) const override { text = t; }
};

TEST(PrefsStoreTest, AStoreHoldsTheSameTextAFileWould) {
  // The test keeps its own handle on the store, so it can inspect the text and replace it behind
  // the back of prefs. This works only while each read goes to the store again and not to a cached
  // copy.
  auto store = std::make_shared<MemoryStore>();
  PrefsFile prefs(store);
  EXPECT_FALSE(prefs.path());
  EXPECT_FALSE(cameras_pane(prefs));
  prefs.store(kShotsPane, "cameras");
  prefs.store(kBodyReference, "amateur");
  EXPECT_EQ(store->text, "{\n  \"body_reference\": \"amateur\",\n  \"shots_pane\": \"cameras\"\n}");
  EXPECT_TRUE(cameras_pane(prefs));
  // A malformed text reads as empty, and the next store keeps only its key.
  store->text = "{\"shots_pane\": 1, \"body_reference\": \"amateur\"}";
  EXPECT_TRUE(prefs.read().empty());
  prefs.store(kShotsPane, "data");
  EXPECT_EQ(store->text, "{\n  \"shots_pane\": \"data\"\n}");
}

}  // namespace
}  // namespace brivane::ui::prefs
