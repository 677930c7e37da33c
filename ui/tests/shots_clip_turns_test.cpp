#include "brivane/ui/shots/clip_turns.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace brivane::ui {
namespace {

TEST(ClipTurns, OneCardDecodesPerFrameAndTheLongestWaitGoesNext) {
  std::map<std::string, CardClip> clips;
  for (const char* camera : {"camera.2", "camera.0", "camera.1"}) clips[camera].camera = camera;
  std::set<std::string> due = {"camera.0", "camera.1", "camera.2"};
  auto is_due = [&](const CardClip& c) { return due.contains(c.camera); };

  // All three wait alike: the first by name goes, the other two wait.
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.0");
  EXPECT_EQ(clips["camera.1"].waited, 1u);
  EXPECT_EQ(clips["camera.2"].waited, 1u);
  // Then the two that waited, first by name; camera.0 waits behind camera.2.
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.1");
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.2");
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.0");

  // A card with nothing due neither decodes nor waits.
  due = {"camera.1"};
  clips["camera.2"].waited = 7;
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.1");
  EXPECT_EQ(clips["camera.2"].waited, 7u);
  due.clear();
  EXPECT_FALSE(take_decode_turn(clips, is_due));

  // The wait saturates.
  due = {"camera.0", "camera.1"};
  clips["camera.0"].waited = std::numeric_limits<std::uint32_t>::max();
  clips["camera.1"].waited = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(take_decode_turn(clips, is_due), "camera.0");
  EXPECT_EQ(clips["camera.1"].waited, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace brivane::ui
