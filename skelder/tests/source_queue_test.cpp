#include "skelder/source_queue.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using skelder::source_queue::Holder;
using skelder::source_queue::LossRun;
using skelder::source_queue::QuietRun;
using skelder::source_queue::RunLoss;
using skelder::source_queue::SourceQueue;
using skelder::source_queue::Standing;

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

// A run of losses is told once when it begins, whichever source begins it,
// and once, with its count, when the queue has been emptied; the next run
// starts anew.
TEST(SourceQueue, ARunOfLossesEndsWhenTheQueueIsEmptied) {
  SourceQueue<int> q(2);
  std::vector<bool> firsts;
  for (int i = 0; i < 5; ++i) {
    if (auto loss = q.push("flood", i)) firsts.push_back(loss->first);
  }
  EXPECT_EQ(firsts, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(q.held_by("flood"), 2u);
  (void)q.pop();
  EXPECT_FALSE(q.end_run());  // one still waits
  (void)q.pop();
  EXPECT_EQ(q.end_run(), (RunLoss{3, 1, "flood", 3}));
  EXPECT_FALSE(q.end_run());
  for (int i = 0; i < 3; ++i) (void)q.push("flood", i);
  (void)q.pop();
  (void)q.pop();
  EXPECT_EQ(q.end_run(), (RunLoss{1, 1, "flood", 1}));
  EXPECT_EQ(q.lost(), 4u);
}

// However many sources lose in one run, the run begins once and ends with
// one count: 1,000 sources that each lose one item make two lines.
TEST(SourceQueue, ARunOfManySourcesIsOneRun) {
  for (const std::size_t sources : {2u, 300u, 1000u}) {
    SourceQueue<int> q(1);
    std::size_t firsts = 0;
    (void)q.push("first", 0);
    for (std::size_t i = 0; i < sources; ++i) {
      if (auto loss = q.push("s" + std::to_string(i), 0); loss && loss->first) ++firsts;
    }
    EXPECT_EQ(firsts, 1u) << sources;
    (void)q.pop();
    const auto run = q.end_run();
    ASSERT_TRUE(run) << sources;
    EXPECT_EQ(run->count, sources);
    EXPECT_EQ(run->sources, sources);
    EXPECT_EQ(run->text(), std::to_string(sources) + " shot(s) of " + std::to_string(sources) +
                               " sources, 1 of them of first");
  }
}

// The rule every bound asks: the holder of the most loses; of equals, the
// one whose shots finish least, then the one that pushes, then the one
// whose oldest came first.
TEST(SourceRule, WhoLosesAtAFullBound) {
  struct Case {
    const char* what;
    Holder<int> a, b;
    bool a_loses;
  };
  const std::vector<Case> cases = {
      {"more held loses, whatever its standing", {3, 8, false, 5}, {2, -8, true, 0}, true},
      {"fewer held keeps", {1, -8, true, 0}, {2, 8, false, 5}, false},
      {"a tie goes against the one whose shots finish least", {1, -1, false, 9}, {1, 3, true, 0}, true},
      {"a monitor that finishes keeps its room over a new source", {1, 2, false, 0}, {1, 0, false, 9}, false},
      {"of equal standing the one that pushes", {1, 0, true, 9}, {1, 0, false, 0}, true},
      {"then the oldest", {1, 0, false, 1}, {1, 0, false, 2}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loses_before(c.a, c.b), c.a_loses) << c.what;
    EXPECT_EQ(loses_before(c.b, c.a), !c.a_loses) << c.what;
  }
}

// A source's standing follows how its shots end, within a span: no source
// banks credit or debt for long, and a record of any number of sources
// stays bounded, forgetting the one heard of longest ago, but a source
// whose shots finish only after all the others.
TEST(SourceRule, StandingFollowsHowShotsEndWithinASpanAndABoundedRecord) {
  Standing s;
  s.finished("kept");
  for (int i = 0; i < 100; ++i) s.finished("monitor");
  EXPECT_EQ(s.of("monitor"), Standing::kSpan);
  for (int i = 0; i < Standing::kSpan + 1; ++i) s.unfinished("monitor");
  EXPECT_LT(s.of("monitor"), 0);  // one that stops finishing loses its standing within a few shots
  s.unfinished("flood");
  EXPECT_EQ(s.of("flood"), -1);
  EXPECT_EQ(s.of("new"), 0);
  for (std::size_t i = 0; i < Standing::kSources + 10; ++i) s.unfinished("s" + std::to_string(i));
  EXPECT_EQ(s.size(), Standing::kSources);
  EXPECT_EQ(s.of("monitor"), 0);  // heard of longest ago: forgotten
  EXPECT_EQ(s.of("kept"), 1);     // heard of earlier, but its shot finished
  EXPECT_EQ(s.of("s" + std::to_string(Standing::kSources + 9)), -1);
}

// A quiet run ends once its time has passed without a loss, and a steady
// flood keeps one run going however long it lasts.
TEST(SourceRule, AQuietRunEndsOnceNoLossCameForItsTime) {
  using namespace std::chrono_literals;
  QuietRun run(5s);
  const QuietRun::Instant t0{};
  int begins = 0;
  for (int i = 0; i < 600; ++i) begins += run.lose("s" + std::to_string(i % 300), t0 + 100ms * i) ? 1 : 0;
  EXPECT_EQ(begins, 1);
  EXPECT_FALSE(run.end_if_quiet(t0 + 100ms * 599 + 4s));
  const auto ended = run.end_if_quiet(t0 + 100ms * 599 + 5s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->count, 600u);
  EXPECT_EQ(ended->sources, 300u);
  EXPECT_FALSE(run.going());
  EXPECT_TRUE(run.lose("s", t0 + 70s));
}

}  // namespace
