#pragma once
// The dashboard's page in the browser: GLFW on the page's canvas with WebGL 2,
// Dear ImGui on top. The browser calls `tick` once per animation frame; a
// frame is laid out only when one is due (a repaint was asked for, input
// arrived, the canvas changed size, or 100 ms went by), and serves the
// drawing code's window services (`gui::Platform`).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/window/shell.hpp"

struct GLFWwindow;

namespace brivane::web {

class Page final : public window::Shell {
 public:
  using FrameFn = std::function<void(Page&)>;

  // Opens the canvas; the error is GLFW's text when it cannot.
  static std::expected<Page*, std::string> open();

  // Runs `frame` for every frame from now on, between ImGui's NewFrame and
  // Render; returns at once (the browser drives the loop).
  void run(FrameFn frame);

  void repaint_after(std::chrono::milliseconds delay) override;
  std::optional<float> native_pixels_per_point() const override;
  bool minimised() const override;
  void open_url(std::string_view url) override;

  // Input arrived: the next animation frame lays out a frame.
  void note_input() { input_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  explicit Page(GLFWwindow* window) : window_(window) {}
  static void tick(void* page);
  void frame_once();
  // What came in since the last frame besides GLFW's input.
  void take_input();
  // The text entry around a frame: the element's text and the visible
  // part of the canvas in, the field being edited out.
  void entry_in();
  void entry_out();
  // Follows the canvas's CSS size at the screen's density; true on a change.
  bool follow_canvas();
  void apply_zoom();

  GLFWwindow* window_;
  FrameFn frame_;
  bool input_ = true;
  bool lift_pending_ = false;  // a touch lifted; no frame has seen it yet
  double css_width_ = 0, css_height_ = 0;
  int buffer_width_ = 0, buffer_height_ = 0;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point last_frame_{};
};

}  // namespace brivane::web
