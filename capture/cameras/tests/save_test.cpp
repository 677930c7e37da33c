/*
 * Checks how a finished clip turns into files, events, log lines and tracking jobs. Most tests
 * build the same ten frames by hand, with only the tags and the impact and trigger times changed,
 * and pass them straight to save. Everything is done when save returns, so the results are read
 * without waiting. The settings come from the rig's document and have to be set before the call.
 */
#include <gtest/gtest.h>

#include "brivane/testing/log_capture.hpp"
#include "harlen/test_pattern.hpp"
#include "rig.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using camera::Clip;
using camera::Tag;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Keeps the jobs instead of running them, so a test can look at what was queued. The lock allows
// for a call from another thread.
struct QueueSpy final : TestBodyTracking {
  std::mutex m;
  std::vector<ClipJob> jobs;
  void queue_clip(std::shared_ptr<Cameras>, ClipJob j) override {
    std::lock_guard l(m);
    jobs.push_back(std::move(j));
  }
};

// The generation is the part that matters to saving: it tells whether the shot is older than the
// last clear.
Tag tag(std::string id, std::uint32_t n, std::uint64_t generation) {
  return Tag{ClipShot{ShotKey{std::move(id), n}, "mock", 0, skelder::types::Handedness::Right, std::nullopt}, generation};
}

// Ten test-pattern frames, 100 ms apart from 1 s; trigger and impact given.
Clip clip(std::vector<Tag> tags, std::uint64_t impact_ns, std::int64_t trigger_ns = 1'500'000'000) {
  harlen::TestPatternConfig c;
  c.width = 64;
  c.height = 48;
  c.fps = 10;
  // Frames are stamped by the rate and not by a clock, so all ten come at once with exact times
  // from 1.0 to 1.9 s.
  c.realtime = false;
  c.start_ns = 1'000'000'000;
  auto p = harlen::TestPattern::create(c);
  Clip out;
  for (int i = 0; i < 10; ++i) out.frames.push_back(**p->next_frame(std::chrono::nanoseconds(0)));
  out.tags = std::move(tags);
  out.fps = 10;
  out.impact_ns = impact_ns;
  out.trigger_ns = std::uint64_t(trigger_ns);
  // Frame 5 is the one at 1.5 s. The indexes stay fixed even when a test passes other times.
  out.trigger_index = 5;
  out.impact_index = 0;
  out.complete = true;
  return out;
}

}  // namespace

TEST(ClipSaving, WritesTheClipAndAnnouncesIt) {
  Rig rig;
  rig.doc->change([](BrivaneConfig& c) {
    c.camera["0"].position = CameraPosition::TargetLine;
    c.camera["0"].latency_s = 0.035;
    c.replay.pre_roll_s = 0.5;
  });
  Recorded ev;
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  // Impact at 1.5 s, so the clip starts exactly at impact minus the pre-roll.
  auto c = clip({tag("s1", 1, 0)}, 1'500'000'000, 1'497'500'000);
  c.complete = false;
  camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), std::move(c));
  auto videos = ev.all<ShotVideoEvent>();
  ASSERT_EQ(videos.size(), 1u);
  const auto& v = videos[0];
  EXPECT_EQ(v.keys, (std::vector<ShotKey>{{"s1", 1}}));
  // Ten frames have nine gaps of 100 ms between them, so the length is 900 ms, not 1000.
  EXPECT_EQ(v.duration_ms, 900u);
  EXPECT_DOUBLE_EQ(v.fps, 10.0);
  EXPECT_EQ(v.trigger_offset_ms, 498);  // 497.5 rounds away from zero
  // Offsets count from the first frame, at 1 s: the impact at 1.5 s gives 500 ms.
  EXPECT_EQ(v.impact_offset_ms, 500);
  EXPECT_EQ(v.position, CameraPosition::TargetLine);
  EXPECT_FALSE(v.complete);
  auto clips = rig.service->clips().clips();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(brivane::testing::names_in(clips[0].dir),
            (std::set<std::string>{"camera.0.avi", "camera.0.json", "shot.json"}));
  EXPECT_EQ(clips[0].dir.parent_path(), rig.dir / "clips");
  EXPECT_TRUE(logs.contains("camera.0: clip of 1 shot(s), 900 ms at 10.0 fps, latency 35 ms, incomplete in " +
                            clips[0].dir.string()));
  EXPECT_FALSE(logs.contains("less pre-roll"));
  EXPECT_TRUE(rig.service->clips().file("s1", "camera.0", "avi"));
}

TEST(ClipSaving, DropsShotsStampedBeforeAClear) {
  Rig rig;
  // Each clear raises the generation by one, even with no clips to remove.
  rig.service->clips().clear();
  rig.service->clips().clear();
  rig.service->clips().clear();
  rig.service->clips().clear();  // generation 4
  Recorded ev;
  // Shots are dropped one by one, not with the whole clip: generation 3 is before the last clear
  // and goes, 4 is current and stays, so the clip is still saved for the new shot.
  camera::save(rig.service, "camera.9", ev.callback(), ev.callback(), clip({tag("old", 1, 3), tag("new", 2, 4)}, 1'500'000'000));
  auto v = ev.all<ShotVideoEvent>();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].keys, (std::vector<ShotKey>{{"new", 2}}));
  EXPECT_EQ(v[0].position, CameraPosition::GolferFront);  // no section for this card

  Recorded none;
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  // With its only shot dropped there is nothing left to save, and the clip ends in a log line
  // without any event.
  camera::save(rig.service, "camera.9", none.callback(), none.callback(), clip({tag("old", 1, 3)}, 1'500'000'000));
  EXPECT_TRUE(none.events().empty());
  EXPECT_TRUE(logs.contains("camera.9: history cleared since the swing, clip not saved"));
}

// The wanted start is the impact minus the pre-roll, compared with the first frame at 1 s. An
// impact at 1.4 s wants 0.9 s, which is 100 ms short and still passes; 1.399 s wants 0.899 s and
// is reported.
TEST(ClipSaving, ReportsAShortPreRollOnlyPast100Ms) {
  struct Case {
    double pre_roll_s;
    std::uint64_t impact_ns;
    bool logged;
  } cases[] = {
      {0.5, 1'400'000'000, false},  // exactly 100 ms short
      {0.5, 1'399'000'000, true},   // 101 ms
      {12, 10'000'000'000, true},   // held to 10 s: wanted start 0
  };
  for (const auto& c : cases) {
    // A new rig and log for each case keep one case's warning from counting for the next.
    Rig rig;
    rig.doc->change([&](BrivaneConfig& d) { d.replay.pre_roll_s = c.pre_roll_s; });
    Recorded ev;
    brivane::testing::LogCapture logs("brivane_cameras::camera");
    camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), clip({tag("s", 7, 0)}, c.impact_ns, 1'600'000'000));
    EXPECT_EQ(logs.contains("less pre-roll than set"), c.logged) << c.impact_ns;
    if (c.impact_ns == 1'399'000'000) {
      EXPECT_TRUE(logs.contains("shot #7's clip has 101 ms less pre-roll"));
    }
  }
}

TEST(ClipSaving, PrunedShotsFollowTheNewClip) {
  Rig rig;
  rig.doc->change([](BrivaneConfig& c) { c.replay.keep_shots = 1; });
  Recorded ev;
  camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), clip({tag("a", 1, 0)}, 1'500'000'000));
  camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), clip({tag("b", 2, 0)}, 1'500'000'000));
  auto all = ev.events();
  // The first save gives one event and the second gives two. The new clip is announced before the
  // old shot's removal, so a listener is never left without a clip in between.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::get<ShotVideoEvent>(all[1]).keys[0].shot_id, "b");
  EXPECT_EQ(std::get<ShotVideoRemovedEvent>(all[2]).keys, (std::vector<ShotKey>{{"a", 1}}));
}

TEST(ClipSaving, AFolderThatCannotBeMadeRaisesAnAlert) {
  Rig rig;
  // A plain file stands where the clip folder should be, so making a folder below it fails
  // whatever rights the test runs with.
  brivane::testing::write_text(rig.dir / "file", "x");
  rig.doc->change([&](BrivaneConfig& c) {
    c.replay.clip_dir = (rig.dir / "file").string();
    c.camera["0"].name = "Front";
  });
  Recorded ev;
  camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), clip({tag("a", 1, 0)}, 1'500'000'000));
  auto alerts = ev.all<AlertEvent>();
  ASSERT_EQ(alerts.size(), 1u);
  // Only the beginning is compared, because the reason after it comes from the system. The alert
  // uses the camera's name, not its card key.
  EXPECT_TRUE(alerts[0].message.starts_with("Camera Front: couldn't save a clip: ")) << alerts[0].message;
  EXPECT_TRUE(rig.service->clips().clips().empty());
}

TEST(ClipSaving, OnlyTheLiveModeQueuesTracking) {
  for (auto mode : {config::BodyTrackingMode::Off, config::BodyTrackingMode::Historical, config::BodyTrackingMode::Live}) {
    auto spy = std::make_shared<QueueSpy>();
    Rig rig(spy);
    rig.doc->change([&](BrivaneConfig& c) { c.body_tracking.mode = mode; });
    Recorded ev;
    camera::save(rig.service, "camera.0", ev.callback(), ev.callback(), clip({tag("a", 1, 0)}, 1'500'000'000));
    std::lock_guard l(spy->m);
    // The size is asserted before the job is read; in the other modes the list must be empty and
    // the loop goes on.
    ASSERT_EQ(spy->jobs.size(), mode == config::BodyTrackingMode::Live ? 1u : 0u);
    if (mode != config::BodyTrackingMode::Live) continue;
    const auto& j = spy->jobs[0];
    EXPECT_TRUE(j.impact_known);
    // The job's impact counts from the start of the clip: 1.5 s - 1.0 s = 0.5 s.
    EXPECT_EQ(j.impact_ns, 500'000'000);
    EXPECT_EQ(j.camera, "camera.0");
    EXPECT_EQ(j.clip_path.filename(), "camera.0.avi");
    EXPECT_EQ(j.hand, skelder::types::Handedness::Right);
    // Nothing was cleared since the save, so the job still refers to a clip that exists.
    EXPECT_TRUE(rig.service->clips().is_current(j.slot));
    EXPECT_TRUE(j.events);
  }
}
