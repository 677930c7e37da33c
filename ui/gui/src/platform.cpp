#include "brivane/gui/platform.hpp"

namespace brivane::gui {

Platform& platform() {
  auto* p = static_cast<Platform*>(ImGui::GetIO().UserData);
  IM_ASSERT(p != nullptr && "set_platform was not called for this context");
  return *p;
}

void set_platform(Platform* platform) { ImGui::GetIO().UserData = platform; }

}  // namespace brivane::gui
