// The pose track file: its exact JSON form, the reader's acceptance rules,
// and its place and atomic write beside a clip.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "brivane/testing/files.hpp"
#include "harlen/pose/track.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using harlen::Error;
using harlen::pose::Keypoint;
using harlen::pose::Pose;
using harlen::pose::geometry::BBox;
using harlen::pose::image::Rotation;
using harlen::pose::track::PoseFrame;
using harlen::pose::track::PoseTrack;
using brivane::testing::TempDir;
namespace fs = std::filesystem;

using brivane::testing::kNaNf;

std::vector<Keypoint> keypoints(std::size_t n, float score = 0.5f) {
  std::vector<Keypoint> k;
  for (std::size_t i = 0; i < n; ++i) k.push_back({float(i), float(i) + 0.5f, score});
  return k;
}

// Holds the two extremes of a frame: index 0 has a time and nothing else, index 1 a full pose.
// Tests that spoil a score, keypoint or box must therefore use index 1.
PoseTrack sample(Rotation rotation = Rotation::Deg0) {
  PoseTrack t;
  t.model = "rtmpose-m-halpe26";
  t.detector = "yolox-tiny";
  t.width = 640;
  t.height = 480;
  t.rotation = rotation;
  t.frames.push_back({8358000, {}, {}, {}});
  // The box mixes whole and fractional values, so the written text also shows how a whole float
  // looks, 2 as 2.0.
  t.frames.push_back(PoseFrame::with_pose(16716000, Pose::create(keypoints(26), {1.5f, 2, 300, 400.25f})));
  return t;
}

// The 26 keypoints of `keypoints(26)` as the file writes them.
std::string keypoints_json(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ",";
    // The score is fixed at 0.5, so this text matches `keypoints(n)` only with its default score.
    s += "[" + std::to_string(i) + ".0," + std::to_string(i) + ".5,0.5]";
  }
  return s + "]";
}

TEST(PoseTrack, WritesCompactJsonInFieldOrder) {
  // Absent score, box and keypoints are left out as keys rather than written as null, so the first
  // frame is just its time.
  const std::string frames = R"([{"t_ns":8358000},{"t_ns":16716000,"score":0.5,"bbox":{"x1":1.5,"y1":2.0,"x2":300.0,"y2":400.25},"keypoints":)" +
                             keypoints_json(26) + "}]";
  // The comparison is on the whole text, so a changed field order, added whitespace or an explicit
  // rotation of 0 fails here.
  EXPECT_EQ(*sample().to_json(),
            R"({"version":1,"skeleton":"halpe26","model":"rtmpose-m-halpe26","detector":"yolox-tiny","width":640,"height":480,"frames":)" +
                frames + "}");
  auto turned = sample(Rotation::Deg90);
  // The sizes are swapped by hand to describe the turned picture. The rotation key then appears
  // between height and frames.
  std::swap(turned.width, turned.height);
  EXPECT_EQ(*turned.to_json(),
            R"({"version":1,"skeleton":"halpe26","model":"rtmpose-m-halpe26","detector":"yolox-tiny","width":480,"height":640,"rotation":90,"frames":)" +
                frames + "}");
  // Both read back unchanged.
  EXPECT_EQ(*PoseTrack::from_json(*sample().to_json()), sample());
  EXPECT_EQ(*PoseTrack::from_json(*turned.to_json()), turned);
}

TEST(PoseTrack, NonFiniteValuesAreWrittenAsNull) {
  auto t = sample();
  t.frames[1].score = kNaNf;
  const auto text = *t.to_json();
  // The trailing comma in the searched text shows that the key is kept and that further fields
  // follow it.
  EXPECT_NE(text.find(R"("score":null,)"), std::string::npos);
  // A null score reads back as no score.
  EXPECT_EQ(PoseTrack::from_json(text)->frames[1].score, std::nullopt);

  auto bad_point = sample();
  // Keypoint 3 is (3, 3.5, 0.5), so only its first number turns into null in the text searched for
  // below.
  bad_point.frames[1].keypoints[3].x = std::numeric_limits<float>::infinity();
  // Writing succeeds even with a bad coordinate; it is the reader that refuses the result, as the
  // loop below checks.
  const auto point_text = *bad_point.to_json();
  EXPECT_NE(point_text.find("[null,3.5,0.5]"), std::string::npos);
  auto bad_box = sample();
  bad_box.frames[1].bbox->y2 = kNaNf;
  const auto box_text = *bad_box.to_json();
  EXPECT_NE(box_text.find(R"("y2":null)"), std::string::npos);
  // A keypoint or box value must be a number.
  for (const auto& s : {point_text, box_text}) {
    auto r = PoseTrack::from_json(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidArgument);
    // Finding the text at position 0 makes this a prefix check, which leaves the rest of the
    // message open.
    EXPECT_EQ(r.error().message().rfind("invalid argument: pose track: invalid type: null, expected f32", 0), 0u)
        << r.error().message();
  }
}

TEST(PoseTrack, ReaderAcceptanceRules) {
  // These fields are valid on their own, so each case built with `doc` differs from an accepted
  // file just in what it passes in.
  const std::string head = R"("skeleton":"halpe26","model":"m","detector":"d","width":4,"height":3)";
  // The text of `extra` lands right after the height, so it has to bring its own leading comma.
  // Nothing is escaped, which lets a case insert malformed or repeated fields.
  auto doc = [&](const std::string& extra, const std::string& frames, const std::string& version = "1") {
    return R"({"version":)" + version + "," + head + extra + R"(,"frames":)" + frames + "}";
  };
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The accepted cases cover an empty keypoint list, nulls for score and box, and unknown fields
  // at both levels. Among the refused ones, 1e300 and -4e38 are valid JSON numbers but exceed the
  // largest float, about 3.4e38, and `Halpe26` fails because the skeleton name is case sensitive.
  // The second width collides with the one in `head`.
  const Case cases[] = {
      {doc("", R"([{"t_ns":1},{"t_ns":2,"keypoints":[]}])"), ""},
      {doc(R"(,"rotation":0,"extra":{"a":[1]})", R"([{"t_ns":1,"score":null,"bbox":null,"more":true}])"), ""},
      {doc("", R"([{"t_ns":5000,"keypoints":)" + keypoints_json(17) + "}]"),
       "invalid argument: pose track frame at 5000 ns has 17 keypoints, the skeleton has 26"},
      {doc("", "[]", "2"), "invalid argument: pose track version 2, this crate reads 1"},
      {doc("", R"([{"t_ns":7,"score":1e300}])"), "invalid argument: pose track frame at 7 ns has a number beyond the float range"},
      {doc("", R"([{"t_ns":8,"bbox":{"x1":0,"y1":0,"x2":-4e38,"y2":1}}])"),
       "invalid argument: pose track frame at 8 ns has a number beyond the float range"},
      {doc(R"(,"rotation":45)", "[]"), "rotation 45: expected 0, 90, 180 or 270"},
      {R"({"version":1,"skeleton":"Halpe26","model":"m","detector":"d","width":4,"height":3,"frames":[]})",
       "unknown variant `Halpe26`, expected `halpe26`"},
      {doc(R"(,"width":5)", "[]"), "duplicate field `width`"},
      {doc("", R"([{"score":0.5}])"), "missing field `t_ns`"},
      {R"({"version":1,"frames":[]})", "missing field `skeleton`"},
      {doc("", R"([{"t_ns":1,"keypoints":[[1,2,"x"]]}])"), "invalid type: string \"x\", expected f32"},
      {"not json", "pose track: "},
  };
  for (const auto& c : cases) {
    auto r = PoseTrack::from_json(c.text);
    // An accepted case must leave the loop body here, since the checks below read an error that a
    // successful result does not have.
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidArgument);
    // A substring search lets a case list either the full message or just its telling part.
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
  }
  // Leaving out the optional fields gives the same values as their defaults: no rotation, and a
  // frame without score, box or keypoints.
  const auto plain = PoseTrack::from_json(doc("", R"([{"t_ns":1}])"));
  EXPECT_EQ(plain->rotation, Rotation::Deg0);
  EXPECT_EQ(plain->frames, (std::vector<PoseFrame>{{1, {}, {}, {}}}));
}

TEST(PoseTrack, FramePoses) {
  const auto pose = Pose::create(keypoints(26, 0.25f), {1, 2, 3, 4});
  const auto f = PoseFrame::with_pose(7, pose);
  EXPECT_EQ(f.pose(), pose);
  // Built field by field rather than through `with_pose`, to get keypoints without a score or box.
  PoseFrame bare{7, {}, {}, keypoints(26, 0.25f)};
  // No score reads as 0, no box as four zeros.
  EXPECT_EQ(bare.pose(), (Pose{keypoints(26, 0.25f), BBox{}, 0.0f}));
  // The keypoint count decides: 17 give no pose even though score and box are present.
  EXPECT_EQ((PoseFrame{7, 0.5f, BBox{1, 2, 3, 4}, keypoints(17)}).pose(), std::nullopt);
  EXPECT_EQ((PoseFrame{7, {}, {}, {}}).pose(), std::nullopt);
}

TEST(PoseTrack, LivesBesideItsClipAndIsReplacedWhole) {
  // Only the last extension is replaced, so the camera number in `camera.0` survives and clips of
  // different cameras get different tracks.
  EXPECT_EQ(PoseTrack::path_for("swing/camera.0.avi"), fs::path("swing/camera.0.pose.json"));
  EXPECT_EQ(PoseTrack::path_for("camera.0.avi"), fs::path("camera.0.pose.json"));
  // A path without a file name falls back to the stem `clip`.
  EXPECT_EQ(PoseTrack::path_for("swing/"), fs::path("swing/clip.pose.json"));
  // The byte 0xff is not valid UTF-8 and becomes the replacement character U+FFFD, which is EF BF
  // BD in UTF-8.
  EXPECT_EQ(PoseTrack::path_for(std::string("swing/cam\xff.avi")), fs::path("swing/cam\xEF\xBF\xBD.pose.json"));

  TempDir dir("harlen-track");
  const fs::path clip = dir / "camera.0.avi";
  // This has to run before the first write, while the folder is still empty.
  auto missing = PoseTrack::read(PoseTrack::path_for(clip));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  EXPECT_EQ(missing.error().message(), "reading " + (dir / "camera.0.pose.json").string() + ": No such file or directory");

  auto first = sample();
  auto written = first.write_beside(clip);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, dir / "camera.0.pose.json");
  auto second = sample(Rotation::Deg180);
  // Dropping the posed frame makes the second file much shorter than the first, so bytes left over
  // from the old content would break the read below.
  second.frames.pop_back();
  ASSERT_TRUE(second.write_beside(clip));
  // The new track replaced the old one and no temporary is left.
  EXPECT_EQ(brivane::testing::names_in(dir.path()), (std::set<std::string>{"camera.0.pose.json"}));
  EXPECT_EQ(*PoseTrack::read(*written), second);

  // A failed write keeps the old file.
  fs::create_directory(dir / "locked");
  const fs::path locked_clip = dir / "locked" / "c.avi";
  ASSERT_TRUE(first.write_beside(locked_clip));
  // Without write permission on the folder no entry can be created or renamed in it, although the
  // existing track file keeps its own permissions.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not bound by the permission bits, so the write would succeed there and the check is
  // skipped.
  if (::geteuid() != 0) {
    auto refused = second.write_beside(locked_clip);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Error::Kind::Io);
    EXPECT_EQ(*PoseTrack::read(dir / "locked" / "c.pose.json"), first);
  }
}

}  // namespace
