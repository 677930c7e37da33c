/*
 * Feeds made-up frames to the ring buffer and the clip recorder and checks which clips come out.
 * Pushed frames go into a ring of recent history; a trigger opens a clip that reaches back into
 * that ring, and later pushes extend it. A push past the clip's end, a `poll` after the grace time
 * or a `flush` then hands back events holding a finished clip or a discard. All time comes from
 * frame stamps, trigger times and `poll` arguments, so nothing waits on a real clock. The helpers
 * that estimate the frame period and count dropped frames are tested on plain frame lists.
 */
#include <gtest/gtest.h>

#include "harlen/recorder.hpp"

using namespace harlen;
using namespace harlen::recorder;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kS = 1'000'000'000;

Frame fr(std::uint64_t host_ns, std::size_t bytes = 10, std::optional<std::uint64_t> device = std::nullopt) {
  // The counter runs on across all tests in the process, so sequence numbers are unique and rising
  // but their values depend on what ran before. Compare them with a frame's own `seq`, not with
  // constants.
  static std::uint64_t seq = 0;
  Frame f;
  f.host_ns = host_ns;
  f.device_ns = device;
  f.seq = ++seq;
  f.data = frame::make_bytes(std::vector<std::uint8_t>(bytes, 0));
  return f;
}

// For a trigger at 10 s without lead, these values give a clip from 8 s to 11.5 s, which times out
// at 12.5 s if the camera stops.
RecorderConfig cfg() {
  RecorderConfig c;
  c.pre_roll = 2s;
  c.post_roll = 1500ms;
  c.join_window = 500ms;
  c.buffer = 20s;
  c.end_grace = 1s;
  c.buffer_bytes = 1 << 30;
  return c;
}

// The lead is how long before the trigger the impact happened. A trigger at 10 s with 1 s of lead
// puts the impact at 9 s and, with 2 s of pre-roll, the clip's start at 7 s.
Trigger<int> trig(std::uint64_t at, const char* key, int tag, std::uint64_t lead = 0) {
  auto t = Trigger<int>::make(at, key, tag);
  t.lead_ns = lead;
  return t;
}

}  // namespace

TEST(Ring, LimitsAreInclusiveAndTheNewestStays) {
  Ring r(1s, 10'000'000);
  r.push(fr(0));
  r.push(fr(500 * kMs));
  r.push(fr(1000 * kMs));
  EXPECT_EQ(r.size(), 3u);
  // The limit now reaches back to 600 ms, so the frames at 0 and 500 ms go. Before this the span
  // was exactly 1 s, and all three stayed.
  r.push(fr(1600 * kMs));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.iter().front().host_ns, 1000 * kMs);

  Ring big(10s, 10'000'000);
  // A frame of twice the byte limit is still kept while it is the newest; the next push evicts it.
  big.push(fr(0, 20'000'000));
  EXPECT_EQ(big.size(), 1u);
  big.push(fr(1, 5));
  EXPECT_EQ(big.size(), 1u);
  EXPECT_EQ(big.bytes(), 5u);

  // New limits apply at once, without waiting for a push, and even a zero span keeps the newest
  // frame.
  r.set_limits(0s, 10'000'000);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r.iter().front().host_ns, 1600 * kMs);
}

TEST(Ring, RangeAndAfter) {
  Ring r(10s, 1 << 20);
  for (std::uint64_t i = 0; i < 5; ++i) r.push(fr(i * 100));
  // Both ends of the range count, giving the frames at 100, 200 and 300.
  auto mid = r.range(100, 300);
  ASSERT_EQ(mid.size(), 3u);
  EXPECT_EQ(mid.front().host_ns, 100u);
  // The frame with the given number is itself excluded, which leaves just the one at 400.
  EXPECT_EQ(r.after(mid.back().seq).size(), 1u);
  EXPECT_EQ(r.after(std::nullopt).size(), 5u);
}

TEST(Recorder, ClipSpansImpactMinusPreRollToTriggerPlusPostRoll) {
  ClipRecorder<int> rec(cfg());
  for (std::uint64_t t = 5 * kS; t <= 10 * kS; t += 500 * kMs) rec.push(fr(t));
  auto out = rec.trigger(trig(10 * kS, "r10.0", 7, 1 * kS));
  ASSERT_TRUE(std::holds_alternative<Started>(out));
  EXPECT_EQ(debug(out), "Started(ClipId(0))");
  EXPECT_EQ(rec.open()[0].frames.front().host_ns, 7 * kS);
  // The last of these frames lies exactly on the clip's end at 11.5 s: it belongs to the clip but
  // does not close it.
  for (std::uint64_t t = 10500 * kMs; t <= 11500 * kMs; t += 500 * kMs) EXPECT_TRUE(rec.push(fr(t)).empty());
  // The first frame past the end closes the clip and is not part of it.
  auto ev = rec.push(fr(12 * kS));
  ASSERT_EQ(ev.size(), 1u);
  auto& clip = std::get<Clip<int>>(ev[0]);
  EXPECT_EQ(clip.frames.front().host_ns, 7 * kS);
  EXPECT_EQ(clip.frames.back().host_ns, 11500 * kMs);
  // Counted from the start at 7 s in steps of 500 ms: (9 - 7) / 0.5 = 4 for the impact and (10 -
  // 7) / 0.5 = 6 for the trigger.
  EXPECT_EQ(clip.impact_index, 4u);   // 9 s
  EXPECT_EQ(clip.trigger_index, 6u);  // 10 s
  EXPECT_TRUE(clip.complete);
  EXPECT_EQ(clip.tags, std::vector<int>{7});
}

TEST(Recorder, SameSourceAgainTruncatesTheOpenClip) {
  ClipRecorder<int> rec(cfg());
  for (std::uint64_t t = 5 * kS; t <= 10 * kS; t += 500 * kMs) rec.push(fr(t));
  rec.trigger(trig(10 * kS, "a", 1, 1 * kS));
  for (std::uint64_t t = 10500 * kMs; t <= 11500 * kMs; t += 500 * kMs) rec.push(fr(t));
  // The open clip would have run to 11.5 s and already holds that frame. The second trigger moves
  // its end back to 11 s and removes the frame, while the new clip starts at 11 - 1 - 2 = 8 s, so
  // the two overlap.
  auto out = rec.trigger(trig(11 * kS, "a", 2, 1 * kS));
  EXPECT_EQ(debug(out), "Truncated { previous: ClipId(0), clip: ClipId(1) }");
  ASSERT_EQ(rec.open().size(), 2u);
  EXPECT_TRUE(rec.open()[0].truncated);
  EXPECT_EQ(rec.open()[0].end_ns, 11 * kS);
  EXPECT_EQ(rec.open()[0].frames.back().host_ns, 11 * kS);
  EXPECT_EQ(rec.open()[1].start_ns, 8 * kS);
}

TEST(Recorder, OtherSourcesJoinWithinTheWindowInclusive) {
  struct Case {
    std::uint64_t offset_ms;
    bool joins;
  } cases[] = {{400, true}, {500, true}, {600, false}};
  for (auto c : cases) {
    ClipRecorder<int> rec(cfg());
    for (std::uint64_t t = 0; t <= 10 * kS; t += 100 * kMs) rec.push(fr(t));
    rec.trigger(trig(10 * kS, "a", 1));
    auto out = rec.trigger(trig(10 * kS + c.offset_ms * kMs, "b", 2));
    EXPECT_EQ(std::holds_alternative<Joined>(out), c.joins) << c.offset_ms;
  }
}

TEST(Recorder, JoinWithAnEarlierStartPrependsTheRingsFrames) {
  ClipRecorder<int> rec(cfg());
  for (std::uint64_t t = 0; t <= 10 * kS; t += 100 * kMs) rec.push(fr(t));
  rec.trigger(trig(10 * kS, "a", 1));  // starts at 8 s
  auto t = trig(10 * kS, "b", 2);
  // A trigger's own pre-roll takes the place of the configured 2 s, which moves the start from 8 s
  // to 7 s.
  t.pre_roll = 3s;
  ASSERT_TRUE(std::holds_alternative<Joined>(rec.trigger(t)));
  const auto& open = rec.open()[0];
  EXPECT_EQ(open.start_ns, 7 * kS);
  EXPECT_EQ(open.frames.front().host_ns, 7 * kS);
  // Strictly rising times show that no frame is doubled where the prepended part meets the frames
  // the clip already had.
  for (std::size_t i = 1; i < open.frames.size(); ++i) EXPECT_LT(open.frames[i - 1].host_ns, open.frames[i].host_ns);
  // Ten frames from 7.0 to 7.9 s come before the 21 from 8.0 to 10.0 s.
  EXPECT_EQ(open.frames.size(), 31u);
}

TEST(Recorder, DiscardsAndTimeOuts) {
  ClipRecorder<int> rec(cfg());
  rec.trigger(trig(10 * kS, "a", 1));
  // The end at 11.5 s plus 1 s of grace is exactly the moment the clip is given up.
  auto none = rec.poll(11500 * kMs + 1 * kS);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(std::get<Discarded<int>>(none[0]).reason, DiscardReason::NoFrames);

  ClipRecorder<int> late(cfg());
  late.push(fr(7 * kS));
  // The clip starts at 6 s and so does have a frame, but none reaches the impact, which is a
  // different reason from having no frames.
  late.trigger(trig(10 * kS, "a", 1, 2 * kS));  // impact 8 s, last frame 7 s
  auto ev = late.flush();
  EXPECT_EQ(debug(std::get<Discarded<int>>(ev[0]).reason), "NoImpactFrame");

  // A camera that stops: finished at end + grace, not complete.
  ClipRecorder<int> stop(cfg());
  for (std::uint64_t t = 8 * kS; t <= 10 * kS; t += 100 * kMs) stop.push(fr(t));
  stop.trigger(trig(10 * kS, "a", 1));
  EXPECT_TRUE(stop.poll(12499 * kMs).empty());
  auto done = stop.poll(12500 * kMs);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(std::get<Clip<int>>(done[0]).complete);
  // A duplicate timestamp is dropped.
  EXPECT_TRUE(stop.push(fr(10 * kS)).empty());
  EXPECT_EQ(stop.ring.newest()->host_ns, 10 * kS);
}

TEST(Recorder, DroppedFramesAndPeriods) {
  // Steps are in milliseconds between neighbouring frames. With `device` set, the device stamps
  // equal the host stamps, so the two clocks differ only in being present.
  auto seq = [](std::vector<std::uint64_t> steps, bool device) {
    std::vector<Frame> v;
    std::uint64_t t = 0;
    v.push_back(fr(0, 1, device ? std::optional<std::uint64_t>(0) : std::nullopt));
    for (auto s : steps) {
      t += s * kMs;
      v.push_back(fr(t, 1, device ? std::optional<std::uint64_t>(t) : std::nullopt));
    }
    return v;
  };
  auto host20 = seq({10, 10, 20, 10, 10}, false);
  // The single long step does not shift the period: the mean would be 12 ms, the result is 10 ms.
  auto p = frame_period_ns(host20, std::nullopt);
  EXPECT_EQ(*p, 10.0 * kMs);
  // A doubled step counts as no loss on host time alone, while the same step with device stamps
  // counts as one dropped frame. A tripled host step counts as two.
  EXPECT_EQ(count_dropped(host20, p), 0u);
  auto host30 = seq({10, 10, 30, 10, 10}, false);
  EXPECT_EQ(count_dropped(host30, frame_period_ns(host30, std::nullopt)), 2u);
  auto dev20 = seq({10, 10, 20, 10, 10}, true);
  EXPECT_EQ(count_dropped(dev20, frame_period_ns(dev20, std::nullopt)), 1u);
  EXPECT_EQ(count_dropped({fr(0)}, 10.0), 0u);
  EXPECT_EQ(count_dropped(host30, std::nullopt), 0u);
  // Two frames at the same time have no positive step to take a period from.
  EXPECT_FALSE(frame_period_ns({fr(5), fr(5)}, std::nullopt));

  Clip<int> c;
  // 121 frames make 120 intervals over exactly 1 s. The division rounds single stamps down to
  // whole nanoseconds, but the first and last are exact.
  for (int i = 0; i <= 120; ++i) c.frames.push_back(fr(std::uint64_t(i) * kS / 120));
  EXPECT_DOUBLE_EQ(*c.measured_fps(), 120.0);
  c.frames.resize(1);
  EXPECT_FALSE(c.measured_fps());
}

TEST(Recorder, AGapAtTheImpactMakesTheClipIncomplete) {
  RecorderConfig c = cfg();
  c.fps = 10;
  ClipRecorder<int> rec(c);
  for (std::uint64_t t = 0; t <= 8 * kS; t += 100 * kMs) rec.push(fr(t));
  // 400 ms without frames across the impact at 8.2 s.
  for (std::uint64_t t = 8400 * kMs; t <= 12 * kS; t += 100 * kMs) rec.push(fr(t));
  // The trigger comes after frames up to 12 s are in the ring, and its impact is 10 - 1.8 = 8.2 s,
  // inside the gap.
  rec.trigger(trig(10 * kS, "a", 1, 1800 * kMs));
  std::vector<RecorderEvent<int>> ev;
  // The clip's end has already passed, so the loop pushes on until a push returns its event.
  for (std::uint64_t t = 12100 * kMs; ev.empty(); t += 100 * kMs) ev = rec.push(fr(t));
  auto& clip = std::get<Clip<int>>(ev[0]);
  EXPECT_FALSE(clip.complete);
  // At 10 fps the frames at 8.1, 8.2 and 8.3 s are missing.
  EXPECT_EQ(clip.dropped, 3u);
  EXPECT_EQ(RecorderConfig{cfg()}.buffer_covers(18s), true);
  EXPECT_EQ(RecorderConfig{cfg()}.buffer_covers(19s), false);
}
