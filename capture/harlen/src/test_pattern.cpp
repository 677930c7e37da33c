/*
 * Makes a synthetic camera picture: a white square sliding over a colour gradient, with the frame
 * number drawn in blocks, encoded as JPEG. create checks the settings and paints the background
 * once; next_frame copies it, draws on top and, when realtime is set, paces itself by the clock.
 * Two counters steer it: produced_ numbers the frames handed out, while next_index_ counts time
 * slots and may jump ahead, so the square follows time and the digits follow delivery.
 */
#include "harlen/test_pattern.hpp"

#include <cmath>
#include <fmt/format.h>
#include <string>
#include <thread>

#include "harlen/clock.hpp"
#include "harlen/jpeg.hpp"

namespace harlen::test_pattern {

namespace {

constexpr std::uint8_t kFont[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                       {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},
                                       {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Paints an s-by-s block; rows past the end of the picture are skipped.
void block(std::vector<std::uint8_t>& pic, std::uint32_t width, std::uint64_t x, std::uint64_t y, std::uint64_t s) {
  for (std::uint64_t r = y; r < y + s; ++r) {
    std::uint64_t begin = (r * width + x) * 3, end = begin + s * 3;
    if (end > pic.size()) continue;
    for (std::uint64_t i = begin; i < end; i += 3) {
      pic[i] = 255;
      pic[i + 1] = 220;
      pic[i + 2] = 0;
    }
  }
}

}  // namespace

std::vector<Format> TestPattern::modes() { return {Format::mjpeg(1280, 720, 60), Format::mjpeg(640, 480, 30)}; }

camera::CameraInfo TestPattern::camera_info() {
  return camera::CameraInfo{"test-pattern", "Test pattern", std::nullopt, modes(), std::nullopt};
}

// An exact request is taken even outside modes(), with the rate rounded and held to 1 to 1000, so
// 29.97 becomes 30; create checks the size later. Other requests pick from modes(), with 640x480
// at 30 as the fallback.
TestPatternConfig TestPattern::config_for(const camera::FormatRequest& request) {
  TestPatternConfig c;
  if (auto* e = std::get_if<camera::FormatRequest::Exact>(&request.value)) {
    c.width = e->width;
    c.height = e->height;
    double r = std::round(e->fps);
    c.fps = r < 1 ? 1u : (r > 1000 ? 1000u : std::uint32_t(r));
    return c;
  }
  auto chosen = camera::choose_format("Test pattern", modes(), request);
  if (chosen) {
    c.width = chosen->width;
    c.height = chosen->height;
    c.fps = chosen->fps_num / (chosen->fps_den == 0 ? 1 : chosen->fps_den);
  } else {
    c.width = 640;
    c.height = 480;
    c.fps = 30;
  }
  return c;
}

std::expected<TestPattern, Error> TestPattern::create(TestPatternConfig config) {
  if (config.width < 16 || config.width > 65535 || config.height < 16 || config.height > 65535)
    return std::unexpected(
        Error::invalid_argument(fmt::format("test pattern size {}x{} (16..=65535)", config.width, config.height)));
  if (config.fps == 0) return std::unexpected(Error::invalid_argument("test pattern frame rate 0"));
  if (config.quality == 0 || config.quality > 100)
    return std::unexpected(Error::invalid_argument(fmt::format("JPEG quality {} (1..=100)", config.quality)));
  TestPattern p;
  p.config_ = config;
  p.format_ = Format::mjpeg(config.width, config.height, config.fps);
  p.info_ = camera::CameraInfo{"test-pattern", "Test pattern", std::nullopt, {p.format_}, std::nullopt};
  p.background_.resize(std::size_t(config.width) * config.height * 3);
  for (std::uint32_t y = 0; y < config.height; ++y)
    for (std::uint32_t x = 0; x < config.width; ++x) {
      // Each term is at most 47, so l stays within 94 and the largest channel within 134, which
      // fits a byte.
      std::uint32_t l = 48 * y / config.height + 48 * x / config.width;
      auto* px = &p.background_[(std::size_t(y) * config.width + x) * 3];
      px[0] = std::uint8_t(l / 2 + 16);
      px[1] = std::uint8_t(l / 2 + 24);
      px[2] = std::uint8_t(l + 40);
    }
  p.work_ = p.background_;
  p.start_ = config.start_ns ? *config.start_ns : clock::now_ns();
  p.period_ = 1'000'000'000ull / config.fps;
  return p;
}

std::expected<std::optional<Frame>, Error> TestPattern::next_frame(std::chrono::nanoseconds timeout) {
  if (config_.max_frames && produced_ >= *config_.max_frames) return std::unexpected(Error::end_of_stream());
  std::uint64_t period = period_ == 0 ? 1 : period_;
  if (config_.realtime) {
    std::uint64_t slots = clock::sat_sub(clock::now_ns(), start_) / period;
    // A reader more than one slot late skips ahead: in slot 7 with next_index_ at 5 it jumps to 7,
    // whereas in slot 6 it still delivers 5.
    if (slots > next_index_ + 1) next_index_ = slots;
  }
  unsigned __int128 due128 = static_cast<unsigned __int128>(next_index_) * period_ + start_;
  std::uint64_t due = due128 > UINT64_MAX ? UINT64_MAX : std::uint64_t(due128);
  if (config_.realtime) {
    std::uint64_t now = clock::now_ns();
    if (now < due) {
      std::uint64_t wait = due - now;
      // The due time lies beyond the timeout, so this sleeps the timeout out and returns empty. No
      // frame is counted, and a later call can still deliver this slot.
      if (clock::span_ns(timeout) < wait) {
        std::this_thread::sleep_for(timeout);
        return std::optional<Frame>{};
      }
      std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
  }
  const std::uint32_t w = config_.width, h = config_.height;
  work_ = background_;
  std::uint64_t side = h / 6;
  if (side < 5) side = 4;
  std::uint64_t travel = side > w ? 1 : std::max<std::uint64_t>(w - side, 1);
  std::uint64_t n = config_.fps;
  std::uint64_t p = next_index_ % (2 * n);
  // The square goes right for fps slots and back for as many. At 640x480 and 30 fps, side is 80
  // and travel is 560; slot 45 gives phase 15 and left 280.
  std::uint64_t phase = p < n ? p : 2 * n - p;
  std::uint64_t left = travel * phase / n;
  std::uint64_t top = h / 2 - side / 2;
  for (std::uint64_t r = top; r < top + side; ++r) {
    std::uint64_t begin = (r * w + left) * 3, end = begin + side * 3;
    if (end > work_.size()) continue;
    std::fill(work_.begin() + std::ptrdiff_t(begin), work_.begin() + std::ptrdiff_t(end), 255);
  }
  std::string digits = std::to_string(produced_);
  std::uint64_t s = std::max<std::uint64_t>(h / 60, 1);
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // Digits are three blocks wide with one block between them: at height 480, s is 8 and the
    // first two digits start at x 16 and 48.
    std::uint64_t x = 4 * s * k + 2 * s;
    const auto& glyph = kFont[digits[k] - '0'];
    for (std::uint64_t r = 0; r < 5; ++r) {
      if (s * (r + 3) > h) continue;
      std::uint64_t y = s * (r + 2);
      std::uint8_t bits = glyph[r];
      // Bit 4 is the left column, 2 the middle and 1 the right. A column that would cross the
      // right edge is left out, because it would wrap into the next picture row.
      if ((bits & 4) && x + s <= w) block(work_, w, x, y, s);
      if ((bits & 2) && x + 2 * s <= w) block(work_, w, x + s, y, s);
      if ((bits & 1) && x + 3 * s <= w) block(work_, w, x + 2 * s, y, s);
    }
  }
  auto jpeg = jpeg::encode_rgb(work_.data(), w, h, config_.quality);
  if (!jpeg) return std::unexpected(jpeg.error());
  Frame f;
  f.data = frame::make_bytes(std::move(*jpeg));
  // The frame carries its due time, not the moment it was encoded, so the stamps stay on an even
  // grid.
  f.host_ns = due;
  f.seq = produced_;
  f.width = w;
  f.height = h;
  produced_ += 1;
  next_index_ += 1;
  return std::optional<Frame>(std::move(f));
}

}  // namespace harlen::test_pattern
