#pragma once
// What the native window and the browser page share around Dear ImGui's
// GLFW and OpenGL back ends: GLFW's error text, the frame rate floor, the
// zoom's limits and the display it gives, and the frame laid out in passes.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "brivane/gui/platform.hpp"
#include "brivane/window/textures.hpp"

namespace brivane::window {

// A frame is laid out at least this often, also without input.
inline constexpr std::chrono::milliseconds kMaxWait{100};

// GLFW reports its failures through a callback: `catch_glfw_errors`
// installs one that keeps the last text (and forgets an older one);
// `glfw_error` is `what`, then ": " and that text when there is one.
void catch_glfw_errors();
std::string glfw_error(std::string_view what);

// The window services both shells serve alike: the zoom (asked for with a
// factor within 0.2 to 5, a value that is no positive number ignored, and
// taken from the next frame on), a discarded frame, and the textures.
class Shell : public gui::Platform {
 public:
  float zoom() const override { return zoom_; }
  void set_zoom(float zoom) override;
  void discard_frame(std::string_view reason) override;
  ImTextureID upload_texture(const std::uint8_t* rgba, int width, int height) override;
  bool update_texture(ImTextureID texture, const std::uint8_t* rgba, int width, int height) override;
  ImTextureID upload_rgb_texture(const std::uint8_t* rgb, int width, int height) override;
  bool update_rgb_texture(ImTextureID texture, const std::uint8_t* rgb, int width, int height) override;
  void free_texture(ImTextureID texture) override;

 protected:
  // The zoom asked for since the last frame becomes the zoom.
  void take_zoom();

  float zoom_ = 1;
  bool discard_ = false;  // the frame asked to be laid out again
  GlTextures textures_;

 private:
  std::optional<float> next_zoom_;
};

// ImGui's display for a surface of `size` (its own units) at `zoom`: the
// display in points, the framebuffer scale (`pixels` per unit, times the
// zoom) and the pointer, which comes in `pointer` units per surface unit,
// in points. A frame is never without time (two passes can fall on one
// tick, and a page on virtual time may see its clock stand still).
void zoom_display(ImVec2 size, ImVec2 pixels, float pointer, float zoom);

// Lays out and draws one frame. A pass starts the back ends' frame, runs
// `display` (which sets the display, `zoom_display`), bakes the fonts again
// when the framebuffer scale asks for it, and runs `frame`; a frame that
// set `discard` (cleared before each pass) is thrown away and laid out
// again, at most three times in all. The last pass is drawn over black on
// a drawing buffer of the size `buffer` gives.
void frame_passes(bool& discard, const std::function<void()>& display, const std::function<void()>& frame,
                  const std::function<std::array<int, 2>()>& buffer);

}  // namespace brivane::window
