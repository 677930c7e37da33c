#pragma once
// The YOLOX person detector.

#include <cstdint>
#include <filesystem>
#include <span>

#include "harlen/pose/engine.hpp"

namespace harlen::pose::yolox {

class Yolox final : public PersonDetector {
 public:
  // The model's file in the models folder, read only when its size and
  // SHA-256 are the ones `model_spec` gives.
  static std::expected<Yolox, Error> load(const model::ModelSpec& model_spec, const std::filesystem::path& dir);
  // From the file's bytes, once their SHA-256 is the one `model_spec` gives.
  static std::expected<Yolox, Error> from_bytes(const model::ModelSpec& model_spec, std::span<const std::uint8_t> bytes);
  // From bytes whose size and digest were already checked.
  static std::expected<Yolox, Error> from_verified_bytes(const model::ModelSpec& model_spec,
                                                         std::span<const std::uint8_t> bytes);

  void set_inference_pool(const runtime::InferencePool& pool) override { session_.set_pool(pool); }
  std::expected<std::unique_ptr<PersonDetector>, Error> fork() const override;
  std::expected<std::vector<geometry::Detection>, Error> detect(const image::Image& image) override;

  const model::ModelSpec& model_spec() const { return model_spec_; }
  float score_threshold() const { return score_threshold_; }
  void set_score_threshold(float t) { score_threshold_ = t; }
  float nms_threshold() const { return nms_threshold_; }
  const runtime::Session& session() const { return session_; }

  // Decodes N rows of 85 (N from the input size) into detections above the
  // threshold, in picture pixels for the letterbox scale `r`, before
  // suppression.
  static std::vector<geometry::Detection> decode(std::span<const float> rows, std::uint32_t size, double r,
                                                 float score_threshold);
  static std::uint32_t anchor_count(std::uint32_t size);

 private:
  Yolox(runtime::Session s, model::ModelSpec model_spec) : session_(std::move(s)), model_spec_(std::move(model_spec)) {}
  runtime::Session session_;
  model::ModelSpec model_spec_;
  float score_threshold_ = 0.3f;
  float nms_threshold_ = 0.45f;
};

}  // namespace harlen::pose::yolox
