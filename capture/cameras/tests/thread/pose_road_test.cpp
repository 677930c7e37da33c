// Body tracking on the whole road, with small generated models: a camera
// runner on the test pattern in the live mode sends live frames with the
// golfer's pose, and a shot's clip is tracked after it was saved.

#include <gtest/gtest.h>

#include <fstream>

#include "brivane/cameras/camera.hpp"
#include "harlen/storage.hpp"
#include "pose_fakes.hpp"
#include "skelder/codec.hpp"
#include "support/pose_models.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The generated models under the names of a pose-model choice, with the
// table entries that match them.
std::vector<harlen::pose::model::ModelSpec> generated_models(const fs::path& dir) {
  auto table = harlen::pose::model::table_with({});
  auto put = [&](const char* generated, std::string_view name) {
    for (auto& model_spec : table) {
      if (model_spec.name != name) continue;
      fs::copy_file(harlen::testing::pose_model_dir() / generated, model_spec.path_in(dir));
      const auto bytes = harlen::testing::read_bytes(model_spec.path_in(dir));
      model_spec.size = bytes.size();
      model_spec.sha256 = harlen::pose::model::sha256_hex(bytes);
    }
  };
  put("pose.onnx", "rtmpose-m-halpe26");
  put("detector.onnx", "yolox-tiny");
  return table;
}

}  // namespace

TEST(BodyTrackingRoad, LiveFramesCarryThePoseAndASavedClipIsTracked) {
  brivane::testing::TempDir models_dir("road-models");
  auto models = std::make_shared<pose::Models>(models_dir.path(), pose::official_source(),
                                               generated_models(models_dir.path()));
  auto body = std::make_shared<BodyTracking>(models, no_report());
  Rig rig(body);
  CameraSection section;
  section.name = "Front";
  section.camera = "test-pattern";
  section.mode = "160x120@30";
  rig.doc->change([&](BrivaneConfig& c) {
    c.camera["0"] = section;
    c.replay.pre_roll_s = 0.3;
    c.replay.post_roll_s = 0.2;
    c.body_tracking.mode = config::BodyTrackingMode::Live;
  });
  body->follow(rig.service->settings().body_tracking());

  Inputs inputs;
  Recorded events;
  std::thread runner([&] {
    camera::Camera::run(rig.service, "camera.0", section, events.callback(), events.callback(), inputs.source());
  });

  // Watched live: frames come back with the golfer's pose and posture.
  std::shared_ptr<const LiveFrame> posed;
  std::uint64_t seq = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!posed && std::chrono::steady_clock::now() < until) {
    rig.service->frames().watch_live("camera.0", Clock::now());
    auto got = rig.service->frames().next_live("camera.0", seq, 200ms);
    if (auto* f = std::get_if<std::shared_ptr<const LiveFrame>>(&got); f && *f) {
      seq = (*f)->seq;
      if ((*f)->pose) posed = *f;
    }
  }
  ASSERT_TRUE(posed);
  auto pose = skelder::json::from_text<records::LivePose>(*posed->pose);
  ASSERT_TRUE(pose) << *posed->pose;
  EXPECT_EQ(pose->skeleton, "halpe26");
  EXPECT_EQ(pose->keypoints.size(), 26u) << *posed->pose;
  ASSERT_TRUE(pose->posture) << *posed->pose;
  EXPECT_EQ(pose->posture->view, records::SwingView::FaceOn);
  EXPECT_EQ(body->live_state("camera.0", rig.service->settings().body_tracking()),
            (LiveState{"ready", std::nullopt}));

  // A shot: its clip is saved, waits 3 s and is tracked.
  inputs.trigger(camera::Trigger{std::nullopt, "mock_monitor.0", "mock", "road-1", 1});
  ASSERT_TRUE(events.wait([](const auto& ev) { return Recorded::count<ShotPoseEvent>(ev) == 1; }, 60s));
  inputs.close();
  runner.join();

  auto clip = rig.service->clips().camera_clip("road-1", "camera.0");
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->video.pose);
  auto track = pose::PoseTrack::read(pose::PoseTrack::path_for(clip->avi));
  ASSERT_TRUE(track) << track.error().message();
  auto index = harlen::storage::read_sidecar(clip->slot.dir / "camera.0.json");
  ASSERT_TRUE(index);
  ASSERT_EQ(track->frames.size(), index->frames.size());
  EXPECT_EQ(track->frames.front().t_ns, index->frames.front().t_ns);
  EXPECT_EQ(track->frames.front().keypoints.size(), 26u);
  EXPECT_EQ(track->model, "rtmpose-m-halpe26");
}
