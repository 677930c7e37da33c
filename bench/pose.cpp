// Body tracking's per-frame costs on a 1280x720 picture: decoding the camera
// frame, the detector's letterbox to 416 and the pose crop to 192 x 256, and
// a whole detect + pose step through the runtime on generated models of the
// real input and output shapes (their few layers make the model part small;
// what is measured is the preparation, the runtime's overhead and the
// decoding around it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "harlen/jpeg.hpp"
#include "harlen/pose/rtmpose.hpp"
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

}  // namespace
