/*
 * Tests camera listing and opening through a scripted back end in place of real hardware. UseFake
 * installs a factory that builds FakeBackend, which lists three devices and makes a FakeDevice
 * when one is activated. Two atomics outlive the devices and record what happened: how often
 * activation was tried, and whether an interrupter fired. The first test installs no fake and runs
 * against the machine itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "harlen/camera.hpp"
#include "harlen/mf.hpp"

using namespace harlen;
using namespace harlen::camera;

namespace {

// A back end with two scripted cameras; counts how often a device is opened.
std::atomic<int> activations{0};
// Kept outside the device so that it can still be set and read once the device has been destroyed.
std::atomic<bool> interrupted{false};

class FakeDevice final : public Device {
 public:
  explicit FakeDevice(std::vector<Format> f) : formats_(std::move(f)) {}
  std::vector<Format> formats() const override { return formats_; }
  // Refuses a mode that is not in the list, so an open that chose a mode the device never offered
  // would fail instead of passing unnoticed.
  std::expected<void, Error> start(const Format& f) override {
    if (std::find(formats_.begin(), formats_.end(), f) == formats_.end())
      return std::unexpected(Error::invalid_argument(f.display() + " is not a native mode of this camera"));
    return {};
  }
  // Answers at once with the same three bytes, which are no picture; the tests look at what the
  // camera adds around them.
  std::expected<std::optional<DeviceFrame>, Error> read_frame() override {
    return std::optional<DeviceFrame>(DeviceFrame{std::nullopt, frame::make_bytes({1, 2, 3}), 42});
  }
  std::optional<Interrupter> interrupter() const override {
    // The lambda captures nothing, so it stays valid after the device is gone.
    return Interrupter([] { interrupted = true; });
  }

 private:
  std::vector<Format> formats_;
};

class FakeBackend final : public mf::Backend {
 public:
  // The three entries cover a link with USB ids in it, a device with neither link nor name, and
  // one whose sole mode is not MJPEG.
  std::expected<std::vector<mf::DeviceEntry>, Error> enumerate() override {
    return std::vector<mf::DeviceEntry>{{std::string(R"(\\?\usb#vid_046d&pid_0825#a)"), std::string("Logi"), std::nullopt},
                                        {std::nullopt, std::nullopt, std::nullopt},
                                        {std::string("/dev/video9"), std::string("Yuv only"), std::nullopt}};
  }
  std::expected<std::unique_ptr<Device>, Error> activate(const mf::DeviceEntry& e, const std::string&) override {
    // Counted before the checks, so a failed activation counts as well.
    ++activations;
    if (!e.link) return std::unexpected(Error::device("opening `camera 1` (in use by another app, or camera access blocked?)", "busy"));
    if (*e.link == "/dev/video9")
      return std::unique_ptr<Device>(std::make_unique<FakeDevice>(std::vector<Format>{{"YUY2", 640, 480, 30, 1}}));
    return std::unique_ptr<Device>(
        std::make_unique<FakeDevice>(std::vector<Format>{Format::mjpeg(1280, 720, 30), Format::mjpeg(640, 480, 60)}));
  }
};

// A plain function, because the factory is set by its address.
std::expected<std::unique_ptr<mf::Backend>, Error> fake() { return std::unique_ptr<mf::Backend>(std::make_unique<FakeBackend>()); }

// Installs the fake for one scope and puts null back at the end, also when an ASSERT leaves the
// test early. It doesn't restore an earlier factory, so two of these must not be nested.
struct UseFake {
  UseFake() { mf::set_backend_factory(&fake); }
  ~UseFake() { mf::set_backend_factory(nullptr); }
};

}  // namespace

TEST(Cameras, WithoutAnyDeviceListsNothingAndOpensNothing) {
  // The result depends on the hardware present, so the test steps aside when a video device
  // exists.
  if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "this machine has a camera";
  auto l = camera::list();
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_TRUE(l->empty());
  auto o = camera::open("/dev/video0", FormatRequest::automatic());
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().kind(), Error::Kind::NoCamera);
  EXPECT_EQ(o.error().message(), "no camera with id `/dev/video0`");
}

TEST(Cameras, ListIdentifiesAndProbesEachDevice) {
  UseFake use;
  auto l = camera::list();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 3u);
  EXPECT_EQ((*l)[0].name, "Logi");
  // The USB ids are parsed out of the link's vid_ and pid_ parts.
  EXPECT_EQ((*l)[0].usb->text(), "046d:0825");
  EXPECT_EQ((*l)[0].formats.size(), 2u);
  // No link and no name: the index names it, and the probe error is kept.
  EXPECT_EQ((*l)[1].id, "camera 1");
  EXPECT_EQ((*l)[1].name, "camera 1");
  EXPECT_TRUE((*l)[1].formats.empty());
  // A device that can't be opened stays in the list with no formats. Its error text is the context
  // and the detail given to Error::device, joined by a colon.
  EXPECT_EQ((*l)[1].probe_error, "opening `camera 1` (in use by another app, or camera access blocked?): busy");
}

TEST(Cameras, OpenChoosesTheModeAndHoldsTheCameraUntilDropped) {
  UseFake use;
  auto no_mjpeg = camera::open("/dev/video9", FormatRequest::automatic());
  ASSERT_FALSE(no_mjpeg);
  EXPECT_EQ(no_mjpeg.error().message(), "camera `/dev/video9` has no MJPEG mode (it offers YUY2)");
  // An unknown id is a different error from a device without a usable mode.
  EXPECT_EQ(camera::open("nope", FormatRequest::automatic()).error().message(), "no camera with id `nope`");

  // 640x480 at 60 is the second mode offered, so a camera that just took the first would fail the
  // format check.
  auto cam = camera::open(R"(\\?\usb#vid_046d&pid_0825#a)", FormatRequest::exact(640, 480, 60));
  ASSERT_TRUE(cam) << cam.error().message();
  EXPECT_EQ((*cam)->format(), Format::mjpeg(640, 480, 60));
  auto f1 = (*cam)->next_frame(std::chrono::milliseconds(1));
  auto f2 = (*cam)->next_frame(std::chrono::milliseconds(1));
  EXPECT_EQ((*f1)->seq, 0u);
  EXPECT_EQ((*f2)->seq, 1u);
  // The fake frame says nothing of its size, so 640 has to come from the chosen mode.
  EXPECT_EQ((*f2)->width, 640u);
  // The failed opens above must leave nothing behind: the camera now open is the sole one held.
  ASSERT_EQ(camera::held().size(), 1u);

  // The held camera is listed from the registry, without opening it again.
  int before = activations;
  auto l = camera::list();
  // The counter runs on across tests, so the difference is compared. The two are the nameless
  // device, whose activation fails, and /dev/video9.
  EXPECT_EQ(activations - before, 2);  // the other two only
  EXPECT_EQ((*l)[0], camera::held()[0]);

  // Taken before the camera is destroyed, because it can't be asked for afterwards.
  auto intr = (*cam)->interrupter();
  cam->reset();
  EXPECT_TRUE(camera::held().empty());
  intr->interrupt();  // harmless after the camera is gone
  EXPECT_TRUE(interrupted);
}
