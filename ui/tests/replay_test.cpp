/*
 * Checks the replay arithmetic on hand-made tracks, with no window, hub or real clip. Frame times
 * and byte offsets decide which bytes to load and which frame shows at a given moment; the span
 * and start point taken over several tracks then bound the playback clock. Moments are absolute
 * nanoseconds, while a frame's own time counts from its clip's start. What the two caches drop
 * depends on the order of inserts and lookups.
 */
#include "brivane/ui/replay.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brivane::ui::replay {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Frames every `step_ms`, each `len` bytes, back to back in the file.
Track track(std::size_t n, std::uint64_t step_ms, std::uint32_t len, std::uint64_t start = 1'000 * kMs) {
  Track t;
  t.start_ns = start;
  t.trigger_ns = start;
  // Offsets begin at byte 100, so a file offset used as a chunk offset gets noticed: with 4-byte
  // frames, frame 3 lies at byte 112.
  for (std::size_t i = 0; i < n; ++i) t.frames.push_back(SidecarFrame{i * step_ms * kMs, 100 + i * len, len});
  return t;
}

TEST(Track, TimesAndLookups) {
  harlen::sidecar::Sidecar s;
  s.start_ns = 5;
  // 5 - 10 would fall below zero, so the trigger is held at 0; the largest signed impact still
  // fits once added as unsigned.
  s.trigger_ns = -10;
  s.impact_ns = std::numeric_limits<std::int64_t>::max();
  s.frames = {{0, 0, 1}, {10, 1, 1}, {20, 2, 1}};
  s.width = 4;
  s.height = 2;
  auto t = Track::from_sidecar(s);
  EXPECT_EQ(t.trigger_ns, 0u);
  EXPECT_EQ(t.impact_ns, 5u + std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(t.time(1), 15u);
  EXPECT_EQ(t.time(9), 5u);
  EXPECT_EQ(t.end_ns(), 25u);
  EXPECT_EQ(t.frame_at(0), 0u);
  EXPECT_EQ(t.frame_at(14), 0u);
  EXPECT_EQ(t.frame_at(15), 1u);
  EXPECT_EQ(t.frame_at(1000), 2u);
  // shown_t_ns answers only from the first frame to the last, 5 to 25 here, and relative to the
  // start: 19 shows the frame at 15, hence 10.
  EXPECT_FALSE(t.shown_t_ns(4));
  EXPECT_EQ(t.shown_t_ns(19), 10u);
  EXPECT_EQ(t.shown_t_ns(25), 20u);
  EXPECT_FALSE(t.shown_t_ns(26));
  EXPECT_EQ(Track{}.frame_at(7), 0u);
}

TEST(WindowFor, AroundTheFrameWithinTheByteLimit) {
  auto whole = track(20, 10, 1000);  // 200 ms of small frames
  EXPECT_EQ(window_for(whole, 5), (Window{0, 19}));
  EXPECT_FALSE(window_for(whole, 20));

  auto spread = track(100, 10, 1000);
  // Frame 50 is at 500 ms; the window runs from 100 ms before it to 400 ms after.
  EXPECT_EQ(window_for(spread, 50), (Window{40, 90}));

  auto huge = track(5, 10, 9u << 20);  // each frame over 8 MiB
  EXPECT_EQ(window_for(huge, 2), (Window{2, 2}));

  auto big = track(10, 10, 3u << 20);  // 3 MiB frames: two fit
  // The second frame that fits is the one before, not the one after.
  EXPECT_EQ(window_for(big, 5), (Window{4, 5}));
}

TEST(Span, StartPointAndImpact) {
  std::vector<Track> tracks{Track{}, track(11, 100, 10, 1000 * kMs), track(5, 100, 10, 900 * kMs)};
  tracks[1].impact_ns = 1500 * kMs;
  auto s = span(tracks);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (std::pair<std::uint64_t, std::uint64_t>{900 * kMs, 2000 * kMs}));
  EXPECT_EQ(impact(tracks), 1500 * kMs);
  EXPECT_EQ(start_point(tracks, s->first, s->second, 0.25f), 1250 * kMs);
  EXPECT_EQ(start_point(tracks, s->first, s->second, -1.0f), 1500 * kMs);
  EXPECT_EQ(start_point(tracks, s->first, s->second, 30.0f), s->first);  // 10 s at most, then clamped
  // tracks[1] then gives its own trigger, not the earlier 900 ms of tracks[2].
  tracks[1].impact_ns.reset();
  EXPECT_EQ(start_point(tracks, s->first, s->second, 0.0f), 1000 * kMs);  // the trigger
  EXPECT_FALSE(span(std::vector<Track>{Track{}}));
  EXPECT_EQ(start_point(std::vector<Track>{}, 7, 9, 1.0f), 7u);
}

TEST(ByteCache, FramesFromChunksAndEviction) {
  auto t = track(10, 10, 4);
  ByteCache cache(20);
  std::vector<std::uint8_t> chunk(12);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i);
  cache.insert(2, 4, chunk);  // frames 2, 3, 4
  EXPECT_TRUE(cache.has(3));
  EXPECT_FALSE(cache.has(5));
  auto f = cache.frame(t, 3);
  ASSERT_TRUE(f);
  // Frame 3 starts at byte 112 and the chunk at frame 2's 108, so it takes bytes 4 to 7.
  EXPECT_EQ(std::vector<std::uint8_t>(f->begin(), f->end()), (std::vector<std::uint8_t>{4, 5, 6, 7}));
  EXPECT_FALSE(cache.frame(t, 5));
  EXPECT_FALSE(cache.frame(t, 99));

  // A short chunk that does not hold the frame is passed over.
  cache.insert(5, 6, std::vector<std::uint8_t>(5));
  EXPECT_FALSE(cache.frame(t, 6));
  ASSERT_TRUE(cache.frame(t, 5));

  // The same range again: one chunk, the newer.
  cache.insert(5, 6, std::vector<std::uint8_t>(8, 9));
  ASSERT_EQ(cache.chunks().size(), 2u);
  EXPECT_EQ((*cache.frame(t, 6))[0], 9);

  // Over budget: the least recently used goes; the newest stays even alone.
  cache.frame(t, 3);
  // 12 and 8 bytes fill the budget of 20, and the lookup above made frames 2 to 4 the more recent,
  // so 5 to 6 go.
  cache.insert(7, 8, std::vector<std::uint8_t>(8));
  ASSERT_EQ(cache.chunks().size(), 2u);
  EXPECT_TRUE(cache.has(3));
  EXPECT_FALSE(cache.has(5));
  cache.insert(0, 9, std::vector<std::uint8_t>(100));
  ASSERT_EQ(cache.chunks().size(), 1u);
  EXPECT_EQ(cache.chunks()[0].first, 0u);
}

TEST(Lru, CapacityAndRecency) {
  Lru<int, std::string> zero(0);
  zero.insert(1, "a");
  zero.insert(2, "b");
  EXPECT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero.get(1), nullptr);
  ASSERT_NE(zero.get(2), nullptr);

  Lru<int, std::string> lru(2);
  lru.insert(1, "a");
  lru.insert(2, "b");
  lru.get(1);
  lru.insert(3, "c");  // 2 is the oldest
  EXPECT_EQ(lru.get(2), nullptr);
  EXPECT_EQ(*lru.get(1), "a");
  lru.insert(1, "A");
  EXPECT_EQ(*lru.get(1), "A");
  EXPECT_EQ(lru.size(), 2u);
}

TEST(Playback, StepToggleAndAdvance) {
  std::vector<Track> tracks{track(3, 100, 1, 0), track(2, 150, 1, 0)};  // 0, 100, 150, 200
  auto s = *span(tracks);
  auto p = Playback::starting_at(100 * kMs);
  // Steps follow the frame times of all tracks merged, so from 100 ms the next is the other
  // track's 150 ms.
  p.step(tracks, true);
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(p.at_ns, 150 * kMs);
  p.step(tracks, true);
  p.step(tracks, true);  // past the last frame: stays
  EXPECT_EQ(p.at_ns, 200 * kMs);
  p.step(tracks, false);
  EXPECT_EQ(p.at_ns, 150 * kMs);

  p.seek(s, 999 * kMs);
  EXPECT_EQ(p.at_ns, s.second);
  EXPECT_TRUE(p.toggle(s));  // at the end: back to the start point
  EXPECT_EQ(p.at_ns, 100 * kMs);
  EXPECT_FALSE(p.toggle(s));  // while playing: only pauses
  EXPECT_EQ(p.at_ns, 100 * kMs);
  p.advance(1.0, s);  // paused: nothing
  EXPECT_EQ(p.at_ns, 100 * kMs);

  p.toggle(s);
  p.speed = 1;  // half speed
  p.advance(0.05, s);
  EXPECT_EQ(p.at_ns, 125 * kMs);
  p.advance(-3.0, s);
  EXPECT_EQ(p.at_ns, 125 * kMs);
  p.advance(10.0, s);  // loops
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.at_ns, 100 * kMs);
  p.looping = false;
  // A step far beyond the range of 64-bit nanoseconds must stop at the span's end instead of
  // wrapping.
  p.advance(1e300, s);
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(p.at_ns, s.second);
}

}  // namespace
}  // namespace brivane::ui::replay
