#pragma once
// Video modes and captured frames.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace harlen::frame {

// Immutable bytes shared by every holder; copying a Bytes never copies them.
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline Bytes make_bytes(std::vector<std::uint8_t> v) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
}
inline std::size_t size_of(const Bytes& b) { return b ? b->size() : 0; }

// A video mode.
struct Format {
  std::string fourcc;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps_num = 0;
  std::uint32_t fps_den = 0;

  static Format mjpeg(std::uint32_t width, std::uint32_t height, std::uint32_t fps);
  // Numerator over denominator; 0 when the denominator is 0.
  double fps() const { return fps_den == 0 ? 0.0 : double(fps_num) / double(fps_den); }
  std::uint64_t area() const { return std::uint64_t(width) * height; }
  bool is_mjpeg() const;
  // "MJPG 1280x720 @ 30".
  std::string display() const;
  // Format { fourcc: "MJPG", width: 1280, ... }.
  std::string debug() const;
  // "1280x720@30".
  std::string mode_text() const;

  bool operator==(const Format&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Format& f);

// The rate with two decimals, trailing zeros and a trailing point removed.
std::string fmt_fps(double fps);

// One captured image: a complete JPEG as the device delivered it.
struct Frame {
  std::optional<std::uint64_t> device_ns;
  Bytes data;
  std::uint64_t host_ns = 0;
  std::uint64_t seq = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::size_t size() const { return size_of(data); }
};

}  // namespace harlen::frame

namespace harlen {
using frame::Bytes;
using frame::Format;
using frame::Frame;
}  // namespace harlen
