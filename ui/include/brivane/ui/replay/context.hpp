#pragma once
// What the replay views and cards need of the frame they run in: the input
// time, where their requests go, how a decoded picture becomes a texture,
// and the repaint they ask for.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "brivane/ui/frames.hpp"
#include "brivane/ui/replay/clip.hpp"

namespace brivane::ui::replay {

// The drawing side's texture handle, opaque here.
using Texture = std::uintptr_t;
// Loads an RGB picture as a texture with linear filtering under a name;
// none when it cannot be made.
using TextureMaker = std::function<std::optional<Texture>(const std::string& name, const frames::RgbFrame& rgb)>;

struct Context {
  double now_s = 0;      // the frame's input time
  Sender send;           // where requests go; none drops them
  TextureMaker texture;  // none: no texture can be made
  // The soonest repaint asked for this frame, seconds from now.
  std::optional<double> repaint_in;

  void repaint_after(double seconds) {
    if (!repaint_in || seconds < *repaint_in) repaint_in = seconds;
  }
};

}  // namespace brivane::ui::replay
