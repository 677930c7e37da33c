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
  // The pointer stands where the last touch left it (no mouse moved it since).
  bool pointer_touch = false;
  ImGuiID touch_tip = 0;       // 0: none open
  // drag-to-scroll of touches
  struct TouchScroll {
    bool installed = false;  // the frame hook is on the context
    bool noted = false;      // a touch was noted since the last frame began
    bool pending = false;    // the current press is a touch that has not moved yet
    ImGuiID under = 0;       // the window it was pressed on
    bool scrolling = false;  // the press scrolls
    ImGuiID targets[2] = {0, 0};  // the windows it scrolls, by axis (0: none)
    ImGuiID active = 0;      // the active item while it scrolls
    ImGuiID held = 0;        // the text field whose touch press waits for the lift
  } scroll;
};

// The memory of the current context, made on first use.
ContextMemory& memory();

}  // namespace brivane::gui::detail
