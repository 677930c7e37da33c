// JSON forms of boxes, detections, keypoints, poses, the skeleton and rotations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harlen/pose/codec.hpp"

namespace {

namespace json = skelder::json;
using harlen::pose::Keypoint;
using harlen::pose::Pose;
using harlen::pose::geometry::BBox;
using harlen::pose::geometry::Detection;
using harlen::pose::image::Rotation;
using harlen::pose::skeleton::Skeleton;

TEST(PoseCodec, BoxesAndDetections) {
  // Text is compared as a whole, so the member order x1, y1, x2, y2 is part of the format, and
  // whole floats keep their ".0".
  EXPECT_EQ(json::to_json(BBox{1, 2.5f, 3, 4}), R"({"x1":1.0,"y1":2.5,"x2":3.0,"y2":4.0})");
  // JSON has no infinity, so a coordinate that isn't finite is written as null.
  EXPECT_EQ(json::to_json(BBox{1, 2, std::numeric_limits<float>::infinity(), 4}),
            R"({"x1":1.0,"y1":2.0,"x2":null,"y2":4.0})");
  // Reading is looser than writing: members may come in a different order, an unknown one is
  // skipped and whole numbers do for floats.
  auto b = json::from_text<BBox>(R"({"y2":4,"x2":3,"extra":true,"y1":2,"x1":1})");
  ASSERT_TRUE(b) << b.error().to_string();
  EXPECT_EQ(*b, (BBox{1, 2, 3, 4}));
  auto missing = json::from_text<BBox>(R"({"x1":1,"y1":2,"x2":3})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("missing field `y2`"), std::string::npos) << missing.error().to_string();
  // An array isn't taken as a positional box; the error names the expected type.
  auto not_obj = json::from_text<BBox>("[1]");
  ASSERT_FALSE(not_obj);
  EXPECT_NE(not_obj.error().to_string().find("struct BBox"), std::string::npos) << not_obj.error().to_string();

  auto d = json::from_text<Detection>(R"({"bbox":{"x1":0,"y1":0,"x2":9,"y2":9},"score":0.75})");
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_EQ(d->score, 0.75f);
}

TEST(PoseCodec, KeypointsPosesSkeletonAndRotation) {
  // A keypoint is a bare array of x, y and score, and a shorter array is refused.
  EXPECT_EQ(json::to_json(Keypoint{1.5f, 2, 0.25f}), "[1.5,2.0,0.25]");
  EXPECT_EQ(json::from_text<Keypoint>("[1.5,2,0.25]"), (Keypoint{1.5f, 2, 0.25f}));
  EXPECT_FALSE(json::from_text<Keypoint>("[1,2]"));

  // The score isn't passed in: it is the mean of the keypoint scores, (0.5 + 1.0) / 2 = 0.75. All
  // the values are exact in binary, so the round trip can be compared for equality.
  const auto pose = Pose::create({{1, 2, 0.5f}, {3, 4, 1.0f}}, {0, 0, 5, 5});
  const auto text = json::to_json(pose);
  EXPECT_EQ(text, R"({"keypoints":[[1.0,2.0,0.5],[3.0,4.0,1.0]],"bbox":{"x1":0.0,"y1":0.0,"x2":5.0,"y2":5.0},"score":0.75})");
  EXPECT_EQ(json::from_text<Pose>(text), pose);
  auto bad = json::from_text<Pose>("7");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().to_string().find("struct Pose"), std::string::npos) << bad.error().to_string();

  EXPECT_EQ(json::to_json(Skeleton::Halpe26), R"("halpe26")");
  EXPECT_EQ(json::from_text<Skeleton>(R"("halpe26")"), Skeleton::Halpe26);
  // Variant names match by exact case.
  auto cap = json::from_text<Skeleton>(R"("Halpe26")");
  ASSERT_FALSE(cap);
  EXPECT_NE(cap.error().to_string().find("unknown variant `Halpe26`, expected `halpe26`"), std::string::npos)
      << cap.error().to_string();

  // Rotations are plain numbers in degrees, so the same digits in a string are refused below.
  EXPECT_EQ(json::from_text<Rotation>("90"), Rotation::Deg90);
  EXPECT_EQ(json::to_json(Rotation::Deg270), "270");
  auto odd = json::from_text<Rotation>("45");
  ASSERT_FALSE(odd);
  EXPECT_NE(odd.error().to_string().find("rotation 45: expected 0, 90, 180 or 270"), std::string::npos)
      << odd.error().to_string();
  EXPECT_FALSE(json::from_text<Rotation>(R"("90")"));
  EXPECT_FALSE(json::from_text<Rotation>("70000"));
}

}  // namespace
