/*
 * Checks the shared frame file from both ends: SurfaceFile or a painted view writes it, and
 * GameMapping maps the same file read-only as a game would. The first tests use SurfaceFile alone
 * for layout, buffer order and refused sizes. The Painting tests push pixels through OnPaint and
 * check the surface events, the file numbers and how a popup is laid over the view.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorlin/surface.hpp"
#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using testing::HostFixture;

// The game's side: map the file and read it by the published counter.
struct GameMapping {
  explicit GameMapping(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st{};
    ::fstat(fd, &st);
    size = static_cast<std::size_t>(st.st_size);
    // MAP_SHARED makes later writes by the host visible here. The mapping outlives both the
    // descriptor and the file's name.
    data = static_cast<const std::uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
    ::close(fd);
  }
  ~GameMapping() { ::munmap(const_cast<std::uint8_t*>(data), size); }
  std::uint32_t U32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  }
  std::uint64_t Published() const {
    std::uint64_t v;
    // The counter is the number of the newest frame, and frame n lies in buffer n % 3.
    std::memcpy(&v, data + 24, 8);
    return v;
  }
  // First pixel's blue byte of buffer i.
  std::uint8_t Pixel(std::uint32_t buffer, std::size_t at = 0) const {
    // Buffers follow the 64-byte header, each as long as the frame size stored at offset 20. At
    // 1280x720, buffer 1 starts at 64 + 3,686,400 = 3,686,464.
    return data[64 + std::size_t(buffer) * U32(20) + at];
  }
  std::size_t size = 0;
  const std::uint8_t* data = nullptr;
};

TEST(SurfaceFileTest, LayoutAndTripleBufferedPublishing) {
  brivane::testing::TempDir dir("quorlin");
  std::string path = (dir / "view-7-2.frame").string();
  // Create must replace a leftover file; the exact size checked below would show if it did not.
  brivane::testing::write_text(path, "an older file of the same name");
  auto surface = SurfaceFile::Create(path, 1280, 720);
  ASSERT_TRUE(surface);
  GameMapping game(path);
  // One frame is 1280 * 720 * 4 = 3,686,400 bytes; three of them and the 64-byte header make
  // 11,059,264.
  ASSERT_EQ(game.size, 11'059'264u);
  EXPECT_EQ(std::memcmp(game.data, "QRLF", 4), 0);
  EXPECT_EQ(game.U32(4), 1u);
  EXPECT_EQ(game.U32(8), 1280u);
  EXPECT_EQ(game.U32(12), 720u);
  EXPECT_EQ(game.U32(16), 3u);
  EXPECT_EQ(game.U32(20), 3'686'400u);
  EXPECT_EQ(game.Published(), 0u);
  for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ(game.data[i], 0) << i;
  EXPECT_EQ(surface->LastPublished(), nullptr);

  // Four frames go round the three buffers once and start again: 1, 2, 0, then 1.
  for (std::uint8_t frame = 1; frame <= 4; ++frame) {
    // Asked for anew each time, because publishing moves writing on to another buffer.
    std::uint8_t* buffer = surface->WriteBuffer();
    std::memset(buffer, frame, surface->FrameBytes());
    surface->Publish();
    EXPECT_EQ(game.Published(), frame);
    EXPECT_EQ(game.Pixel(frame % 3), frame) << "frame " << int(frame) << " in buffer " << frame % 3;
    EXPECT_EQ(surface->LastPublished()[0], frame);
  }
  surface.reset();
  EXPECT_FALSE(std::filesystem::exists(path)) << "closing deletes the file";
}

TEST(SurfaceFileTest, RefusesSizesThatCannotHoldPixels) {
  brivane::testing::TempDir dir("quorlin");
  EXPECT_FALSE(SurfaceFile::Create((dir / "a").string(), 0, 10));
  EXPECT_FALSE(SurfaceFile::Create((dir / "a").string(), 10, -1));
  // 40000 * 40000 * 4 is 6,400,000,000, above the 4,294,967,295 that the 32-bit frame size can
  // hold.
  EXPECT_FALSE(SurfaceFile::Create((dir / "a").string(), 40000, 40000)) << "frame bytes over 32 bits";
  EXPECT_FALSE(SurfaceFile::Create((dir / "missing" / "a").string(), 10, 10));
  // A refused size must not leave a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

class Painting : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeView(7, R"(,"width":4,"height":3)");
    events = &engine.EventsAt(0);
  }
  // A frame of w x h pixels, every byte `value`.
  void Paint(std::int32_t w, std::int32_t h, std::uint8_t value, PaintElement element = PaintElement::kView) {
    // Widened before multiplying so the product is not computed in 32 bits. The pixels are freed
    // when Paint returns, so the view has to copy them during OnPaint.
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4, value);
    events->OnPaint(element, {{0, 0, w, h}}, pixels.data(), w, h);
  }
  // The 7 is the view's id, and n counts the surfaces tried for that view, failed ones included.
  std::string Path(int n) { return dir.path().string() + "/view-7-" + std::to_string(n) + ".frame"; }
  ViewEvents* events = nullptr;
};

TEST_F(Painting, ANewSizeMakesANewFileAndASurfaceEventBeforeItsFirstFrame) {
  Paint(4, 3, 1);
  Json want = Json::parse(R"({"type":"surface","viewId":7,"navigation":1,"width":4,"height":3})");
  want["path"] = Path(1);
  EXPECT_EQ(Event("surface"), want);
  Paint(4, 3, 2);
  EXPECT_TRUE(Drain().empty()) << "same size, same file";
  EXPECT_EQ(Client(7).Surface()->Published(), 2u);

  // One column more needs a new file. Its counter starts again, so this third paint is frame 1
  // there and lies in buffer 1.
  Paint(5, 3, 3);
  EXPECT_EQ(Event("surface")["path"], Path(2));
  EXPECT_FALSE(std::filesystem::exists(Path(1))) << "the old file is deleted";
  GameMapping game(Path(2));
  EXPECT_EQ(game.Published(), 1u);
  EXPECT_EQ(game.Pixel(1), 3);
}

TEST_F(Painting, AFailedSizeIsTriedOnceAndReportedOnce) {
  std::filesystem::remove_all(dir.path());  // the surface folder is gone
  Paint(4, 3, 1);
  EXPECT_EQ(Event("log"), Json::parse(R"({"type":"log","viewId":7,"navigation":1,"level":"error",
      "message":"Could not create a 4x3 frame surface"})"));
  // The same size is not tried again, so neither a second log nor a surface event is sent.
  Paint(4, 3, 1);
  EXPECT_TRUE(Drain().empty());
  std::filesystem::create_directories(dir.path());
  // The folder is back, but it is the changed height that brings a new attempt.
  Paint(4, 4, 1);
  EXPECT_EQ(Event("surface")["path"], Path(2)) << "the failed attempt used up number 1";
}

TEST_F(Painting, APopupIsDrawnOverTheViewClippedAndRemovedWhenItHides) {
  Paint(4, 3, 0x10);
  Drain();
  events->OnPopupShow(true);
  // In the 4x3 view only the popup's columns 1 and 2 and its first row are visible, and they land
  // on x 0 and 1 of row 2.
  events->OnPopupSize({-1, 2, 3, 3});  // one column left of the view, rows below it
  Paint(3, 3, 0xAA, PaintElement::kPopup);
  GameMapping game(Path(1));
  // Looks up the newest buffer on every call, so it follows each publish. Pixel (1, 2) starts at
  // byte (2 * 4 + 1) * 4 = 36.
  auto pixel = [&](int x, int y) { return game.Pixel(game.Published() % 3, (std::size_t(y) * 4 + x) * 4); };
  EXPECT_EQ(game.Published(), 2u);
  EXPECT_EQ(pixel(0, 2), 0xAA);
  EXPECT_EQ(pixel(1, 2), 0xAA);
  EXPECT_EQ(pixel(2, 2), 0x10) << "the popup's first column was cut, so it is two wide here";
  EXPECT_EQ(pixel(0, 1), 0x10);

  // Frame 3: the popup has to be drawn again over the fresh view pixels.
  Paint(4, 3, 0x20);  // the view repaints under the open popup
  EXPECT_EQ(pixel(0, 2), 0xAA);
  EXPECT_EQ(pixel(3, 0), 0x20);

  events->OnPopupShow(false);
  EXPECT_EQ(game.Published(), 4u) << "the view without popup is published at once";
  // The pixel shows 0x20 and not 0x10, so what returns is the latest view frame, not the one from
  // when the popup opened.
  EXPECT_EQ(pixel(0, 2), 0x20);
}

TEST_F(Painting, APopupPaintBeforeAnyViewFrameDrawsNothing) {
  events->OnPopupShow(true);
  // A popup has no frame to be drawn over yet, so no surface is made for it either.
  Paint(2, 2, 0xAA, PaintElement::kPopup);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(Client(7).Surface(), nullptr);
}

TEST_F(Painting, ClosingTheBrowserDeletesTheSurfaceBeforeViewClosed) {
  Paint(4, 3, 1);
  Drain();
  ASSERT_TRUE(std::filesystem::exists(Path(1)));
  Send(R"({"type":"destroyView","viewId":7})");
  // Waits for the event first: once the game reads viewClosed, the file must already be gone.
  Event("viewClosed");
  EXPECT_FALSE(std::filesystem::exists(Path(1)));
}

}  // namespace
}  // namespace qrl
