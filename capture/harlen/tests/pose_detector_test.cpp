// The person detector: boxes, suppression, decoding and a whole detection on
// a generated model with planted rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harlen/pose/yolox.hpp"
#include "support/pose_models.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using harlen::Error;
using harlen::pose::geometry::BBox;
using harlen::pose::geometry::Detection;
using harlen::pose::geometry::nms;
using harlen::pose::model::ModelSpec;
using harlen::pose::yolox::Yolox;
using harlen::testing::pose_model_dir;
using harlen::testing::read_bytes;

using brivane::testing::kInff;
using brivane::testing::kNaNf;

// The built-in table's entry, read on first use (the table is another
// file's static).
const ModelSpec& tiny_spec() {
  static const ModelSpec model_spec = *harlen::pose::model::find("yolox-tiny");
  return model_spec;
}

TEST(BBox, ValidityOverlapAndHull) {
  const BBox a{0, 0, 10, 10};
  EXPECT_FLOAT_EQ(a.iou(a), 1.0f);
  EXPECT_FLOAT_EQ(a.iou({10, 0, 20, 10}), 0.0f);
  EXPECT_FLOAT_EQ(a.iou({5, 0, 15, 10}), 1.0f / 3.0f);
  for (const BBox bad : {BBox{5, 0, 5, 9}, BBox{0, 0, kInff, 9}, BBox{kNaNf, 0, 1, 1}, BBox{3, 0, 1, 9}}) {
    EXPECT_FALSE(bad.is_valid()) << bad.debug();
    EXPECT_FLOAT_EQ(a.iou(bad), 0.0f);
  }
  EXPECT_EQ(BBox::around({{1, 2}, {kInff, 0}, {3, -1}}), (BBox{1, -1, 3, 2}));
  EXPECT_EQ(BBox::around({}), std::nullopt);
  EXPECT_EQ(BBox::around({{kNaNf, 1}, {1, kInff}}), std::nullopt);
  EXPECT_EQ((BBox{5, 5, 5, 9}).debug(), "BBox { x1: 5.0, y1: 5.0, x2: 5.0, y2: 9.0 }");
  EXPECT_EQ((BBox{0.5f, -2, kInff, kNaNf}).debug(), "BBox { x1: 0.5, y1: -2.0, x2: inf, y2: NaN }");
}

TEST(Nms, KeepsByInclusiveOverlapHighestFirst) {
  // 50 / 150 = 0.333 keeps both at 0.45; 90 / 110 = 0.818 drops the lower.
  auto kept = nms({{{0, 0, 9, 9}, 0.9f}, {{5, 0, 14, 9}, 0.8f}}, 0.45f);
  EXPECT_EQ(kept.size(), 2u);
  kept = nms({{{1, 0, 10, 9}, 0.8f}, {{0, 0, 9, 9}, 0.9f}}, 0.45f);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].score, 0.9f);

  // Invalid boxes and scores that are not numbers never come out; equal
  // scores keep their order; the result is sorted.
  kept = nms({{{0, 0, 0, 9}, 0.99f},
              {{0, 0, kInff, 9}, 0.98f},
              {{0, 0, 9, 9}, kNaNf},
              {{100, 0, 109, 9}, 0.5f},
              {{200, 0, 209, 9}, 0.7f},
              {{300, 0, 309, 9}, 0.5f}},
             0.45f);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].bbox.x1, 200.0f);
  EXPECT_EQ(kept[1].bbox.x1, 100.0f);
  EXPECT_EQ(kept[2].bbox.x1, 300.0f);
}

std::vector<float> rows_with(std::uint32_t size, std::size_t row, std::array<float, 6> v) {
  std::vector<float> rows(std::size_t(Yolox::anchor_count(size)) * 85, 0.0f);
  std::copy(v.begin(), v.end(), rows.begin() + std::ptrdiff_t(row * 85));
  return rows;
}

TEST(YoloxDecode, WalksTheGridsAndScalesBackToThePicture) {
  EXPECT_EQ(Yolox::anchor_count(416), 3549u);
  // Stride 8, column 19, row 13: box (104, 52, 208, 156) in the tensor,
  // (320, 160, 640, 480) in a 1280 x 720 frame.
  const float lw = std::log(13.0f);
  auto d = Yolox::decode(rows_with(416, 13 * 52 + 19, {0.5f, 0.0f, lw, lw, 0.9f, 1.0f}), 416, 0.325, 0.3f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NEAR(d[0].bbox.x1, 320.0f, 1e-3);
  EXPECT_NEAR(d[0].bbox.y1, 160.0f, 1e-3);
  EXPECT_NEAR(d[0].bbox.x2, 640.0f, 1e-3);
  EXPECT_NEAR(d[0].bbox.y2, 480.0f, 1e-3);
  EXPECT_FLOAT_EQ(d[0].score, 0.9f);

  // Score 0.6 x 0.5 is not above 0.3; 0.6 x 0.51 is.
  EXPECT_TRUE(Yolox::decode(rows_with(416, 7, {0, 0, 0, 0, 0.6f, 0.5f}), 416, 1.0, 0.3f).empty());
  EXPECT_EQ(Yolox::decode(rows_with(416, 7, {0, 0, 0, 0, 0.6f, 0.51f}), 416, 1.0, 0.3f).size(), 1u);
  EXPECT_TRUE(Yolox::decode(rows_with(416, 7, {0, 0, 0, 0, kNaNf, 1.0f}), 416, 1.0, 0.3f).empty());

  // The first stride-32 cell comes after both finer grids; r 0 counts as 1.
  d = Yolox::decode(rows_with(416, 52 * 52 + 26 * 26, {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f}), 416, 0.0, 0.3f);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].bbox, (BBox{0, 0, 32, 32}));
}

TEST(Yolox, DetectsThePlantedPeopleOnAGeneratedModel) {
  auto det = Yolox::from_verified_bytes(tiny_spec(), read_bytes(pose_model_dir() / "detector.onnx"));
  ASSERT_TRUE(det) << det.error().to_string();
  EXPECT_EQ(det->score_threshold(), 0.3f);
  EXPECT_EQ(det->nms_threshold(), 0.45f);
  const auto frame = *harlen::pose::image::Image::create(1280, 720, std::vector<std::uint8_t>(1280 * 720 * 3, 80));
  auto found = det->detect(frame);
  ASSERT_TRUE(found) << found.error().to_string();
  // The strong box; its neighbour is suppressed; 0.3 is skipped; the one
  // far apart stays, lower.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_FLOAT_EQ((*found)[0].score, 0.9f);
  EXPECT_NEAR((*found)[0].bbox.x1, 320.0f, 1e-3);
  EXPECT_NEAR((*found)[0].bbox.y2, 480.0f, 1e-3);
  EXPECT_FLOAT_EQ((*found)[1].score, 0.6f);
  EXPECT_NEAR((*found)[1].bbox.x1, 304.0f / 0.325f, 1e-2);

  // A raised threshold and a fork that keeps it.
  det->set_score_threshold(0.7f);
  auto fork = det->fork();
  ASSERT_TRUE(fork) << fork.error().to_string();
  auto again = (*fork)->detect(frame);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 1u);
}

TEST(Yolox, RefusesTheWrongModel) {
  const auto bytes = read_bytes(pose_model_dir() / "detector.onnx");
  auto pose_spec = tiny_spec();
  pose_spec.kind = harlen::pose::model::PoseKind{};
  EXPECT_EQ(Yolox::from_verified_bytes(pose_spec, bytes).error().to_string(),
            "model `yolox-tiny`: not a person detector");
  auto oblong = tiny_spec();
  oblong.input = {416, 320};
  EXPECT_EQ(Yolox::from_verified_bytes(oblong, bytes).error().to_string(),
            "model `yolox-tiny`: YOLOX input must be square");

  auto short_rows = Yolox::from_verified_bytes(tiny_spec(), read_bytes(pose_model_dir() / "detector_short.onnx"));
  ASSERT_TRUE(short_rows) << short_rows.error().to_string();
  const auto frame = *harlen::pose::image::Image::create(8, 8, std::vector<std::uint8_t>(8 * 8 * 3));
  auto r = short_rows->detect(frame);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "model `yolox-tiny`: output [1, 3548, 85], expected [1, 3549, 85]");
}

}  // namespace
