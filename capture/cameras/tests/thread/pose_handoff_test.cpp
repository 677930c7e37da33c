// A camera's live worker as body tracking starts it: its estimator is a
// tracker on a fork of the loaded networks, made once they are ready.

#include <gtest/gtest.h>

#include "brivane/testing/log_capture.hpp"
#include "harlen/test_pattern.hpp"
#include "pose_fakes.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;

namespace {

// Finds the same golfer on any frame, so a frame that comes back with a pose shows that this
// estimator was used.
struct Fixed final : pose::Estimate {
  std::expected<std::optional<harlen::pose::Pose>, Error> estimate(const harlen::pose::image::Image&,
                                                                  std::uint64_t) override {
    harlen::pose::Pose p;
    p.keypoints.assign(26, harlen::pose::Keypoint{5, 5, 0.9f});
    p.bbox = {1, 1, 9, 9};
    return std::optional<harlen::pose::Pose>(p);
  }
};

// Stands in for the receiving side of the live worker. The hooks point back at it, so it must
// outlive the worker; the tests declare it first.
struct Back {
  std::mutex m;
  std::vector<std::shared_ptr<const std::string>> poses;
  LiveHooks hooks() {
    LiveHooks h;
    h.settings = [] {
      LiveSettings s;
      s.body_tracking.mode = config::BodyTrackingMode::Live;
      // Comes out as an interval of 1 in the tracker's settings, as the rotation of 2 comes out as
      // Deg180.
      s.body_tracking.detect_every = 0;
      s.rotation = 2;
      return s;
    };
    h.output = [this](std::uint64_t, harlen::Bytes, std::shared_ptr<const std::string> pose) {
      std::lock_guard l(m);
      // Frames without a pose are kept as null, so the size counts all the frames that came back.
      poses.push_back(std::move(pose));
    };
    return h;
  }
  std::size_t size() {
    std::lock_guard l(m);
    return poses.size();
  }
  bool last_has_pose() {
    std::lock_guard l(m);
    return !poses.empty() && poses.back();
  }
};

harlen::Bytes jpeg() {
  harlen::TestPatternConfig c;
  c.width = 32;
  c.height = 24;
  c.realtime = false;
  return (**harlen::TestPattern::create(c)->next_frame(0ns)).data;
}

// Offers frames until one comes back with a pose, or the limit passes.
bool feed_until_posed(LiveWorker& w, Back& back, std::chrono::seconds limit) {
  const auto frame = jpeg();
  std::uint64_t t = 1;
  return eventually(
      [&] {
        // Each offer gets a later time, and the pause leaves the worker room to pass the frame on
        // before the next one.
        w.offer(t++, frame);
        std::this_thread::sleep_for(20ms);
        return back.last_has_pose();
      },
      limit);
}

}  // namespace

// Frames may pass without a pose while the models load, so the test keeps feeding until one has
// it.
TEST(LiveHandOff, ATrackerOnAForkOnceTheModelsAreReady) {
  TrackingRig t;
  t.source->set_all(true);
  std::mutex m;
  std::vector<pose::PoseConfig> made;
  // Called off the test's thread, so the list is locked. Exactly one entry at the end means the
  // tracker was made once and kept.
  t.script->tracker = [&](const pose::PoseConfig& c) -> std::expected<std::unique_ptr<pose::Estimate>, Error> {
    std::lock_guard l(m);
    made.push_back(c);
    return std::make_unique<Fixed>();
  };
  Back back;
  auto worker = t.body->start_live_worker("camera.0", back.hooks());
  ASSERT_TRUE(worker.has_value());
  ASSERT_TRUE(feed_until_posed(**worker, back, 20s));
  // Taken after the worker was declared, so it is released before the worker is dropped.
  std::lock_guard l(m);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].pose_model.name, "rtmpose-m-halpe26");
  EXPECT_EQ(made[0].detector_model.name, "yolox-tiny");
  EXPECT_EQ(made[0].detect_every, 1u);
  EXPECT_EQ(made[0].rotation, harlen::pose::image::Rotation::Deg180);
  // One tracker for a live camera runs without the extra workers and hook that clips get.
  EXPECT_FALSE(made[0].workers);
  EXPECT_FALSE(made[0].worker_hook);
  EXPECT_FALSE(made[0].smoothing);
}

TEST(LiveHandOff, ATrackerThatCannotBeMadeIsLoggedAndFramesPassWithoutPoses) {
  TrackingRig t;
  t.source->set_all(true);
  t.body->want_models(config::PoseModel::RtmposeM);
  // The models must be ready first. Otherwise the frames could lack poses merely because loading
  // was not over, and the test would pass for the wrong reason.
  ASSERT_TRUE(eventually([&] {
    auto s = t.models->state(config::PoseModel::RtmposeM);
    return s && s->kind == pose::ModelState::Kind::Ready;
  }));
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  Back back;
  auto worker = t.body->start_live_worker("camera.0", back.hooks());
  ASSERT_TRUE(worker.has_value());
  // The rig's script has no tracker set, so making one fails. The frames must still come back,
  // just without poses.
  EXPECT_FALSE(feed_until_posed(**worker, back, 1s));
  EXPECT_GT(back.size(), 0u);
  EXPECT_TRUE(logs.contains("warning camera.0: body tracking could not start: invalid argument: no tracker"));
}
