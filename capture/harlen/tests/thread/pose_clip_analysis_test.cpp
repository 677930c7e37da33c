// Clip analysis on worker threads: sparse detections, poses in parallel,
// the repair passes and the failures, with scripted engines on generated
// JPEG frames, and a whole stored clip analysed with generated models.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "brivane/testing/files.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/pose/clip.hpp"
#include "harlen/pose/model.hpp"
#include "harlen/storage.hpp"
#include "support/pose_models.hpp"
#include "support/scripted_engines.hpp"

namespace {

using harlen::Error;
using harlen::pose::Pose;
using harlen::pose::PoseConfig;
using harlen::pose::geometry::BBox;
using harlen::pose::geometry::Detection;
using harlen::pose::image::Image;
using harlen::pose::image::Rotation;
using harlen::pose::track::PoseFrame;
using harlen::pose::track::PoseTrack;
using harlen::testing::EngineLog;
using harlen::testing::keypoints_over;
using harlen::testing::picture_tag;
using harlen::testing::tagged_picture;
namespace clip = harlen::pose::clip;

// Frame i shows grey level 8 i, so the scripts know which frame they see.
std::vector<clip::ClipFrame> tagged_frames(std::size_t n) {
  // The JPEG round trip may shift the grey level a little; picture_tag rounds that away. Tags stay
  // below 32, the range it can tell apart, so a clip must not have more than 32 frames.
  std::vector<clip::ClipFrame> frames;
  for (std::size_t i = 0; i < n; ++i) {
    const auto picture = tagged_picture(64, 48, std::uint32_t(i));
    frames.push_back({1000 + i * 8358000, *harlen::jpeg::encode_rgb(picture.pixels().data(), 64, 48, 90)});
  }
  return frames;
}

// Tags of the calls, sorted (workers answer in any order).
std::vector<std::uint32_t> tags(const std::vector<harlen::testing::EngineCall>& calls) {
  std::vector<std::uint32_t> t;
  for (const auto& c : calls) t.push_back(c.tag);
  std::sort(t.begin(), t.end());
  return t;
}

// The worker count is the setting the tests vary most. With detect_every at 10, a clip of 21
// frames sends frames 0, 10 and 20 to the detector.
PoseConfig config(std::uint32_t workers) {
  PoseConfig c;
  c.workers = workers;
  c.detect_every = 10;
  return c;
}

TEST(PoseClipAnalysis, DetectsSparselyAndEstimatesEveryFrameInParallel) {
  // The golfer on frames 0 and 20; frame 10 shows only someone apart.
  const BBox first{10, 10, 30, 40};
  // The same size as the first box but 4 to the right, so the boxes between show the movement in
  // x1 and x2 alone.
  const BBox last{14, 10, 34, 40};
  // Shares no area with either golfer box, so overlap separates the two people clearly.
  const BBox apart{44, 0, 64, 30};
  const auto frames = tagged_frames(21);
  std::optional<PoseTrack> reference;
  for (const std::uint32_t workers : {1u, 3u, 8u}) {
    auto log = std::make_shared<EngineLog>();
    auto models = harlen::testing::scripted_models(
        [&](const Image& p) -> std::expected<std::vector<Detection>, Error> {
          // On frame 20 the other person scores 0.9 and the golfer 0.5, so a choice by score alone
          // would take the wrong box. Frame 10 must be passed over, or the boxes around it would
          // bend towards the other person.
          switch (picture_tag(p)) {
            case 0: return std::vector<Detection>{{first, 0.9f}};
            case 10: return std::vector<Detection>{{apart, 0.9f}};
            case 20: return std::vector<Detection>{{apart, 0.9f}, {last, 0.5f}};
            default: return std::vector<Detection>{};
          }
        },
        [](const Image&, const BBox& crop) -> std::expected<Pose, Error> {
          return Pose::create(keypoints_over(crop, 0.8f), crop);
        },
        log);
    // The hook runs on the workers, several of them at once, so the counter has to be atomic.
    std::atomic<int> hooks{0};
    auto c = config(workers);
    c.worker_hook = clip::WorkerHook([&] { ++hooks; });
    auto track = clip::analyze_frames(models, frames, c);
    ASSERT_TRUE(track) << track.error().message();

    // The detector sees three frames whatever the number of workers; the tags are sorted because
    // the workers may finish in any order.
    EXPECT_EQ(tags(log->detects()), (std::vector<std::uint32_t>{0, 10, 20}));
    std::vector<std::uint32_t> every(21);
    for (std::uint32_t i = 0; i < 21; ++i) every[i] = i;
    EXPECT_EQ(tags(log->estimates()), every);  // one pose per frame, no repairs
    // One fork per worker of each phase and one for the repairs.
    const int phase_one = int(std::min(workers, 3u)), phase_two = int(workers);
    // Three detections keep at most three workers busy. With 8 workers that makes 3 + 8 = 11 hook
    // calls and 12 forks, with one worker 2 and 3. The fork for the repairs runs no hook.
    EXPECT_EQ(hooks.load(), phase_one + phase_two);
    EXPECT_EQ(log->forks(), std::size_t(phase_one + phase_two + 1));

    EXPECT_EQ(track->model, "scripted-pose");
    EXPECT_EQ(track->detector, "scripted-detector");
    EXPECT_EQ(track->width, 64u);
    EXPECT_EQ(track->height, 48u);
    ASSERT_EQ(track->frames.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i) {
      EXPECT_EQ(track->frames[i].t_ns, frames[i].t_ns);
      // Boxes move linearly from frame 0's to frame 20's, by frame index.
      const float f = float(i) / 20.0f;
      // Frame 5 has f = 0.25, so its box runs from x 11 to 31. Frame 10 gets x 12 to 32, although
      // its own detection lay elsewhere.
      EXPECT_EQ(track->frames[i].bbox, (BBox{10 + 4 * f, 10, 30 + 4 * f, 40})) << i;
    }
    // The run with one worker sets the reference. The later runs must equal it in full, so the
    // result may not depend on which worker finishes first.
    if (!reference) reference = *track;
    EXPECT_EQ(*track, *reference) << workers << " workers";
  }
}

TEST(PoseClipAnalysis, RepairsWeakPosesFromTheirNeighbours) {
  // Seven frames, detections on 0 and 6 find the golfer in `box`. Frame 1
  // is weak between good ones: the forward pass from frame 0 improves it a
  // little, the backward pass from frame 2 (whose keypoints lie further
  // right) more. Frame 3 is no JPEG. Frame 4 is weak, and only the backward
  // pass can repair it (its previous frame has no pose). Frame 5 scores
  // exactly the minimum.
  const BBox box{10, 10, 30, 40};
  // Frame 2 is cropped with `box`, but its keypoints span this one. The repair of frame 1 from
  // frame 2 must therefore start from the keypoints and not from the crop.
  const BBox right{15, 10, 35, 40};
  const BBox widened{7.5f, 6.25f, 32.5f, 43.75f};   // box, a quarter larger
  // Derived from `right` in the same way: its width of 20 grows by 2.5 on each side and its height
  // of 30 by 3.75. These values are exact in binary, so the script can compare crops with ==.
  const BBox widened_right{12.5f, 6.25f, 37.5f, 43.75f};
  // Computed from the same keypoints and crop that frame 5 will have, so the two scores are equal
  // to the last bit. A literal 0.3 could differ by rounding and miss the case of a score exactly
  // at the minimum.
  const float exact = Pose::create(keypoints_over(box, 0.3f), box).score;
  auto frames = tagged_frames(7);
  frames[3].jpeg = {0xFF, 0xD8, 0x00, 0x01, 0x02};
  auto log = std::make_shared<EngineLog>();
  auto models = harlen::testing::scripted_models(
      [&](const Image&) -> std::expected<std::vector<Detection>, Error> { return std::vector<Detection>{{box, 0.9f}}; },
      [&](const Image& p, const BBox& crop) -> std::expected<Pose, Error> {
        const auto tag = picture_tag(p);
        float score = 0.8f;
        BBox over = box;
        // The first try, with `box`, scores 0.1. The forward pass raises it to 0.2, still below
        // the minimum of about 0.3, so the backward pass tries again and reaches 0.6.
        if (tag == 1) score = crop == widened ? 0.2f : crop == widened_right ? 0.6f : 0.1f;
        if (tag == 2) over = right;
        // The `widened` crop comes from frame 5, whose score at the minimum still makes it good
        // enough to repair a neighbour from.
        if (tag == 4) score = crop == widened ? 0.7f : 0.1f;
        if (tag == 5) score = 0.3f;
        return Pose::create(keypoints_over(over, score), crop);
      },
      log);
  auto c = config(2);
  c.min_score = exact;
  auto track = clip::analyze_frames(models, frames, c);
  ASSERT_TRUE(track) << track.error().message();
  ASSERT_EQ(track->frames.size(), 7u);

  std::map<std::uint32_t, std::vector<BBox>> asked;
  // The calls for one frame come from phases that follow each other, so their order is fixed even
  // with two workers, and the lists can be compared as they are.
  for (const auto& call : log->estimates()) asked[call.tag].push_back(*call.box);
  EXPECT_EQ(asked[1], (std::vector<BBox>{box, widened, widened_right}));
  EXPECT_EQ(asked[4], (std::vector<BBox>{box, widened}));
  EXPECT_EQ(asked[5], (std::vector<BBox>{box}));  // not repaired
  EXPECT_FALSE(asked.contains(3));

  EXPECT_FLOAT_EQ(*track->frames[1].score, 0.6f);
  // A repaired frame takes over the crop that gave the better pose, not just its score and
  // keypoints.
  EXPECT_EQ(track->frames[1].bbox, widened_right);
  // A frame that does not decode stays in the track with its time alone, so the track keeps one
  // entry per clip frame.
  EXPECT_EQ(track->frames[3], (PoseFrame{frames[3].t_ns, {}, {}, {}}));
  EXPECT_FLOAT_EQ(*track->frames[4].score, 0.7f);
  EXPECT_EQ(track->frames[5].score, exact);
  EXPECT_EQ(track->frames[5].keypoints.size(), 26u);
}

TEST(PoseClipAnalysis, Failures) {
  const auto good = [](const Image&, const BBox& crop) -> std::expected<Pose, Error> {
    return Pose::create(keypoints_over(crop, 0.8f), crop);
  };
  const auto golfer = [](const Image&) -> std::expected<std::vector<Detection>, Error> {
    return std::vector<Detection>{{{10, 10, 30, 40}, 0.9f}};
  };
  auto log = std::make_shared<EngineLog>();
  auto models = harlen::testing::scripted_models(golfer, good, log);
  EXPECT_EQ(clip::analyze_frames(models, {}, config(2)).error().message(), "invalid argument: the clip has no frames");
  // Neither garbage nor empty data decodes. One bad frame is tolerated, as in the repair test, but
  // a clip without any picture is an error.
  std::vector<clip::ClipFrame> broken = {{1, {1, 2, 3}}, {2, {}}};
  EXPECT_EQ(clip::analyze_frames(models, broken, config(2)).error().message(),
            "invalid argument: no frame of the clip decodes");

  // Nobody found is no error: frames with their times only.
  auto empty = harlen::testing::scripted_models(
      [](const Image&) -> std::expected<std::vector<Detection>, Error> { return std::vector<Detection>{}; }, good, log);
  auto track = clip::analyze_frames(empty, tagged_frames(3), config(2));
  ASSERT_TRUE(track);
  for (const auto& f : track->frames) EXPECT_EQ(f, (PoseFrame{f.t_ns, {}, {}, {}}));

  // An engine error ends the analysis with it; with one worker the jobs
  // after it are never started.
  const auto frames = tagged_frames(31);
  // The log is shared with the models above, so their calls must go before the detector calls are
  // counted.
  log->clear();
  auto failing_detector = harlen::testing::scripted_models(
      [](const Image& p) -> std::expected<std::vector<Detection>, Error> {
        if (picture_tag(p) == 10) return std::unexpected(Error::model("yolox-tiny", "run failed"));
        return std::vector<Detection>{};
      },
      good, log);
  auto r = clip::analyze_frames(failing_detector, frames, config(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "model `yolox-tiny`: run failed");
  // Of the detection jobs, frame 10 fails as the second, so frames 20 and 30 are never asked for.
  // More workers could have started those already, which is why this run uses one.
  EXPECT_EQ(tags(log->detects()), (std::vector<std::uint32_t>{0, 10}));

  // Frame 2 fails once in the first estimate and once in a repair, as both phases have to pass an
  // engine error on.
  for (const bool in_repair : {false, true}) {
    auto failing_pose = harlen::testing::scripted_models(
        golfer,
        [in_repair](const Image& p, const BBox& crop) -> std::expected<Pose, Error> {
          // The detector gives the same box throughout, so the boxes between match it exactly and
          // a first estimate has this crop. A repair asks with a larger crop made from a
          // neighbour's keypoints.
          const bool repairing = !(crop == BBox{10, 10, 30, 40});
          if (picture_tag(p) == 2 && repairing == in_repair) return std::unexpected(Error::model("pose", "broken"));
          // When the repair is to fail, frame 2 must first succeed with a score weak enough to be
          // repaired; a good score there would never lead to the failing call.
          return Pose::create(keypoints_over(crop, picture_tag(p) == 2 ? 0.1f : 0.8f), crop);
        },
        log);
    r = clip::analyze_frames(failing_pose, tagged_frames(5), config(3));
    ASSERT_FALSE(r) << in_repair;
    EXPECT_EQ(r.error().message(), "model `pose`: broken");
  }
}

TEST(PoseClipAnalysis, AnalysesAStoredClipWithGeneratedModels) {
  brivane::testing::TempDir dir("harlen-clip");
  namespace fs = std::filesystem;
  PoseConfig c = config(2);
  const auto put = [&](const char* generated, const char* name) {
    // This is a copy, so changing its size and hash below leaves the entry that was found as it
    // is.
    auto model_spec = *harlen::pose::model::find(name);
    fs::copy_file(harlen::testing::pose_model_dir() / generated, model_spec.path_in(dir.path()));
    const auto bytes = harlen::testing::read_bytes(model_spec.path_in(dir.path()));
    // The size and hash are replaced by those of the generated file, so the spec describes the
    // small model that now lies under the expected file name.
    model_spec.size = bytes.size();
    model_spec.sha256 = harlen::pose::model::sha256_hex(bytes);
    return model_spec;
  };
  c.pose_model = put("pose.onnx", "rtmpose-m-halpe26");
  c.detector_model = put("detector.onnx", "yolox-tiny");
  // Must be set before the models are loaded, since the same configuration goes to loading and to
  // the analysis.
  c.rotation = Rotation::Deg90;
  auto models = harlen::pose::PoseModels::load(dir.path(), c);
  ASSERT_TRUE(models) << models.error().message();

  harlen::recorder::Clip<int> recorded;
  for (std::uint32_t i = 0; i < 4; ++i) {
    harlen::Frame f;
    // Host times start at 5 s with steps of 10 ms. The sidecar counts from the first frame, so the
    // track is expected to hold 0, 10, 20 and 30 ms.
    f.host_ns = 5'000'000'000 + i * 10'000'000;
    f.width = 64;
    f.height = 48;
    const auto picture = tagged_picture(64, 48, i + 4);
    f.data = harlen::frame::make_bytes(*harlen::jpeg::encode_rgb(picture.pixels().data(), 64, 48, 90));
    recorded.frames.push_back(f);
  }
  recorded.trigger_index = 2;
  recorded.impact_index = 2;
  auto files = harlen::storage::write_clip(dir / "swing", "camera.0", recorded);
  ASSERT_TRUE(files) << files.error().message();

  auto track = clip::analyze_clip(*models, files->avi, c);
  ASSERT_TRUE(track) << track.error().message();
  EXPECT_EQ(track->model, "rtmpose-m-halpe26");
  EXPECT_EQ(track->detector, "yolox-tiny");
  EXPECT_EQ(track->rotation, Rotation::Deg90);
  // A quarter turn swaps the sides: the stored 64x48 frames are analysed as 48x64.
  EXPECT_EQ(track->width, 48u);  // the turned picture's
  EXPECT_EQ(track->height, 64u);
  ASSERT_EQ(track->frames.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(track->frames[i].t_ns, files->sidecar.frames[i].t_ns);
    EXPECT_EQ(track->frames[i].keypoints.size(), 26u);
  }
  // Written beside the clip, it reads back whole.
  auto path = track->write_beside(files->avi);
  ASSERT_TRUE(path);
  // Only the last extension is replaced: camera.0.avi gives camera.0.pose.json, and the `.0` of
  // the clip name stays.
  EXPECT_EQ(*path, dir / "swing" / "camera.0.pose.json");
  EXPECT_EQ(*PoseTrack::read(*path), *track);

  // The trailing slash leaves no file name, so the path is refused as an argument, unlike the
  // missing file below, which fails as an I/O error.
  EXPECT_EQ(clip::analyze_clip(*models, dir / "swing/", c).error().message(),
            "invalid argument: clip path " + (dir / "swing/").string());
  auto missing = clip::analyze_clip(*models, dir / "swing" / "camera.1.avi", c);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
}

}  // namespace
