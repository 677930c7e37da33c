// The One Euro filter of one coordinate, which smooths the tracker's and the
// live worker's keypoints and the live posture's values.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "harlen/pose/filter.hpp"

using harlen::pose::filter::OneEuroState;

TEST(OneEuroFilter, FirstValuesAndRestartsPassAndLaterOnesFollowTheFilter) {
  auto f = OneEuroState::with({1.0, 0.05, 1.0});
  EXPECT_DOUBLE_EQ(f.apply(100, 1.0), 100);
  EXPECT_TRUE(f.primed);
  // One second on: the speed and the value move by the filter's rates.
  auto a = [](double cutoff, double dt) { return 1.0 / (1.0 + 1.0 / (2 * std::numbers::pi * cutoff * dt)); };
  const double d = a(1.0, 1.0) * 100;
  const double want = 100 + a(1.0 + 0.05 * d, 1.0) * 100;
  EXPECT_DOUBLE_EQ(f.apply(200, 2.0), want);
  // No time step, or a value that is not a number: the filter restarts.
  EXPECT_DOUBLE_EQ(f.apply(300, 2.0), 300);
  EXPECT_TRUE(std::isnan(f.apply(NAN, 3.0)));
  EXPECT_FALSE(f.primed);  // a NaN leaves no history
  EXPECT_DOUBLE_EQ(f.apply(50, 4.0), 50);
  EXPECT_LT(f.apply(150, 5.0), 150);
  // A frame at 30 a second moves part of the way.
  auto g = OneEuroState::with({1.0, 0.05, 1.0});
  g.apply(10.0, 0.0);
  const double second = g.apply(12.0, 1.0 / 30);
  EXPECT_GT(second, 10.0);
  EXPECT_LT(second, 12.0);
}
