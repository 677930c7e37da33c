/*
 * Picks the UI zoom from the window's size and the user's zoom step and hands it to the platform.
 * UiScale::apply turns shortcuts into a new step, takes the current zoom out of the window's size
 * and asks zoom_factor for the new value. A change beyond a small tolerance also discards the
 * frame, which was begun at the old zoom.
 */
#include "brivane/gui/scale.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "brivane/gui/keys.hpp"
#include "brivane/gui/platform.hpp"

namespace brivane::gui {

// Big windows scale against 1920x1080 and small ones against 1024x768, with 1 in between. Rounding
// down to 1/32 makes 2560x1440 give 42/32 = 1.3125.
float base_factor(float w, float h) {
  if (!std::isfinite(w) || !(w > 0) || !std::isfinite(h) || !(h > 0) || is_narrow(w, h)) return 1;
  const float r = std::min(w / 1920, h / 1080);
  if (r > 1) return std::min(std::floor(r * 32 + 0.001f) / 32, 3.0f);
  const float r2 = std::min(w / 1024, h / 768);
  if (r2 < 1) return std::max(std::floor(r2 * 32 + 0.001f) / 32, 0.8f);
  return 1;
}

float zoom_factor(int step, float w, float h) {
  return std::clamp(static_cast<float>(std::pow(1.1, step)) * base_factor(w, h), 0.5f, 4.0f);
}

bool is_narrow(float w, float h) { return 0 < w && w < h && w < 600; }

namespace scale {
void install() { ImGui::GetIO().FontAllowUserScaling = false; }
}  // namespace scale

namespace {

// Presses of `key` in this frame, then consumed for the rest of the frame
// and until it is pressed again.
int take_press(int key) {
  ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsKeyPressed(key, true)) return 0;
  io.KeysDown[key] = false;
  io.KeysDownDuration[key] = -1;
  return 1;
}

}  // namespace

bool UiScale::apply() {
  ImGuiIO& io = ImGui::GetIO();
  const bool command = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
  if (command && !io.KeyAlt) {
    if (take_press(keys::k0) + take_press(keys::kKeypad0) > 0) step = 0;
    // Plus is Shift+Equals on most layouts, or the keypad's plus.
    const bool shift = io.KeyShift;
    for (int n = take_press(keys::kKeypadAdd) + (shift ? take_press(keys::kEqual) : 0); n > 0; --n)
      step = std::min(step + 1, kMaxStep);
    for (int n = shift ? 0 : take_press(keys::kEqual); n > 0; --n) step = std::min(step + 1, kMaxStep);
    for (int n = take_press(keys::kMinus) + take_press(keys::kKeypadSubtract); n > 0; --n)
      step = std::max(step - 1, kMinStep);
  }

  Platform& p = platform();
  const float zoom = p.zoom();
  const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1;
  const float native = p.native_pixels_per_point().value_or(zoom > 0 ? ppp / zoom : ppp);
  // The size is measured as at zoom 1, so the zoom does not feed back into itself: with ppp 2.5
  // and native 2, k is 1.25 and 1024 points count as 1280.
  const float k = native > 0 ? ppp / native : 1;
  const float w = io.DisplaySize.x * k, h = io.DisplaySize.y * k;

  const float z = zoom_factor(step, w, h);
  if (std::fabs(z - zoom) > 0.005f) {
    p.set_zoom(z);
    p.discard_frame("UI zoom changed");
  }
  return is_narrow(w, h);
}

}  // namespace brivane::gui
