// The YOLOX person detector: letterbox, run, decode the three grids, suppress.

#include "harlen/pose/yolox.hpp"

#include <cmath>

#include <fmt/format.h>

namespace harlen::pose::yolox {

// Bytes from read_verified go straight to from_verified_bytes, while from_bytes, whose caller
// brings its own bytes, runs model::verify first.
std::expected<Yolox, Error> Yolox::load(const model::ModelSpec& model_spec, const std::filesystem::path& dir) {
  auto bytes = model::read_verified(model_spec, dir);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return from_verified_bytes(model_spec, *bytes);
}

std::expected<Yolox, Error> Yolox::from_bytes(const model::ModelSpec& model_spec, std::span<const std::uint8_t> bytes) {
  if (auto ok = model::verify(model_spec, bytes); !ok) return std::unexpected(std::move(ok.error()));
  return from_verified_bytes(model_spec, bytes);
}

// Does not check the bytes themselves, so a caller has to verify them first. The input must be
// square because decode uses one size for both grid axes.
std::expected<Yolox, Error> Yolox::from_verified_bytes(const model::ModelSpec& model_spec,
                                                       std::span<const std::uint8_t> bytes) {
  if (!std::holds_alternative<model::DetectorKind>(model_spec.kind)) {
    return std::unexpected(Error::model(model_spec.name, "not a person detector"));
  }
  if (model_spec.input.width != model_spec.input.height) {
    return std::unexpected(Error::model(model_spec.name, "YOLOX input must be square"));
  }
  const std::uint32_t s = model_spec.input.width;
  auto net = runtime::Network::load(model_spec.name, bytes, {1, 3, s, s});
  if (!net) return std::unexpected(net.error());
  auto session = net->session();
  if (!session) return std::unexpected(session.error());
  return Yolox(std::move(*session), model_spec);
}

// The constructor is not given the thresholds, so both are copied by hand; without that a fork
// would not follow values changed on this detector.
std::expected<std::unique_ptr<PersonDetector>, Error> Yolox::fork() const {
  auto s = session_.fork();
  if (!s) return std::unexpected(s.error());
  auto y = std::unique_ptr<Yolox>(new Yolox(std::move(*s), model_spec_));
  y->score_threshold_ = score_threshold_;
  y->nms_threshold_ = nms_threshold_;
  return y;
}

// One anchor per cell of the three grids, with division rounding down: size 640 gives 80 * 80 + 40
// * 40 + 20 * 20 = 8400.
std::uint32_t Yolox::anchor_count(std::uint32_t size) {
  const std::uint32_t g8 = size / 8, g16 = size / 16, g32 = size / 32;
  return g8 * g8 + g16 * g16 + g32 * g32;
}

// Reads rows of 85 floats without a bounds check, so rows must hold anchor_count(size) * 85
// values, which detect makes sure of beforehand. The strides and the gy, gx order have to match
// the order of the output rows, since row simply counts up.
std::vector<geometry::Detection> Yolox::decode(std::span<const float> rows, std::uint32_t size, double r,
                                               float score_threshold) {
  std::vector<geometry::Detection> out;
  const float inv = r > 0.0 ? float(1.0 / r) : 1.0f;
  std::size_t row = 0;
  for (const std::uint32_t stride : {8u, 16u, 32u}) {
    const std::uint32_t g = size / stride;
    for (std::uint32_t gy = 0; gy < g; ++gy) {
      for (std::uint32_t gx = 0; gx < g; ++gx, ++row) {
        const float* v = rows.data() + row * 85;
        const float score = v[4] * v[5];
        if (std::isnan(score) || !(score > score_threshold)) continue;
        const float fs = float(stride);
        // Centres are offsets from the cell and sizes are logarithms, both in units of the stride.
        // At stride 16 with gx 10, v[0] = 0.5 and v[2] = 0, cx is 168 and hw is 8, so x runs from
        // 160 to 176; with r = 0.5 that becomes 320 to 352.
        const float cx = (v[0] + float(gx)) * fs;
        const float cy = (v[1] + float(gy)) * fs;
        const float hw = std::exp(v[2]) * fs * 0.5f;
        const float hh = std::exp(v[3]) * fs * 0.5f;
        out.push_back({{(cx - hw) * inv, (cy - hh) * inv, (cx + hw) * inv, (cy + hh) * inv}, score});
      }
    }
  }
  return out;
}

std::expected<std::vector<geometry::Detection>, Error> Yolox::detect(const image::Image& image) {
  const std::uint32_t s = model_spec_.input.width;
  auto lb = image::letterbox_to_tensor(image, s, 114.0f, true);
  auto outputs = session_.run(lb.tensor);
  if (!outputs) return std::unexpected(outputs.error());
  if (outputs->empty()) return std::unexpected(Error::model(model_spec_.name, "no output"));
  const auto& first = outputs->front();
  const std::size_t n = anchor_count(s);
  if (first.data.size() != n * 85) {
    return std::unexpected(Error::model(
        model_spec_.name, fmt::format("output {}, expected [1, {}, 85]", runtime::shape_text(first.shape), n)));
  }
  return geometry::nms(decode(first.data, s, lb.scale, score_threshold_), nms_threshold_);
}

}  // namespace harlen::pose::yolox
