// The body-tracking service: a camera's live state, live failures and
// following the body-tracking mode.

#include <gtest/gtest.h>

#include "brivane/testing/log_capture.hpp"
#include "pose_fakes.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using config::BodyTrackingMode;
using config::PoseModel;
using Kind = pose::ModelState::Kind;

namespace {

// Builds the settings that the tests pass to live_state and follow; the model matters there, since
// live_state answers for the choice named in it.
BodyTrackingSection section(BodyTrackingMode mode, PoseModel model = PoseModel::RtmposeM) {
  BodyTrackingSection s;
  s.mode = mode;
  s.model = model;
  return s;
}

// A queue whose worker thread is never run, so clips stay waiting.
struct HeldQueue {
  // Reports success without running the function it is given, so the queue believes its worker has
  // started and the pushed clips stay countable.
  std::shared_ptr<pose::ClipQueue> queue = std::make_shared<pose::ClipQueue>(
      [](std::string, std::function<void()>) -> std::expected<void, std::error_code> { return {}; });
};

// Waits for an entry that is no longer loading, whatever the result. It needs an earlier
// want_models, since a choice without an entry never settles.
bool settled(pose::Models& m, PoseModel model) {
  return eventually([&] {
    auto s = m.state(model);
    return s && s->kind != Kind::Loading;
  });
}

}  // namespace

TEST(BodyTrackingLive, StateFollowsModeFailuresDownloadAndModels) {
  TrackingRig t;
  auto& body = *t.body;
  const auto live = section(BodyTrackingMode::Live);
  // Nothing asked for yet: loading.
  EXPECT_EQ(body.live_state("camera.0", live), (LiveState{"loading", std::nullopt}));

  t.source->set_all(false);
  body.want_models(PoseModel::RtmposeM);
  ASSERT_TRUE(settled(*t.models, PoseModel::RtmposeM));
  EXPECT_EQ(body.live_state("camera.0", live), (LiveState{"missing", std::nullopt}));

  t.source->set_all(true);
  t.script->fail_load = true;
  // Drops the Missing entry, so the next want starts afresh with the files there and the loader
  // set to fail.
  t.models->unload();
  body.want_models(PoseModel::RtmposeM);
  ASSERT_TRUE(settled(*t.models, PoseModel::RtmposeM));
  EXPECT_EQ(body.live_state("camera.0", live).state, "failed");
  EXPECT_NE(body.live_state("camera.0", live).message->find("invalid network"), std::string::npos);

  t.script->fail_load = false;
  // A failed load is not retried by a want; only after this unload can a new one succeed.
  t.models->unload();
  body.want_models(PoseModel::RtmposeS);
  ASSERT_TRUE(settled(*t.models, PoseModel::RtmposeS));
  EXPECT_EQ(body.live_state("camera.0", section(BodyTrackingMode::Live, PoseModel::RtmposeS)),
            (LiveState{"ready", std::nullopt}));
  // The other choice has no entry since the unload.
  EXPECT_EQ(body.live_state("camera.0", live).state, "loading");

  // A camera's recorded failure comes before a running download, which
  // comes before the model's state; neither counts outside the live mode.
  t.source->set_all(false);
  // Both cameras now share one running download, so the different answers below come from the
  // failure recorded for camera.1 alone.
  ASSERT_EQ(t.models->download(PoseModel::RtmposeM), pose::DownloadStart::Started);
  body.set_live_failed("camera.1", "stopped on this camera after repeated errors");
  EXPECT_EQ(body.live_state("camera.0", live), (LiveState{"downloading", std::nullopt}));
  EXPECT_EQ(body.live_state("camera.1", live),
            (LiveState{"failed", std::string("stopped on this camera after repeated errors")}));
  for (auto mode : {BodyTrackingMode::Historical, BodyTrackingMode::Off})
    EXPECT_EQ(body.live_state("camera.1", section(mode)), (LiveState{"off", std::nullopt}));
  t.models->cancel_download();
}

// One message is kept per camera: a new one replaces the old, and nullopt removes it. After that
// the model's state shows again, here loading because nothing was asked for.
TEST(BodyTrackingLive, AFailureIsReplacedAndCleared) {
  TrackingRig t;
  const auto live = section(BodyTrackingMode::Live);
  t.body->set_live_failed("camera.0", std::nullopt);  // nothing to clear
  t.body->set_live_failed("camera.0", "first");
  t.body->set_live_failed("camera.0", "second");
  EXPECT_EQ(t.body->live_state("camera.0", live).message, "second");
  t.body->set_live_failed("camera.0", std::nullopt);
  EXPECT_EQ(t.body->live_state("camera.0", live).state, "loading");
}

TEST(BodyTrackingFollow, ModeChangesLogAndOffDropsClipsModelsDownloadAndFailures) {
  HeldQueue held;
  TrackingRig t(held.queue);
  brivane::testing::LogCapture logs("brivane_cameras::pose");
  // Adds n clips and queues a job for each. None is taken out by a worker, so waiting() gives
  // exactly the number pushed until follow drops them.
  auto waiting = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto slot = t.add_clip("s" + std::to_string(i), std::uint32_t(i));
      held.queue->push(t.rig->service, t.job(slot), 100);
    }
  };
  // The first follow writes no mode line, but off still empties everything.
  waiting(2);
  t.body->set_live_failed("camera.0", "x");
  t.body->follow(section(BodyTrackingMode::Off));
  EXPECT_EQ(held.queue->waiting(), 0u);
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"info body tracking off: 2 clip(s) left untracked"});
  // Asked with live settings, as any other mode would answer off and hide whether the failure was
  // dropped. Loading instead of failed shows that it was.
  EXPECT_EQ(t.body->live_state("camera.0", section(BodyTrackingMode::Live)).state, "loading");

  // From here on the log is compared as a whole at the end, so the line of the first part must go.
  logs.clear();
  t.body->follow(section(BodyTrackingMode::Live));
  t.body->follow(section(BodyTrackingMode::Live));  // the same again: nothing
  t.source->set_all(true);
  t.body->want_models(PoseModel::RtmposeM);
  ASSERT_TRUE(settled(*t.models, PoseModel::RtmposeM));
  waiting(3);
  t.body->set_live_failed("camera.0", "x");
  // Leaving live for historical keeps everything: the three clips, the loaded networks and the
  // recorded failure. Only off empties them.
  t.body->follow(section(BodyTrackingMode::Historical));
  EXPECT_EQ(held.queue->waiting(), 3u);
  EXPECT_EQ(t.models->state(PoseModel::RtmposeM)->kind, Kind::Ready);
  EXPECT_EQ(t.body->live_state("camera.0", section(BodyTrackingMode::Live)).state, "failed");

  t.body->follow(section(BodyTrackingMode::Live));
  // Makes the files absent again, so that the download below has something to fetch and is running
  // when off arrives.
  t.source->set_all(false);
  ASSERT_EQ(t.models->download(PoseModel::RtmposeS), pose::DownloadStart::Started);
  // One call must clear all four: the waiting clips, the loaded model, the running download and
  // the camera's failure.
  t.body->follow(section(BodyTrackingMode::Off));
  EXPECT_EQ(held.queue->waiting(), 0u);
  EXPECT_FALSE(t.models->state(PoseModel::RtmposeM));
  EXPECT_FALSE(t.models->downloading());
  EXPECT_EQ(t.body->live_state("camera.0", section(BodyTrackingMode::Live)).state, "loading");
  const auto lines = logs.lines();
  // Four mode lines for five calls, since the repeated live call writes none. The mode line comes
  // before the count of dropped clips, and the exact comparison allows no other line in between.
  const std::vector<std::string> want{"info body tracking: Live", "info body tracking: Historical",
                                      "info body tracking: Live", "info body tracking: Off",
                                      "info body tracking off: 3 clip(s) left untracked"};
  EXPECT_EQ(lines, want);
}
