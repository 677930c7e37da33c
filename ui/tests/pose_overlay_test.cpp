#include "brivane/ui/pose/overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brivane::ui::pose {
namespace {

using Keypoints = std::vector<std::array<float, 3>>;

// Keypoint k at (10 k, 5 k) of a 640 x 480 frame, all scoring 0.9.
Keypoints body() {
  Keypoints out;
  for (std::size_t k = 0; k < kKeypoints; ++k) out.push_back({10.0f * k, 5.0f * k, 0.9f});
  return out;
}

const Rect kRect{{0, 0}, {320, 240}};

std::uint32_t bone_colour(const Layout& l, std::size_t a, std::size_t b) {
  const auto kp = body();
  const float s = 0.5f;  // 640 x 480 into 320 x 240
  const Point pa{kp[a][0] * s, kp[a][1] * s}, pb{kp[b][0] * s, kp[b][1] * s};
  for (const auto& seg : l.segments) {
    if (seg.from == pa && seg.to == pb) return seg.colour;
  }
  ADD_FAILURE() << "no bone " << a << "-" << b;
  return 0;
}

TEST(PoseOverlay, OnlyAWholeBodyInAnAreaIsDrawn) {
  EXPECT_EQ(layout(640, 480, kRect, body(), 0.3f, false).segments.size(), 27u);
  EXPECT_EQ(layout(640, 480, kRect, body(), 0.3f, false).dots.size(), 26u);
  Keypoints coco = body();
  coco.resize(17);
  EXPECT_TRUE(layout(640, 480, kRect, coco, 0.3f, false).dots.empty());
  EXPECT_TRUE(layout(0, 480, kRect, body(), 0.3f, false).dots.empty());
  EXPECT_TRUE(layout(640, 480, Rect{{10, 10}, {10, 50}}, body(), 0.3f, false).dots.empty());
}

TEST(PoseOverlay, UnusableKeypointsDropTheirDotAndBones) {
  Keypoints kp = body();
  kp[7][2] = 0.29f;           // left elbow below the minimum
  kp[16][0] = std::nanf("");  // right ankle not found
  const auto l = layout(640, 480, kRect, kp, 0.3f, false);
  EXPECT_EQ(l.dots.size(), 24u);
  // Elbow: 5-7 and 7-9; ankle: 16-14 and the three foot bones.
  EXPECT_EQ(l.segments.size(), 27u - 2 - 4);
  kp = body();
  kp[0][2] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(layout(640, 480, kRect, kp, 0.3f, false).dots.size(), 25u);
}

TEST(PoseOverlay, SidesColourByTheGolfersHand) {
  for (bool left : {false, true}) {
    const auto l = layout(640, 480, kRect, body(), 0.3f, left);
    const std::uint32_t lead = kLeadColour, trail = kTrailColour;
    const std::uint32_t left_side = left ? trail : lead, right_side = left ? lead : trail;
    EXPECT_EQ(bone_colour(l, 5, 7), left_side);    // left shoulder to elbow
    EXPECT_EQ(bone_colour(l, 6, 8), right_side);   // right shoulder to elbow
    EXPECT_EQ(bone_colour(l, 14, 12), right_side); // right knee to hip
    EXPECT_EQ(bone_colour(l, 15, 20), left_side);  // left ankle to big toe
    EXPECT_EQ(bone_colour(l, 0, 1), kCentreColour);   // nose to eye
    EXPECT_EQ(bone_colour(l, 18, 5), kCentreColour);  // neck to shoulder
    EXPECT_EQ(bone_colour(l, 1, 2), kCentreColour);   // eye to eye
    EXPECT_EQ(l.dots[18].colour, kCentreColour);
    EXPECT_EQ(l.dots[10].colour, right_side);
    EXPECT_EQ(l.dots[25].colour, right_side);  // right heel
  }
}

TEST(PoseOverlay, PlacementIsFittedCentredAndTheStrokeClamped) {
  // A 640 x 480 frame in a 1600 x 400 area: scale 400 / 480, centred across.
  const auto wide = layout(640, 480, Rect{{100, 50}, {1700, 450}}, body(), 0.3f, false);
  const float s = 400.0f / 480.0f;
  const float left = 900 - 640 * s / 2;
  EXPECT_FLOAT_EQ(wide.dots[0].at.x, left);
  EXPECT_FLOAT_EQ(wide.dots[0].at.y, 50);
  EXPECT_FLOAT_EQ(wide.dots[2].at.x, left + 20 * s);
  EXPECT_FLOAT_EQ(wide.stroke, 640 * s / 320);
  EXPECT_FLOAT_EQ(layout(640, 480, Rect{{0, 0}, {320, 240}}, body(), 0.3f, false).stroke, 1.5f);
  EXPECT_FLOAT_EQ(layout(640, 480, Rect{{0, 0}, {1600, 1200}}, body(), 0.3f, false).stroke, 4.0f);
}

}  // namespace
}  // namespace brivane::ui::pose
