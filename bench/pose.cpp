// Body tracking's per-frame costs on a 1280x720 picture: decoding the camera
// frame, the detector's letterbox to 416 and the pose crop to 192 x 256, and
// a whole detect + pose step through the runtime on generated models of the
// real input and output shapes (their few layers make the model part small;
// what is measured is the preparation, the runtime's overhead and the
// decoding around it).
//
// Then what forks cost, on generated models of about the real models' sizes
// (a 24 MB detector and a 66 MB pose model: convolutions and a linear head):
// a fork of the loaded pair; one fork, then two held together, with their
// first detect + pose (one fork's first runs take the prepared imports the
// fork before gave back; of two, one has to import each model); and a whole
// clip analysis of a few frames with four workers, whose time is mostly the
// imports its workers need.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harlen/jpeg.hpp"
#include "harlen/pose/clip.hpp"
#include "harlen/pose/rtmpose.hpp"
#include "harlen/pose/tracker.hpp"
#include "harlen/pose/yolox.hpp"
#include "support/pose_models.hpp"

namespace {

using namespace harlen::pose;

image::Image frame_picture() {
  std::vector<std::uint8_t> px(1280 * 720 * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i / 3 % 1280) ^ (i / 3840));
  return *image::Image::create(1280, 720, std::move(px));
}

void BM_DecodeFrame(benchmark::State& state) {
  const auto pic = frame_picture();
  const auto jpeg = *harlen::jpeg::encode_rgb(pic.pixels().data(), 1280, 720, 85);
  for (auto _ : state) benchmark::DoNotOptimize(image::decode_jpeg(jpeg));
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);

void BM_Letterbox(benchmark::State& state) {
  const auto pic = frame_picture();
  for (auto _ : state) benchmark::DoNotOptimize(image::letterbox_to_tensor(pic, 416, 114.0f, true));
}
BENCHMARK(BM_Letterbox)->Unit(benchmark::kMillisecond);

void BM_PoseCrop(benchmark::State& state) {
  const auto pic = frame_picture();
  const auto crop = rtmpose::crop_for({500, 100, 760, 700}, 192, 256);
  for (auto _ : state) benchmark::DoNotOptimize(rtmpose::crop_tensor(pic, crop, 192, 256));
}
BENCHMARK(BM_PoseCrop)->Unit(benchmark::kMillisecond);

// The loaded pair from two model files; none when either does not load.
std::unique_ptr<PoseModels> loaded_pair(const std::filesystem::path& detector, const std::filesystem::path& pose) {
  auto det = yolox::Yolox::from_verified_bytes(*model::find("yolox-tiny"), harlen::testing::read_bytes(detector));
  auto est = rtmpose::RtmPose::from_verified_bytes(*model::find("rtmpose-m-halpe26"), harlen::testing::read_bytes(pose));
  if (!det || !est) return nullptr;
  return std::make_unique<PoseModels>(std::make_unique<rtmpose::RtmPose>(std::move(*est)),
                                      std::make_unique<yolox::Yolox>(std::move(*det)), "rtmpose-m-halpe26",
                                      "yolox-tiny");
}

// One detect and the pose in the first box; false (the benchmark skipped)
// when nothing is found.
bool detect_and_pose(PoseModels& models, const image::Image& pic, benchmark::State& state) {
  auto found = models.detector().detect(pic);
  if (!found || found->empty()) {
    state.SkipWithError("no detection");
    return false;
  }
  benchmark::DoNotOptimize(models.pose().estimate(pic, found->front().bbox));
  return true;
}

void BM_DetectAndPose(benchmark::State& state) {
  const auto dir = harlen::testing::pose_model_dir();
  const auto models = loaded_pair(dir / "detector.onnx", dir / "pose.onnx");
  if (!models) {
    state.SkipWithError("generated models did not load");
    return;
  }
  const auto pic = frame_picture();
  for (auto _ : state) {
    if (!detect_and_pose(*models, pic, state)) return;
  }
}
BENCHMARK(BM_DetectAndPose)->Unit(benchmark::kMillisecond);

// The backbone-sized models, made once into a folder of their own.
const std::filesystem::path& backbone_dir() {
  static const std::filesystem::path dir = harlen::testing::made_models("harlen-pose-backbones-", "--backbones");
  return dir;
}

// The backbone pair; none (the benchmark skipped) when it does not load.
std::unique_ptr<PoseModels> backbones(benchmark::State& state) {
  auto models = loaded_pair(backbone_dir() / "detector_backbone.onnx", backbone_dir() / "pose_backbone.onnx");
  if (!models) state.SkipWithError("backbone models did not load");
  return models;
}

void BM_ForkBackbones(benchmark::State& state) {
  const auto models = backbones(state);
  if (!models) return;
  for (auto _ : state) benchmark::DoNotOptimize(models->fork());
}
BENCHMARK(BM_ForkBackbones)->Unit(benchmark::kMillisecond);

// `forks` forks made together, each with its first detect + pose.
void BM_ForksAndFirstRunsBackbones(benchmark::State& state) {
  const auto models = backbones(state);
  if (!models) return;
  const auto pic = frame_picture();
  for (auto _ : state) {
    std::vector<PoseModels> forks;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      auto fork = models->fork();
      if (!fork) {
        state.SkipWithError("fork failed");
        return;
      }
      forks.push_back(std::move(*fork));
    }
    for (auto& fork : forks) {
      if (!detect_and_pose(fork, pic, state)) return;
    }
  }
}
BENCHMARK(BM_ForksAndFirstRunsBackbones)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFramesBackbones(benchmark::State& state) {
  const auto models = backbones(state);
  if (!models) return;
  const auto pic = frame_picture();
  const auto jpeg = *harlen::jpeg::encode_rgb(pic.pixels().data(), 1280, 720, 85);
  std::vector<clip::ClipFrame> frames;
  for (std::uint64_t i = 0; i < std::uint64_t(state.range(0)); ++i) frames.push_back({i * 33'333'333, jpeg});
  PoseConfig config;
  config.workers = 4;
  config.detect_every = 4;
  for (auto _ : state) {
    auto track = clip::analyze_frames(*models, frames, config);
    if (!track) {
      state.SkipWithError("analysis failed");
      return;
    }
  }
}
BENCHMARK(BM_AnalyzeFramesBackbones)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
