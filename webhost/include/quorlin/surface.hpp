#pragma once

// A view's frame surface: a file in the surface folder that the game maps
// too. A 64-byte header ("QRLF", version 1, width, height, buffer count 3,
// frame bytes, the published counter) and three BGRA frame buffers; the
// host writes the buffer after the newest and then raises the counter.

#include <cstdint>
#include <memory>
#include <string>

namespace qrl {

inline constexpr std::size_t kSurfaceHeaderBytes = 64;
inline constexpr std::uint32_t kSurfaceBuffers = 3;
// Frames larger than this many bytes (the header's 32-bit field) are refused.
inline constexpr std::uint64_t kMaxSurfaceFrameBytes = 0xFFFFFFFFull;

class SurfaceFile {
 public:
  // None when the size is not positive or too large, or the file cannot be
  // made and mapped (nothing is left behind then).
  static std::unique_ptr<SurfaceFile> Create(const std::string& path, std::int32_t width, std::int32_t height);
  ~SurfaceFile();  // unmaps and deletes the file
  SurfaceFile(const SurfaceFile&) = delete;
  SurfaceFile& operator=(const SurfaceFile&) = delete;

  const std::string& Path() const { return path_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::uint64_t FrameBytes() const { return frameBytes_; }
  std::uint64_t MappedSize() const { return mappedSize_; }
  std::uint64_t Published() const { return published_; }

  // The buffer to fill next (after a full fence).
  std::uint8_t* WriteBuffer();
  // Makes the buffer last returned by WriteBuffer the newest frame.
  void Publish();
  // The newest published buffer, or null before the first.
  const std::uint8_t* LastPublished() const;

 private:
  SurfaceFile() = default;
  std::string path_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::uint64_t frameBytes_ = 0;
  std::uint64_t mappedSize_ = 0;
  std::uint64_t published_ = 0;
  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
};

}  // namespace qrl
