// Body tracking's per-frame costs on a 1280x720 picture: decoding the camera
// frame, the detector's letterbox to 416 and the pose crop to 192 x 256, and
// a whole detect + pose step through the runtime on generated models of the
// real input and output shapes (their few layers make the model part small;
// what is measured is the preparation, the runtime's overhead and the
// decoding around it).
//
// Then what forks cost, on generated models of about the real models' sizes
// (a 24 MB detector and a 66 MB pose model: convolutions and a linear head):
// a fork of the loaded pair; a fork with the first detect + pose on it, one
// after another (each first run takes the prepared import the fork before
// gave back); two forks with their first runs at once (one of them has to
// import each model); and a whole clip analysis of a few frames with four
// workers, whose time is mostly the imports its workers need.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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

std::vector<std::uint8_t> model_bytes(const std::string& name) {
  return harlen::testing::read_bytes(harlen::testing::pose_model_dir() / (name + ".onnx"));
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

void BM_DetectAndPose(benchmark::State& state) {
  auto det = yolox::Yolox::from_verified_bytes(*model::find("yolox-tiny"),
                                               model_bytes("detector"));
  auto pose = rtmpose::RtmPose::from_verified_bytes(*model::find("rtmpose-m-halpe26"),
                                                    model_bytes("pose"));
  if (!det || !pose) {
    state.SkipWithError("generated models did not load");
    return;
  }
  const auto pic = frame_picture();
  for (auto _ : state) {
    auto found = det->detect(pic);
    if (!found || found->empty()) {
      state.SkipWithError("no detection");
      return;
    }
    benchmark::DoNotOptimize(pose->estimate(pic, found->front().bbox));
  }
}
BENCHMARK(BM_DetectAndPose)->Unit(benchmark::kMillisecond);

// The backbone-sized models, made once into a folder of their own.
const std::filesystem::path& backbone_dir() {
  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("harlen-pose-backbones-" + std::to_string(::getpid()));
    const std::string cmd = std::string("/usr/bin/python3 ") + HARLEN_MODEL_MAKER + " " + d.string() + " --backbones";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "model maker failed: %s\n", cmd.c_str());
    static struct Cleanup {
      std::filesystem::path p;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
      }
    } cleanup{d};
    return d;
  }();
  return dir;
}

std::unique_ptr<PoseModels> backbone_models() {
  const auto dir = backbone_dir();
  auto det = yolox::Yolox::from_verified_bytes(*model::find("yolox-tiny"),
                                               harlen::testing::read_bytes(dir / "detector_backbone.onnx"));
  auto pose = rtmpose::RtmPose::from_verified_bytes(*model::find("rtmpose-m-halpe26"),
                                                    harlen::testing::read_bytes(dir / "pose_backbone.onnx"));
  if (!det || !pose) return nullptr;
  return std::make_unique<PoseModels>(std::make_unique<rtmpose::RtmPose>(std::move(*pose)),
                                      std::make_unique<yolox::Yolox>(std::move(*det)), "rtmpose-m-halpe26",
                                      "yolox-tiny");
}

void BM_ForkBackbones(benchmark::State& state) {
  const auto models = backbone_models();
  if (!models) {
    state.SkipWithError("backbone models did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(models->fork());
}
BENCHMARK(BM_ForkBackbones)->Unit(benchmark::kMillisecond);

void BM_ForkAndFirstRunBackbones(benchmark::State& state) {
  const auto models = backbone_models();
  if (!models) {
    state.SkipWithError("backbone models did not load");
    return;
  }
  const auto pic = frame_picture();
  for (auto _ : state) {
    auto fork = models->fork();
    if (!fork) {
      state.SkipWithError("fork failed");
      return;
    }
    auto found = fork->detector().detect(pic);
    if (!found || found->empty()) {
      state.SkipWithError("no detection");
      return;
    }
    benchmark::DoNotOptimize(fork->pose().estimate(pic, found->front().bbox));
  }
}
BENCHMARK(BM_ForkAndFirstRunBackbones)->Unit(benchmark::kMillisecond);

void BM_TwoForksFirstRunsBackbones(benchmark::State& state) {
  const auto models = backbone_models();
  if (!models) {
    state.SkipWithError("backbone models did not load");
    return;
  }
  const auto pic = frame_picture();
  for (auto _ : state) {
    auto a = models->fork();
    auto b = models->fork();
    if (!a || !b) {
      state.SkipWithError("fork failed");
      return;
    }
    for (auto* fork : {&*a, &*b}) {
      auto found = fork->detector().detect(pic);
      if (!found || found->empty()) {
        state.SkipWithError("no detection");
        return;
      }
      benchmark::DoNotOptimize(fork->pose().estimate(pic, found->front().bbox));
    }
  }
}
BENCHMARK(BM_TwoForksFirstRunsBackbones)->Unit(benchmark::kMillisecond);

void BM_AnalyzeFramesBackbones(benchmark::State& state) {
  const auto models = backbone_models();
  if (!models) {
    state.SkipWithError("backbone models did not load");
    return;
  }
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
