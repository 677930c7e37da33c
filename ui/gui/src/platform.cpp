#include "brivane/gui/platform.hpp"

#include <algorithm>

namespace brivane::gui {

Platform& platform() {
  auto* p = static_cast<Platform*>(ImGui::GetIO().UserData);
  IM_ASSERT(p != nullptr && "set_platform was not called for this context");
  return *p;
}

void set_platform(Platform* platform) { ImGui::GetIO().UserData = platform; }

bool openable_url(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  return std::ranges::none_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

}  // namespace brivane::gui
