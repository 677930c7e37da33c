/*
 * Checks the synthetic camera from its settings to its pictures. Requests are turned into
 * settings, bad settings are refused, and frames are then pulled for their times, contents and
 * end. Two tests turn realtime off, so frame times follow from the start time and rate alone; the
 * last one puts its start far ahead instead of waiting for a real frame.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "harlen/clock.hpp"
#include "harlen/test_pattern.hpp"

using namespace harlen;
using camera::FormatRequest;
using namespace std::chrono_literals;

namespace {
// Decodes a frame to RGB.
std::vector<std::uint8_t> decode(const Frame& f) {
  tjhandle h = tjInitDecompress();
  std::vector<std::uint8_t> rgb(std::size_t(f.width) * f.height * 3);
  // A pitch of 0 means tightly packed rows of width * 3 bytes, which the pixel lookup in the
  // painting test relies on.
  int r = tjDecompress2(h, f.data->data(), f.data->size(), rgb.data(), int(f.width), 0, int(f.height), TJPF_RGB, 0);
  tjDestroy(h);
  EXPECT_EQ(r, 0);
  return rgb;
}
}  // namespace

TEST(TestPattern, SettingsForRequests) {
  struct Case {
    FormatRequest req;
    std::uint32_t w, h, fps;
  } cases[] = {
      {FormatRequest::automatic(), 1280, 720, 60},
      {FormatRequest::exact(1920, 1080, 59.6), 1920, 1080, 60},
      {FormatRequest::exact(100, 100, 5000), 100, 100, 1000},
      {FormatRequest::exact(64, 48, 0.2), 64, 48, 1},
  };
  // Fractional rates are rounded and kept within 1 to 1000: 59.6 becomes 60, 5000 becomes 1000 and
  // 0.2 becomes 1.
  for (const auto& c : cases) {
    auto cfg = TestPattern::config_for(c.req);
    EXPECT_EQ(cfg.width, c.w);
    EXPECT_EQ(cfg.height, c.h);
    EXPECT_EQ(cfg.fps, c.fps);
    EXPECT_TRUE(cfg.realtime);
    EXPECT_EQ(cfg.quality, 80);
  }
  EXPECT_EQ(TestPattern::camera_info().id, "test-pattern");
  EXPECT_EQ(TestPattern::camera_info().formats, TestPattern::modes());
}

TEST(TestPattern, RefusesBadSettings) {
  auto make = [](std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::uint8_t q) {
    TestPatternConfig c;
    c.width = w;
    c.height = h;
    c.fps = fps;
    c.quality = q;
    return TestPattern::create(c);
  };
  // Each refused call spoils one setting and leaves the others good, so the message belongs to
  // that setting. The sizes 15 and 65536 lie just outside the range.
  EXPECT_EQ(make(15, 480, 30, 80).error().message(), "invalid argument: test pattern size 15x480 (16..=65535)");
  EXPECT_EQ(make(640, 65536, 30, 80).error().message(), "invalid argument: test pattern size 640x65536 (16..=65535)");
  EXPECT_EQ(make(640, 480, 0, 80).error().message(), "invalid argument: test pattern frame rate 0");
  EXPECT_EQ(make(640, 480, 30, 0).error().message(), "invalid argument: JPEG quality 0 (1..=100)");
  EXPECT_EQ(make(640, 480, 30, 101).error().message(), "invalid argument: JPEG quality 101 (1..=100)");
  EXPECT_TRUE(make(640, 480, 30, 1));
  EXPECT_TRUE(make(640, 480, 30, 100));
}

TEST(TestPattern, SyntheticTimeWithoutSleepingAndAFrameLimit) {
  TestPatternConfig c;
  c.width = 640;
  c.height = 480;
  c.fps = 50;
  c.realtime = false;
  c.start_ns = 1'000'000;
  c.max_frames = 3;
  auto p = TestPattern::create(c);
  ASSERT_TRUE(p);
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto f = p->next_frame(0ms);
    ASSERT_TRUE(f && *f);
    // At 50 fps the step is 20 ms, so frame 2 is stamped 41000000 ns.
    EXPECT_EQ((*f)->host_ns, 1'000'000 + i * 20'000'000);
    EXPECT_EQ((*f)->seq, i);
    EXPECT_FALSE((*f)->device_ns);
  }
  // The end is an error, unlike a frame that is not due yet, which is a success without a frame.
  auto end = p->next_frame(0ms);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message(), "the source has no more frames");
}

TEST(TestPattern, PaintsTheSquareAndTheDigits) {
  TestPatternConfig c;
  c.width = 640;
  c.height = 480;
  c.fps = 30;
  c.realtime = false;
  // The best quality keeps compression errors small, so the colour limits below can hold next to
  // sharp edges.
  c.quality = 100;
  auto p = TestPattern::create(c);
  auto f = p->next_frame(0ms);
  auto rgb = decode(**f);
  auto px = [&](int x, int y) { return &rgb[(std::size_t(y) * 640 + x) * 3]; };
  // Frame 0: the square (80 px) at the left edge, centred vertically.
  EXPECT_GT(px(40, 240)[0], 230);
  EXPECT_GT(px(40, 240)[2], 230);
  // The square covers y 200 to 280, so y 150 is background above it.
  EXPECT_LT(px(40, 150)[0], 100);
  // The digit 0 in 8-pixel blocks: its top row at y 16..24 from x 16.
  auto* d = px(20, 20);
  // High red and green with low blue make the digit yellow, which tells it from the white square.
  EXPECT_GT(d[0], 200);
  EXPECT_GT(d[1], 180);
  EXPECT_LT(d[2], 80);
  // The middle of the 0 (row 2, middle column) stays background.
  EXPECT_LT(px(28, 36)[0], 100);
}

TEST(TestPattern, RealtimeReturnsNothingBeforeTheFrameIsDue) {
  TestPatternConfig c;
  c.width = 64;
  c.height = 48;
  c.fps = 1;
  // The start is so far ahead that a slow machine cannot make the frame due within the 1 ms wait.
  c.start_ns = clock::now_ns() + 3'600'000'000'000ull;  // an hour ahead
  auto p = TestPattern::create(c);
  auto f = p->next_frame(1ms);
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
}
