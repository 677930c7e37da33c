#pragma once
// A scripted byte stream for the link and the client: each read hands out
// the next chunk the test queued (a would-block when none is queued, the
// end of the stream once `end` is set and nothing is left), and writes go to
// `written`, limited to `room` bytes while it is set.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "pennick/zmtp.hpp"

namespace pennick::testing {

struct MemoryStream final : zmtp::Stream {
  struct Shared {
    std::deque<std::vector<std::uint8_t>> chunks;
    std::vector<std::uint8_t> written;
    std::optional<std::size_t> room;  // bytes that may still be written; none: any
    bool end = false;
    int reads = 0;
    bool hung_up = false;
  };

  explicit MemoryStream(Shared& s) : shared(&s) {}

  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) override {
    ++shared->reads;
    if (shared->chunks.empty()) {
      if (shared->end) return 0;
      return std::unexpected(std::make_error_code(std::errc::operation_would_block));
    }
    auto& front = shared->chunks.front();
    const std::size_t n = std::min(buf.size(), front.size());
    std::copy_n(front.begin(), n, buf.begin());
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
    if (front.empty()) shared->chunks.pop_front();
    return n;
  }

  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> data) override {
    std::size_t n = data.size();
    if (shared->room) {
      if (*shared->room == 0) return std::unexpected(std::make_error_code(std::errc::operation_would_block));
      n = std::min(n, *shared->room);
      *shared->room -= n;
    }
    shared->written.insert(shared->written.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  void hang_up() override { shared->hung_up = true; }

  Shared* shared;
};

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A frame as the device writes it, built by hand.
inline std::vector<std::uint8_t> short_frame(std::string_view body, bool more = false) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(more ? 0x01 : 0x00), static_cast<std::uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<std::uint8_t> long_frame(std::string_view body, bool more = false) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(more ? 0x03 : 0x02)};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The device's greeting: ZMTP 2.0, a ROUTER with an empty identity.
inline std::vector<std::uint8_t> device_greeting(std::uint8_t revision = 0x01) {
  return {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x7F, revision, 0x06, 0x00, 0x00};
}

}  // namespace pennick::testing
