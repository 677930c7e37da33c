/*
 * Hands out shot keys with a random UUID and a running number, and computes growing retry delays.
 * ShotIds keeps its state behind source_, which is why next_key() can be const; the counter is
 * atomic and the mutex guards the generator.
 */
#include "skelder/driver/util.hpp"

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace skelder::driver::util {

ShotIds ShotIds::make() { return ShotIds(rand::Rng::random()); }

ShotIds ShotIds::from_seed(std::uint64_t s0, std::uint64_t s1) {
  return ShotIds(rand::Rng::from_seed(s0, s1));
}

std::uint32_t ShotIds::count() const { return source_->count.load(); }

types::ShotKey ShotIds::next_key() const {
  const std::uint32_t n = source_->count.fetch_add(1);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  {
    // Both draws happen under one lock, so an id is built from two successive outputs. The number
    // was taken before, so with parallel calls number order and draw order can differ.
    std::lock_guard lock(source_->mutex);
    a = source_->rng.next_u64();
    b = source_->rng.next_u64();
  }
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  }
  // The masks keep the random low bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
  // 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      id += '-';
    }
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return types::ShotKey{std::move(id), n + 1};
}

Backoff::Duration Backoff::delay(std::optional<Duration> uptime) {
  using std::chrono::seconds;
  // The cast truncates, so an uptime of 9.9 s counts as 9 and does not reset the delay.
  if (uptime && std::chrono::duration_cast<seconds>(*uptime) >= seconds(10)) {
    current_ = initial_;
  }
  // Returns the delay before it grows: from 1 s with a 3 s cap, successive calls give 1, 2, 3, 3.
  const Duration result = current_;
  // current + 1 s, capped at max, written so that it cannot overflow.
  current_ = current_ > max_ - seconds(1) ? max_ : current_ + seconds(1);
  return result;
}

}  // namespace skelder::driver::util
