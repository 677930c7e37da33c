/*
 * Checks the generator, the keyed hash, actor ids, the millisecond clock and error texts, against
 * fixed values where the input is fixed and against properties where it is random. The derivation
 * test recomputes both state words with siphash13, so it means something only while the reference
 * vectors hold. Random seeding moves the counter SEEDS, which is compared as a difference so that
 * earlier seedings do not matter.
 */
#include "skelder/rand.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <set>
#include <string>

#include "skelder/error.hpp"

namespace {

using skelder::rand::Rng;
using skelder::rand::siphash13;
using namespace std::chrono;

TEST(RandRng, XorshiftSteps) {
  Rng r = Rng::from_seed(1, 2);
  // With shifts 23, 18 and 5, the word 1 becomes 2^23 + 1; xor with itself shifted right by 18
  // (32) and with the word 2 gives 2^23 + 35. The output adds the old second word, 2.
  EXPECT_EQ(r.next_u64(), (1ULL << 23) + 37);
  EXPECT_EQ(r.s0(), 2u);
  EXPECT_EQ(r.s1(), (1ULL << 23) + 35);
  EXPECT_EQ(r.next_u64(), (1ULL << 25) + (1ULL << 18) + 131);
}

// An xorshift state of two zeros yields zeros for ever, so that one seed has to be swapped for
// another.
TEST(RandRng, ZeroSeedIsReplaced) {
  EXPECT_EQ(Rng::from_seed(0, 0), Rng::from_seed(1, 2));
  // Only the pair of two zeros is replaced.
  const Rng r = Rng::from_seed(0, 5);
  EXPECT_EQ(r.s0(), 0u);
  EXPECT_EQ(r.s1(), 5u);
}

// The reference key 00 01 .. 0f and messages 00 01 .. (n - 1) bytes long.
TEST(RandSipHash, ReferenceVectors) {
  const struct {
    std::size_t len;
    std::uint64_t hash;
  } cases[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {2, 0x82cb9b024dc7d44dULL},
      {7, 0xd3927d989bb11140ULL},  {8, 0x369095118d299a8eULL},  {15, 0xd320d86d2a519956ULL},
      {16, 0xcc4fdd1a7d908b66ULL}, {63, 0x9d199062b7bbb3a8ULL},
  };
  std::string msg;
  // Appending char by char keeps the leading zero byte, at which a C string literal would end.
  for (int i = 0; i < 64; ++i) msg += static_cast<char>(i);
  for (const auto& c : cases) {
    EXPECT_EQ(siphash13(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, std::string_view(msg).substr(0, c.len)),
              c.hash)
        << c.len;
  }
}

// Seeding hashes tag, time (16 bytes) and counter (8 bytes), little-endian,
// the second hash under a first key one greater.
TEST(RandRng, DeriveHashesTagTimeAndCounter) {
  const unsigned __int128 t = (static_cast<unsigned __int128>(0x1112131415161718ULL) << 64) | 0x0102030405060708ULL;
  const std::uint64_t n = 0x2122232425262728ULL;
  const std::string tail =
      "\x08\x07\x06\x05\x04\x03\x02\x01\x18\x17\x16\x15\x14\x13\x12\x11"
      "\x28\x27\x26\x25\x24\x23\x22\x21";
  // The high half of the time is nonzero, so a derivation that dropped it would fail here.
  const Rng r = Rng::derive(41, 7, t, n);
  EXPECT_EQ(r.s0(), siphash13(41, 7, "\x01" + tail));
  EXPECT_EQ(r.s1(), siphash13(42, 7, "\x02" + tail));
}

TEST(RandRng, RandomSeedingAdvancesCounterAndDiffers) {
  const std::uint64_t before = skelder::rand::SEEDS.load();
  Rng a = Rng::random();
  Rng b = Rng::random();
  // Holds only while nothing else seeds a generator between the two loads.
  EXPECT_EQ(skelder::rand::SEEDS.load(), before + 2);
  EXPECT_NE(a, b);
  EXPECT_NE(a.next_u64(), b.next_u64());
}

TEST(RandActorId, SixteenLowerHexDigits) {
  EXPECT_EQ(skelder::actor_id_text(255), "00000000000000ff");
  EXPECT_EQ(skelder::actor_id_text(0), "0000000000000000");
  EXPECT_EQ(skelder::actor_id_text(0xfedcba9876543210ULL), "fedcba9876543210");

  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = skelder::new_actor_id();
    ASSERT_EQ(id.size(), 16u) << id;
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // A repeated id would leave the set smaller than 200.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandUtcMs, MillisecondsSinceEpoch) {
  const system_clock::time_point epoch{};
  // Casting -1 ns to milliseconds truncates to 0, so the sign has to be judged before the cast.
  EXPECT_EQ(skelder::utc_ms_at(epoch - nanoseconds(1)), std::nullopt);
  EXPECT_EQ(skelder::utc_ms_at(epoch - hours(24 * 365)), std::nullopt);
  EXPECT_EQ(skelder::utc_ms_at(epoch), 0u);
  EXPECT_EQ(skelder::utc_ms_at(epoch + microseconds(999'999)), 999u);
  EXPECT_EQ(skelder::utc_ms_at(epoch + nanoseconds(999'999'999)), 999u);
  EXPECT_EQ(skelder::utc_ms_at(epoch + seconds(1)), 1000u);
  EXPECT_EQ(skelder::utc_ms_at(epoch + milliseconds(1'700'000'000'123) + nanoseconds(999'999)), 1'700'000'000'123u);

  // Two readings of the same clock bracket the call; a clock set back in between would break the
  // bounds.
  const auto low = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto now = skelder::utc_ms();
  const auto high = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(*now, static_cast<std::uint64_t>(low));
  EXPECT_LE(*now, static_cast<std::uint64_t>(high));
}

TEST(RandSkpError, DisplayTexts) {
  using skelder::error::SkpError;
  EXPECT_EQ(SkpError::json("missing string field `from`").to_string(), "json: missing string field `from`");
  EXPECT_EQ(SkpError::handshake("bad greeting").to_string(), "handshake failed: bad greeting");
  EXPECT_EQ(SkpError::connection_closed().to_string(), "connection closed");

  const std::expected<int, SkpError> failed = std::unexpected(SkpError::json("x"));
  // Reading error() of an expected that holds a value is undefined, so the test stops here first.
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), SkpError(SkpError::Json{"x"}));
  // The text is the same, so only the kind of error tells the two apart.
  EXPECT_NE(failed.error(), SkpError::handshake("x"));
}

}  // namespace
