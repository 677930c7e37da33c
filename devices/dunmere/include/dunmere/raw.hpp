#pragma once
// The raw frame tap of the R10 link: a Transport that passes everything
// through to the real link and, on the side, cuts each direction's traffic
// back into whole GFDI frames, one record per frame, for the host's raw view
// and the trace log.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dunmere/client.hpp"

namespace dunmere::driver::raw {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kFrameLimit = 8192;

struct Captured {
  std::optional<std::uint64_t> time;  // UTC milliseconds
  std::string label;
  Bytes data;
  std::uint8_t direction = 0;  // 0 received, 1 sent
  bool identifying = false;    // kept out of published raw frames
  bool operator==(const Captured&) const = default;
};

class Splitter {
 public:
  // One multi-link chunk: the handle byte, then COBS stream bytes.
  void feed(std::uint8_t direction, std::string_view direction_text, std::span<const std::uint8_t> chunk, bool capture,
            std::deque<Captured>& records);

 private:
  Bytes buffer_;
  bool overflow_ = false;
};

class Tap : public client::Transport {
 public:
  explicit Tap(std::unique_ptr<client::Transport> inner) : inner_(std::move(inner)) {}

  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buf) override;
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, error::IoError> write_register(std::span<const std::uint8_t> bytes) override;

  // Records made only while on; on at start.
  void set_capture(bool on) { capture_ = on; }
  bool capture() const { return capture_; }
  std::vector<Captured> drain();
  client::Transport& inner() { return *inner_; }

 private:
  void record_register(std::uint8_t direction, std::span<const std::uint8_t> bytes);

  std::unique_ptr<client::Transport> inner_;
  Splitter notify_;
  Splitter write_;
  std::deque<Captured> records_;
  bool expect_register_ = true;
  bool capture_ = true;
};

}  // namespace dunmere::driver::raw
