#include "../src/flood_watch.hpp"

#include <brivane/testing/files.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

namespace qrl::cdp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kTicks = 100;  // clock ticks a second

// Two samples a second apart: the browser and renderers 11 and 12 used the
// given shares of a core between them.
struct Step {
  const char* what;
  std::chrono::milliseconds silent;  // while the host had read all
  std::chrono::milliseconds unanswered;
  std::uint64_t memory;
  double browser, first, second;
  pid_t ended;  // 0: none
  const char* why;
};

TEST(FloodWatch, EndsTheBusiestRendererOnlyWhileTheBrowserIsStalledAndBusyOrOverItsMemory) {
  const Step steps[] = {
      {"a stalled, busy browser and a busy renderer", 1200ms, 1200ms, 300 << 20, 0.9, 1.0, 0.05, 11, "answered nothing"},
      {"the other renderer is the busy one", 1000ms, 1500ms, 300 << 20, 0.6, 0.05, 0.4, 12, "answered nothing"},
      {"a browser that answers, beside a page that spins", 0ms, 0ms, 300 << 20, 0.9, 1.0, 0.0, 0, nullptr},
      {"a browser slow for less than the limit", 900ms, 900ms, 300 << 20, 0.9, 1.0, 0.0, 0, nullptr},
      {"a stalled browser that hardly runs: the machine is busy", 3000ms, 3000ms, 300 << 20, 0.1, 1.0, 0.0, 0, nullptr},
      {"a stalled browser short of half a core", 3000ms, 3000ms, 300 << 20, 0.4, 1.0, 0.0, 0, nullptr},
      // The host still reads a large message: only a jammed browser counts then.
      {"an answer behind a large message, half a core", 200ms, 3000ms, 300 << 20, 0.6, 1.0, 0.0, 0, nullptr},
      {"an answer behind a large message, a jammed browser", 200ms, 1100ms, 300 << 20, 1.2, 0.8, 0.0, 11, "1.1 s"},
      {"a stalled, busy browser but no busy renderer", 3000ms, 3000ms, 300 << 20, 0.9, 0.1, 0.2, 0, nullptr},
      {"a browser over its memory bound that answers", 0ms, 0ms, kBrowserMemoryLimit + 1, 0.1, 0.0, 0.01, 12, "MiB"},
      {"a browser just at its memory bound", 0ms, 0ms, kBrowserMemoryLimit, 0.9, 1.0, 0.0, 0, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    auto ticks = [](double share) { return static_cast<std::uint64_t>(share * kTicks); };
    EXPECT_FALSE(watch.Observe({start, 0ms, 0ms, 200 << 20, 1000, {{11, 500}, {12, 500}}}));
    const auto verdict = watch.Observe({start + 1s, step.silent, step.unanswered, step.memory, 1000 + ticks(step.browser),
                                        {{11, 500 + ticks(step.first)}, {12, 500 + ticks(step.second)}}});
    if (!step.ended) {
      EXPECT_FALSE(verdict) << verdict->why;
      continue;
    }
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->renderer, step.ended);
    EXPECT_NE(verdict->why.find(step.why), std::string::npos) << verdict->why;
  }
}

// While a value the game asked for is on its way (an evaluation's answer,
// which Chromium serialises on the browser's main thread), the browser's
// silence is taken as that work for up to kMoveStallLimit, unless a
// renderer goes on working through it; while a page's message comes in
// pieces, also then (its renderer makes the pieces). Renderer 11 runs a
// whole core for a second (serialising the value, or flooding), then the
// browser is silent.
TEST(FloodWatch, TakesTheBrowsersSilenceAsTheWorkOfAValueOnItsWayForAWhile) {
  const std::tuple<const char*, std::chrono::milliseconds, bool, bool, std::uint64_t, pid_t> cases[] = {
      {"a value on its way", 3000ms, true, false, 0, 0},
      {"a value on its way, just short of the limit", kMoveStallLimit - 100ms, true, false, 0, 0},
      {"a value on its way past the limit", kMoveStallLimit, true, false, 0, 11},
      {"no value on its way", 3000ms, false, false, 0, 11},
      {"a value on its way, a renderer at 40% of a core through the stall", 3000ms, true, false, 120, 11},
      {"a message in pieces, its renderer at 40% of a core through the stall", 3000ms, false, true, 120, 0},
      {"a message in pieces, just short of the limit", kMoveStallLimit - 100ms, false, true, 120, 0},
      {"a message in pieces past the limit", kMoveStallLimit, false, true, 120, 11},
  };
  for (const auto& [what, silent, moving, carrying, during, ended] : cases) {
    SCOPED_TRACE(what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    EXPECT_FALSE(watch.Observe({start, 0ms, 0ms, 200 << 20, 1000, {{11, 500}, {12, 500}}, moving, carrying}));
    EXPECT_FALSE(watch.Observe({start + 1s, 0ms, 0ms, 200 << 20, 1090, {{11, 600}, {12, 500}}, moving, carrying}));
    // (The renderer's second of work stays within the window looked back on.)
    const auto at = start + 1s + std::min<std::chrono::milliseconds>(silent, 3000ms);
    const auto verdict = watch.Observe(
        {at, silent, silent, 300 << 20, 1090 + 90 * 3, {{11, 600 + during}, {12, 501}}, moving, carrying});
    EXPECT_EQ(verdict ? verdict->renderer : 0, ended);
  }
}

// While a heavy screencast frame is on its way the browser's silence is taken
// as its work for up to kMoveStallLimit, also while the page's renderer
// goes on painting, and again and again (a page that only paints, in a
// large view, stalls the browser for each frame): renderer 11 runs 40% of a
// core through stalls of 1.5 s, each ended by a frame, for a minute.
TEST(FloodWatch, TakesTheBrowsersSilenceAsAHeavyFramesWorkEveryTime) {
  const std::tuple<const char*, bool, std::chrono::milliseconds, std::optional<int>> cases[] = {
      {"frames on their way", true, 1500ms, std::nullopt},
      {"no frame on its way", false, 1500ms, 9},  // (ended in tenths of a second: at 1 s of stall)
      {"a frame on its way past the limit", true, kMoveStallLimit, 99},
  };
  for (const auto& [what, framing, stall, ended] : cases) {
    SCOPED_TRACE(what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    std::optional<int> ended_at;
    std::uint64_t renderer = 500;
    const auto period = std::max<std::chrono::milliseconds>(stall, 1000ms);
    std::chrono::milliseconds silent{0};
    for (int tenth = 0; tenth <= 600 && !ended_at; ++tenth) {
      // Silent for `stall`, then answered for 100 ms, again and again.
      silent = silent >= period ? 0ms : silent + 100ms;
      renderer += 4;
      WatchSample sample{start + std::chrono::milliseconds(100 * tenth), silent, silent, 300 << 20,
                         1000 + 9 * static_cast<std::uint64_t>(tenth), {{11, renderer}, {12, 500}}};
      sample.framing = framing;
      if (auto verdict = watch.Observe(sample)) {
        EXPECT_EQ(verdict->renderer, 11);
        ended_at = tenth;
      }
    }
    EXPECT_EQ(ended_at, ended);
  }
}

// A stall that began while a heavy frame was on its way keeps that grace to
// the end of its limit, also once the frame's token has gone (on a loaded
// machine a frame can be due for longer than the view holds the token); a
// stall that begins after the token went has none. The browser answers for
// 2 s, then is silent while renderer 11 paints at 40% of a core.
TEST(FloodWatch, AStallBegunWithAHeavyFrameOnItsWayKeepsItsGraceAfterTheToken) {
  const std::tuple<const char*, std::chrono::milliseconds, std::chrono::milliseconds, std::optional<int>> cases[] = {
      // (what, when the token goes from the stall's start, how long the stall lasts, tenth ended)
      {"the token goes 2 s into a 9 s stall", 2000ms, 9000ms, std::nullopt},
      {"the token goes as the stall begins", 0ms, 9000ms, std::nullopt},
      {"the token goes 2 s into a stall past the limit", 2000ms, kMoveStallLimit + 1000ms, 120},
      {"the token went 300 ms before the stall", -300ms, 9000ms, 30},
  };
  for (const auto& [what, token_goes, stall, ended] : cases) {
    SCOPED_TRACE(what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    std::optional<int> ended_at;
    std::uint64_t renderer = 500;
    for (int tenth = 0; tenth <= 150 && !ended_at; ++tenth) {
      const auto at = std::chrono::milliseconds(100 * tenth);
      const auto into_stall = at - 2000ms;
      const auto silent = into_stall > 0ms && into_stall <= stall ? into_stall : 0ms;
      renderer += 4;
      WatchSample sample{start + at, silent, silent, 300 << 20, 1000 + 9 * static_cast<std::uint64_t>(tenth),
                         {{11, renderer}, {12, 500}}};
      sample.framing = into_stall < token_goes;
      if (auto verdict = watch.Observe(sample)) {
        EXPECT_EQ(verdict->renderer, 11);
        ended_at = tenth;
      }
    }
    EXPECT_EQ(ended_at, ended);
  }
}

// The grace of values and messages on their way is bounded: a game that
// always has an evaluation out, or a page that always has a message coming
// in pieces, beside a page that stalls the browser again and again (3 s at
// a time here) has that page ended once 10 s of stall past the limit were
// taken as their work.
TEST(FloodWatch, TheGraceOfValuesOnTheirWayIsSpentByRepeatedStalls) {
  const std::tuple<const char*, bool, bool, std::optional<int>> modes[] = {
      {"none", false, false, 5},
      {"values on their way", true, false, 14},
      {"messages in pieces, their renderer working through the stalls", false, true, 14},
  };
  for (const auto& [what, moving, carrying, ended] : modes) {
    SCOPED_TRACE(what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    std::optional<int> ended_at;
    std::uint64_t renderer = 500;
    for (int second = 0; second <= 30 && !ended_at; ++second) {
      const auto silent = std::chrono::milliseconds(1000 * (second % 4));  // 0, 1, 2, 3 s, then answered
      const auto ticks = static_cast<std::uint64_t>(second);
      // Renderer 11 works while the browser answers and waits while it is
      // stalled; one that makes a message's pieces works through.
      renderer += second > 0 && (silent == 0ms || carrying) ? 100 : 0;
      const auto verdict = watch.Observe({start + std::chrono::seconds(second), silent, silent, 300 << 20,
                                          1000 + 90 * ticks, {{11, renderer}, {12, 500}}, moving, carrying});
      if (verdict) {
        EXPECT_EQ(verdict->renderer, 11);
        ended_at = second;
      }
    }
    // The first stall follows no work. Three stalls take 9 s of grace, the
    // fourth's first second the tenth.
    EXPECT_EQ(ended_at, ended);
  }
}

TEST(FloodWatch, WaitsForAWindowOfSamplesAndGivesTheBrowserTimeAfterEachEnd) {
  FloodWatch watch(kTicks);
  const auto start = Clock::now();
  // Stalled from the first sample on, but one sample tells no CPU share.
  EXPECT_FALSE(watch.Observe({start, 1500ms, 1500ms, 200 << 20, 0, {{11, 0}}}));
  // A renderer that started within the window counts all its time.
  auto first = watch.Observe({start + 1s, 2500ms, 2500ms, 200 << 20, 90, {{11, 10}, {13, 95}}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->renderer, 13);
  // Still stalled while the browser catches up: nothing more is ended then.
  std::uint64_t ticks = 90, renderer = 10;
  for (auto at = 1100ms; at < 1000ms + kEndGrace; at += 100ms) {
    ticks += 9;
    renderer += 10;
    EXPECT_FALSE(watch.Observe({start + at, 2500ms + at, 2500ms + at, 200 << 20, ticks, {{11, renderer}}}));
  }
  auto second = watch.Observe({start + 1000ms + kEndGrace, 3000ms, 3000ms, 200 << 20, ticks + 9, {{11, renderer + 10}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->renderer, 11);
}

// A renderer past its own memory bound is ended at once, however the
// browser fares, and once: it may still be listed while it ends.
TEST(FloodWatch, EndsARendererPastItsMemoryBoundOnceAndWithoutWaiting) {
  FloodWatch watch(kTicks);
  const auto start = Clock::now();
  const auto over = kRendererMemoryLimit + (64 << 20);
  EXPECT_FALSE(watch.Observe({start, 0ms, 0ms, 200 << 20, 0, {{11, 0, kRendererMemoryLimit}, {12, 0, 300 << 20}}}));
  auto first = watch.Observe({start + 100ms, 0ms, 0ms, 200 << 20, 1, {{11, 5, over}, {12, 5, 300 << 20}}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->renderer, 11);
  EXPECT_TRUE(first->out_of_memory);
  EXPECT_NE(first->why.find("grew past its bound of 2048 MiB (2112 MiB)"), std::string::npos) << first->why;
  // Still listed while it ends; another one past its bound is ended at once.
  EXPECT_FALSE(watch.Observe({start + 200ms, 0ms, 0ms, 200 << 20, 2, {{11, 5, over}, {12, 10, 300 << 20}}}));
  auto second = watch.Observe({start + 300ms, 0ms, 0ms, 200 << 20, 3, {{11, 5, over}, {12, 15, over}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->renderer, 12);
  // A flood is ended beside it, and a renderer past its bound right after a flood's end.
  std::uint64_t ticks = 3;
  auto flood = watch.Observe({start + 1300ms, 1200ms, 1200ms, 200 << 20, ticks += 90, {{13, 95, 300 << 20}}});
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood->renderer, 13);
  EXPECT_FALSE(flood->out_of_memory);
  auto third = watch.Observe({start + 1400ms, 1300ms, 1300ms, 200 << 20, ticks += 9, {{13, 105, 300 << 20}, {14, 1, over}}});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->renderer, 14);
  // One that is still there long after it was ended is ended again.
  auto again = watch.Observe({start + 300ms + kEndGrace, 0ms, 0ms, 200 << 20, ticks += 9, {{12, 20, over}}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->renderer, 12);
}

// A view's page is ended as a whole past what its renderers may hold
// together (each one's own pages), past its bound of frames in renderers of
// their own, and when it answers nothing while the GPU process draws for it
// and its own renderer idles: its main frame's renderer and those of its
// frames no other view uses. Views 1 and 2 share renderer 21 (a frame of
// the same site); renderer 11 is view 1's main frame's, 12 view 2's.
TEST(FloodWatch, EndsAViewsPageWholePastItsSharesBounds) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* what;
    std::uint64_t frame_memory, frame_shared;  // of each of view 1's frame renderers 22 and 23 (and 21)
    std::size_t remote_frames;                  // of view 1
    std::chrono::milliseconds unanswered;       // view 1's probe
    double gpu, own;                            // shares of a core over the last seconds: the GPU process, renderer 11
    bool ended;
    bool out_of_memory;
    const char* why;
  } cases[] = {
      {"frames within the bound", 900 * kMiB, 100 * kMiB, 3, 0ms, 0.0, 0.0, false, false, nullptr},
      {"frames past the bound together", 1200 * kMiB, 100 * kMiB, 3, 0ms, 0.0, 0.0, true, true, "together"},
      // Each one's pages of files and shared memory are counted by every process that maps them.
      {"shared pages past the bound", 1200 * kMiB, 600 * kMiB, 3, 0ms, 0.0, 0.0, false, false, nullptr},
      {"as many remote frames as it may have", 10 * kMiB, 0, kViewFrameLimit, 0ms, 0.0, 0.0, false, false, nullptr},
      {"one remote frame more", 10 * kMiB, 0, kViewFrameLimit + 1, 0ms, 0.0, 0.0, true, false,
       "frames in renderers of their own"},
      {"no answer while the GPU process draws for it", 10 * kMiB, 0, 3, kGpuHungLimit, 1.0, 0.05, true, false,
       "does not yield"},
      {"no answer for a shorter while", 10 * kMiB, 0, 3, kGpuHungLimit - 200ms, 1.0, 0.05, false, false, nullptr},
      {"no answer while its own renderer spins", 10 * kMiB, 0, 3, kGpuHungLimit, 1.0, 1.0, false, false, nullptr},
      {"no answer while the GPU process idles", 10 * kMiB, 0, 3, 8000ms, 0.1, 0.05, false, false, nullptr},
      {"answers while the GPU process draws", 10 * kMiB, 0, 3, 0ms, 1.0, 0.05, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FloodWatch watch(kTicks);
    const auto start = Clock::now();
    auto sample = [&](std::chrono::milliseconds at, bool last) {
      auto ticks = [&](double share) { return static_cast<std::uint64_t>(share * kTicks * (at / 1ms) / 1000.0); };
      WatchSample s{start + at, 0ms, 0ms, 200 * kMiB, 0, {}};
      const auto frame = last ? c.frame_memory : 100 * kMiB;
      s.renderers = {{11, ticks(c.own), 300 * kMiB, 100 * kMiB},
                     {12, 0, 300 * kMiB, 100 * kMiB},
                     {21, 0, frame, c.frame_shared},
                     {22, 0, frame, c.frame_shared},
                     {23, 0, frame, c.frame_shared}};
      s.gpu = {30, ticks(c.gpu), 500 * kMiB, 0};
      s.views = {{1, {11, 21, 22, 23}, last ? c.remote_frames : 1, last ? c.unanswered : 0ms},
                 {2, {12, 21}, 1, 0ms}};
      return s;
    };
    for (auto at = 0ms; at < kGpuHungLimit + 1s; at += 500ms) EXPECT_FALSE(watch.Observe(sample(at, false)));
    const auto verdict = watch.Observe(sample(kGpuHungLimit + 1s, true));
    EXPECT_EQ(watch.busy_gpu(), c.gpu >= kBusyShare ? 30 : 0);
    // The renderers that idled meanwhile: all but 11 while it spins.
    const std::vector<pid_t> waiters = c.gpu < kBusyShare ? std::vector<pid_t>{}
                                       : c.own >= kBusyShare  ? std::vector<pid_t>{12, 21, 22, 23}
                                                              : std::vector<pid_t>{11, 12, 21, 22, 23};
    EXPECT_EQ(watch.gpu_waiters(), waiters);
    if (!c.ended) {
      EXPECT_FALSE(verdict) << verdict->why;
      continue;
    }
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->view, 1u);
    EXPECT_EQ(verdict->renderer, 11);
    EXPECT_EQ(verdict->others, (std::vector<pid_t>{22, 23}));  // 21 is view 2's too
    EXPECT_EQ(verdict->out_of_memory, c.out_of_memory);
    EXPECT_NE(verdict->why.find(c.why), std::string::npos) << verdict->why;
    // Once: its renderers may still be listed while they end.
    EXPECT_FALSE(watch.Observe(sample(kGpuHungLimit + 1100ms, true)));
  }
}

// Pages that wait for a busy GPU process: the game's own are never ended
// for it; of the others, the one that has waited longest, one at a time,
// each end given kEndGrace to free the GPU for those that only wait.
TEST(FloodWatch, EndsOnePageOfAnotherSiteAtATimeForTheGpuAndNeverOneOfTheGamesOwn) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const struct Step {
    const char* what;
    std::chrono::milliseconds at;
    std::vector<std::uint64_t> waiting;  // the views whose probes are out, from kGpuHungLimit before `at`
    std::uint64_t ended;                 // 0: none
  } steps[] = {
      {"the game's own page alone", kGpuHungLimit + 1s, {1}, 0},
      {"and two of other sites: the one that waited longest", kGpuHungLimit + 2s, {1, 2, 3}, 3},
      {"the other one within the grace", kGpuHungLimit + 2s + kEndGrace - 100ms, {1, 2}, 0},
      {"the other one after it", kGpuHungLimit + 2s + kEndGrace, {1, 2}, 2},
      {"the game's own page left", kGpuHungLimit + 3s + 2 * kEndGrace, {1}, 0},
  };
  FloodWatch watch(kTicks);
  const auto start = Clock::now();
  // The view's probe went out at `since` (view 1 first, then view 3, then view 2).
  const std::chrono::milliseconds since[] = {0ms, 0ms, 900ms, 500ms};
  auto sample = [&](std::chrono::milliseconds at, const std::vector<std::uint64_t>& waiting) {
    WatchSample s{start + at, 0ms, 0ms, 200 * kMiB, 0, {{11, 0, 300 * kMiB}, {12, 0, 300 * kMiB}, {13, 0, 300 * kMiB}}};
    s.gpu = {30, static_cast<std::uint64_t>(kTicks * (at / 1ms) / 1000), 500 * kMiB};
    for (std::uint64_t view = 1; view <= 3; ++view) {
      const bool out = std::find(waiting.begin(), waiting.end(), view) != waiting.end();
      s.views.push_back({view, {static_cast<pid_t>(10 + view)}, 0, out ? at - since[view] : 0ms, view == 1});
    }
    return s;
  };
  auto at = 0ms;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (; at < step.at; at += 500ms) watch.Observe(sample(at, {}));
    const auto verdict = watch.Observe(sample(step.at, step.waiting));
    EXPECT_EQ(watch.busy_gpu(), 30);
    at = step.at + 100ms;
    if (!step.ended) {
      EXPECT_FALSE(verdict) << verdict->why;
      continue;
    }
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->view, step.ended);
    EXPECT_EQ(verdict->renderer, static_cast<pid_t>(10 + step.ended));
    EXPECT_EQ(verdict->gpu, 30);  // and the GPU process, which runs its draw
    EXPECT_NE(verdict->why.find("while Chromium's GPU process drew for it"), std::string::npos) << verdict->why;
  }
}

// Past its bound the GPU process's clients are ended one at a time, the
// largest (as the last dump ranked them) first, each given kEndGrace to
// give back what it held, until the GPU process is back under.
TEST(FloodWatch, EndsTheGpuProcesssClientsOneAtATimeWhileItIsPastItsBound) {
  const struct Step {
    const char* what;
    std::chrono::milliseconds at;
    std::uint64_t gpu_memory;
    std::vector<pid_t> clients;
    pid_t ended;  // 0: none
  } steps[] = {
      {"at its bound", 0ms, kGpuMemoryLimit, {13, 11}, 0},
      {"past it: the largest client", 100ms, kGpuMemoryLimit + 1, {13, 11}, 13},
      {"still past it while that one ends", 200ms, kGpuMemoryLimit + 1, {13, 11}, 0},
      {"past it after the grace: the next one", 100ms + kEndGrace, kGpuMemoryLimit + 1, {13, 11}, 11},
      {"past it with no client left", 100ms + 2 * kEndGrace, kGpuMemoryLimit + 1, {13, 11, 99}, 0},
      {"back under it", 200ms + 2 * kEndGrace, kGpuMemoryLimit - 1, {13, 11}, 0},
      {"past it again: the largest again", 300ms + 3 * kEndGrace, kGpuMemoryLimit + 1, {13, 11}, 13},
  };
  FloodWatch watch(kTicks);
  const auto start = Clock::now();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    WatchSample sample{start + step.at, 0ms, 0ms, 200 << 20, 0, {{11, 0, 300 << 20}, {12, 0, 300 << 20}, {13, 0, 300 << 20}}};
    sample.gpu = {30, 0, step.gpu_memory};
    sample.gpu_clients = step.clients;  // 99 is no renderer of the browser's
    const auto verdict = watch.Observe(std::move(sample));
    if (!step.ended) {
      EXPECT_FALSE(verdict) << verdict->why;
      continue;
    }
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->renderer, step.ended);
    EXPECT_TRUE(verdict->out_of_memory);
    EXPECT_NE(verdict->why.find("GPU process grew past its bound of 4096 MiB"), std::string::npos) << verdict->why;
  }
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A line of /proc/PID/stat: pid, name, state, parent, group, then the rest
// up to utime and stime.
std::string Stat(int pid, const std::string& name, char state, int group, int utime, int stime) {
  return std::to_string(pid) + " (" + name + ") " + state + " 1 " + std::to_string(group) + " " +
         std::to_string(group) + " 0 -1 4194560 10 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) +
         " 0 0 20 0 1 0 100 1000 50\n";
}

TEST(SampleProcesses, ReadsTheBrowsersMemoryAndTimesAndTheRenderersAndGpuProcessOfItsGroupOnly) {
  brivane::testing::TempDir proc("quorlin-proc");
  WriteFile(proc / "100/stat", Stat(100, "chromium", 'S', 100, 30, 12));
  WriteFile(proc / "100/statm", "5000 2000 100 10 0 300 0\n");
  WriteFile(proc / "100/cmdline", std::string("/usr/lib/chromium/chromium\0--headless=new\0", 42));
  // A renderer whose name holds spaces and a parenthesis, and one that wrote
  // its command line into one text.
  WriteFile(proc / "101/stat", Stat(101, "chromium (x) y", 'R', 100, 250, 50));
  WriteFile(proc / "101/cmdline", std::string("/usr/lib/chromium/chromium\0--type=renderer\0", 44));
  WriteFile(proc / "101/statm", "900000 600000 100 10 0 300 0\n");
  WriteFile(proc / "105/stat", Stat(105, "chromium", 'S', 100, 7, 1));
  WriteFile(proc / "105/cmdline", "/usr/lib/chromium/chromium --type=renderer --renderer-client-id=9");
  WriteFile(proc / "102/stat", Stat(102, "chromium", 'S', 100, 900, 0));  // the GPU process
  WriteFile(proc / "102/cmdline", std::string("chromium\0--type=gpu-process\0", 28));
  WriteFile(proc / "103/stat", Stat(103, "chromium", 'S', 300, 900, 0));  // another browser's renderer
  WriteFile(proc / "103/cmdline", std::string("chromium\0--type=renderer\0", 25));
  WriteFile(proc / "104/stat", Stat(104, "chromium", 'Z', 100, 900, 0));  // ended
  WriteFile(proc / "104/cmdline", "");
  WriteFile(proc / "106/stat", "106 (half");  // ended while it was read
  WriteFile(proc / "self/stat", Stat(1, "x", 'S', 100, 1, 1));
  const auto at = Clock::now();
  auto sample = SampleProcesses(100, at, 250ms, 400ms, proc.path().string());
  EXPECT_EQ(sample.at, at);
  EXPECT_EQ(sample.browser_silent, 250ms);
  EXPECT_EQ(sample.browser_unanswered, 400ms);
  EXPECT_EQ(sample.browser_ticks, 42u);
  EXPECT_EQ(sample.browser_memory, 2000u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  std::sort(sample.renderers.begin(), sample.renderers.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  ASSERT_EQ(sample.renderers.size(), 2u);
  EXPECT_EQ(sample.renderers[0].pid, 101);
  EXPECT_EQ(sample.renderers[0].cpu_ticks, 300u);
  EXPECT_EQ(sample.renderers[0].memory, 600000u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(sample.renderers[1].pid, 105);
  EXPECT_EQ(sample.renderers[1].cpu_ticks, 8u);
  EXPECT_EQ(sample.renderers[0].shared, 100u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(sample.renderers[1].memory, 0u);  // no statm: it has gone
  EXPECT_EQ(sample.gpu.pid, 102);
  EXPECT_EQ(sample.gpu.cpu_ticks, 900u);
  // A browser that has gone: nothing to read, nothing to end.
  auto gone = SampleProcesses(999, at, 0ms, 0ms, proc.path().string());
  EXPECT_EQ(gone.browser_memory, 0u);
  EXPECT_TRUE(gone.renderers.empty());
}

}  // namespace
}  // namespace qrl::cdp
