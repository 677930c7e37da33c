/*
 * Checks the replay bar's arithmetic between clip times and track positions, the merging of
 * crowded marks, and when a heading adds the camera position.
 */
#include "brivane/ui/replay/bar.hpp"

#include <gtest/gtest.h>

namespace brivane::ui::replay {
namespace {

TEST(ReplayBar, TimesMapOntoTheTrackAndBack) {
  const Span s{1000, 3000};
  EXPECT_FLOAT_EQ(time_x(500, s, 8, 200), 8);  // before the span: its start
  // The track starts at x = 8 and is 200 wide, so half of the span gives 8 + 200 * 1000 / 2000 =
  // 108.
  EXPECT_FLOAT_EQ(time_x(2000, s, 8, 200), 108);
  EXPECT_FLOAT_EQ(time_x(9000, s, 8, 200), 208);
  EXPECT_EQ(seek_time(0, s, 8, 200), 1000u);   // left of the track
  EXPECT_EQ(seek_time(108, s, 8, 200), 2000u);
  EXPECT_EQ(seek_time(500, s, 8, 200), 3000u);  // dragged past the end
  // With no length to divide by, the result is the left edge.
  EXPECT_FLOAT_EQ(time_x(5, Span{5, 5}, 8, 200), 8);  // an empty span
}

TEST(ReplayBar, CrowdedMarksMergeIntoTheFirstOnesGroup) {
  const Span s{0, 1000};
  const std::vector<std::pair<std::string, std::uint64_t>> m = {
      {"Address", 0}, {"Takeaway", 100}, {"Top", 800}, {"Finish", 820}};
  auto groups = marker_groups(m, s, 0, 200);  // Top at 160, Finish at 164
  ASSERT_EQ(groups.size(), 3u);
  // The merged group keeps the position and time of its first mark. Marks 4 apart merge, while
  // those 20 apart stay separate, as Address and Takeaway do here.
  EXPECT_EQ(groups[2], (MarkerGroup{160, 800, {"Top", "Finish"}}));
  EXPECT_EQ(marker_groups(m, s, 0, 1000).size(), 4u);
}

// Case and outer spaces are ignored, but the whole name must match, so "Overhead 2" still shows
// its position.
TEST(ReplayBar, TheHeadingLeavesOutAPositionTheNameRepeats) {
  EXPECT_FALSE(heading_shows_position(" overhead ", config::CameraPosition::Overhead));
  EXPECT_FALSE(heading_shows_position("TARGET LINE", config::CameraPosition::TargetLine));
  EXPECT_TRUE(heading_shows_position("Side", config::CameraPosition::TargetLine));
  EXPECT_TRUE(heading_shows_position("Overhead 2", config::CameraPosition::Overhead));
}

}  // namespace
}  // namespace brivane::ui::replay
