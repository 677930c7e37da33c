#pragma once
// The dashboard's native window: GLFW with OpenGL 3, Dear ImGui on top. It
// runs the frame loop on the calling thread until the window is closed and
// serves the drawing code's window services (`gui::Platform`).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brivane/window/shell.hpp"
#include "brivane/ui/png.hpp"

struct GLFWwindow;

namespace brivane::window {

class Window;

struct WindowOptions {
  std::string title;
  int width = 1024;   // inner size, in the window system's logical pixels
  int height = 768;
  ui::RgbaImage icon;  // no icon when it has no pixels
  // Runs once after the last frame, while the window and its ImGui context
  // still exist: the place to stop whatever may call the window from other
  // threads, since its services go when `run_window` returns.
  std::function<void(Window&)> closing = {};
  // The longest the loop sleeps when no repaint is asked for sooner. Tests
  // set a long one, so that a frame a repaint request brings stands far
  // apart from one the loop's own wake brings.
  std::chrono::milliseconds longest_wait = kMaxWait;
};

// Builds one frame, between ImGui's NewFrame and Render.
using FrameFn = std::function<void(Window&)>;

// Opens the window, runs `frame` for every frame until the window is closed,
// then tears the window down. The error is the window system's own text
// when the window cannot be made.
std::expected<void, std::string> run_window(const WindowOptions& options, const FrameFn& frame);

// The open window's services; lives only inside `run_window`.
class Window final : public Shell {
 public:
  void repaint_after(std::chrono::milliseconds delay) override;
  std::optional<float> native_pixels_per_point() const override;
  bool minimised() const override;
  void open_url(std::string_view url) override;

  // Ends the loop after this frame, as a click on the window's close box does.
  void close();

 private:
  friend std::expected<void, std::string> run_window(const WindowOptions&, const FrameFn&);
  using Clock = std::chrono::steady_clock;

  Window(GLFWwindow* window, Clock::duration longest_wait)
      : window_(window), loop_thread_(std::this_thread::get_id()), longest_wait_(longest_wait) {}
  // How long the loop may sleep before the next frame.
  Clock::duration wait_budget(Clock::time_point now) const;
  // Forgets a deadline that this frame serves.
  void take_deadline(Clock::time_point now);
  // Lays out io's display and pointer in points at the current zoom.
  void apply_zoom();
  void reap_children(bool wait);
  void release();

  GLFWwindow* window_;
  const std::thread::id loop_thread_;
  const Clock::duration longest_wait_;
  float framebuffer_scale_[2] = {1, 1};
  std::vector<int> children_;  // link openers not yet reaped

  mutable std::mutex mutex_;  // guards the two below; taken from any thread
  std::optional<Clock::time_point> deadline_;
  bool open_ = true;
};

}  // namespace brivane::window
