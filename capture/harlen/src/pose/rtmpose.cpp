// The RTMPose estimator: an affine crop around the box, run, SimCC decoding.

#include "harlen/pose/rtmpose.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace harlen::pose::rtmpose {

namespace {
constexpr std::size_t kKeypoints = skeleton::kHalpe26Keypoints;
constexpr float kMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float kStd[3] = {58.395f, 57.12f, 57.375f};
}  // namespace

// Maps picture to crop as crop = picture * s + t, with one scale for both axes. A box from (100,
// 100) to (200, 300) and a 192 x 256 crop compare widths 125 and 187.5; the larger gives s =
// 1.024, tx = -57.6 and ty = -76.8. The whole box fits with a margin, and proportions are kept.
Crop crop_for(const geometry::BBox& b, std::uint32_t width, std::uint32_t height) {
  const double w = width, h = height;
  const double cx = (double(b.x1) + double(b.x2)) / 2.0;
  const double cy = (double(b.y1) + double(b.y2)) / 2.0;
  const double crop_w = std::max((double(b.x2) - double(b.x1)) * 1.25, (w / h) * (double(b.y2) - double(b.y1)) * 1.25);
  Crop c;
  c.s = crop_w > 0.0 ? w / crop_w : 1.0;
  c.tx = w / 2.0 - cx * c.s;
  c.ty = h / 2.0 - cy * c.s;
  const double s2 = c.s * c.s;
  // Marks a scale that is not finite or lies below 1e-6, with which the way back to the picture
  // would be meaningless. A box without extent got scale 1 above and is not marked.
  c.degenerate = !std::isfinite(s2) || s2 < 1e-12;
  return c;
}

// Walks over the crop's pixels and samples the picture through the inverse mapping, so no crop
// pixel is left unfilled. The result is planar, one channel after the other, in the order the {1,
// 3, height, width} input expects.
std::vector<float> crop_tensor(const image::Image& img, const Crop& c, std::uint32_t width, std::uint32_t height) {
  const std::size_t plane = std::size_t(width) * height;
  std::vector<float> t(plane * 3);
  const auto& px = img.pixels();
  const std::int64_t iw = img.width(), ih = img.height();
  // Neighbours outside the picture read as 0, so samples at the border blend towards black.
  auto at = [&](std::int64_t x, std::int64_t y, int ch) -> float {
    if (x < 0 || y < 0 || x >= iw || y >= ih) return 0.0f;
    return px[(std::size_t(y) * std::size_t(iw) + std::size_t(x)) * 3 + std::size_t(ch)];
  };
  for (std::uint32_t j = 0; j < height; ++j) {
    const double y = (double(j) - c.ty) / c.s;
    for (std::uint32_t i = 0; i < width; ++i) {
      const double x = (double(i) - c.tx) / c.s;
      float v[3] = {0.0f, 0.0f, 0.0f};
      // Far outside the picture every neighbour is 0, like a black pixel.
      if (std::isfinite(x) && std::isfinite(y) && x > -2.0 && y > -2.0 && x < double(iw) + 1.0 &&
          y < double(ih) + 1.0) {
        const double fx0 = std::floor(x), fy0 = std::floor(y);
        const auto x0 = std::int64_t(fx0), y0 = std::int64_t(fy0);
        const float fx = float(x - fx0), fy = float(y - fy0);
        for (int ch = 0; ch < 3; ++ch) {
          const float p00 = at(x0, y0, ch), p10 = at(x0 + 1, y0, ch);
          const float p01 = at(x0, y0 + 1, ch), p11 = at(x0 + 1, y0 + 1, ch);
          // Blends along x first, then along y: for x = 10.25 with neighbours 100 and 200, top is
          // 125.
          const float top = p00 + (p10 - p00) * fx;
          const float bottom = p01 + (p11 - p01) * fx;
          v[ch] = top + (bottom - top) * fy;
        }
      }
      const std::size_t o = std::size_t(j) * width + i;
      for (int ch = 0; ch < 3; ++ch) t[plane * std::size_t(ch) + o] = (v[ch] - kMean[ch]) / kStd[ch];
    }
  }
  return t;
}

// The first of equal maxima wins, and NaN is passed over because no comparison with it holds.
// Empty input, or nothing above minus infinity, gives index 0 and value 0.
std::pair<std::size_t, float> argmax(std::span<const float> values) {
  std::size_t best = 0;
  float max = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] > max) {
      max = values[i];
      best = i;
    }
  }
  if (max == -std::numeric_limits<float>::infinity()) return {0, 0.0f};
  return {best, max};
}

std::vector<Keypoint> simcc_decode(std::span<const float> x, std::span<const float> y) {
  // Each output is one row of bins per keypoint, so both sizes must be non-zero multiples of
  // kKeypoints; estimate checks that first.
  const std::size_t nx = x.size() / kKeypoints, ny = y.size() / kKeypoints;
  std::vector<Keypoint> out;
  out.reserve(kKeypoints);
  for (std::size_t k = 0; k < kKeypoints; ++k) {
    const auto [ix, mx] = argmax(x.subspan(k * nx, nx));
    const auto [iy, my] = argmax(y.subspan(k * ny, ny));
    const float score = (mx + my) * 0.5f;
    if (score > 0.0f) {
      // There are two bins to a crop pixel: bin 201 is position 100.5.
      out.push_back({float(double(ix) / 2.0), float(double(iy) / 2.0), score});
    } else {
      // Keeps a slot for every keypoint, so indexes still match the skeleton. estimate maps this
      // position too, so a missing point is known by its score, not its coordinates.
      out.push_back({-0.5f, -0.5f, score});
    }
  }
  return out;
}

std::expected<RtmPose, Error> RtmPose::load(const model::ModelSpec& model_spec, const std::filesystem::path& dir) {
  auto bytes = model::read_verified(model_spec, dir);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // read_verified has already compared the digest, so the bytes are not hashed a second time.
  return from_verified_bytes(model_spec, *bytes);
}

std::expected<RtmPose, Error> RtmPose::from_bytes(const model::ModelSpec& model_spec,
                                                  std::span<const std::uint8_t> bytes) {
  if (auto ok = model::verify(model_spec, bytes); !ok) return std::unexpected(std::move(ok.error()));
  return from_verified_bytes(model_spec, bytes);
}

// Precondition: the caller has verified the bytes against model_spec, as load and from_bytes do.
// The session shares ownership of the network's plan, so `net` may go at the end.
std::expected<RtmPose, Error> RtmPose::from_verified_bytes(const model::ModelSpec& model_spec,
                                                           std::span<const std::uint8_t> bytes) {
  if (!std::holds_alternative<model::PoseKind>(model_spec.kind)) {
    return std::unexpected(Error::model(model_spec.name, "not a pose model"));
  }
  auto net = runtime::Network::load(model_spec.name, bytes, {1, 3, model_spec.input.height, model_spec.input.width});
  if (!net) return std::unexpected(net.error());
  auto session = net->session();
  if (!session) return std::unexpected(session.error());
  return RtmPose(std::move(*session), model_spec);
}

// The new engine shares the model bytes but has its own run state, which `run` changes without a
// lock. It starts without an inference pool, even if this one has one.
std::expected<std::unique_ptr<PoseEngine>, Error> RtmPose::fork() const {
  auto s = session_.fork();
  if (!s) return std::unexpected(s.error());
  return std::unique_ptr<PoseEngine>(new RtmPose(std::move(*s), model_spec_));
}

std::expected<Pose, Error> RtmPose::estimate(const image::Image& image, const geometry::BBox& box) {
  if (!box.is_valid()) return std::unexpected(Error::invalid_argument("pose box " + box.debug()));
  const std::uint32_t w = model_spec_.input.width, h = model_spec_.input.height;
  const Crop crop = crop_for(box, w, h);
  auto outputs = session_.run(crop_tensor(image, crop, w, h));
  if (!outputs) return std::unexpected(outputs.error());
  if (outputs->size() < 2) return std::unexpected(Error::model(model_spec_.name, "expected two SimCC outputs"));
  const auto& ox = (*outputs)[0];
  const auto& oy = (*outputs)[1];
  // Guarantees at least one bin per keypoint and keeps the subspans of simcc_decode within the
  // data.
  auto fits = [](const runtime::Output& o) { return o.data.size() >= kKeypoints && o.data.size() % kKeypoints == 0; };
  if (!fits(ox) || !fits(oy)) {
    return std::unexpected(Error::model(model_spec_.name, fmt::format("SimCC outputs {} and {} for {} keypoints",
                                                                runtime::shape_text(ox.shape),
                                                                runtime::shape_text(oy.shape), kKeypoints)));
  }
  // Must stay ahead of the loop that divides by crop.s. The run before it copes with such a crop,
  // as crop_tensor fills samples that are not finite as black.
  if (crop.degenerate) return std::unexpected(Error::invalid_argument("degenerate pose box " + box.debug()));
  auto kps = simcc_decode(ox.data, oy.data);
  for (auto& k : kps) {
    // Inverts crop_for: with s = 1.024 and tx = -57.6, crop position 96 returns to 150, the middle
    // of the box.
    k.x = float((double(k.x) - crop.tx) / crop.s);
    k.y = float((double(k.y) - crop.ty) / crop.s);
  }
  return Pose::create(std::move(kps), box);
}

}  // namespace harlen::pose::rtmpose
