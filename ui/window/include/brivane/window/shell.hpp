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

namespace brivane::window {

// A frame is laid out at least this often, also without input.
inline constexpr std::chrono::milliseconds kMaxWait{100};

// GLFW reports its failures through a callback: `catch_glfw_errors`
// installs one that keeps the last text (and forgets an older one);
// `glfw_error` is `what`, then ": " and that text when there is one.
void catch_glfw_errors();
std::string glfw_error(std::string_view what);

// The zoom a shell takes from `Platform::set_zoom`: within 0.2 to 5; none
// for a value that is no positive number.
std::optional<float> clamped_zoom(float zoom);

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
