#pragma once
// Actor ids, the wall clock in milliseconds, and the small pseudo-random
// generator behind actor ids and shot ids.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skelder::rand {

// Taken and advanced by one each time a generator is seeded, so that every
// seeding in the process hashes a different number (until it wraps).
extern std::atomic<std::uint64_t> SEEDS;

// xorshift128+ (shifts 23, 18, 5). A plain value with no locking: a generator
// used from several threads needs its owner's lock.
class Rng {
 public:
  // Seeded from the wall clock, SEEDS and the calling thread's hash keys.
  static Rng random();
  // The pair as the state; (0, 0), which xorshift cannot leave, becomes (1, 2).
  static Rng from_seed(std::uint64_t s0, std::uint64_t s1);

  // The generator that random() makes at wall-clock nanoseconds t since the
  // epoch, counter value n and thread keys (k0, k1): s0 is SipHash-1-3 under
  // (k0, k1) of the 25 bytes tag 1, t (16 bytes little-endian), n (8 bytes
  // little-endian); s1 the same with tag 2 under (k0 + 1, k1).
  static Rng derive(std::uint64_t k0, std::uint64_t k1, unsigned __int128 t, std::uint64_t n);

  std::uint64_t next_u64();

  std::uint64_t s0() const { return s0_; }
  std::uint64_t s1() const { return s1_; }
  bool operator==(const Rng&) const = default;

 private:
  Rng(std::uint64_t s0, std::uint64_t s1) : s0_(s0), s1_(s1) {}
  std::uint64_t s0_;
  std::uint64_t s1_;
};

// Fills the buffer from the kernel's random source, falling back to
// /dev/urandom; false when neither gives the bytes.
bool os_random(unsigned char* buf, std::size_t len);

// SipHash-1-3 of the bytes under the key (k0, k1).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace skelder::rand

namespace skelder {

// A fresh actor id: 16 lower-case hexadecimal digits of the first output of a
// newly seeded generator. Unique with overwhelming likelihood, not by
// construction.
std::string new_actor_id();

// The actor id text of a number: 16 zero-padded lower-case hexadecimal digits
// (255 gives 00000000000000ff).
std::string actor_id_text(std::uint64_t n);

// Milliseconds since the Unix epoch (rounded down) by the wall clock; none when
// the clock reads earlier than the epoch.
std::optional<std::uint64_t> utc_ms();
std::optional<std::uint64_t> utc_ms_at(std::chrono::system_clock::time_point now);

}  // namespace skelder
