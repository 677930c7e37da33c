#pragma once
// The zoom factor: a base that follows the window's size, times 1.1 per
// zoom step the user takes with Ctrl+0, Ctrl+Plus/Equals and Ctrl+Minus.

namespace brivane::gui {

// The base factor of a window of logical size w x h: 1 up to full HD, then
// in 1/32 steps up to 3; below 1024 x 768 down to 0.8; 1 for narrow
// portrait windows and sizes that are no positive numbers.
float base_factor(float w, float h);
// 1.1^step x base, within 0.5..4.
float zoom_factor(int step, float w, float h);
// Narrower than 600 and taller than wide.
bool is_narrow(float w, float h);

namespace scale {
// Once per context: ImGui's own font zoom (Ctrl + wheel) off.
void install();
}  // namespace scale

struct UiScale {
  static constexpr int kMinStep = -6;
  static constexpr int kMaxStep = 6;
  int step = 0;

  // Once per frame, after NewFrame and before the screens: takes the zoom
  // keys (consumed, so no widget sees them), sets the Platform's zoom and
  // discards the frame when the factor changed; returns the narrow flag.
  bool apply();
};

}  // namespace brivane::gui
