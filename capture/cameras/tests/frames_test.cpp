/*
 * Checks the shared place where cameras leave their pictures and viewers collect them: the device
 * list, the last still and the numbered live frames. A viewer passes the number of the frame it
 * has and gets a newer one, either by blocking in next_live or through a callback from
 * watch_next_live. Both kinds of wait draw on the same eight places per camera, and removing a
 * camera ends them. Time is passed in or set by hand, so the three-second limits are tested
 * without sleeping.
 */
#include <gtest/gtest.h>

#include <thread>

#include "brivane/cameras/frames.hpp"
#include "brivane/testing/log_capture.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace std::chrono_literals;

namespace {
// Just enough bytes to tell one picture from another by v; nothing here decodes them.
harlen::Bytes jpeg(std::uint8_t v) { return harlen::frame::make_bytes({0xFF, 0xD8, v}); }

struct VirtualClock {
  Clock::time_point t{};
  // The function reads this object's time through its address, so the clock must outlive the
  // Frames that uses it and must not be moved.
  Frames::Now now() {
    return [this] { return t; };
  }
};

// A lister that counts its calls and can fail.
struct Lister {
  int calls = 0;
  std::optional<harlen::Error> fail;
  std::vector<harlen::camera::CameraInfo> cams;
  Frames::Lister fn() {
    // Reads the members at each call, so a test can change the error or the cameras after Frames
    // has been built.
    return [this]() -> std::expected<std::vector<harlen::camera::CameraInfo>, harlen::Error> {
      ++calls;
      if (fail) return std::unexpected(*fail);
      return cams;
    };
  }
};
}  // namespace

TEST(Frames, ListCachesForThreeSecondsAndEndsWithTheTestPattern) {
  VirtualClock clock;
  Lister lister;
  harlen::camera::CameraInfo cam;
  cam.id = "/dev/video0";
  cam.name = "Cam";
  cam.usb = harlen::camera::UsbId{0x46d, 0x825};
  // Chosen to show filtering, merging and order. The YUY2 format is dropped, and 1200/10 equals
  // 120, so the last entry repeats 640x480@120 and is listed once. Faster modes come first, and
  // the larger picture comes first at equal speed.
  cam.formats = {harlen::Format::mjpeg(1280, 720, 120), harlen::Format::mjpeg(1920, 1080, 60),
                 harlen::Format::mjpeg(640, 480, 120), {"YUY2", 1920, 1080, 30, 1}, {"MJPG", 640, 480, 1200, 10}};
  lister.cams = {cam};
  Frames frames(lister.fn(), clock.now());
  // Both cards claim one device, and camera.b does so first. The list must still name camera.a, so
  // the answer doesn't depend on which was opened earlier.
  frames.set_open("camera.b", "/dev/video0");
  frames.set_open("camera.a", "/dev/video0");
  auto r = frames.list();
  EXPECT_TRUE(r.supported);
  ASSERT_EQ(r.cameras.size(), 2u);
  EXPECT_EQ(r.cameras[0].modes, (std::vector<std::string>{"1280x720@120", "640x480@120", "1920x1080@60"}));
  // Each half of the USB id is padded to four hex digits, so 0x46d reads 046d.
  EXPECT_EQ(r.cameras[0].usb, "046d:0825");
  EXPECT_EQ(r.cameras[0].in_use_by, "camera.a");
  EXPECT_EQ(r.cameras[1].id, "test-pattern");
  EXPECT_EQ(r.cameras[1].modes, (std::vector<std::string>{"1280x720@60", "640x480@30"}));
  clock.t += 2900ms;
  frames.list();
  EXPECT_EQ(lister.calls, 1);
  clock.t += 100ms;  // 3.0 s after the enumeration
  frames.list();
  EXPECT_EQ(lister.calls, 2);
}

TEST(Frames, ListingFailuresAreLoggedAndStillListTheTestPattern) {
  VirtualClock clock;
  Lister lister;
  lister.fail = harlen::Error::device("listing cameras", "boom");
  Frames frames(lister.fn(), clock.now());
  brivane::testing::LogCapture logs("brivane_cameras::frames");
  auto r = frames.list();
  ASSERT_EQ(r.cameras.size(), 1u);
  EXPECT_EQ(r.cameras[0].id, "test-pattern");
  frames.list();
  // A failed listing is cached like a good one, so the second call doesn't try the devices again.
  EXPECT_EQ(lister.calls, 1);
  EXPECT_EQ(logs.lines().size(), 2u);
  EXPECT_TRUE(logs.contains("cameras: listing failed: listing cameras: boom"));
  lister.fail = harlen::Error::unsupported();
  // Without this step the cached failure would be used and the new error never seen. An
  // unsupported platform is expected, so it must log nothing.
  clock.t += 3s;
  logs.clear();
  EXPECT_EQ(frames.list().cameras.size(), 1u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(Frames, StillsAndOpenDevices) {
  Frames frames;
  EXPECT_FALSE(frames.still("camera.0"));
  auto j = jpeg(1);
  frames.set_still("camera.0", j);
  EXPECT_EQ(frames.still("camera.0"), j);  // the same buffer, not a copy
  frames.set_live("camera.0", jpeg(2), 5, nullptr);
  // Closing the device drops the live frame but keeps the still, which can go on being shown.
  frames.set_open("camera.0", std::nullopt);
  EXPECT_EQ(frames.still("camera.0"), j);
  auto got = frames.next_live("camera.0", 0, 0ms);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(got));  // the live frame was cleared
  EXPECT_FALSE(frames.holder("/dev/video0"));
}

TEST(Frames, LiveRequestsAndStaleFrames) {
  Frames frames;
  Clock::time_point t0{};
  EXPECT_FALSE(frames.live_wanted("camera.0", t0));
  frames.watch_live("camera.0", t0);
  // A request holds for less than three seconds: it still counts at 2.9 s and has ended at exactly
  // 3.0 s.
  EXPECT_TRUE(frames.live_wanted("camera.0", t0 + 2900ms));
  EXPECT_FALSE(frames.live_wanted("camera.0", t0 + 3s));
  auto seq = frames.set_live("camera.0", jpeg(1), 10, std::make_shared<const std::string>("{}"));
  // Comes before the first request runs out, so it renews the request and leaves the frame. The
  // next one, at 5.9 s, comes too late, and the old frame is cleared so that a returning viewer
  // doesn't get a stale picture.
  frames.watch_live("camera.0", t0 + 2900ms);  // keeps the frame
  auto kept = frames.next_live("camera.0", 0, 0ms);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const LiveFrame>>(kept));
  EXPECT_EQ(std::get<0>(kept)->seq, seq);
  EXPECT_EQ(*std::get<0>(kept)->pose, "{}");
  frames.watch_live("camera.0", t0 + 5900ms);  // 3 s after the last request: cleared
  EXPECT_TRUE(std::holds_alternative<std::monostate>(frames.next_live("camera.0", 0, 0ms)));
  // A client number from an earlier run counts as 0.
  auto s2 = frames.set_live("camera.0", jpeg(2), 11, nullptr);
  auto again = frames.next_live("camera.0", s2 + 100, 0ms);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const LiveFrame>>(again));
  EXPECT_EQ(std::get<0>(again)->seq, s2);
}

TEST(Frames, AtMostEightWaitersAndRemoveWakesThem) {
  Frames frames;
  frames.set_live("camera.0", jpeg(1), 1, nullptr);
  // The number of the current frame. Asking for something newer than this is what makes the
  // waiters below block.
  auto have = std::get<0>(frames.next_live("camera.0", 0, 0ms))->seq;
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 8; ++i)
    waiters.emplace_back([&] {
      // The long limit means that the wait ends through remove and not by running out of time.
      auto r = frames.next_live("camera.0", have, 60s);
      EXPECT_TRUE(std::holds_alternative<std::monostate>(r));
      ++done;
    });
  // The ninth is refused once eight wait.
  while (frames.waiting("camera.0") < 8) std::this_thread::yield();
  // Refused even with a wait of zero: the place is checked before any waiting begins.
  EXPECT_TRUE(std::holds_alternative<Busy>(frames.next_live("camera.0", have, 0ms)));
  frames.remove("camera.0");
  for (auto& t : waiters) t.join();
  EXPECT_EQ(done, 8);
  EXPECT_FALSE(frames.has_slot("camera.0") && frames.still("camera.0"));
}

TEST(Frames, ANewFrameWakesAWaiter) {
  Frames frames;
  std::thread producer;
  std::atomic<bool> started{false};
  auto seq = frames.set_live("camera.0", jpeg(1), 1, nullptr);
  producer = std::thread([&] {
    while (!started) std::this_thread::yield();
    frames.set_live("camera.0", jpeg(2), 2, nullptr);
  });
  // Set just before the wait, so the new frame may arrive before or during it. Both orders must
  // give the second frame, since the wait compares numbers and doesn't depend on catching a
  // signal.
  started = true;
  auto r = frames.next_live("camera.0", seq, 60s);
  producer.join();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const LiveFrame>>(r));
  EXPECT_EQ(std::get<0>(r)->time_ns, 2u);
}

// Waits that hold no thread: a watch is called once by the frame that is
// newer, or with none when the camera goes; a dropped watch gives its place
// back and is never called; the places count with the blocking waits.
TEST(Frames, WatchedWaitsHoldAPlaceAndAreCalledOnce) {
  Frames frames;
  const auto have = frames.set_live("camera.0", jpeg(1), 1, nullptr);
  // Sized in advance and declared before the watches, because the callbacks write into these lists
  // by reference and must not outlive them.
  std::vector<int> calls(8, 0);
  std::vector<std::uint64_t> seen(8, 0);
  std::vector<std::unique_ptr<LiveWatch>> watches;
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value, so each callback keeps its own index after the loop has moved on.
    auto w = frames.watch_next_live("camera.0", have, [&, i](std::shared_ptr<const LiveFrame> f) {
      ++calls[i];
      seen[i] = f ? f->time_ns : 0;
    });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LiveWatch>>(w)) << i;
    watches.push_back(std::move(std::get<std::unique_ptr<LiveWatch>>(w)));
  }
  EXPECT_EQ(frames.waiting("camera.0"), 8u);
  // The callback fails the test if it runs: a refused watch must never be called.
  EXPECT_TRUE(std::holds_alternative<Busy>(frames.watch_next_live("camera.0", have, [](auto) { FAIL(); })));
  EXPECT_TRUE(std::holds_alternative<Busy>(frames.next_live("camera.0", have, 0ms)));
  // A frame at hand is given without a place, even with eight waiting.
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const LiveFrame>>(frames.watch_next_live("camera.0", 0, [](auto) { FAIL(); })));

  watches[7].reset();  // gone before the frame: never called
  EXPECT_EQ(frames.waiting("camera.0"), 7u);
  frames.set_live("camera.0", jpeg(2), 2, nullptr);
  // A second frame right after the first shows that a watch fires once: each count stays at 1 and
  // the time seen stays at 2.
  frames.set_live("camera.0", jpeg(3), 3, nullptr);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_EQ(seen[i], 2u) << i;
  }
  EXPECT_EQ(calls[7], 0);
  watches.clear();
  EXPECT_EQ(frames.waiting("camera.0"), 0u);

  // The camera going ends a wait with no frame.
  int ended = 0;
  // A call with a frame adds 10 and one without adds 1, so a total of 1 proves a single call with
  // no frame.
  auto w = frames.watch_next_live("camera.1", 0, [&](std::shared_ptr<const LiveFrame> f) { ended += f ? 10 : 1; });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LiveWatch>>(w));
  frames.remove("camera.1");
  EXPECT_EQ(ended, 1);
}
