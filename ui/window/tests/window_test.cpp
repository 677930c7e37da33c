#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "brivane/gui/fonts.hpp"
#include "brivane/window/window.hpp"
#include "support/xvfb.hpp"

namespace brivane::window {
namespace {

TEST(Window, WithoutADisplayTheWindowSystemsErrorIsGiven) {
  std::optional<std::string> saved[2];
  const char* names[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (int i = 0; i < 2; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
    unsetenv(names[i]);
  }
  bool drawn = false;
  auto result = run_window({"Brivane", 320, 200, {}}, [&](Window&) { drawn = true; });
  for (int i = 0; i < 2; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
  }
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("GLFW"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("DISPLAY"), std::string::npos) << result.error();
  EXPECT_FALSE(drawn);
}

TEST(Window, FramesAreLaidOutInPointsAtTheZoomDiscardedFramesRunAgainAndCloseEndsTheLoop) {
  std::string why;
  auto screen = testing::VirtualScreen::start(why);
  if (!screen) GTEST_SKIP() << "no virtual screen: " << why;

  ui::RgbaImage icon{2, 2, std::vector<std::uint8_t>(16, 200)};
  int calls = 0;
  int discarded_at = 0;
  int closings = 0;
  WindowOptions options{"window test", 640, 480, icon};
  options.closing = [&](Window& window) {
    // After the last frame, with the window's services and ImGui still there.
    ++closings;
    EXPECT_EQ(calls, 5);
    EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(&gui::platform(), static_cast<gui::Platform*>(&window));
    window.repaint_after(std::chrono::milliseconds(0));
  };
  auto result = run_window(options, [&](Window& window) {
    ++calls;
    ImGuiIO& io = ImGui::GetIO();
    const int frame = ImGui::GetFrameCount();
    switch (calls) {
      case 1:
        EXPECT_EQ(&gui::platform(), static_cast<gui::Platform*>(&window));
        EXPECT_EQ(gui::fonts::baked_density(), 1);
        EXPECT_EQ(io.DisplaySize.x, 640);
        EXPECT_EQ(io.DisplaySize.y, 480);
        EXPECT_EQ(window.native_pixels_per_point(), 1.0F);
        EXPECT_FALSE(window.minimised());
        window.set_zoom(2);
        // The new factor holds from the next frame.
        EXPECT_EQ(window.zoom(), 1);
        break;
      case 2: {
        EXPECT_EQ(window.zoom(), 2);
        EXPECT_EQ(io.DisplaySize.x, 320);
        EXPECT_EQ(io.DisplaySize.y, 240);
        EXPECT_EQ(io.DisplayFramebufferScale.x, 2);
        // The fonts were baked again for the denser pixels.
        EXPECT_EQ(gui::fonts::baked_density(), 2);
        EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5F);
        const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
        ImTextureID made = window.upload_texture(pixels, 3, 1);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(window.upload_texture(nullptr, 3, 1), nullptr);
        EXPECT_EQ(window.upload_texture(pixels, 0, 1), nullptr);
        // Overwritten in place at another size; freed once, then no longer ours.
        EXPECT_TRUE(window.update_texture(made, pixels, 1, 3));
        EXPECT_FALSE(window.update_texture(made, nullptr, 1, 3));
        window.free_texture(made);
        EXPECT_FALSE(window.update_texture(made, pixels, 1, 3));
        window.free_texture(made);
        // Opaque pictures go up as 3 bytes a pixel, the 4 rows of 3 bytes
        // unaligned.
        const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        ImTextureID opaque = window.upload_rgb_texture(rgb, 1, 4);
        EXPECT_NE(opaque, nullptr);
        EXPECT_EQ(window.upload_rgb_texture(nullptr, 1, 4), nullptr);
        EXPECT_TRUE(window.update_rgb_texture(opaque, rgb, 4, 1));
        EXPECT_FALSE(window.update_rgb_texture(opaque, rgb, 0, 1));
        window.free_texture(opaque);
        EXPECT_FALSE(window.update_rgb_texture(opaque, rgb, 4, 1));
        ImGui::Begin("probe");
        ImGui::Text("hello");
        ImGui::End();
        window.discard_frame("layout changed");
        discarded_at = frame;
        break;
      }
      case 3:
        // Laid out again at once: the discarded frame was never drawn.
        EXPECT_EQ(ImGui::GetFrameCount(), discarded_at + 1);
        EXPECT_LT(GImGui->FrameCountRendered, discarded_at);
        // Discarding every pass of one wake: the last pass is drawn anyway.
        window.discard_frame("again");
        break;
      case 4:
        window.discard_frame("again");
        break;
      case 5:
        EXPECT_EQ(GImGui->FrameCountRendered, frame - 1);
        window.close();
        break;
      default:
        ADD_FAILURE() << "a frame after close";
    }
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(closings, 1);
}

// The loop's longest wait is long here, so that every frame a repaint
// request brings comes long before one the loop's own wake would bring:
// a request that fails to wake the loop, or a later deadline that wins over
// a nearer one, costs the whole wait, while a loaded machine costs far less
// than half of it.
TEST(Window, TheLoopSleepsUntilARepaintIsDueOrAskedForFromAnotherThread) {
  std::string why;
  auto screen = testing::VirtualScreen::start(why);
  if (!screen) GTEST_SKIP() << "no virtual screen: " << why;

  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  constexpr milliseconds kLongest{2000};
  constexpr milliseconds kWoken = kLongest / 2;
  int calls = 0;
  Clock::time_point last;
  std::thread asker;
  WindowOptions options{"window test", 320, 200, {}};
  options.longest_wait = kLongest;
  auto result = run_window(options, [&](Window& window) {
    const auto now = Clock::now();
    const auto gap = std::chrono::duration_cast<milliseconds>(now - last);
    last = now;
    switch (++calls) {
      case 1:
      case 2:
      case 3:
      case 4:
        // While the window comes up.
        window.repaint_after(milliseconds(50));
        break;
      case 6:
        // Nothing asked: the loop sleeps its longest wait.
        EXPECT_GE(gap, kLongest * 8 / 10);
        asker = std::thread([&window] {
          std::this_thread::sleep_for(milliseconds(20));
          window.repaint_after(milliseconds(0));
        });
        break;
      case 7:
        asker.join();
        EXPECT_GE(gap, milliseconds(15));
        EXPECT_LT(gap, kWoken);
        window.repaint_after(milliseconds(40));
        window.repaint_after(kLongest * 4);  // the nearer deadline holds
        break;
      case 8:
        EXPECT_GE(gap, milliseconds(35));
        EXPECT_LT(gap, kWoken);
        window.close();
        break;
      default:
        break;
    }
  });
  if (asker.joinable()) asker.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(calls, 8);
}

}  // namespace
}  // namespace brivane::window
