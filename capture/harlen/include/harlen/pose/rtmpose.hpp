#pragma once
// The RTMPose pose estimator (Halpe-26, SimCC outputs).

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "harlen/pose/engine.hpp"

namespace harlen::pose::rtmpose {

// The crop of a box into the model input: model = s * picture + t.
struct Crop {
  double s = 1.0;
  double tx = 0.0;
  double ty = 0.0;
  bool degenerate = false;
};
Crop crop_for(const geometry::BBox& box, std::uint32_t width, std::uint32_t height);

// The model input for a crop: three normalised planes, red first.
std::vector<float> crop_tensor(const image::Image& image, const Crop& crop, std::uint32_t width,
                               std::uint32_t height);

// The index of the first largest value and that value; (0, 0) when nothing
// exceeds minus infinity.
std::pair<std::size_t, float> argmax(std::span<const float> values);

// 26 keypoints in model-input pixels from the x and y SimCC values.
std::vector<Keypoint> simcc_decode(std::span<const float> x, std::span<const float> y);

class RtmPose final : public PoseEngine {
 public:
  // As the detector's three loaders: the verified file of the models
  // folder, bytes checked here, bytes checked already.
  static std::expected<RtmPose, Error> load(const model::ModelSpec& model_spec, const std::filesystem::path& dir);
  static std::expected<RtmPose, Error> from_bytes(const model::ModelSpec& model_spec,
                                                  std::span<const std::uint8_t> bytes);
  static std::expected<RtmPose, Error> from_verified_bytes(const model::ModelSpec& model_spec,
                                                           std::span<const std::uint8_t> bytes);

  void set_inference_pool(const runtime::InferencePool& pool) override { session_.set_pool(pool); }
  std::expected<std::unique_ptr<PoseEngine>, Error> fork() const override;
  std::expected<Pose, Error> estimate(const image::Image& image, const geometry::BBox& box) override;

  const model::ModelSpec& model_spec() const { return model_spec_; }
  const runtime::Session& session() const { return session_; }

 private:
  RtmPose(runtime::Session s, model::ModelSpec model_spec) : session_(std::move(s)), model_spec_(std::move(model_spec)) {}
  runtime::Session session_;
  model::ModelSpec model_spec_;
};

}  // namespace harlen::pose::rtmpose
