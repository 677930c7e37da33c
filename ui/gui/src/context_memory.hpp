#pragma once
// Values the dashboard keeps per ImGui context for as long as it lives
// (never saved): baked fonts, the icon texture cache, the touch state. Freed
// with the context.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/text_entry.hpp"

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
  // the text field being edited (text_entry.hpp)
  struct Entry {
    struct Edit {
      ImGuiID id = 0;
      std::string text;
      int start = 0, end = 0;
      bool backward = false;
    };
    // What the field was last scrolled into sight for.
    struct Aim {
      ImGuiID id = 0;
      float keep_height = 0;
      float top = 0, bottom = 0;  // the visible part
      // The bounds and scroll ranges of the windows around the field: a
      // layout that shrinks gives them their new size a frame after the
      // display's, and the field is aimed again once they have it.
      std::vector<float> windows;
      bool operator==(const Aim&) const = default;
    };
    TextEntry entry;
    int frame = -1;          // the frame `entry` was recorded in
    std::vector<TextField> fields;  // the frame's fields that a tap may edit
    int fields_frame = -1;
    ImGuiID window = 0;      // the window the field lies in
    bool open = false;       // the items after it in its window may belong to it
    std::optional<Edit> edit;  // the editor's text, for the field's next drawing
    bool ended = false;      // the editor lost the keyboard
    std::optional<ImRect> visible;
    std::optional<Aim> aimed;
    float lift = 0;
  } entry;
};

// The memory of the current context, made on first use.
ContextMemory& memory();

}  // namespace brivane::gui::detail
