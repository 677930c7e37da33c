/*
 * Checks shot ids by rebuilding them: a generator with the same seed supplies the words, and a
 * second construction with bit masks turns them into the text that next_key should give. Sources
 * seeded at random cannot be predicted, so they are checked for form and for being different.
 * Drawing a key advances the source even through a const reference, so the order of calls decides
 * which id and number come out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "skelder/driver/util.hpp"
#include "skelder/rand.hpp"

namespace {

using skelder::driver::util::ShotIds;
using skelder::rand::Rng;

// Draws the next n ids, which moves the caller's source on by n; comparisons from the start of a
// sequence therefore pass a fresh source.
std::vector<std::string> ids_of(const ShotIds& source, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(source.next_key().shot_id);
  }
  return out;
}

// The id for two generator outputs, built from the two words with bit masks
// rather than byte by byte: the version nibble sits in bits 12..15 of the
// first word, the variant bits in the top two bits of the second.
std::string uuid_from_words(std::uint64_t a, std::uint64_t b) {
  // From seed 1, 2 the first words are 0x800025 and 0x2040083. The masks make them 0x804025 and
  // 0x8000000002040083, and the id reads 00000000-0080-4025-8000-000002040083.
  a = (a & ~std::uint64_t{0xF000}) | 0x4000;
  b = (b & ~(std::uint64_t{0x3} << 62)) | (std::uint64_t{0x2} << 62);
  // Sixteen digits and the closing zero byte.
  char hex_a[17];
  char hex_b[17];
  std::snprintf(hex_a, sizeof hex_a, "%016llx", static_cast<unsigned long long>(a));
  std::snprintf(hex_b, sizeof hex_b, "%016llx", static_cast<unsigned long long>(b));
  const std::string sa(hex_a);
  const std::string sb(hex_b);
  return sa.substr(0, 8) + "-" + sa.substr(8, 4) + "-" + sa.substr(12, 4) + "-" + sb.substr(0, 4) +
         "-" + sb.substr(4, 12);
}

void expect_uuid_v4_form(const std::string& id) {
  // Leaves this helper on a wrong length, since the fixed positions 14 and 19 are indexed below.
  ASSERT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(c, '-') << id;
    } else {
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    }
  }
  EXPECT_EQ(id[14], '4') << id;
  // The top two bits 10 leave four values for this digit, 8 to b.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
}

TEST(ShotIds, IdsAreTwoGeneratorOutputsWithVersionAndVariantBits) {
  const std::pair<std::uint64_t, std::uint64_t> seeds[] = {
      {1, 2}, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF}, {0x0123456789ABCDEF, 0xFEDCBA9876543210}};
  for (const auto& [s0, s1] : seeds) {
    const ShotIds ids = ShotIds::from_seed(s0, s1);
    Rng rng = Rng::from_seed(s0, s1);
    for (std::uint32_t n = 1; n <= 5; ++n) {
      // Drawn in separate statements because the order in which function arguments are evaluated
      // is unspecified, and swapped words would make another id.
      const std::uint64_t a = rng.next_u64();
      const std::uint64_t b = rng.next_u64();
      const auto key = ids.next_key();
      EXPECT_EQ(key.shot_id, uuid_from_words(a, b)) << s0 << "," << s1 << " key " << n;
      EXPECT_EQ(key.shot_number, n);
    }
  }
}

TEST(ShotIds, EveryIdHasTheVersion4Form) {
  // All-ones and all-zero bytes show that the fixed bits are forced both ways.
  for (const ShotIds& ids : {ShotIds::make(), ShotIds::from_seed(1, 2),
                             ShotIds::from_seed(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF)}) {
    for (const auto& id : ids_of(ids, 50)) {
      expect_uuid_v4_form(id);
    }
  }
}

TEST(ShotIds, SameSeedSameSequenceAndZeroSeedIsOneTwo) {
  EXPECT_EQ(ids_of(ShotIds::from_seed(7, 9), 4), ids_of(ShotIds::from_seed(7, 9), 4));
  EXPECT_EQ(ids_of(ShotIds::from_seed(0, 0), 4), ids_of(ShotIds::from_seed(1, 2), 4));
  // The same two words in the other order are a different seed.
  EXPECT_NE(ids_of(ShotIds::from_seed(7, 9), 4), ids_of(ShotIds::from_seed(9, 7), 4));

  const ShotIds a = ShotIds::make();
  const ShotIds b = ShotIds::make();
  EXPECT_NE(a.next_key().shot_id, b.next_key().shot_id);
}

TEST(ShotIds, CopiesShareOneCountAndOneGenerator) {
  const ShotIds original = ShotIds::from_seed(3, 4);
  EXPECT_EQ(original.count(), 0u);
  const ShotIds copy = original;
  const auto k1 = original.next_key();
  const auto k2 = copy.next_key();
  // Returning to the original after the copy shows that each sees the other's draw.
  const auto k3 = original.next_key();
  EXPECT_EQ(k1.shot_number, 1u);
  EXPECT_EQ(k2.shot_number, 2u);
  EXPECT_EQ(k3.shot_number, 3u);
  EXPECT_EQ(original.count(), 3u);
  EXPECT_EQ(copy.count(), 3u);
  // The copy continued the one generator rather than a copy of it.
  EXPECT_EQ((std::vector<std::string>{k1.shot_id, k2.shot_id, k3.shot_id}),
            ids_of(ShotIds::from_seed(3, 4), 3));
}

}  // namespace
