// Clip analysis' planning without threads: which frames detect, how the
// golfer is followed across them and how the boxes between are filled in.

#include <gtest/gtest.h>

#include "harlen/pose/clip.hpp"

namespace {

using harlen::pose::PoseConfig;
using harlen::pose::geometry::BBox;
using harlen::pose::geometry::Detection;
namespace clip = harlen::pose::clip;

TEST(PoseClipPlan, DetectionFramesAndWorkers) {
  struct Case {
    std::size_t n;
    std::uint32_t every;
    std::vector<std::size_t> frames;
  };
  const Case cases[] = {
      {1, 10, {0}},
      {21, 10, {0, 10, 20}},
      {25, 10, {0, 10, 20, 24}},
      {4, 0, {0, 1, 2, 3}},  // 0 behaves as 1
      {0, 10, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(clip::detection_frames(c.n, c.every), c.frames) << c.n << " " << c.every;

  PoseConfig config;
  config.workers = 0;
  EXPECT_EQ(clip::phase_workers(config, 30), 1u);
  config.workers = 4;
  EXPECT_EQ(clip::phase_workers(config, 30), 4u);
  EXPECT_EQ(clip::phase_workers(config, 3), 3u);
  EXPECT_EQ(clip::phase_workers(config, 0), 1u);
}

TEST(PoseClipPlan, TheGolferIsPickedOnceAndThenFollowedByOverlap) {
  const BBox golfer{20, 10, 40, 46};
  const BBox moved{24, 10, 44, 46};
  const BBox other{0, 0, 16, 46};
  const auto d = [](BBox b, float s = 0.9f) { return Detection{b, s}; };
  std::vector<std::optional<clip::FrameDetections>> results = {
      clip::FrameDetections{64, 48, {}},                     // nobody yet
      std::nullopt,                                           // did not decode
      clip::FrameDetections{64, 48, {d(other, 0.5f), d(golfer)}},
      clip::FrameDetections{64, 48, {d(other)}},              // nobody overlaps: no box, still following
      clip::FrameDetections{64, 48, {d(other), d(moved, 0.3f)}},
      clip::FrameDetections{64, 48, {d(other, 1.0f)}},
  };
  EXPECT_EQ(clip::follow_golfer(results, 64, 48, 0.3f),
            (std::vector<std::optional<BBox>>{std::nullopt, std::nullopt, golfer, std::nullopt, moved, std::nullopt}));
}

TEST(PoseClipPlan, BoxesBetweenKnownFramesAreInterpolatedByIndex) {
  const BBox a{0, 0, 10, 20};
  const BBox b{20, 40, 30, 60};
  const std::vector<std::pair<std::size_t, BBox>> known = {{10, a}, {20, b}};
  EXPECT_EQ(clip::interpolate({}, 3), std::nullopt);
  EXPECT_EQ(clip::interpolate(known, 0), a);   // before the first: its box
  EXPECT_EQ(clip::interpolate(known, 10), a);
  EXPECT_EQ(clip::interpolate(known, 15), (BBox{10, 20, 20, 40}));
  EXPECT_EQ(clip::interpolate(known, 12), (BBox{4, 8, 14, 28}));
  EXPECT_EQ(clip::interpolate(known, 20), b);
  EXPECT_EQ(clip::interpolate(known, 24), b);  // after the last: its box
}

}  // namespace
