/*
 * Exercises the small rules of the camera runner with plain values, then opens and runs a whole
 * camera against a fake capture backend. The rule tests pass in rates, times and shot ids
 * directly, so no clock or device decides their outcome. The runner test replaces the backend
 * factory first, because both the direct open and the running camera find their device through it.
 * Its settings go into the rig's document as well as into the call, so the two agree at every
 * step.
 */
#include <gtest/gtest.h>

#include <thread>

#include "brivane/testing/log_capture.hpp"
#include "harlen/clock.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/mf.hpp"
#include "rig.hpp"

using namespace brivane;
using namespace brivane::cameras;
using namespace brivane::cameras::testing;
using namespace std::chrono_literals;

TEST(CameraRows, ShownRateMovesOnlyPastItsThreshold) {
  struct Case {
    std::optional<double> shown;
    // The larger of the two limits decides: at 30 fps, 2 % is 0.6, so 1 fps counts; at 120 fps it
    // is 2.4. The third and fifth rows lie on the limit itself, which is already enough to move
    // the shown rate.
    double achieved, mode, want;
  } cases[] = {
      {std::nullopt, 29.6, 30, 29.6},
      {29.6, 30.4, 30, 29.6},   // 0.8 apart: below 1 fps
      {29.6, 30.6, 30, 30.6},   // 1.0 apart
      {100, 101.9, 120, 100},   // 2 % of 120 is 2.4
      {100, 102.4, 120, 102.4},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(camera::shown_fps(c.shown, c.achieved, c.mode), c.want);
}

TEST(CameraRows, ASlowCameraAlertsOnceAfterTenSeconds) {
  using T = camera::SlowCheck::Time;
  // Times are offsets from a made-up start, so ten seconds pass without waiting.
  T t0{};
  camera::SlowCheck slow(t0);
  EXPECT_FALSE(slow.update(t0 + 1s, 12, 30));  // the first 2 s never count
  EXPECT_FALSE(slow.update(t0 + 2s, 12, 30));  // slow from here
  EXPECT_FALSE(slow.update(t0 + 11s, 12, 30));
  EXPECT_TRUE(slow.update(t0 + 12s, 12, 30));
  EXPECT_FALSE(slow.update(t0 + 30s, 12, 30));  // once per session
  camera::SlowCheck recovers(t0);
  EXPECT_FALSE(recovers.update(t0 + 2s, 12, 30));
  // Half of 30 is 15, so 20 clears the slow stretch begun at 2 s. The next one begins at 10 s,
  // which makes 19 s too early and 20 s due.
  EXPECT_FALSE(recovers.update(t0 + 8s, 20, 30));  // back above half: starts over
  EXPECT_FALSE(recovers.update(t0 + 10s, 12, 30));
  EXPECT_FALSE(recovers.update(t0 + 19s, 12, 30));
  EXPECT_TRUE(recovers.update(t0 + 20s, 12, 30));
  camera::SlowCheck no_rate(t0);
  // With a mode rate of 0 there is no half to fall below, however long the session lasts.
  EXPECT_FALSE(no_rate.update(t0 + 60s, 0, 0));
}

TEST(CameraTriggers, SeenTriggersForgetTheOldestPastSixtyFour) {
  camera::SeenTriggers seen;
  // The 65th pair, s64, pushes out the oldest, s0, while s64 itself is still remembered below.
  for (int i = 0; i < 65; ++i) EXPECT_TRUE(seen.accept("r10.0", "s" + std::to_string(i)));
  EXPECT_FALSE(seen.accept("r10.0", "s64"));
  EXPECT_TRUE(seen.accept("mevo.0", "s64"));  // another card
  EXPECT_TRUE(seen.accept("r10.0", "s0"));    // forgotten
}

namespace {

// One camera, attached under a new device path, with the configured name.
class PacedDevice final : public harlen::camera::Device {
 public:
  std::vector<harlen::Format> formats() const override { return {harlen::Format::mjpeg(16, 16, 30)}; }
  std::expected<void, harlen::Error> start(const harlen::Format&) override { return {}; }
  std::expected<std::optional<harlen::camera::DeviceFrame>, harlen::Error> read_frame() override {
    std::this_thread::sleep_for(20ms);  // the device's own pace
    // Encoded once, on the first read, and shared by all later frames.
    static const auto jpeg = [] {
      std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
      return harlen::frame::make_bytes(*harlen::jpeg::encode_rgb(grey.data(), 16, 16, 80));
    }();
    return std::optional<harlen::camera::DeviceFrame>(harlen::camera::DeviceFrame{std::nullopt, jpeg, harlen::clock::now_ns()});
  }
  // There is nothing to interrupt: a read returns by itself after about 20 ms.
  std::optional<harlen::Interrupter> interrupter() const override { return std::nullopt; }
};

class OneCamera final : public harlen::camera::mf::Backend {
 public:
  std::expected<std::vector<harlen::camera::mf::DeviceEntry>, harlen::Error> enumerate() override {
    // The id differs from the configured /dev/video0 while the name matches, so just the lookup by
    // name can find this entry.
    return std::vector<harlen::camera::mf::DeviceEntry>{{std::string("/dev/video7"), std::string("Swing Cam"), std::nullopt}};
  }
  std::expected<std::unique_ptr<harlen::camera::Device>, harlen::Error> activate(const harlen::camera::mf::DeviceEntry&,
                                                                                const std::string&) override {
    // A new device for each activation, since the test opens the camera more than once.
    return std::unique_ptr<harlen::camera::Device>(std::make_unique<PacedDevice>());
  }
};

std::expected<std::unique_ptr<harlen::camera::mf::Backend>, harlen::Error> one_camera() {
  return std::unique_ptr<harlen::camera::mf::Backend>(std::make_unique<OneCamera>());
}

}  // namespace

TEST(CameraRunner, AVanishedIdFallsBackToTheCameraOfTheConfiguredName) {
  harlen::camera::mf::set_backend_factory(&one_camera);
  Rig rig;
  CameraSection s;
  s.name = "Front";
  s.camera = "/dev/video0";
  s.camera_name = "Swing Cam";
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = s; });
  // Must exist before the open, which is when the fallback is logged.
  brivane::testing::LogCapture logs("brivane_cameras::camera");
  auto opened = camera::open_source(*rig.service, "camera.0", s);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ((*opened)->info().id, "/dev/video7");
  EXPECT_TRUE(logs.contains("camera '/dev/video0' is not connected; using the camera named 'Swing Cam' (/dev/video7)"));
  // Lets go of the source before the same camera is opened again further down.
  opened->reset();

  // Without a name the first error stands; the test pattern never lists cameras.
  auto unnamed = s;
  unnamed.camera_name.reset();
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = unnamed; });
  EXPECT_EQ(camera::open_source(*rig.service, "camera.0", unnamed).error().message(), "no camera with id `/dev/video0`");
  auto other = s;
  other.camera_name = "Other";
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = other; });
  // A configured name that matches no listed camera also ends in an error, not in some other
  // camera.
  EXPECT_EQ(camera::open_source(*rig.service, "camera.0", other).error().kind(), harlen::Error::Kind::NoCamera);

  // The runner marks the device as held by its card while it captures.
  rig.doc->change([&](BrivaneConfig& c) { c.camera["0"] = s; });
  {
    Recorded events;
    std::atomic<bool> closed{false};
    std::thread t([&] {
      // The call blocks until its input reports closed, so it needs a thread of its own; the
      // atomic flag lets the test end it.
      camera::Camera::run(rig.service, "camera.0", s, events.callback(), events.callback(), [&]() -> camera::Input {
        if (closed) return camera::Closed{};
        return camera::NothingYet{};
      });
    });
    // The capture opens in the background, so the holder can be checked only once the card has
    // reported Connected.
    ASSERT_TRUE(events.wait([](const auto& ev) {
      for (const auto& e : ev)
        if (auto* st = std::get_if<StatusEvent>(&e); st && st->status == ActorStatus::Connected) return true;
      return false;
    }));
    // The mark is on the id that was found, not the configured one, and is read before closing
    // because it lasts only as long as the capture.
    EXPECT_EQ(rig.service->frames().holder("/dev/video7"), "camera.0");
    closed = true;
    // The thread uses the events and the flag by reference, so it has to end before this block
    // does.
    t.join();
  }
  harlen::camera::mf::set_backend_factory(nullptr);
}
