/*
 * Checks how the configuration is read for cameras: how card keys find their sections, what values
 * out of range become, how large the recorder's buffer gets and which changes need a restart. Most
 * tests use a fixed copy of a configuration; the last also asks the service for the host's current
 * turn.
 */
#include <gtest/gtest.h>

#include "brivane/cameras/settings.hpp"
#include "rig.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace std::chrono_literals;

namespace {
CameraSection section(std::string name, std::optional<double> latency = std::nullopt, std::uint16_t rotation = 0) {
  CameraSection s;
  s.name = std::move(name);
  s.camera = "test-pattern";
  s.latency_s = latency;
  s.rotation_deg = rotation;
  return s;
}
}  // namespace

TEST(CameraSettings, CardKeysFindTheirSection) {
  BrivaneConfig c;
  c.camera["0"] = section("Front", 0.035, 90);
  // Three unusable values in one section: a blank name falls back to the card key, and the latency
  // and the rotation each become 0.
  c.camera["1"] = section("   ", 12, 45);
  c.camera["2"] = section("  Back  ");
  auto s = Settings::fixed(c);
  EXPECT_EQ(s.latency(std::string("camera.0")), 35ms);
  EXPECT_EQ(s.camera_rotation("camera.0"), 90);
  EXPECT_EQ(display_name(s, "camera.0"), "Front");
  // Out of range: the value in effect, not a clamp.
  EXPECT_EQ(s.latency("camera.1"), 0ms);
  EXPECT_EQ(s.camera_rotation("camera.1"), 0);
  EXPECT_EQ(display_name(s, "camera.1"), "camera.1");
  // Spaces only matter when there is nothing else: this name is shown with them, untrimmed.
  EXPECT_EQ(display_name(s, "camera.2"), "  Back  ");
  for (std::string bad : {"camera", "cam", "camera0", "camera_0", "camera.9"}) {
    EXPECT_EQ(s.latency(bad), 0ms) << bad;
    EXPECT_EQ(s.camera_rotation(bad), 0) << bad;
    EXPECT_EQ(display_name(s, bad), bad);
  }
}

TEST(CameraSettings, ImpactLeadsAndReach) {
  BrivaneConfig c;
  EXPECT_EQ(Settings::fixed(c).longest_reach_s(), 0.0);
  c.mock_monitor["0"].impact_lead_s = 0.8;
  c.openconnect_server["0"];
  auto s = Settings::fixed(c);
  // The reach is the longest lead among the configured devices, here the server's 2.5 s over the
  // monitor's 0.8 s.
  EXPECT_EQ(s.longest_reach_s(), 2.5);
  EXPECT_EQ(s.impact_lead_s("mock_monitor.0"), 0.8);
  // The lead follows from the kind of card, so it is known even without a section for this key.
  EXPECT_EQ(s.impact_lead_s("r10.7"), 2.0);
  EXPECT_EQ(s.impact_lead_s("0123456789abcdef"), 1.5);
  EXPECT_FALSE(s.impact_lead_s("trackball.0"));
  EXPECT_FALSE(s.impact_lead_s("autochip"));
}

TEST(CameraSettings, RecorderConfig) {
  auto a = recorder_config(12, -1, 3s, std::nullopt);
  EXPECT_EQ(a.pre_roll, 10s);
  EXPECT_EQ(a.post_roll, 0s);
  // The pre-roll is held to 10 s, and 10 + 3 + 0.5 gives 13.5 s; the post-roll takes no part.
  EXPECT_EQ(a.buffer, 13500ms);
  EXPECT_EQ(a.buffer_bytes, 536'870'912u);
  EXPECT_EQ(a.join_window, 500ms);
  EXPECT_EQ(a.end_grace, 1s);
  // A pre-roll that is not a number counts as 0, which leaves only the spare half second in the
  // buffer.
  auto b = recorder_config(NAN, 1.5, 0s, 30.0);
  EXPECT_EQ(b.pre_roll, 0s);
  EXPECT_EQ(b.post_roll, 1500ms);
  EXPECT_EQ(b.buffer, 500ms);
  EXPECT_EQ(b.fps, 30.0);
}

TEST(CameraSettings, RestartOnlyForAnotherCameraOrMode) {
  auto old = section("Front");
  // No new section means that the camera was removed, so its session has to end.
  EXPECT_TRUE(restart_needed(old, std::nullopt));
  auto moved = old;
  moved.latency_s = 0.2;
  moved.position = CameraPosition::Overhead;
  moved.name = "Other";
  EXPECT_FALSE(restart_needed(old, moved));
  auto mode = old;
  mode.mode = "1280x720@120";
  EXPECT_TRUE(restart_needed(old, mode));
  auto cam = old;
  cam.camera = "/dev/video0";
  EXPECT_TRUE(restart_needed(old, cam));
}

TEST(CameraSettings, GolferFactsAndTheServiceTurn) {
  BrivaneConfig c;
  config::GolferRecord g;
  g.identifiers = {"brivane.abc"};
  g.height = 300;  // out of range: none
  g.handed = skelder::types::Handedness::Left;
  c.golfers.push_back(g);
  auto s = Settings::fixed(c);
  auto id = skelder::types::GolferId::from_str("brivane.abc");
  auto f = s.golfer_facts(*id);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->height_cm);
  EXPECT_TRUE(f->left_handed);
  EXPECT_FALSE(s.golfer_facts(std::nullopt));
  EXPECT_FALSE(s.golfer_facts(*skelder::types::GolferId::from_str("brivane.other")));

  cameras::testing::Rig rig;
  EXPECT_EQ(rig.service->turn(), Turn{});
  rig.host->t.golfer = *id;
  rig.host->t.hand = skelder::types::Handedness::Left;
  EXPECT_EQ(rig.service->turn(), rig.host->t);
}
