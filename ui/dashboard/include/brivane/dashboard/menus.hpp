#pragma once
// The frame, titles and rows every top-bar menu is made of, and the popup
// that shows a menu below its button while `open_menu` names it.

#include <functional>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/theme.hpp"

namespace brivane::dashboard {

namespace theme = gui::theme;

// The screen width minus 46.
float menu_max_width();

// The narrow-window adjustment at the top of a menu: the minimum
// interactive height becomes 44 (else the theme's) for the rows that follow
// in this menu, and the menu's maximum width `menu_max_width` (else none).
// Returns that maximum width.
float touch_menu(bool narrow);
// The minimum interactive height the current menu's rows use.
float menu_min_interact();

// The menu's frame: fill #1E293A, 1-wide border #283447, corner radius 10,
// inner margin 10. Pushed for the next popup and popped by the destructor.
class MenuFrame {
 public:
  MenuFrame();
  ~MenuFrame();
  MenuFrame(const MenuFrame&) = delete;
  MenuFrame& operator=(const MenuFrame&) = delete;
};

// A section title: upper case, 11 pt, #94A2B6, then 4 of space.
void menu_title(std::string_view text);

// A clickable row `width` wide, max(minimum interactive height, 32) high;
// `icon` names one of the program's pictures.
theme::Response menu_row(float width, bool selected, std::optional<std::string_view> icon, std::string_view text);

// Shows the popup `id` below `anchor` (right-aligned to it) while `open`
// holds; `contents` draws it. The popup closes itself on a click outside it
// and on Escape: then `open` is cleared. Returns the popup's rectangle when
// it was drawn this frame.
struct MenuPopup {
  std::string_view id;
  ImRect anchor;
  float min_width = 0;
  float max_width = 0;  // 0: none (narrow: menu_max_width)
  bool narrow = false;
};
std::optional<ImRect> menu_popup(const MenuPopup& popup, bool& open, const std::function<void()>& contents);

}  // namespace brivane::dashboard
