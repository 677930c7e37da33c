/*
 * Connects the replay code to the GUI platform: it creates, updates and frees textures, supplies
 * the context a clip needs for a frame, and schedules the next repaint. One shared store serves
 * everything, and it records clip textures by platform so that release_clips can free those no
 * longer in use.
 */
#include "brivane/dashboard/replay/context.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "brivane/gui/platform.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::replay {

namespace {

using ui::replay::Texture;

// A picture with all its pixels: none is empty or shorter than its size.
bool whole(const ui::frames::RgbFrame& rgb) {
  // The platform receives just a pointer and the sides, so a short buffer has to be refused here.
  // 640 by 480 needs 921600 bytes; widening first keeps the product from overflowing.
  const std::size_t n = std::size_t{rgb.width} * rgb.height;
  return n > 0 && rgb.pixels.size() >= n * 3;
}

ImTextureID id_of(Texture t) { return reinterpret_cast<ImTextureID>(t); }

// The current context's platform serves every call; the clip pictures are
// kept per platform, so a handle is only ever freed where it was made.
class PlatformTextures final : public ui::TextureStore {
 public:
  std::optional<Texture> create(std::string_view, const ui::frames::RgbFrame& rgb) override {
    if (!whole(rgb)) return std::nullopt;
    ImTextureID id =
        gui::platform().upload_rgb_texture(rgb.pixels.data(), static_cast<int>(rgb.width), static_cast<int>(rgb.height));
    if (id == nullptr) return std::nullopt;
    return reinterpret_cast<Texture>(id);
  }
  bool update(Texture texture, const ui::frames::RgbFrame& rgb) override {
    if (!whole(rgb)) return false;
    return gui::platform().update_rgb_texture(id_of(texture), rgb.pixels.data(), static_cast<int>(rgb.width),
                                              static_cast<int>(rgb.height));
  }
  void release(Texture texture) override {
    // Forgetting the handle first keeps release_clips from freeing it a second time. For a texture
    // that is not a clip the erase does nothing.
    clips_[&gui::platform()].erase(texture);
    gui::platform().free_texture(id_of(texture));
  }
  // Frees clip textures of the current platform that are missing from in_use. Textures made
  // through plain create are not recorded and stay untouched.
  void release_clips(const std::set<Texture>& in_use) override {
    auto& made = clips_[&gui::platform()];
    for (auto it = made.begin(); it != made.end();) {
      if (in_use.contains(*it)) {
        ++it;
        continue;
      }
      gui::platform().free_texture(id_of(*it));
      it = made.erase(it);
    }
  }
  std::optional<Texture> create_clip(const ui::frames::RgbFrame& rgb) {
    auto t = create("", rgb);
    if (t) clips_[&gui::platform()].insert(*t);
    return t;
  }

 private:
  std::map<gui::Platform*, std::set<Texture>> clips_;
};

const std::shared_ptr<PlatformTextures>& shared_store() {
  static const auto textures = std::make_shared<PlatformTextures>();
  return textures;
}
PlatformTextures& store() { return *shared_store(); }

}  // namespace

const std::shared_ptr<ui::TextureStore>& platform_textures() {
  static const std::shared_ptr<ui::TextureStore> textures = shared_store();
  return textures;
}

ui::replay::TextureMaker texture_maker() {
  return [](const std::string&, const ui::frames::RgbFrame& rgb) { return store().create_clip(rgb); };
}

ui::replay::Context frame_context(ui::BrivaneApp& app) {
  if (!app.textures) app.textures = platform_textures();
  ui::replay::Context ctx;
  ctx.now_s = ImGui::GetTime();
  if (auto hub = app.hub) {
    // The lambda holds its own copy of the hub handle. Without a hub, send stays unset.
    ctx.send = [hub](std::uint64_t generation, std::string_view shot, std::span<const ui::replay::Fetch> fetches) {
      ui::replay::send(*hub, generation, shot, fetches);
    };
  }
  ctx.texture = texture_maker();
  return ctx;
}

void finish(const ui::replay::Context& ctx) {
  if (!ctx.repaint_in) return;
  const double s = std::max(*ctx.repaint_in, 0.0);
  // Rounding up avoids waking before the frame is due: 0.0161 s becomes 17 ms. The cap of one hour
  // is applied before the cast, so a huge delay cannot overflow the integer.
  const auto ms = static_cast<std::int64_t>(std::min(std::ceil(s * 1000.0), 3.6e6));
  gui::platform().repaint_after(std::chrono::milliseconds(ms));
}

}  // namespace brivane::dashboard::replay
