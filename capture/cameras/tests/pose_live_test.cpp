// The live pose text of the live worker.

#include <gtest/gtest.h>

#include <cmath>

#include "brivane/cameras/pose/live.hpp"

using namespace brivane;
using namespace brivane::cameras::pose;

// Values such as 1.25 and 0.125 are exact in binary, so they are true ties: 1.3 and 0.13 rule out
// rounding half to even, which gives 1.2 and 0.12.
TEST(LivePoseText, RoundsHalfAwayFromZeroAndLeavesOutWhatIsAbsent) {
  harlen::pose::Pose p;
  p.keypoints = {{-1.25f, 1.25f, 0.125f}, {NAN, 2.04f, 1.0f}};
  p.bbox = {0.05f, -0.05f, 10.26f, 20.0f};
  records::LivePosture posture;
  posture.view = records::SwingView::DownTheLine;
  posture.spine_angle = 31.5f;
  EXPECT_EQ(*wire(p, 12.345f, posture),
            R"({"skeleton":"halpe26","keypoints":[[-1.3,1.3,0.13],[null,2.0,1.0]],"bbox":[0.1,-0.1,10.3,20.0],)"
            R"("ms":12.3,"posture":{"view":"down_the_line","spine_angle":31.5}})");
  // Without a pose the keypoints stay as an empty array, while bbox and posture lose their keys.
  EXPECT_EQ(*wire(std::nullopt, 3.04f, std::nullopt), R"({"skeleton":"halpe26","keypoints":[],"ms":3.0})");
}
