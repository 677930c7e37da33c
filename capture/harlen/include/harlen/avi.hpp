#pragma once
// MJPEG clips in AVI 1.0 files: a writer that reports where each frame's
// bytes lie, a reader of such files (and of other players' AVI files), and a
// stored clip as a frame source.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harlen/camera_info.hpp"
#include "harlen/error.hpp"
#include "harlen/frame.hpp"
#include "harlen/source.hpp"

namespace harlen::sidecar {
struct Sidecar;
}

namespace harlen::avi {

inline constexpr std::uint64_t kHeaderSize = 224;
inline constexpr std::uint64_t kMaxFile = 2'147'483'647;

struct AviParams {
  std::array<char, 4> fourcc{'M', 'J', 'P', 'G'};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate = 0;
  std::uint32_t scale = 0;
};

class AviWriter {
 public:
  static std::expected<AviWriter, Error> create(const std::filesystem::path& path, const AviParams& params);
  AviWriter(AviWriter&& o) noexcept;
  AviWriter& operator=(AviWriter&&) = delete;
  ~AviWriter();

  // The absolute file offset of the frame's bytes.
  std::expected<std::uint64_t, Error> write_frame(const std::uint8_t* data, std::size_t size);
  std::expected<std::uint64_t, Error> write_frame(const std::vector<std::uint8_t>& data) {
    return write_frame(data.data(), data.size());
  }
  // Writes the index, completes the header and forces the file to storage.
  std::expected<void, Error> finish() &&;

  std::size_t frame_count() const { return index_.size(); }

 private:
  AviWriter() = default;
  bool put(const void* p, std::size_t n);
  bool flush_buffer();
  int fd_ = -1;
  std::filesystem::path path_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> index_;
  std::uint64_t position_ = kHeaderSize;
  AviParams params_;
  std::uint32_t largest_ = 0;
};

struct AviHeader {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate = 0;
  std::uint32_t scale = 1;
};

class AviReader {
 public:
  static std::expected<AviReader, Error> open_headers(const std::filesystem::path& path);
  // Finds the frames from the file's own index, else by scanning.
  static std::expected<AviReader, Error> open(const std::filesystem::path& path);
  // Takes the frame table from the clip's sidecar (storage.cpp).
  static std::expected<AviReader, Error> with_sidecar(const std::filesystem::path& path, const sidecar::Sidecar& sc);

  AviReader(AviReader&& o) noexcept;
  AviReader& operator=(AviReader&& o) noexcept;
  ~AviReader();

  std::expected<std::vector<std::uint8_t>, Error> read_frame(std::size_t index) const;
  double fps() const { return double(header_.rate) / double(header_.scale); }
  std::string fourcc() const;
  Format format() const;
  std::size_t frame_count() const { return frames_.size(); }
  const AviHeader& header() const { return header_; }
  const std::vector<std::pair<std::uint64_t, std::uint32_t>>& frames() const { return frames_; }
  std::uint64_t length() const { return length_; }
  const std::filesystem::path& path() const { return path_; }

  static AviHeader parse_hdrl(const std::vector<std::uint8_t>& body, AviHeader h);

 private:
  AviReader() = default;
  Error io() const;
  bool read_at(std::uint64_t pos, void* out, std::size_t n) const;
  std::filesystem::path path_;
  int fd_ = -1;
  AviHeader header_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> frames_;
  std::uint64_t length_ = 0;
};

// Sleeps until the deadline (on now_ns) or for the timeout, whichever is
// sooner; true when the deadline was reached.
bool wait_until(std::uint64_t deadline_ns, std::chrono::nanoseconds timeout);

// A stored clip as a frame source.
class AviFile final : public Source {
 public:
  static std::expected<AviFile, Error> open(const std::filesystem::path& path, bool realtime);

  std::expected<std::optional<Frame>, Error> next_frame(std::chrono::nanoseconds timeout) override;
  const camera::CameraInfo& info() const override { return info_; }
  const Format& format() const override { return format_; }

 private:
  AviFile(AviReader r) : reader_(std::move(r)) {}
  AviReader reader_;
  camera::CameraInfo info_;
  Format format_;
  std::vector<std::uint64_t> times_;
  std::uint64_t start_ = 0;
  std::size_t next_ = 0;
  bool realtime_ = false;
};

}  // namespace harlen::avi
