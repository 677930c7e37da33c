/*
 * Drives a RawCapture by hand through its three stages and checks what comes out. Frames pushed
 * before a trigger wait in a ring, mark_trigger_at moves them into an open window, and later
 * pushes go to that window until take or discard ends it. Time is handed in with push and
 * mark_trigger_at, so no test sleeps and frame times come out exact. The last tests cover the free
 * helpers for millisecond differences and for blanking secrets out of text.
 */
#include "brivane/app/raw_capture.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brivane/testing/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using brivane::raw::CaptureSettings;
using brivane::raw::Instant;
using brivane::raw::ms_between;
using brivane::raw::RawCapture;
using brivane::raw::scrub_text;
using brivane::records::RawRecord;
using skelder::types::RawDir;

const Instant kT0 = Instant{} + 100h;

// After the transport come the ring size, the cap on ordinary frames in a window and the cap on
// bulk payload bytes. The ordinary cap counts frames, the bulk cap counts bytes.
const CaptureSettings kRadar{"flightscope-tcp", 8, 256, 131072};
const CaptureSettings kSquare{"square-ble", 64, 64, 0};
const CaptureSettings kServer{"openconnect-json", 0, 16, 0};

// An ordinary frame whose one payload byte tells frames apart.
RawRecord frame(std::uint8_t n) { return RawRecord::binary(RawDir::Rx, std::vector<std::uint8_t>{n}); }
// A bulk frame of `bytes` payload bytes.
RawRecord bulk(std::size_t bytes) { return RawRecord::binary(RawDir::Rx, std::vector<std::uint8_t>(bytes, 0xee)); }

// Gives the hex payloads in window order. A frame without hex shows up as an empty string instead
// of being skipped, so positions still match raw.frames.
std::vector<std::string> payloads(const brivane::records::ShotRaw& raw) {
  std::vector<std::string> out;
  for (const auto& f : raw.frames) out.push_back(f.hex.value_or(""));
  return out;
}

TEST(RawCapture, RingKeepsTheLatestFramesBeforeTheTrigger) {
  RawCapture cap(kRadar);
  for (int i = 0; i < 20; ++i) cap.push(frame(static_cast<std::uint8_t>(i)), kT0 + i * 1ms, false);
  EXPECT_EQ(cap.ring_size(), 8u);
  cap.mark_trigger_at(kT0 + 20ms);
  EXPECT_EQ(cap.ring_size(), 0u);
  const auto raw = cap.take();
  // Frames 0 to 19 went in and the ring holds 8, so 12 to 19 are left, 0c to 13 in hex. Frame 12
  // came at 12 ms and the trigger at 20 ms, hence -8 for the first one.
  EXPECT_EQ(payloads(raw), (std::vector<std::string>{"0c", "0d", "0e", "0f", "10", "11", "12", "13"}));
  EXPECT_EQ(raw.frames.front().t_ms, -8);
  EXPECT_EQ(raw.frames.back().t_ms, -1);
  EXPECT_EQ(raw.transport, "flightscope-tcp");
  EXPECT_EQ(raw.dropped, 0u);
  EXPECT_FALSE(raw.unavailable.has_value());
}

TEST(RawCapture, FramesFromBeforeTheTriggerCountAgainstTheWindow) {
  RawCapture cap(kSquare);
  for (int i = 0; i < 64; ++i) cap.push(frame(1), kT0, false);
  // The ring hands over 64 frames and the window's cap is 64 too, so the window is full the moment
  // it opens and the five later frames only raise the dropped count.
  cap.mark_trigger_at(kT0 + 1ms);
  for (int i = 0; i < 5; ++i) cap.push(frame(2), kT0 + 2ms, false);
  const auto raw = cap.take();
  EXPECT_EQ(raw.frames.size(), 64u);
  EXPECT_EQ(raw.dropped, 5u);
}

TEST(RawCapture, BulkFramesAreCappedByBytesBesideOrdinaryFrames) {
  RawCapture cap(kRadar);
  cap.mark_trigger_at(kT0);
  cap.push(bulk(100000), kT0 + 1ms, true);
  cap.push(bulk(40000), kT0 + 2ms, true);  // 140000 > 131072: dropped
  cap.push(bulk(31072), kT0 + 3ms, true);  // exactly fills the cap
  for (int i = 0; i < 300; ++i) cap.push(frame(1), kT0 + 4ms, false);
  const auto raw = cap.take();
  EXPECT_EQ(raw.frames.size(), 2u + 256u);
  // One bulk frame went over the byte cap, and 300 - 256 = 44 ordinary frames over the frame cap.
  // The refused bulk frame used up no bytes, otherwise the 31072 after it would not have fitted.
  EXPECT_EQ(raw.dropped, 1u + 44u);
}

TEST(RawCapture, WithoutARingOnlyFramesAfterTheTriggerAreKept) {
  RawCapture cap(kServer);
  cap.push(frame(1), kT0, false);
  EXPECT_EQ(cap.ring_size(), 0u);
  cap.mark_trigger_at(kT0 + 1ms);
  for (int i = 0; i < 20; ++i) cap.push(frame(2), kT0 + 2ms, false);
  const auto raw = cap.take();
  EXPECT_EQ(raw.frames.size(), 16u);
  // 20 - 16 = 4. The frame pushed before the trigger is not counted as dropped, because no window
  // was open for it.
  EXPECT_EQ(raw.dropped, 4u);

  // Both caps 0: every frame of the window is dropped.
  RawCapture none(CaptureSettings{"pureplay-ws", 0, 0, 0});
  none.mark_trigger_at(kT0);
  none.push(frame(1), kT0, false);
  none.push(bulk(1), kT0, true);
  const auto nothing = none.take();
  EXPECT_TRUE(nothing.frames.empty());
  EXPECT_EQ(nothing.dropped, 2u);
}

TEST(RawCapture, FramesAreSortedByTimeWithTiesInArrivalOrder) {
  RawCapture cap(kRadar);
  cap.mark_trigger_at(kT0);
  cap.push(frame(1), kT0 + 5ms, false);
  cap.push(frame(2), kT0 + 1ms, false);
  cap.push(frame(3), kT0 + 5ms, false);
  cap.push(frame(4), kT0 - 2500us, false);  // a device time before the trigger
  const auto raw = cap.take();
  // Sorted by time the order is -2.5, 1, 5 and 5 ms. Frames 1 and 3 share 5 ms and keep their
  // arrival order, which needs a stable sort.
  EXPECT_EQ(payloads(raw), (std::vector<std::string>{"04", "02", "01", "03"}));
  EXPECT_EQ(raw.frames[0].t_ms, -2);
}

TEST(RawCapture, SecondTriggerStartsOverWithADebugLine) {
  brivane::testing::LogCapture log(brivane::raw::kLogTarget);
  RawCapture cap(kRadar);
  cap.push(frame(1), kT0, false);
  cap.mark_trigger_at(kT0 + 1ms);
  cap.push(frame(2), kT0 + 2ms, false);
  cap.mark_trigger_at(kT0 + 3ms);
  // The two discarded frames are the one taken over from the ring and the one pushed after the
  // first trigger.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"debug raw capture: discarding an unfinished shot window (2 frames)"}));
  EXPECT_EQ(cap.window_size(), 0u);
  cap.push(frame(3), kT0 + 4ms, false);
  EXPECT_EQ(payloads(cap.take()), (std::vector<std::string>{"03"}));
}

TEST(RawCapture, TakeWithoutATriggerAndDiscardLeaveTheCaptureIdle) {
  RawCapture cap(kRadar);
  cap.push(frame(1), kT0, false);
  const auto raw = cap.take();
  EXPECT_EQ(raw, (brivane::records::ShotRaw{"flightscope-tcp", {}, 0, std::string("no shot window was open")}));
  // take empties the ring even when no window was open, so the frame pushed above cannot leak into
  // a later shot.
  EXPECT_EQ(cap.ring_size(), 0u);

  cap.push(frame(1), kT0, false);
  cap.mark_trigger_at(kT0);
  cap.push(frame(2), kT0, false);
  cap.discard();
  EXPECT_FALSE(cap.window_open());
  EXPECT_EQ(cap.ring_size(), 0u);
  // The ring still works after it was emptied.
  for (int i = 0; i < 10; ++i) cap.push(frame(static_cast<std::uint8_t>(i)), kT0 + i * 1ms, false);
  cap.mark_trigger_at(kT0 + 10ms);
  EXPECT_EQ(payloads(cap.take()), (std::vector<std::string>{"02", "03", "04", "05", "06", "07", "08", "09"}));
}

TEST(RawCapture, ForDriverReadsTheDescriptionsCaptureSizes) {
  skelder::driver::DriverInfo info;
  info.transport = "r10-ble";
  EXPECT_FALSE(RawCapture::for_driver(info).has_value());
  // The three sizes all differ, so a mix-up while copying them into the settings would show below.
  info.wire = skelder::driver::RawCapture{nullptr, 256, 255, 7, false};
  const auto cap = RawCapture::for_driver(info);
  ASSERT_TRUE(cap.has_value());
  EXPECT_EQ(cap->settings(), (CaptureSettings{"r10-ble", 256, 255, 7}));
}

TEST(RawCapture, MsBetweenCutsTowardsZero) {
  struct Case {
    Instant::duration from_a;
    std::int64_t ms;
  };
  // Plain cutting, not rounding down: -1999.9 ms gives -1999, where rounding down would give
  // -2000.
  for (const auto& c : {Case{0ns, 0}, Case{-1999900us, -1999}, Case{2500us, 2}, Case{999999ns, 0},
                        Case{-999999ns, 0}, Case{3s, 3000}}) {
    EXPECT_EQ(ms_between(kT0, kT0 + c.from_a), c.ms) << c.from_a.count();
  }
  // With a 64-bit nanosecond clock these lie 2^64 - 1 ns apart, which overflows a signed 64-bit
  // difference. The millisecond result must therefore be reached without subtracting the raw
  // counts.
  const Instant lo{Instant::duration(std::numeric_limits<Instant::rep>::min())};
  const Instant hi{Instant::duration(std::numeric_limits<Instant::rep>::max())};
  EXPECT_EQ(ms_between(lo, hi), 18446744073709);
  EXPECT_EQ(ms_between(hi, lo), -18446744073709);
}

TEST(RawCapture, ScrubTextReplacesLongerSecretsFirst) {
  struct Case {
    std::string text;
    std::vector<std::string> secrets;
    std::string out;
  };
  // The first case lists dev-1234 before dev-12345; replacing in that order would leave a stray 5
  // behind. It also shows that the three-character abc is left alone, while secrets of four
  // characters are replaced. Length is counted in characters, not bytes: the accented secret has
  // six bytes but three characters, so it stays.
  for (const auto& c : {
           Case{"id dev-12345 by abc", {"abc", "dev-1234", "dev-12345"}, "id <redacted> by abc"},
           Case{"sn=XY12 sn=XY12", {"XY12"}, "sn=<redacted> sn=<redacted>"},
           Case{"aaaaaa", {"aaaa"}, "<redacted>aa"},          // left to right, no overlap
           Case{"plain", {}, "plain"},
           Case{"\xC3\xA9\xC3\xA9\xC3\xA9!", {"\xC3\xA9\xC3\xA9\xC3\xA9"}, "\xC3\xA9\xC3\xA9\xC3\xA9!"},  // 3 characters
           Case{"", {"abcd"}, ""},
       }) {
    EXPECT_EQ(scrub_text(c.text, c.secrets), c.out) << c.text;
  }
}

}  // namespace
