#pragma once
// The replay views' and clip cards' frame context on this screen: the
// input time, the hub client for their requests and textures uploaded
// through the platform.

#include <memory>

#include "brivane/ui/cameras/live.hpp"
#include "brivane/ui/replay/context.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::replay {

// The platform's textures as the model's views use them; the clip
// pictures it makes are kept until `release_clips` finds them unused.
const std::shared_ptr<ui::TextureStore>& platform_textures();
// Uploads an RGB picture as an RGBA clip texture through the platform.
ui::replay::TextureMaker texture_maker();
// This frame's context (the app is handed the platform's textures); its
// asked-for repaint goes out with `finish`.
ui::replay::Context frame_context(ui::BrivaneApp& app);
void finish(const ui::replay::Context& ctx);

}  // namespace brivane::dashboard::replay
