#include "skelder/source_queue.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using skelder::source_queue::Lost;
using skelder::source_queue::SourceQueue;

// Pushes "source:n" items, then pops everything: the order left.
std::vector<std::string> drained(SourceQueue<std::string>& q) {
  std::vector<std::string> out;
  while (auto next = q.pop()) out.push_back(next->second);
  return out;
}

// Past its bound the queue takes the oldest item of the source that holds
// the most (of equals, the one whose oldest waited longest), however many
// items and sources come; a source that holds fewer keeps all of its own.
TEST(SourceQueue, TheSourceThatHoldsTheMostLosesItsOwnOldest) {
  struct Case {
    const char* what;
    std::size_t bound;
    std::vector<std::pair<std::string, std::string>> pushes;  // source, item
    std::vector<std::string> left;
    std::vector<std::string> lost;  // in the order lost
  };
  const std::vector<Case> cases = {
      {"under the bound nothing goes", 3, {{"a", "a1"}, {"b", "b1"}, {"a", "a2"}}, {"a1", "b1", "a2"}, {}},
      {"one source loses its oldest", 2, {{"a", "a1"}, {"a", "a2"}, {"a", "a3"}}, {"a2", "a3"}, {"a1"}},
      {"a flood loses its own, the monitor keeps its own", 4,
       {{"m", "m1"}, {"f", "f1"}, {"f", "f2"}, {"f", "f3"}, {"m", "m2"}, {"f", "f4"}, {"f", "f5"}},
       {"m1", "m2", "f4", "f5"}, {"f1", "f2", "f3"}},
      {"of equal holders the one whose oldest is oldest", 4,
       {{"a", "a1"}, {"b", "b1"}, {"b", "b2"}, {"a", "a2"}, {"c", "c1"}},
       {"b1", "b2", "a2", "c1"}, {"a1"}},
      {"of equal holders the one that pushes", 4,
       {{"a", "a1"}, {"b", "b1"}, {"a", "a2"}, {"b", "b2"}, {"b", "b3"}},
       {"a1", "a2", "b2", "b3"}, {"b1"}},
      {"a newcomer at the bound takes the largest holder's place", 2, {{"f", "f1"}, {"f", "f2"}, {"m", "m1"}},
       {"f2", "m1"}, {"f1"}},
  };
  for (const auto& c : cases) {
    SourceQueue<std::string> q(c.bound);
    std::vector<std::string> lost;
    for (const auto& [source, item] : c.pushes) {
      if (auto loss = q.push(source, item)) lost.push_back(loss->item);
      EXPECT_LE(q.size(), c.bound) << c.what;
    }
    EXPECT_EQ(lost, c.lost) << c.what;
    EXPECT_EQ(q.lost(), c.lost.size()) << c.what;
    EXPECT_EQ(drained(q), c.left) << c.what;
  }
}

// A run of losses is told once a source begins it and once, with its
// count, when the queue has been emptied; the next run starts anew.
TEST(SourceQueue, ARunOfLossesEndsWhenTheQueueIsEmptied) {
  SourceQueue<int> q(2);
  std::vector<bool> firsts;
  for (int i = 0; i < 5; ++i) {
    if (auto loss = q.push("flood", i)) firsts.push_back(loss->first);
  }
  EXPECT_EQ(firsts, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(q.held_by("flood"), 2u);
  (void)q.pop();
  EXPECT_TRUE(q.end_run().empty());  // one still waits
  (void)q.pop();
  EXPECT_EQ(q.end_run(), (std::vector<Lost>{{"flood", 3}}));
  EXPECT_TRUE(q.end_run().empty());
  for (int i = 0; i < 3; ++i) (void)q.push("flood", i);
  (void)q.pop();
  (void)q.pop();
  EXPECT_EQ(q.end_run(), (std::vector<Lost>{{"flood", 1}}));
  EXPECT_EQ(q.lost(), 4u);
}

}  // namespace
