// The byte budgets of the web server: a total that holds wait for or are
// refused past, a share for each client, and room kept for the oldest hold.

#include <gtest/gtest.h>

#include "brivane/app/actors/web/http/budget.hpp"

namespace {

using brivane::actors::web::http::ByteBudget;

// Without room for the oldest, a hold of the whole budget leaves none to
// the next one until it ends (the settings route reads one document of the
// largest size at a time).
TEST(ByteBudget, AHoldOfTheWholeBudgetLeavesNoneUntilItEnds) {
  const ByteBudget budget(16);
  auto whole = budget.take(16);
  EXPECT_FALSE(budget.fits(1));
  EXPECT_FALSE(budget.try_take(1));
  whole = {};
  EXPECT_TRUE(budget.fits(16));
  // Made while nothing else holds, a hold fits whatever its size.
  EXPECT_TRUE(budget.try_take(100));
}

// Each client holds at most its share; another client's holds fit beside.
TEST(ByteBudget, EachClientHoldsAtMostItsShare) {
  const ByteBudget budget(10, 4);
  auto a = budget.try_take(3, "a");
  ASSERT_TRUE(a);
  EXPECT_FALSE(budget.try_take(2, "a"));
  EXPECT_FALSE(a->grow(2));
  EXPECT_TRUE(a->grow(1));
  auto b = budget.try_take(4, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(budget.held_by("a"), 4u);
  EXPECT_EQ(budget.held(), 8u);
  EXPECT_FALSE(budget.try_take(3, "c"));
  a = {};
  EXPECT_EQ(budget.held_by("a"), 0u);
  EXPECT_TRUE(budget.try_take(3, "c"));
}

// The oldest hold grows into the room kept for it whatever the others
// hold, and the others share the total: of holds that grow, one always
// gets through.
TEST(ByteBudget, TheOldestHoldGrowsIntoItsRoom) {
  const ByteBudget budget(4, 4, 8);
  auto oldest = budget.try_take(1, "a");
  auto other = budget.try_take(4, "b");
  ASSERT_TRUE(oldest && other);
  EXPECT_FALSE(other->grow(1));
  EXPECT_TRUE(oldest->grow(7));   // to its room of 8, past its client's share
  EXPECT_FALSE(oldest->grow(1));  // past its room it shares the total
  oldest = {};
  // The other is the oldest now.
  EXPECT_TRUE(other->grow(4));
  EXPECT_EQ(budget.held(), 8u);
}

// Once the total is full, a client that holds nothing takes one small hold
// of the newcomers' room (up to its size for one), which grows no further
// than that; a client that holds some, or a hold too large, finds none.
TEST(ByteBudget, AClientThatHoldsNothingFindsTheNewcomersRoom) {
  const ByteBudget budget(4, 2, 0, 6, 3);
  auto a = budget.try_take(2, "a");
  auto b = budget.try_take(2, "b");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(budget.fits(1, "a"));  // holds some
  EXPECT_FALSE(budget.fits(4, "c"));  // more than one newcomer's
  auto c = budget.try_take(2, "c");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->grow(1));
  EXPECT_FALSE(c->grow(1));  // past one newcomer's room
  EXPECT_FALSE(budget.fits(1, "c"));
  auto d = budget.try_take(3, "d");
  ASSERT_TRUE(d);
  EXPECT_FALSE(budget.fits(1, "e"));  // the newcomers' room is taken
  EXPECT_EQ(budget.held(), 10u);
  EXPECT_EQ(budget.held_by("c"), 3u);
  c = {};
  d = {};
  EXPECT_TRUE(budget.fits(3, "e"));
  a = {};
  // With room in the total again, holds go there first.
  auto e = budget.try_take(2, "e");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->grow(0));
  EXPECT_TRUE(budget.fits(3, "f"));

  // A hold that began in the total when it had room, and cannot grow
  // there, moves to the newcomers' room whole.
  const ByteBudget full(4, 4, 0, 6, 3);
  auto x = full.try_take(3, "x");
  auto y = full.try_take(1, "y");
  ASSERT_TRUE(x && y);
  EXPECT_TRUE(y->grow(2));
  EXPECT_FALSE(y->grow(1));
  EXPECT_EQ(full.held(), 6u);
  y = {};
  EXPECT_TRUE(full.fits(1, "z"));
  EXPECT_FALSE(full.fits(2, "x"));
}

}  // namespace
