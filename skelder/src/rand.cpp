/*
 * Seeds a small two-word random generator by hashing per-thread keys, a clock reading and a shared
 * counter with SipHash-1-3; it also formats actor ids and reads UTC milliseconds. An unseeded draw
 * takes the time, a number from SEEDS and two keys from take_keys, and derive hashes them twice to
 * get both state words. Given the same keys, time and number, derive yields the same generator.
 */
#include "skelder/rand.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <sys/random.h>

namespace skelder::rand {

// Gives seedings in different threads distinct numbers even at the same clock reading; only
// uniqueness matters, so relaxed ordering is enough.
std::atomic<std::uint64_t> SEEDS{0};

namespace {

// Needs b from 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Reads n bytes, at most 8, lowest first, whatever the host's byte order: 01 02 gives 0x0201, and
// n = 0 gives 0.
std::uint64_t load_le64(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

}  // namespace

// Short reads continue where they stopped and EINTR is retried. After another error /dev/urandom
// fills the whole buffer again from its start. On false the buffer may be partly written.
bool os_random(unsigned char* buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    const ssize_t r = getrandom(buf + got, len - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == len) return true;
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (f == nullptr) return false;
  const bool ok = std::fread(buf, 1, len, f) == len;
  std::fclose(f);
  return ok;
}

namespace {

struct ThreadKeys {
  std::uint64_t k0;
  std::uint64_t k1;

  ThreadKeys() {
    unsigned char buf[16];
    if (os_random(buf, sizeof buf)) {
      k0 = load_le64(buf, 8);
      k1 = load_le64(buf + 8, 8);
    } else {
      // No random source at all: the clock and this thread's address still
      // keep threads apart; the counter keeps seedings apart.
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      k0 = static_cast<std::uint64_t>(now);
      k1 = reinterpret_cast<std::uintptr_t>(this);
    }
  }
};

// The calling thread's keys, drawn once, for `hashes` keyed hashes: each hash
// advances k0 by one.
std::pair<std::uint64_t, std::uint64_t> take_keys(std::uint64_t hashes) {
  thread_local ThreadKeys keys;
  // Copied before the advance: with k0 at 10 and two hashes, the caller uses 10 and 11, and the
  // next call starts at 12.
  const auto pair = std::pair{keys.k0, keys.k1};
  keys.k0 += hashes;
  return pair;
}

std::uint64_t seed_hash(std::uint64_t k0, std::uint64_t k1, unsigned char tag, unsigned __int128 t,
                        std::uint64_t n) {
  char msg[25];
  msg[0] = static_cast<char>(tag);
  for (int i = 0; i < 16; ++i) msg[1 + i] = static_cast<char>(static_cast<std::uint8_t>(t >> (8 * i)));
  for (int i = 0; i < 8; ++i) msg[17 + i] = static_cast<char>(static_cast<std::uint8_t>(n >> (8 * i)));
  return siphash13(k0, k1, std::string_view(msg, sizeof msg));
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  const std::size_t whole = len - len % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i, 8));
  // The last word holds the 0 to 7 leftover bytes with the length's low byte on top, and is
  // compressed even for empty input. For 25 bytes, one byte is left over and 25 goes into the top
  // byte.
  s.compress(load_le64(p + whole, len - whole) | (std::uint64_t{len & 0xff} << 56));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Uses up both k0 and k0 + 1, so the caller must have reserved two hashes.
Rng Rng::derive(std::uint64_t k0, std::uint64_t k1, unsigned __int128 t, std::uint64_t n) {
  const std::uint64_t a = seed_hash(k0, k1, 1, t, n);
  const std::uint64_t b = seed_hash(k0 + 1, k1, 2, t, n);
  return Rng::from_seed(a, b);
}

Rng Rng::random() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const unsigned __int128 t = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
  const std::uint64_t n = SEEDS.fetch_add(1, std::memory_order_relaxed);
  const auto [k0, k1] = take_keys(2);
  return derive(k0, k1, t, n);
}

Rng Rng::from_seed(std::uint64_t s0, std::uint64_t s1) {
  // From an all-zero state next_u64 would return 0 forever.
  if (s0 == 0 && s1 == 0) return Rng(1, 2);
  return Rng(s0, s1);
}

// An xorshift128+ step: from state (1, 2) the new s1_ is 8388643 and the result 8388645.
std::uint64_t Rng::next_u64() {
  std::uint64_t x = s0_;
  const std::uint64_t y = s1_;
  s0_ = y;
  x ^= x << 23;
  x ^= (x >> 18) ^ y ^ (y >> 5);
  s1_ = x;
  return x + y;
}

}  // namespace skelder::rand

namespace skelder {

std::string new_actor_id() { return actor_id_text(rand::Rng::random().next_u64()); }

std::string actor_id_text(std::uint64_t v) {
  std::string id(16, '0');
  for (int i = 15; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 0xf];
    v >>= 4;
  }
  return id;
}

std::optional<std::uint64_t> utc_ms_at(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  const auto secs = duration_cast<seconds>(since);
  const auto sub_ns = duration_cast<nanoseconds>(since - secs).count();
  // The 128-bit product cannot overflow; part milliseconds are dropped, so 1.2345678 s gives 1234.
  const unsigned __int128 ms = static_cast<unsigned __int128>(secs.count()) * 1000 +
                               static_cast<unsigned __int128>(sub_ns) / 1'000'000;
  if (ms > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(ms);
}

std::optional<std::uint64_t> utc_ms() { return utc_ms_at(std::chrono::system_clock::now()); }

}  // namespace skelder
