/*
 * Shares painted frames with another process through a memory-mapped file made of a header
 * followed by several frame buffers. The writer fills the buffer after the published one and then
 * raises the counter in the header, so a reader learns of a frame once its pixels are written.
 * Each frame takes one WriteBuffer call, the pixel copy and one Publish call, in that order.
 */
#include "quorlin/surface.hpp"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qrl {
namespace {

void Put32(std::uint8_t* at, std::uint32_t v) {
  // Writes the lowest byte first whatever the machine's byte order: 1 becomes 01 00 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<SurfaceFile> SurfaceFile::Create(const std::string& path, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Widened before multiplying, since the product of two 32-bit sides can exceed 32 bits.
  std::uint64_t frameBytes = std::uint64_t(width) * std::uint64_t(height) * 4;
  if (frameBytes > kMaxSurfaceFrameBytes) return nullptr;
  std::uint64_t size = frameBytes * kSurfaceBuffers + kSurfaceHeaderBytes;

  // An existing file of that name is replaced: unlink first so that a game
  // still mapping the old file keeps its pages, then create afresh.
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  std::unique_ptr<SurfaceFile> surface(new SurfaceFile);
  surface->path_ = path;
  surface->width_ = width;
  surface->height_ = height;
  surface->frameBytes_ = frameBytes;
  surface->mappedSize_ = size;
  surface->fd_ = fd;
  surface->map_ = static_cast<std::uint8_t*>(map);

  std::uint8_t* header = surface->map_;
  // Covers the frame counter at offset 24, so a new file starts with no frame published.
  std::memset(header + 24, 0, 40);
  std::memcpy(header, "QRLF", 4);
  Put32(header + 4, 1);
  Put32(header + 8, static_cast<std::uint32_t>(width));
  Put32(header + 12, static_cast<std::uint32_t>(height));
  Put32(header + 16, kSurfaceBuffers);
  Put32(header + 20, static_cast<std::uint32_t>(frameBytes));
  return surface;
}

// Removes the file too; a process that still maps it keeps its pages until it unmaps them.
SurfaceFile::~SurfaceFile() {
  if (map_) ::munmap(map_, mappedSize_);
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());  // a failure (already gone) is not reported
}

std::uint8_t* SurfaceFile::WriteBuffer() {
  // Keeps the pixel writes that follow from becoming visible before the previous counter store. A
  // release store orders what comes before it, not what comes after.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return map_ + kSurfaceHeaderBytes + ((published_ + 1) % kSurfaceBuffers) * frameBytes_;
}

void SurfaceFile::Publish() {
  ++published_;
  // One 8-byte store after the pixels (the header offset is 8-aligned).
  std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(map_ + 24))
      .store(published_, std::memory_order_release);
}

const std::uint8_t* SurfaceFile::LastPublished() const {
  // Counter 0 means that no buffer holds a frame yet. Otherwise the index is the one WriteBuffer
  // gave before the counter rose.
  if (published_ == 0) return nullptr;
  return map_ + kSurfaceHeaderBytes + (published_ % kSurfaceBuffers) * frameBytes_;
}

}  // namespace qrl
