#include "brivane/app/dashboard_window.hpp"

#include <imgui.h>

#include "brivane/app/fatal.hpp"
#include "brivane/ui/assets.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/png.hpp"
#include "brivane/window/window.hpp"
#include "skelder/log.hpp"

namespace brivane::hub {

namespace {

constexpr ImU32 kPageBackground = IM_COL32(0x0D, 0x12, 0x1B, 0xFF);

}  // namespace

void dashboard_frame(window::Window&) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, kPageBackground);
}

std::expected<void, std::string> run_dashboard_window(const std::string& base_url) {
  ui::net::set_base_url(base_url);
  auto icon = ui::decode_png_rgba(ui::assets::window_icon_png());
  if (!icon) fatal("embedded icon.png: " + icon.error());
  skelder::log::get("brivane")->info("launching native GUI");
  window::WindowOptions options{"Brivane", 1024, 768, std::move(*icon)};
  return window::run_window(options, [](window::Window& window) { dashboard_frame(window); });
}

}  // namespace brivane::hub
