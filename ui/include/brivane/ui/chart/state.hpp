#pragma once
// What the shot charts keep between frames.

namespace brivane::ui {

struct ChartState {};

}  // namespace brivane::ui
