#pragma once
// Decoded RGB pictures: the picture type and its quarter turns, JPEG decoding
// (directly, or under a byte budget shared by clip workers), and the
// detector's letterboxed input tensor.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harlen/error.hpp"

namespace harlen::pose::image {

// A clockwise quarter turn.
enum class Rotation : std::uint8_t { Deg0 = 0, Deg90 = 1, Deg180 = 2, Deg270 = 3 };

// An 8-bit RGB picture, rows top to bottom, pixels red, green, blue.
class Image {
 public:
  static std::expected<Image, Error> create(std::uint32_t width, std::uint32_t height,
                                            std::vector<std::uint8_t> pixels);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  std::vector<std::uint8_t>& pixels_mut() { return pixels_; }
  std::optional<std::array<std::uint8_t, 3>> pixel(std::uint32_t x, std::uint32_t y) const;
  Image rotated(Rotation r) const;
  // Image { width: 2, height: 1, .. }
  std::string debug() const;

 private:
  Image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> p) : width_(w), height_(h), pixels_(std::move(p)) {}
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

std::uint32_t degrees(Rotation r);
// 0, 90, 180 or 270; otherwise the text "rotation N: expected 0, 90, 180 or 270".
std::expected<Rotation, std::string> rotation_from_degrees(std::uint64_t degrees);

// Decodes one (MJPEG) JPEG picture of at most 4096 x 4096 pixels to RGB.
std::expected<Image, Error> decode_jpeg(std::span<const std::uint8_t> jpeg);

class DecodeBudget;

// Bytes taken from a budget; returned when dropped.
class Grant {
 public:
  Grant(Grant&& o) noexcept : budget_(std::move(o.budget_)), bytes_(o.bytes_) { o.bytes_ = 0; }
  Grant& operator=(Grant&& o) noexcept;
  Grant(const Grant&) = delete;
  Grant& operator=(const Grant&) = delete;
  ~Grant() { release(); }
  std::uint64_t bytes() const { return bytes_; }

 private:
  friend class DecodeBudget;
  Grant(std::shared_ptr<DecodeBudget> b, std::uint64_t bytes) : budget_(std::move(b)), bytes_(bytes) {}
  void release();
  std::shared_ptr<DecodeBudget> budget_;
  std::uint64_t bytes_ = 0;
};

// A decoded picture with the grant that pays for it.
struct Budgeted {
  Image image;
  Grant grant;
};

// Bounds the bytes of decoded pictures held at once; shared by reference
// between worker threads.
class DecodeBudget : public std::enable_shared_from_this<DecodeBudget> {
 public:
  static std::shared_ptr<DecodeBudget> create(std::uint64_t total);
  std::uint64_t total() const { return total_; }
  std::uint64_t available() const;
  // Decodes and turns one picture, first waiting until the budget has room
  // for it (a quarter turn is charged twice the picture's size; nothing is
  // reserved for a picture whose headers do not decode).
  std::expected<Budgeted, Error> decode(std::span<const std::uint8_t> jpeg, Rotation rotation);
  // Takes `bytes` (at most the whole budget), waiting for room.
  Grant reserve(std::uint64_t bytes);

 private:
  explicit DecodeBudget(std::uint64_t total) : total_(total), available_(total) {}
  friend class Grant;
  void give_back(std::uint64_t bytes);
  const std::uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t available_;
};

// The detector's input: the picture scaled by r (to fit a size x size square,
// at its top-left corner) with the rest at `pad`, three planes (blue first
// when `bgr`), raw 0 to 255 values.
struct Letterbox {
  std::vector<float> tensor;
  double scale = 1.0;
};
Letterbox letterbox_to_tensor(const Image& image, std::uint32_t size, float pad, bool bgr);

}  // namespace harlen::pose::image
