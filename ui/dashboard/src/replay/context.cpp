#include "brivane/dashboard/replay/context.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "brivane/gui/platform.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::replay {

ui::replay::TextureMaker texture_maker() {
  return [](const std::string&, const ui::frames::RgbFrame& rgb) -> std::optional<ui::replay::Texture> {
    const std::size_t n = std::size_t{rgb.width} * rgb.height;
    if (n == 0 || rgb.pixels.size() < n * 3) return std::nullopt;
    std::vector<std::uint8_t> rgba(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      rgba[i * 4 + 0] = rgb.pixels[i * 3 + 0];
      rgba[i * 4 + 1] = rgb.pixels[i * 3 + 1];
      rgba[i * 4 + 2] = rgb.pixels[i * 3 + 2];
      rgba[i * 4 + 3] = 255;
    }
    ImTextureID id = gui::platform().upload_texture(rgba.data(), static_cast<int>(rgb.width),
                                                    static_cast<int>(rgb.height));
    if (id == nullptr) return std::nullopt;
    return reinterpret_cast<ui::replay::Texture>(id);
  };
}

ui::replay::Context frame_context(ui::BrivaneApp& app) {
  ui::replay::Context ctx;
  ctx.now_s = ImGui::GetTime();
  if (auto hub = app.hub) {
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
  const auto ms = static_cast<std::int64_t>(std::min(std::ceil(s * 1000.0), 3.6e6));
  gui::platform().repaint_after(std::chrono::milliseconds(ms));
}

}  // namespace brivane::dashboard::replay
