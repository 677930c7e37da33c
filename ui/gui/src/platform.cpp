/*
 * Ties a Platform to the ImGui context through its UserData pointer, and gives RGB pictures a way
 * through the platform's RGBA texture calls. `set_platform` must come before `platform`, and the
 * context does not own the object.
 */
#include "brivane/gui/platform.hpp"

#include <algorithm>
#include <vector>

namespace brivane::gui {

Platform& platform() {
  auto* p = static_cast<Platform*>(ImGui::GetIO().UserData);
  IM_ASSERT(p != nullptr && "set_platform was not called for this context");
  return *p;
}

void set_platform(Platform* platform) { ImGui::GetIO().UserData = platform; }

namespace {

std::vector<std::uint8_t> rgba_of(const std::uint8_t* rgb, int width, int height) {
  // The empty result tells both callers to give up before they reach the platform.
  if (rgb == nullptr || width <= 0 || height <= 0) return {};
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgba(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    rgba[i * 4 + 0] = rgb[i * 3 + 0];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

}  // namespace

ImTextureID Platform::upload_rgb_texture(const std::uint8_t* rgb, int width, int height) {
  const auto rgba = rgba_of(rgb, width, height);
  if (rgba.empty()) return nullptr;
  return upload_texture(rgba.data(), width, height);
}

bool Platform::update_rgb_texture(ImTextureID texture, const std::uint8_t* rgb, int width, int height) {
  const auto rgba = rgba_of(rgb, width, height);
  if (rgba.empty()) return false;
  return update_texture(texture, rgba.data(), width, height);
}

bool openable_url(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  // Refuses spaces and control characters. Taking the bytes as unsigned lets those from 0x80 up
  // pass; as signed chars they could be negative and count as below a space.
  return std::ranges::none_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

}  // namespace brivane::gui
