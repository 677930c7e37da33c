/*
 * Runs the clip store against real temporary folders, from the first slot of a recording to the
 * deletion of its files. Tests either take a slot with begin and end it with finish or abandon, or
 * place finished swing folders on disk and let the store load them. A new store is at generation
 * 0, which is why begin is given 0; a clear raises the number and makes older slots stale. The
 * checks look at both the store's own list and the folders on disk, because the two must agree.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "brivane/cameras/clips.hpp"
#include "brivane/testing/files.hpp"

using namespace brivane;
using namespace brivane::cameras;
using brivane::testing::TempDir;
using brivane::testing::names_in;
namespace fs = std::filesystem;

namespace {

// The shot number is part of the key, so a test that needs two different shots usually changes the
// id and may change the number too.
ClipShot shot(std::string id, std::uint32_t n = 1) { return ClipShot{ShotKey{std::move(id), n}, "mock", 0, std::nullopt, std::nullopt}; }

ShotVideo video(std::string camera) {
  ShotVideo v;
  v.camera = std::move(camera);
  v.position = config::CameraPosition::GolferFront;
  v.fps = 30;
  return v;
}

// The number is padded to two digits so that ids sort as text in the order of i: id_at(7) holds
// "120007" and sorts before id_at(10). This holds up to 99.
std::string id_at(int i) { return fmt::format("20260101-1200{:02}-000-0000abcd", i); }

// A swing folder as an earlier run left it.
void folder(const fs::path& root, const std::string& id, const std::string& shot_id, int version = 1) {
  fs::create_directories(root / id);
  // Writes only the shot file, no video. A version of 0 lets a test leave a folder that the store
  // won't accept.
  ShotFile f{std::uint32_t(version), {shot(shot_id)}, {video("camera.0")}};
  ASSERT_FALSE(write_shot_file(root / id, f));
}

}  // namespace

TEST(ClipStore, IdsAndSettings) {
  auto id = new_clip_id();
  EXPECT_TRUE(is_clip_id(id)) << id;
  // The next four ids fix the form: lower-case hex, an exact length and a dash after the date.
  EXPECT_TRUE(is_clip_id("20260101-120000-000-0000abcd"));
  EXPECT_FALSE(is_clip_id("20260101-120000-000-0000ABCD"));
  EXPECT_FALSE(is_clip_id("20260101-120000-000-0000abcd0"));
  EXPECT_FALSE(is_clip_id("20260101_120000-000-0000abcd"));
  config::ReplaySection r;
  // The number of shots kept is held between 1 and 1000, so a setting of 0 still keeps the newest
  // clip.
  r.keep_shots = 0;
  EXPECT_EQ(keep(r), 1u);
  r.keep_shots = 5000;
  EXPECT_EQ(keep(r), 1000u);
  // Outer blanks are trimmed from the folder, and a setting of only blanks counts as unset.
  r.clip_dir = "  /x/y  ";
  EXPECT_EQ(clip_dir(r), fs::path("/x/y"));
  r.clip_dir = "   ";
  EXPECT_EQ(clip_dir(r), default_dir());
  EXPECT_EQ(default_dir().filename(), "clips");
  EXPECT_EQ(default_dir().parent_path().filename(), "brivane");
}

TEST(ClipStore, LoadPrunesTheOldestAndIgnoresOtherEntries) {
  TempDir dir("clips");
  for (int i = 0; i < 30; ++i) folder(dir.path(), id_at(i), "s" + std::to_string(i));
  fs::create_directories(dir / "20260101-120000-000-0000ABCD");  // upper case: not ours
  fs::create_directories(dir / "notes");
  // The name has the form of an id but belongs to a plain file, so loading must leave it alone.
  brivane::testing::write_text(dir / "20260101-120099-000-0000abcd", "a file");
  fs::create_directories(dir / id_at(40));  // no shot.json: an unfinished recording
  folder(dir.path(), id_at(41), "zero", 0);
  ClipStore store;
  auto pruned = store.load(dir.path(), 20);
  // Thirty usable folders with a limit of 20 leave ten to prune, s0 to s9. The unfinished folder
  // and the one of version 0 are deleted as well, but aren't reported among these.
  ASSERT_EQ(pruned.size(), 10u);
  EXPECT_EQ(pruned[0].shot_id, "s0");
  EXPECT_EQ(store.clips().size(), 20u);
  EXPECT_FALSE(fs::exists(dir / id_at(0)));
  EXPECT_FALSE(fs::exists(dir / id_at(40)));
  EXPECT_FALSE(fs::exists(dir / id_at(41)));
  EXPECT_TRUE(fs::exists(dir / "20260101-120000-000-0000ABCD"));
  EXPECT_TRUE(fs::exists(dir / "notes"));
  EXPECT_TRUE(fs::exists(dir / "20260101-120099-000-0000abcd"));
  // A second load finds a settled folder: nothing more is pruned and the list isn't doubled.
  EXPECT_TRUE(store.load(dir.path(), 20).empty());
  EXPECT_EQ(store.clips().size(), 20u);
  EXPECT_EQ(store.videos("s29").size(), 1u);
}

TEST(ClipStore, TheNewestFolderClaimsARepeatedShot) {
  TempDir dir("clips");
  folder(dir.path(), id_at(1), "same");
  folder(dir.path(), id_at(2), "same");
  ClipStore store;
  store.load(dir.path(), 20);
  auto c = store.camera_clip("same", "camera.0");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->slot.id, id_at(2));
  EXPECT_EQ(c->avi, dir / id_at(2) / "camera.0.avi");
}

TEST(ClipStore, TwoCamerasShareOneFolder) {
  TempDir dir("clips");
  ClipStore store;
  auto a = store.begin(dir.path(), {shot("s1")}, 0);
  // Shares the shot s1 with the first slot, which is enough to land in the same folder. The extra
  // shot s2 joins the entry.
  auto b = store.begin(dir.path(), {shot("s1"), shot("s2", 2)}, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_TRUE(fs::is_directory(a->dir));
  // The second camera finishes first on purpose: the file must list camera.0 before camera.1
  // whatever the order of finishing.
  EXPECT_TRUE(store.finish(*b, video("camera.1"), 20).registered);
  EXPECT_TRUE(store.finish(*a, video("camera.0"), 20).registered);
  EXPECT_TRUE(store.finish(*a, video("camera.0"), 20).registered);  // replaces, not adds
  auto text = brivane::testing::read_text(a->dir / "shot.json");
  auto file = skelder::json::from_text<ShotFile>(text);
  ASSERT_TRUE(file) << text;
  ASSERT_EQ(file->cameras.size(), 2u);
  EXPECT_EQ(file->cameras[0].camera, "camera.0");
  EXPECT_EQ(file->cameras[1].camera, "camera.1");
  ASSERT_EQ(file->shots.size(), 2u);
  // Fixes the layout of the file, not just its content: version first, indented by two spaces.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"shots\": [\n    {\n"));
  // Only the second slot named s2, yet the shot gets the videos of both cameras because they share
  // the entry.
  EXPECT_EQ(store.videos("s2").size(), 2u);
}

TEST(ClipStore, FilesByKind) {
  TempDir dir("clips");
  ClipStore store;
  auto s = store.begin(dir.path(), {shot("s1")}, 0);
  store.finish(*s, video("camera.0"), 20);
  // No video was written in this test, so the path comes from what the store has registered and
  // not from a look at the disk.
  EXPECT_EQ(store.file("s1", "camera.0", "avi"), s->dir / "camera.0.avi");
  EXPECT_EQ(store.file("s1", "camera.0", "json"), s->dir / "camera.0.json");
  // A pose track is offered only after set_pose has recorded it, an unknown kind never matches,
  // and neither does a camera that wasn't finished.
  EXPECT_FALSE(store.file("s1", "camera.0", "pose.json"));
  EXPECT_FALSE(store.file("s1", "camera.0", "mp4"));
  EXPECT_FALSE(store.file("s1", "camera.9", "avi"));
  EXPECT_TRUE(store.set_pose(*s, "camera.0", 90));
  EXPECT_EQ(store.file("s1", "camera.0", "pose.json"), s->dir / "camera.0.pose.json");
  EXPECT_TRUE(store.set_swing(*s, "camera.0"));
  auto v = store.videos("s1")[0];
  EXPECT_TRUE(v.pose && v.swing);
  EXPECT_EQ(v.rotation, 90);
  EXPECT_EQ(v.analyzed_with, "0.0.6");
  // A new track replaces the old one: the report read from the old one goes.
  brivane::testing::write_text(s->dir / "camera.0.pose.json", "{}");
  brivane::testing::write_text(s->dir / "camera.0.swing.json", "{}");
  EXPECT_TRUE(store.set_pose(*s, "camera.0", 0));
  EXPECT_TRUE(fs::exists(s->dir / "camera.0.pose.json"));
  EXPECT_FALSE(fs::exists(s->dir / "camera.0.swing.json"));
  // `v` is a copy taken before the change, so the entry has to be fetched again.
  v = store.videos("s1")[0];
  EXPECT_TRUE(v.pose);
  EXPECT_FALSE(v.swing);
  EXPECT_EQ(v.rotation, 0);
  EXPECT_FALSE(store.file("s1", "camera.0", "swing.json"));
  EXPECT_FALSE(store.set_pose(*s, "camera.7", 0));
}

TEST(ClipStore, AbandonKeepsFoldersThatHoldOtherWork) {
  TempDir dir("clips");
  ClipStore store;
  auto only = store.begin(dir.path(), {shot("a")}, 0);
  // This was the folder's only recording, so both the entry and the folder go.
  store.abandon(*only);
  EXPECT_TRUE(store.clips().empty());
  EXPECT_FALSE(fs::exists(only->dir));

  auto one = store.begin(dir.path(), {shot("b")}, 0);
  auto two = store.begin(dir.path(), {shot("b")}, 0);
  // The second recording still uses the folder, so abandoning the first must leave the entry in
  // place for it.
  store.abandon(*one);
  ASSERT_EQ(store.clips().size(), 1u);
  store.finish(*two, video("camera.0"), 20);
  // Joins a folder that already holds a finished clip. Abandoning this slot must not take the
  // finished work with it.
  auto three = store.begin(dir.path(), {shot("b")}, 0);
  store.abandon(*three);
  EXPECT_EQ(store.clips().size(), 1u);
  EXPECT_TRUE(fs::exists(two->dir / "shot.json"));
}

TEST(ClipStore, ClearRaisesTheGenerationAndStaleWorkIsDropped) {
  TempDir dir("clips");
  ClipStore store;
  auto done = store.begin(dir.path(), {shot("a")}, 0);
  store.finish(*done, video("camera.0"), 20);
  auto writing = store.begin(dir.path(), {shot("b")}, 0);
  auto keys = store.clear();
  // Both shots are reported, the finished one and the one still being written.
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(store.generation(), 1u);
  EXPECT_FALSE(fs::exists(done->dir));
  EXPECT_FALSE(store.is_current(*writing));
  // The recording's files appear after the clear; finish refuses and cleans up.
  fs::create_directories(writing->dir);
  auto out = store.finish(*writing, video("camera.0"), 20);
  EXPECT_FALSE(out.registered);
  EXPECT_FALSE(fs::exists(writing->dir));
  // An old generation gets the stale slot and creates nothing.
  auto stale = store.begin(dir.path(), {shot("c")}, 0);
  // An outdated generation isn't an error: begin succeeds with an empty id and folder. Callers
  // therefore have to ask is_current before they write, and abandon has to accept such a slot.
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->id.empty());
  EXPECT_TRUE(stale->dir.empty());
  store.abandon(*stale);
  EXPECT_TRUE(store.clips().empty());
}

TEST(ClipStore, PruningSparesRecordingsAndTheClipJustFinished) {
  TempDir dir("clips");
  ClipStore store;
  std::vector<ClipSlot> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(*store.begin(dir.path(), {shot("s" + std::to_string(i))}, 0));
  auto r0 = store.finish(slots[0], video("camera.0"), 1);
  // The limit is 1 and three entries exist, but the only finished one is the clip just finished.
  EXPECT_TRUE(r0.pruned.empty());  // the others are still recording
  auto r2 = store.finish(slots[2], video("camera.0"), 1);
  // Now s0 is the only entry that may go: s1 is still recording and s2 was just finished. Two
  // entries stay although the limit is 1.
  ASSERT_EQ(r2.pruned.size(), 1u);
  EXPECT_EQ(r2.pruned[0].shot_id, "s0");
  EXPECT_EQ(store.clips().size(), 2u);
}

TEST(ClipStore, ReindexForgetsOtherFoldersWithoutDeletingThem) {
  TempDir a("clips"), b("clips");
  folder(a.path(), id_at(1), "old");
  folder(b.path(), id_at(2), "new");
  ClipStore store;
  store.load(a.path(), 20);
  // Indexing the same folder again forgets nothing, so no keys come back.
  EXPECT_TRUE(store.reindex(a.path(), 20).empty());
  auto keys = store.reindex(b.path(), 20);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].shot_id, "old");
  EXPECT_TRUE(fs::exists(a / id_at(1)));
  EXPECT_FALSE(store.camera_clip("old", "camera.0"));
  EXPECT_TRUE(store.camera_clip("new", "camera.0"));
}

TEST(ClipStore, FailedDeletionsAreRetriedLater) {
  // Permission bits don't stop root, so the deletion meant to fail would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes anything";
  TempDir dir("clips");
  auto locked = dir / "locked";
  fs::create_directories(locked);
  folder(locked, id_at(1), "x");
  fs::create_directories(locked / id_at(1) / "inner");
  ClipStore store;
  store.load(locked, 20);
  // Without write permission on the folder its entries can't be removed, so deleting it fails
  // although it can still be read.
  fs::permissions(locked / id_at(1), fs::perms::owner_read | fs::perms::owner_exec);
  store.clear();
  ASSERT_EQ(store.pending().size(), 1u);
  store.clear();
  EXPECT_EQ(store.pending().size(), 1u);  // once, not twice
  fs::permissions(locked / id_at(1), fs::perms::owner_all);
  // The store has no clips left by now, so this call can only be retrying the deletion it
  // remembered.
  store.clear();
  EXPECT_TRUE(store.pending().empty());
  EXPECT_FALSE(fs::exists(locked / id_at(1)));
}

TEST(ClipStore, ClipImpactRule) {
  harlen::sidecar::Sidecar s;
  EXPECT_FALSE(clip_impact(s));
  s.frames = {{0, 232, 1}, {1000, 234, 1}};
  // The last frame is at 1000, and an impact exactly there still counts. One nanosecond later, or
  // any time before the first frame, doesn't, and a clip without frames never has a known impact.
  s.impact_ns = 1000;
  EXPECT_TRUE(clip_impact(s));
  s.impact_ns = 1001;
  EXPECT_FALSE(clip_impact(s));
  s.impact_ns = -1;
  EXPECT_FALSE(clip_impact(s));
}
