/*
 * Checks that copies of one ShotIds draw from a shared sequence: four threads take 500 keys each,
 * and together these must match what a single thread gets from the same seed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "skelder/driver/util.hpp"
#include "skelder/types.hpp"

namespace {

using skelder::driver::util::ShotIds;
using skelder::types::ShotKey;

TEST(ShotIdsThreads, CopiesOnSeveralThreadsGetDistinctNumbersAndIds) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  const ShotIds source = ShotIds::from_seed(11, 12);
  std::vector<std::vector<ShotKey>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The generator is copied, but each thread fills its own vector, so the results need no lock.
    threads.emplace_back([copy = source, &out = got[t]] {
      for (int i = 0; i < kPerThread; ++i) {
        out.push_back(copy.next_key());
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }

  std::set<std::uint32_t> numbers;
  std::set<std::string> ids;
  for (const auto& keys : got) {
    for (const auto& key : keys) {
      numbers.insert(key.shot_number);
      ids.insert(key.shot_id);
    }
  }
  constexpr auto kTotal = static_cast<std::size_t>(kThreads * kPerThread);
  EXPECT_EQ(source.count(), kTotal);
  ASSERT_EQ(numbers.size(), kTotal);
  EXPECT_EQ(*numbers.begin(), 1u);
  // 2000 distinct numbers with lowest 1 and highest 2000 leave no gap.
  EXPECT_EQ(*numbers.rbegin(), kTotal);

  // No two keys shared generator output: the ids are exactly those that one
  // thread would have drawn from the same seed.
  std::set<std::string> sequential;
  // Has to use the same seed as source, or the two sets of ids could not be compared.
  const ShotIds alone = ShotIds::from_seed(11, 12);
  for (std::size_t i = 0; i < kTotal; ++i) {
    sequential.insert(alone.next_key().shot_id);
  }
  EXPECT_EQ(ids, sequential);
}

}  // namespace
