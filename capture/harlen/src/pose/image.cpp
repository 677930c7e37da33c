// Decoded pictures, their turns, JPEG decoding and the detector's letterbox.

#include "harlen/pose/image.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "harlen/jpeg.hpp"

namespace harlen::pose::image {

namespace {

// Bounds a decoded picture to 4096 x 4096 x 3 = 50,331,648 bytes.
constexpr int kMaxSide = 4096;

std::optional<std::uint64_t> rgb_bytes(std::uint32_t w, std::uint32_t h) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(std::uint64_t(w), std::uint64_t(h), &n) || __builtin_mul_overflow(n, 3u, &n)) {
    return std::nullopt;
  }
  if (n > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return n;
}

// Whether the data holds a start-of-frame marker at all.
bool has_frame_header(std::span<const std::uint8_t> d) {
  for (std::size_t i = 0; i + 1 < d.size(); ++i) {
    if (d[i] != 0xFF) continue;
    const std::uint8_t m = d[i + 1];
    // The three codes left out lie in the same range but don't start a frame. The scan looks at
    // byte pairs, not at segments, so it shows only that such a marker is present.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return true;
  }
  return false;
}

// The handle may be null when libjpeg-turbo can't be set up; read_header checks this before using
// it.
struct Decoder {
  tjhandle h = tjInitDecompress();
  ~Decoder() {
    if (h) tjDestroy(h);
  }
  std::string error() const { return h ? tjGetErrorStr2(h) : tjGetErrorStr2(nullptr); }
};

// The completed bytes and the picture's size, or the decoding failure.
struct Header {
  // Kept so that the body is decoded from the same bytes the header was read from.
  frame::Bytes completed;
  int width = 0;
  int height = 0;
};

std::expected<Header, Error> read_header(Decoder& dec, std::span<const std::uint8_t> jpeg) {
  // Only the header is read here, so a picture's size can be refused, or charged to the budget,
  // before its pixels take memory.
  if (!dec.h) return std::unexpected(Error::jpeg_decode(dec.error()));
  Header hd;
  hd.completed = jpeg::ensure_huffman(frame::make_bytes({jpeg.begin(), jpeg.end()}));
  const auto& b = *hd.completed;
  if (!has_frame_header(b)) return std::unexpected(Error::jpeg_decode("no frame header"));
  int sub = 0, cs = 0;
  if (tjDecompressHeader3(dec.h, b.data(), static_cast<unsigned long>(b.size()), &hd.width, &hd.height, &sub, &cs) !=
      0) {
    return std::unexpected(Error::jpeg_decode(dec.error()));
  }
  if (hd.width < 1 || hd.height < 1 || hd.width > kMaxSide || hd.height > kMaxSide) {
    return std::unexpected(
        Error::jpeg_decode(fmt::format("picture of {}x{} pixels is larger than {}x{}", hd.width, hd.height, kMaxSide,
                                       kMaxSide)));
  }
  return hd;
}

std::expected<Image, Error> decode_body(Decoder& dec, const Header& hd) {
  const auto& b = *hd.completed;
  // read_header has limited both sides to kMaxSide, so this product stays small.
  std::vector<std::uint8_t> px(std::size_t(hd.width) * std::size_t(hd.height) * 3, 0);
  // A pitch of 0 packs the rows without padding, which the exact size check in Image::create
  // needs.
  if (tjDecompress2(dec.h, b.data(), static_cast<unsigned long>(b.size()), px.data(), hd.width, 0, hd.height, TJPF_RGB,
                    0) != 0) {
    // Corrupt or truncated data fails, even where the decoder calls it a warning.
    return std::unexpected(Error::jpeg_decode(dec.error()));
  }
  auto img = Image::create(std::uint32_t(hd.width), std::uint32_t(hd.height), std::move(px));
  if (!img) return std::unexpected(Error::jpeg_decode(img.error().to_string()));
  return img;
}

}  // namespace

// The buffer must hold exactly three bytes per pixel. The index arithmetic in the rest of the code
// relies on this and doesn't check it again.
std::expected<Image, Error> Image::create(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  const auto need = rgb_bytes(w, h);
  if (w < 1 || h < 1 || !need || *need != pixels.size()) {
    return std::unexpected(Error::invalid_argument(fmt::format(
        "{}x{} RGB image needs {} bytes, got {}", w, h, need ? fmt::format("Some({})", *need) : std::string("None"),
        pixels.size())));
  }
  return Image(w, h, std::move(pixels));
}

std::optional<std::array<std::uint8_t, 3>> Image::pixel(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return std::nullopt;
  const std::size_t i = (std::size_t(y) * width_ + x) * 3;
  return std::array<std::uint8_t, 3>{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

// Turns clockwise. In a picture 4 wide and 2 high, Deg90 moves pixel (0, 0) to (1, 0), the top
// right corner of a result 2 wide and 4 high.
Image Image::rotated(Rotation r) const {
  if (r == Rotation::Deg0) return *this;
  const bool quarter = r == Rotation::Deg90 || r == Rotation::Deg270;
  const std::uint32_t nw = quarter ? height_ : width_;
  const std::uint32_t nh = quarter ? width_ : height_;
  std::vector<std::uint8_t> out(pixels_.size());
  for (std::uint32_t y = 0; y < height_; ++y) {
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint32_t dx = x, dy = y;
      switch (r) {
        case Rotation::Deg90: dx = height_ - 1 - y; dy = x; break;
        case Rotation::Deg180: dx = width_ - 1 - x; dy = height_ - 1 - y; break;
        case Rotation::Deg270: dx = y; dy = width_ - 1 - x; break;
        case Rotation::Deg0: break;
      }
      const std::size_t s = (std::size_t(y) * width_ + x) * 3;
      const std::size_t d = (std::size_t(dy) * nw + dx) * 3;
      out[d] = pixels_[s];
      out[d + 1] = pixels_[s + 1];
      out[d + 2] = pixels_[s + 2];
    }
  }
  return Image(nw, nh, std::move(out));
}

std::string Image::debug() const { return fmt::format("Image {{ width: {}, height: {}, .. }}", width_, height_); }

// Works only while the enumerators are numbered 0 to 3 in order of their angle.
std::uint32_t degrees(Rotation r) { return std::uint32_t(r) * 90; }

std::expected<Rotation, std::string> rotation_from_degrees(std::uint64_t d) {
  switch (d) {
    case 0: return Rotation::Deg0;
    case 90: return Rotation::Deg90;
    case 180: return Rotation::Deg180;
    case 270: return Rotation::Deg270;
    default: return std::unexpected(fmt::format("rotation {}: expected 0, 90, 180 or 270", d));
  }
}

// Decodes without a budget and without turning; DecodeBudget::decode does both.
std::expected<Image, Error> decode_jpeg(std::span<const std::uint8_t> jpeg) {
  Decoder dec;
  auto hd = read_header(dec, jpeg);
  if (!hd) return std::unexpected(hd.error());
  return decode_body(dec, *hd);
}

// Gives back its own bytes before taking over the other's; the source is left empty and returns
// nothing later.
Grant& Grant::operator=(Grant&& o) noexcept {
  if (this != &o) {
    release();
    budget_ = std::move(o.budget_);
    bytes_ = o.bytes_;
    o.bytes_ = 0;
  }
  return *this;
}

void Grant::release() {
  if (budget_) budget_->give_back(bytes_);
  // Dropping the budget makes a second release do nothing, so bytes can't be returned twice.
  budget_.reset();
  bytes_ = 0;
}

// Must live in a shared pointer, because reserve() hands each grant a share in the budget.
std::shared_ptr<DecodeBudget> DecodeBudget::create(std::uint64_t total) {
  return std::shared_ptr<DecodeBudget>(new DecodeBudget(total));
}

std::uint64_t DecodeBudget::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

Grant DecodeBudget::reserve(std::uint64_t bytes) {
  // Capped at the total, or a larger request would wait forever. With a total of 100, a request
  // for 150 takes all 100 and so runs alone.
  const std::uint64_t amount = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  // Blocks until enough is free. A thread that still holds a grant should not ask for another,
  // since it could end up waiting for itself.
  freed_.wait(lock, [&] { return available_ >= amount; });
  available_ -= amount;
  return Grant(shared_from_this(), amount);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    available_ += bytes;
  }
  // Wakes all waiters because they want different amounts; a single one woken might need more than
  // is free while a smaller request sleeps on.
  freed_.notify_all();
}

std::expected<Budgeted, Error> DecodeBudget::decode(std::span<const std::uint8_t> jpeg, Rotation rotation) {
  Decoder dec;
  auto hd = read_header(dec, jpeg);
  if (!hd) return std::unexpected(hd.error());
  const std::uint64_t size = std::uint64_t(hd->width) * std::uint64_t(hd->height) * 3;
  const bool quarter = rotation == Rotation::Deg90 || rotation == Rotation::Deg270;
  std::uint64_t cost = size;
  // A quarter turn needs a second buffer of the same size: 1920 x 1080 costs 6,220,800 bytes
  // upright and 12,441,600 turned.
  if (quarter && __builtin_mul_overflow(size, 2u, &cost)) cost = std::numeric_limits<std::uint64_t>::max();
  // Reserved after the header gave the size and before the pixels are allocated.
  Grant grant = reserve(cost);
  auto img = decode_body(dec, *hd);
  if (!img) return std::unexpected(img.error());  // the grant returns its bytes
  // A half turn swaps pixels from both ends inward, in place, so it needs no second buffer and no
  // extra budget.
  if (rotation == Rotation::Deg180) {
    auto& p = img->pixels_mut();
    const std::size_t n = p.size() / 3;
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) {
      std::swap_ranges(p.begin() + std::ptrdiff_t(i * 3), p.begin() + std::ptrdiff_t(i * 3 + 3),
                       p.begin() + std::ptrdiff_t(j * 3));
    }
  } else if (quarter) {
    Image turned = img->rotated(rotation);
    *img = std::move(turned);
  }
  // The grant travels with the picture, so its bytes stay reserved until the caller lets go of the
  // result.
  return Budgeted{std::move(*img), std::move(grant)};
}

// Scales the picture to fit a square, keeping its proportions, and places it at the top left with
// `pad` filling the rest. The tensor holds one plane per colour, with values from 0 to 255. At
// size 640, a 1280 x 720 picture gets scale 0.5 and fills 640 x 360; rows 360 to 639 stay padding.
Letterbox letterbox_to_tensor(const Image& image, std::uint32_t size, float pad, bool bgr) {
  const std::uint32_t w = image.width(), h = image.height();
  if (size == 0) return Letterbox{{}, 0.0};  // never asked for; nothing to fill
  const double r = std::min(double(size) / double(w), double(size) / double(h));
  auto scaled = [&](std::uint32_t n) {
    // At least one pixel, even for a very thin picture: 4096 x 1 at size 640 would otherwise be 0
    // high.
    const double v = std::trunc(r * double(n));
    return std::uint32_t(std::clamp(v, 1.0, double(size)));
  };
  const std::uint32_t sw = scaled(w), sh = scaled(h);
  const std::size_t plane = std::size_t(size) * size;
  Letterbox out;
  // With no offset from the corner, dividing by this scale is enough to map a position back to the
  // picture.
  out.scale = r;
  out.tensor.assign(plane * 3, pad);
  const auto& px = image.pixels();

  // Source columns and weights are the same for every row.
  struct Tap {
    std::uint32_t i0, i1;
    float f;
  };
  auto taps = [](std::uint32_t dst, std::uint32_t src) {
    std::vector<Tap> t(dst);
    for (std::uint32_t d = 0; d < dst; ++d) {
      // Lines up pixel centres, not corners. From 4 pixels to 2, target 0 lands at 0.5 and blends
      // source pixels 0 and 1 equally.
      double s = (double(d) + 0.5) * double(src) / double(dst) - 0.5;
      if (s < 0) s = 0;
      const std::uint32_t i0 = std::min(std::uint32_t(std::floor(s)), src - 1);
      // At the far edge the last pixel stands in for its missing neighbour.
      const std::uint32_t i1 = std::min(i0 + 1, src - 1);
      t[d] = {i0, i1, float(std::clamp(s - double(i0), 0.0, 1.0))};
    }
    return t;
  };
  const auto xs = taps(sw, w);
  const auto ys = taps(sh, h);
  float* planes[3];
  // The source stays RGB; for BGR only the destination planes swap, so red goes to plane 2.
  for (int c = 0; c < 3; ++c) planes[c] = out.tensor.data() + plane * std::size_t(bgr ? 2 - c : c);
  for (std::uint32_t dy = 0; dy < sh; ++dy) {
    const Tap ty = ys[dy];
    const std::uint8_t* r0 = px.data() + std::size_t(ty.i0) * w * 3;
    const std::uint8_t* r1 = px.data() + std::size_t(ty.i1) * w * 3;
    const std::size_t row = std::size_t(dy) * size;
    for (std::uint32_t dx = 0; dx < sw; ++dx) {
      const Tap tx = xs[dx];
      for (int c = 0; c < 3; ++c) {
        const float p00 = r0[tx.i0 * 3 + c], p10 = r0[tx.i1 * 3 + c];
        const float p01 = r1[tx.i0 * 3 + c], p11 = r1[tx.i1 * 3 + c];
        // Blends along both source rows first, then between the two results.
        const float top = p00 + (p10 - p00) * tx.f;
        const float bottom = p01 + (p11 - p01) * tx.f;
        planes[c][row + dx] = top + (bottom - top) * ty.f;
      }
    }
  }
  return out;
}

}  // namespace harlen::pose::image
