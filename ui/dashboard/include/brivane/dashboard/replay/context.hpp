#pragma once
// The replay views' and clip cards' frame context on this screen: the
// input time, the hub client for their requests and textures uploaded
// through the platform.

#include "brivane/ui/replay/context.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::replay {

// Uploads an RGB picture as an RGBA texture through the platform.
ui::replay::TextureMaker texture_maker();
// This frame's context; its asked-for repaint goes out with `finish`.
ui::replay::Context frame_context(ui::BrivaneApp& app);
void finish(const ui::replay::Context& ctx);

}  // namespace brivane::dashboard::replay
