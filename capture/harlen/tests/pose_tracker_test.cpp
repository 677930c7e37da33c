// The pose tracker: choosing and following the golfer with scripted engines
// (which frames detect, where the pose model looks, retries, losing the
// golfer, smoothing), its box rules, and a tracker made from generated
// models with planted answers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brivane/testing/files.hpp"
#include "harlen/pose/model.hpp"
#include "harlen/pose/tracker.hpp"
#include "harlen/pose/yolox.hpp"
#include "support/pose_models.hpp"
#include "support/scripted_engines.hpp"
#include "brivane/testing/numbers.hpp"

namespace {

using harlen::Error;
using harlen::pose::Keypoint;
using harlen::pose::Pose;
using harlen::pose::PoseConfig;
using harlen::pose::PoseModels;
using harlen::pose::geometry::BBox;
using harlen::pose::geometry::Detection;
using harlen::pose::image::Image;
using harlen::pose::image::Rotation;
using harlen::pose::tracker::PoseTracker;
using harlen::testing::EngineCall;
using harlen::testing::EngineLog;
using harlen::testing::keypoints_over;
using harlen::testing::tagged_picture;
namespace tracker = harlen::pose::tracker;

using brivane::testing::kNaNf;

// A person the pose model sees in any crop overlapping `box`.
struct Person {
  BBox box;
  float score = 0.8f;
  std::size_t strong = 26;    // keypoints at `score`, the rest at 0.1
  std::optional<BBox> extent{};  // where the keypoints lie; `box` when none
};

// What the scripted engines see on the next frame.
struct Scene {
  std::vector<Detection> detections;
  std::vector<Person> people;
  std::vector<BBox> weak_crops;  // crops in which the pose model sees nobody
};

constexpr BBox kGolfer{100, 100, 200, 400};
constexpr BBox kGolferCrop{87.5f, 62.5f, 212.5f, 437.5f};  // kGolfer widened by a quarter
constexpr BBox kOther{400, 100, 500, 400};

Pose nobody(const BBox& crop) { return Pose::create(keypoints_over(crop, 0.05f), crop); }

struct PoseTrackerRig {
  Scene scene;
  std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
  PoseTracker tracker;
  std::uint32_t frame = 0;

  explicit PoseTrackerRig(PoseConfig config) : tracker(make(config)) {}

  PoseTracker make(const PoseConfig& config) {
    auto models = harlen::testing::scripted_models(
        [this](const Image&) -> std::expected<std::vector<Detection>, Error> { return scene.detections; },
        [this](const Image&, const BBox& crop) -> std::expected<Pose, Error> {
          for (const auto& w : scene.weak_crops)
            if (w == crop) return nobody(crop);
          const Person* best = nullptr;
          for (const auto& p : scene.people)
            if (p.box.iou(crop) > 0.2f && (!best || p.box.iou(crop) > best->box.iou(crop))) best = &p;
          if (!best) return nobody(crop);
          return Pose::create(keypoints_over(best->extent.value_or(best->box), best->score, best->strong, 0.1f), crop);
        },
        log);
    return *models.tracker(config);
  }

  std::optional<Pose> next(std::uint64_t t_ns = 0) {
    auto r = tracker.estimate(tagged_picture(640, 480, ++frame), t_ns);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
  }
  std::size_t detects() const { return log->detects().size(); }
  std::size_t estimates() const { return log->estimates().size(); }
};

PoseConfig config(std::uint32_t detect_every) {
  PoseConfig c;
  c.detect_every = detect_every;
  c.inference_threads = 1;
  return c;
}

TEST(PoseTracker, SearchesFollowsAndLosesTheGolfer) {
  PoseTrackerRig rig(config(3));
  // Nobody there: a detection, no pose, and the next frame detects again.
  EXPECT_EQ(rig.next(), std::nullopt);
  EXPECT_EQ(rig.detects(), 1u);
  EXPECT_EQ(rig.estimates(), 0u);
  EXPECT_EQ(rig.tracker.frames_since_detect(), 0u);
  EXPECT_FALSE(rig.tracker.crop());

  // Found: the pose is looked for in the detected box, the next crop comes
  // from the pose's keypoints.
  rig.scene.detections = {{kGolfer, 0.9f}};
  rig.scene.people = {{kGolfer}};
  auto p = rig.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bbox, kGolfer);
  EXPECT_FLOAT_EQ(p->score, 0.8f);
  EXPECT_EQ(rig.tracker.crop(), kGolferCrop);
  EXPECT_EQ(rig.tracker.last_box(), kGolfer);
  EXPECT_EQ(rig.detects(), 2u);

  // Tracked frames cost one pose each until detect_every frames passed.
  for (std::uint32_t n : {2u, 3u}) {
    EXPECT_EQ(rig.next()->bbox, kGolferCrop);
    EXPECT_EQ(rig.tracker.frames_since_detect(), n);
  }
  EXPECT_EQ(rig.detects(), 2u);

  // The periodic detection only continues the followed box: another person
  // alone keeps tracking in the crop, and the count starts again.
  rig.scene.detections = {{kOther, 0.9f}};
  EXPECT_EQ(rig.next()->bbox, kGolferCrop);
  EXPECT_EQ(rig.detects(), 3u);
  EXPECT_EQ(rig.tracker.frames_since_detect(), 1u);
  EXPECT_EQ(rig.tracker.last_box(), kGolfer);

  // A weak pose in a carried crop is retried after a detection that may
  // pick the golfer anew; the better pose wins and its box is followed.
  rig.scene.people = {{kGolfer, 0.1f}, {kOther, 0.7f}};
  p = rig.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bbox, kOther);
  EXPECT_FLOAT_EQ(p->score, 0.7f);
  EXPECT_EQ(rig.tracker.last_box(), kOther);
  EXPECT_EQ(rig.detects(), 4u);
  EXPECT_EQ(rig.estimates(), 6u);
  const auto estimates = rig.log->estimates();
  EXPECT_EQ(estimates[4], (EngineCall{6, kGolferCrop}));
  EXPECT_EQ(estimates[5], (EngineCall{6, kOther}));

  // Everybody gone: the weak pose's retry finds nobody, and the golfer is
  // lost; the next frame searches.
  rig.scene = {};
  EXPECT_EQ(rig.next(), std::nullopt);
  EXPECT_FALSE(rig.tracker.crop());
  EXPECT_FALSE(rig.tracker.last_box());
  EXPECT_FALSE(rig.tracker.redetect());
  EXPECT_EQ(rig.detects(), 5u);
  EXPECT_EQ(rig.next(), std::nullopt);
  EXPECT_EQ(rig.detects(), 6u);
}

TEST(PoseTracker, AWeakPoseInAFreshBoxIsRetriedInThePreviousCrop) {
  PoseTrackerRig rig(config(0));  // 0 detects on every tracked frame, as 1 does
  rig.scene.detections = {{kGolfer, 0.9f}};
  rig.scene.people = {{kGolfer}};
  ASSERT_TRUE(rig.next());
  const BBox shifted{110, 100, 210, 400};
  rig.scene.detections = {{shifted, 0.9f}};
  rig.scene.weak_crops = {shifted};
  auto p = rig.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bbox, kGolferCrop);
  EXPECT_EQ(rig.detects(), 2u);
  EXPECT_EQ(rig.log->estimates(), (std::vector<EngineCall>{{1, kGolfer}, {2, shifted}, {2, kGolferCrop}}));
  // The detection's box is the one followed.
  EXPECT_EQ(rig.tracker.last_box(), shifted);

  // A weak retry does not replace the first pose: with both weak the golfer is lost.
  rig.scene.detections = {{kGolfer, 0.9f}};
  rig.scene.weak_crops = {kGolfer, kGolferCrop};
  EXPECT_EQ(rig.next(), std::nullopt);
  EXPECT_FALSE(rig.tracker.crop());
}

TEST(PoseTracker, APoseThatGivesNoCropForcesADetection) {
  // Fewer than half of the keypoints at crop_min_score, or a box shrunk
  // below 0.36 of the detected one: the pose is returned, the crop falls
  // back to the detected box and the next frame detects.
  const Person cases[] = {{kGolfer, 0.9f, 12}, {kGolfer, 0.9f, 26, BBox{140, 200, 160, 260}}};
  for (const auto& person : cases) {
    PoseTrackerRig rig(config(10));
    rig.scene.detections = {{kGolfer, 0.9f}};
    rig.scene.people = {person};
    ASSERT_TRUE(rig.next());
    EXPECT_TRUE(rig.tracker.redetect());
    EXPECT_EQ(rig.tracker.crop(), kGolfer);
    rig.scene.detections = {};
    ASSERT_TRUE(rig.next());
    EXPECT_EQ(rig.detects(), 2u);
    EXPECT_EQ(rig.log->estimates().back().box, kGolfer);
    EXPECT_EQ(rig.tracker.frames_since_detect(), 1u);
  }
}

TEST(PoseTracker, APoseScoringExactlyTheMinimumIsAccepted) {
  const float exact = Pose::create(keypoints_over(kGolfer, 0.3f), kGolfer).score;
  for (const bool above : {false, true}) {
    auto c = config(10);
    c.min_score = above ? std::nextafter(exact, 1.0f) : exact;
    PoseTrackerRig rig(c);
    rig.scene.detections = {{kGolfer, 0.9f}};
    rig.scene.people = {{kGolfer, 0.3f}};
    EXPECT_EQ(rig.next().has_value(), !above);
    EXPECT_EQ(rig.tracker.crop().has_value(), !above);
  }
}

TEST(PoseTracker, SmoothsKeypointsWithTheOneEuroFilter) {
  auto c = config(10);
  c.smoothing = harlen::pose::filter::OneEuroParams{1.0, 0.0, 1.0};
  PoseTrackerRig rig(c);
  rig.scene.detections = {{kGolfer, 0.9f}};
  rig.scene.people = {{kGolfer}};
  // The first pose primes the filters and is returned as estimated.
  auto p = rig.next(1'000'000'000);
  EXPECT_EQ(p->keypoints, keypoints_over(kGolfer, 0.8f));
  EXPECT_EQ(rig.tracker.filters().size(), 26u);

  // 0.1 s later the golfer moved 10 px: the filter follows part of the way
  // (alpha = 1 / (1 + 1 / (2 pi 0.1)) at a 1 Hz cutoff).
  const BBox moved{110, 100, 210, 400};
  rig.scene.people = {{kGolfer, 0.8f, 26, moved}};
  p = rig.next(1'100'000'000);
  const double alpha = 1.0 / (1.0 + 1.0 / (2.0 * M_PI * 0.1));
  EXPECT_NEAR(p->keypoints[0].x, 100.0 + alpha * 10.0, 1e-4);
  EXPECT_FLOAT_EQ(p->keypoints[0].y, 100.0f);  // did not move
  EXPECT_FLOAT_EQ(p->keypoints[0].score, 0.8f);
  EXPECT_EQ(p->bbox, kGolferCrop);  // the box stays as estimated

  // The same time again re-primes at the new value; a non-finite
  // coordinate passes through and unprimes its filter only.
  p = rig.next(1'100'000'000);
  EXPECT_EQ(p->keypoints, keypoints_over(moved, 0.8f));
  // The next pose's left keypoints have no x.
  rig.scene.people = {{kGolfer, 0.8f, 26, BBox{kNaNf, 100, 220, 400}}};
  p = rig.next(1'200'000'000);
  EXPECT_TRUE(std::isnan(p->keypoints[0].x));
  EXPECT_NEAR(p->keypoints[1].x, 210.0 + alpha * 10.0, 1e-3);
  EXPECT_FALSE(rig.tracker.filters()[0].x.primed);
  EXPECT_TRUE(rig.tracker.filters()[1].x.primed);

  // Losing the golfer forgets the filters.
  rig.scene = {};
  EXPECT_EQ(rig.next(1'300'000'000), std::nullopt);
  EXPECT_TRUE(rig.tracker.filters().empty());
}

TEST(PoseTracker, BoxRules) {
  // pick_golfer: large, confident and central wins; tiny and broken boxes
  // never count; on equal scores the later one.
  const std::vector<Detection> picks = {
      {{0, 0, 10, 10}, 1.0f},                  // under half a percent of the picture
      {{300, 200, 300, 300}, 1.0f},            // empty
      {{kNaNf, 0, 100, 100}, 1.0f},             // not finite
      {{0, 0, 100, 200}, 0.9f},                // off centre
      {{270, 140, 370, 340}, 0.9f},            // central
  };
  EXPECT_EQ(tracker::pick_golfer(picks, 640, 480), (BBox{270, 140, 370, 340}));
  EXPECT_EQ(tracker::pick_golfer(std::span(picks).first(3), 640, 480), std::nullopt);
  const std::vector<Detection> twins = {{{270, 140, 370, 340}, 0.9f}, {{270, 140, 370, 340}, 0.9f}, {{270, 140, 370, 340}, 0.5f}};
  EXPECT_EQ(tracker::pick_golfer(std::span(twins).first(2), 640, 480), twins[1].bbox);

  // match_by_iou: the best overlap of at least the threshold, the later on ties.
  const BBox ref{0, 0, 10, 10};
  const std::vector<Detection> near = {{{5, 0, 15, 10}, 0.9f}, {{0, 5, 10, 15}, 0.1f}, {{40, 40, 50, 50}, 1.0f}};
  EXPECT_EQ(tracker::match_by_iou(near, ref, 0.3f), near[1].bbox);
  EXPECT_EQ(tracker::match_by_iou(near, ref, 0.34f), std::nullopt);

  // next_crop: at least half of the keypoints, and no shrinking below 0.36
  // of the previous box.
  const auto full = Pose::create(keypoints_over(kGolfer, 0.8f), kGolfer);
  EXPECT_EQ(tracker::next_crop(full, std::nullopt, 0.3f), kGolferCrop);
  EXPECT_EQ(tracker::next_crop(Pose::create(keypoints_over(kGolfer, 0.8f, 13, 0.1f), kGolfer), std::nullopt, 0.3f),
            (BBox{87.5f, 81.25f, 212.5f, 268.75f}));
  EXPECT_EQ(tracker::next_crop(Pose::create(keypoints_over(kGolfer, 0.8f, 12, 0.1f), kGolfer), std::nullopt, 0.3f),
            std::nullopt);
  const float side = std::sqrt(125.0f * 375.0f / 0.36f);
  EXPECT_TRUE(tracker::next_crop(full, BBox{0, 0, side - 1, side - 1}, 0.3f));
  EXPECT_FALSE(tracker::next_crop(full, BBox{0, 0, side + 1, side + 1}, 0.3f));
  // A previous box that is not valid has no area to compare with.
  EXPECT_TRUE(tracker::next_crop(full, BBox{10, 10, 0, 0}, 0.3f));
}

// The table's entries with the size and digest of generated files copied
// in under their names.
struct ModelFolder {
  brivane::testing::TempDir dir{"harlen-tracker"};
  PoseConfig config;
  ModelFolder() {
    namespace fs = std::filesystem;
    const auto put = [&](const char* generated, const char* name) {
      auto model_spec = *harlen::pose::model::find(name);
      fs::copy_file(harlen::testing::pose_model_dir() / generated, model_spec.path_in(dir.path()));
      const auto bytes = harlen::testing::read_bytes(model_spec.path_in(dir.path()));
      model_spec.size = bytes.size();
      model_spec.sha256 = harlen::pose::model::sha256_hex(bytes);
      return model_spec;
    };
    config.pose_model = put("pose.onnx", "rtmpose-m-halpe26");
    config.detector_model = put("detector.onnx", "yolox-tiny");
  }
};

TEST(PoseModels, LoadForkAndTrackOnGeneratedModels) {
  ModelFolder folder;
  auto c = folder.config;
  c.detect_min_score = 0.5f;
  c.inference_threads = 2;
  c.rotation = Rotation::Deg90;
  auto models = PoseModels::load(folder.dir.path(), c);
  ASSERT_TRUE(models) << models.error().message();
  EXPECT_EQ(models->pose_name(), "rtmpose-m-halpe26");
  EXPECT_EQ(models->detector_name(), "yolox-tiny");
  auto* yolox = dynamic_cast<harlen::pose::yolox::Yolox*>(&models->detector());
  ASSERT_TRUE(yolox);
  EXPECT_EQ(yolox->score_threshold(), 0.5f);
  EXPECT_EQ(yolox->nms_threshold(), 0.45f);

  // The planted detections on the turned 480 x 640 picture; the golfer is
  // the central one.
  const auto picture = tagged_picture(640, 480, 3);
  auto fork = models->fork();
  ASSERT_TRUE(fork);
  auto found = fork->detector().detect(picture.rotated(Rotation::Deg90));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  const auto golfer = tracker::pick_golfer(*found, 480, 640);
  ASSERT_TRUE(golfer);
  EXPECT_EQ(*golfer, found->front().bbox);

  auto t = models->tracker(c);
  ASSERT_TRUE(t) << t.error().message();
  auto pose = t->estimate(picture, 0);
  ASSERT_TRUE(pose) << pose.error().message();
  ASSERT_TRUE(*pose);
  EXPECT_EQ((*pose)->bbox, *golfer);
  EXPECT_EQ((*pose)->keypoints.size(), 26u);
  for (const auto& k : (*pose)->keypoints) {
    EXPECT_GE(k.x, golfer->x1 - 0.5f * (golfer->x2 - golfer->x1));
    EXPECT_LE(k.y, 640.0f);
  }
  // The next frame is tracked in the crop the pose gave.
  const auto crop = t->crop();
  ASSERT_TRUE(crop);
  auto second = t->estimate(picture, 1);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->bbox, *crop);
}

TEST(PoseModels, LoadFailuresAreTheFileChecks) {
  ModelFolder folder;
  auto c = folder.config;
  std::filesystem::remove(c.detector_model.path_in(folder.dir.path()));
  const auto want = harlen::pose::model::read_verified(c.detector_model, folder.dir.path());
  ASSERT_FALSE(want);
  auto r = PoseModels::load(folder.dir.path(), c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), want.error());
  // A detector given as the pose model is refused by the pose engine.
  ModelFolder whole;
  c = whole.config;
  c.pose_model = c.detector_model;
  r = PoseModels::load(whole.dir.path(), c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "model `yolox-tiny`: not a pose model");
}

}  // namespace
