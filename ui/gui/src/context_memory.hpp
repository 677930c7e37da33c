#pragma once
// Values the dashboard keeps per ImGui context for as long as it lives
// (never saved): baked fonts, the icon texture cache, the touch state. Freed
// with the context.

#include <map>
#include <string>
#include <vector>

#include <imgui.h>

namespace brivane::gui::detail {

struct BakedFace {
  float size_pt = 0;
  ImFont* font = nullptr;
};

struct ContextMemory {
  // fonts
  float baked_density = 0;
  std::vector<BakedFace> faces[4];  // by fonts::Family, ascending size
  bool icon_font_marker = false;
  // icons: texture key to texture
  std::map<std::string, ImTextureID, std::less<>> textures;
  // touch tips
  bool touch_event = false;   // this frame's input holds a touch
  bool touch_seen = false;
  ImGuiID touch_tip = 0;       // 0: none open
};

// The memory of the current context, made on first use.
ContextMemory& memory();

}  // namespace brivane::gui::detail
