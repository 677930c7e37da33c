// The pose estimator and the skeleton: crop geometry, SimCC decoding, pose
// records and a whole estimate on a generated model with planted peaks; the
// loaders of both engines from the models folder and from unchecked bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "brivane/testing/files.hpp"
#include "harlen/pose/rtmpose.hpp"
#include "harlen/pose/yolox.hpp"
#include "support/pose_models.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using harlen::Error;
using harlen::pose::Keypoint;
using harlen::pose::Pose;
using harlen::pose::geometry::BBox;
using harlen::pose::image::Image;
using harlen::pose::model::ModelSpec;
using namespace harlen::pose::rtmpose;
namespace skeleton = harlen::pose::skeleton;
using harlen::testing::pose_model_dir;
using harlen::testing::read_bytes;

using brivane::testing::kInff;
using brivane::testing::kNaNf;
// The built-in table's entry, read on first use (the table is another
// file's static).
const ModelSpec& pose_m_spec() {
  static const ModelSpec model_spec = *harlen::pose::model::find("rtmpose-m-halpe26");
  return model_spec;
}

TEST(PoseCrop, WidensTheBoxToTheModelAspect) {
  const auto c = crop_for({100, 100, 196, 356}, 192, 256);
  EXPECT_DOUBLE_EQ(c.s, 0.8);
  // The model's centre samples the box centre.
  EXPECT_NEAR((96 - c.tx) / c.s, 148.0, 1e-9);
  EXPECT_NEAR((128 - c.ty) / c.s, 228.0, 1e-9);
  EXPECT_FALSE(c.degenerate);
  EXPECT_TRUE(crop_for({0, 0, 1e20f, 1e20f}, 192, 256).degenerate);

  // At the top-left corner, model pixels left of and above the picture are black.
  std::vector<std::uint8_t> px(64 * 64 * 3, 200);
  const auto img = *Image::create(64, 64, std::move(px));
  const auto t = crop_tensor(img, crop_for({0, 0, 40, 40}, 192, 256), 192, 256);
  const float black[3] = {-123.675f / 58.395f, -116.28f / 57.12f, -103.53f / 57.375f};
  const std::size_t plane = 192 * 256;
  for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(t[plane * std::size_t(ch)], black[ch]);
  // The box centre (20, 20) is inside: (200 - mean) / std.
  EXPECT_FLOAT_EQ(t[128 * 192 + 96], (200.0f - 123.675f) / 58.395f);
}

TEST(SimCC, ArgmaxAndDecoding) {
  EXPECT_EQ(argmax(std::vector<float>{1, 3, 3, 2}), (std::pair<std::size_t, float>{1, 3}));
  EXPECT_EQ(argmax(std::vector<float>{}), (std::pair<std::size_t, float>{0, 0}));
  EXPECT_EQ(argmax(std::vector<float>{-kInff}), (std::pair<std::size_t, float>{0, 0}));
  EXPECT_EQ(argmax(std::vector<float>{kNaNf, 2}), (std::pair<std::size_t, float>{1, 2}));

  std::vector<float> x(26 * 384, -1.0f), y(26 * 512, -1.0f);
  x[200] = 0.9f;
  y[300] = 0.7f;
  x[384 + 5] = 0.1f;
  y[512 + 9] = -0.3f;
  const auto k = simcc_decode(x, y);
  ASSERT_EQ(k.size(), 26u);
  EXPECT_EQ(k[0].x, 100.0f);
  EXPECT_EQ(k[0].y, 150.0f);
  EXPECT_FLOAT_EQ(k[0].score, 0.8f);
  EXPECT_EQ(k[1].x, -0.5f);
  EXPECT_EQ(k[1].y, -0.5f);
  EXPECT_FLOAT_EQ(k[1].score, -0.1f);
}

TEST(Skeleton, NamesSidesAndPoseLookups) {
  EXPECT_EQ(skeleton::index("right_heel"), 25u);
  EXPECT_EQ(skeleton::index("Head"), std::nullopt);
  EXPECT_EQ(skeleton::side(0), std::nullopt);
  EXPECT_EQ(skeleton::side(1), skeleton::BodySide::Left);
  EXPECT_EQ(skeleton::side(25), skeleton::BodySide::Right);
  EXPECT_EQ(skeleton::side(26), std::nullopt);
  EXPECT_EQ(skeleton::skeleton_from_text("halpe26"), skeleton::Skeleton::Halpe26);
  EXPECT_EQ(skeleton::skeleton_from_text("Halpe26"), std::nullopt);

  std::vector<Keypoint> kps(26);
  for (std::size_t i = 0; i < kps.size(); ++i) kps[i] = {float(i), float(2 * i), 0.5f};
  const auto pose = Pose::create(kps, {0, 0, 1, 1});
  EXPECT_FLOAT_EQ(pose.score, 0.5f);
  EXPECT_EQ(pose.keypoint("head"), kps[17]);
  EXPECT_EQ(pose.keypoint("Head"), std::nullopt);
  EXPECT_EQ(pose.keypoint(""), std::nullopt);
  EXPECT_EQ(Pose::create({kps.begin(), kps.begin() + 10}, {}).keypoint("left_hip"), std::nullopt);
  EXPECT_EQ(Pose::create({}, {}).score, 0.0f);
}

TEST(Pose, KeypointBoxUsesTheConfidentKeypointsWhenThreeAreThere) {
  // Two confident keypoints are not enough: every finite one counts.
  std::vector<Keypoint> k = {{0, 0, 0.9f}, {10, 10, 0.9f}, {100, 50, 0.1f}, {kInff, 0, 0.1f}};
  EXPECT_EQ(Pose::create(k, {}).keypoint_box(0.3f, 1.0f), (BBox{0, 0, 100, 50}));
  // A third confident one restricts the box to them; the scale grows it about the centre.
  k.push_back({10, 0, 0.3f});
  EXPECT_EQ(Pose::create(k, {}).keypoint_box(0.3f, 2.0f), (BBox{-5, -5, 15, 15}));
  // No finite point, a single point or points on a line give nothing.
  EXPECT_EQ(Pose::create({{kNaNf, 1, 1}}, {}).keypoint_box(0.3f, 1.0f), std::nullopt);
  EXPECT_EQ(Pose::create({{1, 1, 1}}, {}).keypoint_box(0.3f, 1.0f), std::nullopt);
  EXPECT_EQ(Pose::create({{1, 1, 1}, {1, 5, 1}, {1, 9, 1}}, {}).keypoint_box(0.3f, 1.0f), std::nullopt);
}

TEST(RtmPose, EstimatesThePlantedPeaksInPicturePixels) {
  auto engine = RtmPose::from_verified_bytes(pose_m_spec(), read_bytes(pose_model_dir() / "pose.onnx"));
  ASSERT_TRUE(engine) << engine.error().to_string();
  const auto img = *Image::create(640, 480, std::vector<std::uint8_t>(640 * 480 * 3, 60));
  const BBox box{100, 100, 196, 356};
  auto pose = engine->estimate(img, box);
  ASSERT_TRUE(pose) << pose.error().to_string();
  ASSERT_EQ(pose->keypoints.size(), 26u);
  EXPECT_EQ(pose->bbox, box);
  // Keypoint k peaks at model point (20 + 5k, 30 + 6k); s = 0.8, t = (-22.4, -54.4).
  for (std::size_t k = 0; k < 25; ++k) {
    EXPECT_NEAR(pose->keypoints[k].x, (20.0 + 5.0 * double(k) + 22.4) / 0.8, 1e-3) << k;
    EXPECT_NEAR(pose->keypoints[k].y, (30.0 + 6.0 * double(k) + 54.4) / 0.8, 1e-3) << k;
    EXPECT_FLOAT_EQ(pose->keypoints[k].score, 0.8f);
  }
  // Nothing seen: (-0.5, -0.5) in the model, mapped back; the score kept.
  EXPECT_NEAR(pose->keypoints[25].x, (-0.5 + 22.4) / 0.8, 1e-3);
  EXPECT_FLOAT_EQ(pose->keypoints[25].score, -0.1f);
  EXPECT_NEAR(pose->score, (25 * 0.8f - 0.1f) / 26.0f, 1e-6);

  // A fork gives the same pose.
  auto fork = engine->fork();
  ASSERT_TRUE(fork);
  auto again = (*fork)->estimate(img, box);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->keypoints, pose->keypoints);
}

TEST(RtmPose, RefusesBadBoxesAndModels) {
  const auto bytes = read_bytes(pose_model_dir() / "pose.onnx");
  auto det_spec = pose_m_spec();
  det_spec.kind = harlen::pose::model::DetectorKind{};
  EXPECT_EQ(RtmPose::from_verified_bytes(det_spec, bytes).error().to_string(),
            "model `rtmpose-m-halpe26`: not a pose model");

  auto engine = RtmPose::from_verified_bytes(pose_m_spec(), bytes);
  ASSERT_TRUE(engine);
  const auto img = *Image::create(64, 64, std::vector<std::uint8_t>(64 * 64 * 3));
  auto bad = engine->estimate(img, {5, 5, 5, 9});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::InvalidArgument);
  EXPECT_EQ(bad.error().to_string(), "invalid argument: pose box BBox { x1: 5.0, y1: 5.0, x2: 5.0, y2: 9.0 }");
  auto tiny = engine->estimate(img, {0, 0, 1e20f, 1e20f});
  ASSERT_FALSE(tiny);
  EXPECT_TRUE(tiny.error().to_string().starts_with("invalid argument: degenerate pose box BBox {"))
      << tiny.error().to_string();

  auto one = RtmPose::from_verified_bytes(pose_m_spec(), read_bytes(pose_model_dir() / "pose_one.onnx"));
  ASSERT_TRUE(one) << one.error().to_string();
  auto r = one->estimate(img, {0, 0, 10, 10});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "model `rtmpose-m-halpe26`: expected two SimCC outputs");
}

// Both engines' loaders check the bytes before anything else: the models
// folder's file by size and SHA-256, given bytes by SHA-256; then the
// engine's own checks of the model description.
TEST(EngineLoaders, UseOnlyBytesOfTheModelsDigest) {
  namespace model = harlen::pose::model;
  using harlen::pose::yolox::Yolox;
  brivane::testing::TempDir dir("harlen-loaders");
  const auto pose_bytes = read_bytes(pose_model_dir() / "pose.onnx");
  const auto det_bytes = read_bytes(pose_model_dir() / "detector.onnx");
  auto pose_spec = pose_m_spec();
  pose_spec.sha256 = model::sha256_hex(pose_bytes);
  pose_spec.size = pose_bytes.size();
  auto det_spec = *model::find("yolox-tiny");
  det_spec.sha256 = model::sha256_hex(det_bytes);
  det_spec.size = det_bytes.size();
  std::ofstream(pose_spec.path_in(dir.path()), std::ios::binary)
      .write(reinterpret_cast<const char*>(pose_bytes.data()), std::streamsize(pose_bytes.size()));
  std::ofstream(det_spec.path_in(dir.path()), std::ios::binary)
      .write(reinterpret_cast<const char*>(det_bytes.data()), std::streamsize(det_bytes.size()));
  auto foreign = det_spec;  // the detector's digest under the pose model's name and kind
  foreign.name = pose_spec.name;
  foreign.kind = pose_spec.kind;
  auto other_digest = pose_spec;
  other_digest.sha256 = det_spec.sha256;
  const std::string mismatch = "model `rtmpose-m-halpe26`: SHA-256 mismatch: expected " + det_spec.sha256 +
                               ", the file has " + pose_spec.sha256 + " (" + std::to_string(pose_bytes.size()) +
                               " bytes)";
  const auto missing_error = model::read_verified(*model::find("yolox-nano"), dir.path()).error().to_string();

  // The outcome as the error's text, empty on success.
  auto text = [](const auto& r) { return r ? std::string() : r.error().to_string(); };
  struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string error;
  };
  const std::vector<Case> cases{
      {"detector from the folder", [&] { return text(Yolox::load(det_spec, dir.path())); }, ""},
      {"pose model from the folder", [&] { return text(RtmPose::load(pose_spec, dir.path())); }, ""},
      {"detector from bytes", [&] { return text(Yolox::from_bytes(det_spec, det_bytes)); }, ""},
      {"pose model from bytes", [&] { return text(RtmPose::from_bytes(pose_spec, pose_bytes)); }, ""},
      {"a file not in the folder",
       [&] { return text(Yolox::load(*model::find("yolox-nano"), dir.path())); }, missing_error},
      {"a folder file of other bytes", [&] { return text(RtmPose::load(foreign, dir.path())); },
       model::read_verified(foreign, dir.path()).error().to_string()},
      {"bytes of another digest", [&] { return text(RtmPose::from_bytes(other_digest, pose_bytes)); }, mismatch},
      {"the digest is checked before the kind", [&] { return text(Yolox::from_bytes(other_digest, pose_bytes)); },
       mismatch},
      {"a pose model as detector", [&] { return text(Yolox::from_bytes(pose_spec, pose_bytes)); },
       "model `rtmpose-m-halpe26`: not a person detector"},
      {"a detector as pose model", [&] { return text(RtmPose::load(det_spec, dir.path())); },
       "model `yolox-tiny`: not a pose model"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.error) << c.name;
}

}  // namespace
