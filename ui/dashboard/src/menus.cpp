/*
 * Draws the dashboard's pop-up menus: a styled popup hung below an anchor rectangle, holding a
 * title and selectable rows. menu_popup runs every frame, opens or closes the ImGui popup to match
 * the caller's flag, and calls back for the contents while MenuFrame's style is pushed. Rows take
 * their height from a value that touch_menu leaves in the current window's storage, so touch_menu
 * has to run in that window before the rows it should affect.
 */
#include "brivane/dashboard/menus.hpp"

#include <algorithm>
#include <cfloat>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/touch.hpp"
#include "skelder/utf8.hpp"

namespace brivane::dashboard {
namespace {

using gui::fonts::Family;

constexpr ImU32 kRowSelected = theme::rgb(0x29374C);
constexpr ImU32 kRowHovered = theme::rgb(0x151D2A);
constexpr float kNarrowInteract = 44;

// The menu's minimum interactive height lives in the menu window's storage.
ImGuiID interact_key() { return ImHashStr("##menu_min_interact"); }

}  // namespace

float menu_max_width() { return ImGui::GetIO().DisplaySize.x - 46; }

// ImGui keeps this storage per window, so the height set here reaches rows of the same window and
// stays until the next call. The returned width limit is FLT_MAX, meaning no limit, unless the
// layout is narrow.
float touch_menu(bool narrow) {
  ImGui::GetStateStorage()->SetFloat(interact_key(), narrow ? kNarrowInteract : theme::kMinInteractHeight);
  return narrow ? menu_max_width() : FLT_MAX;
}

float menu_min_interact() {
  return std::max(ImGui::GetStateStorage()->GetFloat(interact_key(), theme::kMinInteractHeight),
                  gui::min_control_height());
}

// The destructor pops three variables and two colours, so its counts must change together with the
// pushes here. The frame has to exist before the popup begins, because ImGui reads padding,
// rounding and border size at that point.
MenuFrame::MenuFrame() {
  ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::rgb(0x1E293A));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::rgb(0x283447));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
}

MenuFrame::~MenuFrame() {
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

void menu_title(std::string_view text) {
  theme::label(theme::RichText{skelder::utf8::to_upper(text), 11, theme::TEXT_DIM});
  ImGui::Dummy(ImVec2(0, 4));
}

theme::Response menu_row(float width, bool selected, std::optional<std::string_view> icon, std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response r;
  if (window->SkipItems) return r;
  const float height = std::max(menu_min_interact(), 32.0f);
  // The id comes from the text alone, so rows with equal text under the same id stack would share
  // their hover and click state.
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, height));
  // Space is taken before the clipping test, so a row scrolled out of view still counts towards
  // the menu's height. It then returns its id and rectangle, but no click.
  ImGui::ItemSize(bb.GetSize());
  r.id = id;
  r.min = bb.Min;
  r.max = bb.Max;
  if (!ImGui::ItemAdd(bb, id)) return r;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
  ImDrawList* list = window->DrawList;
  if (selected || r.hovered) list->AddRectFilled(bb.Min, bb.Max, selected ? kRowSelected : kRowHovered, 6);
  if (selected)
    list->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y + 6), ImVec2(bb.Min.x + 3, bb.Max.y - 6), theme::ACCENT, 2);
  const float cy = bb.GetCenter().y;
  if (icon) {
    if (auto image = gui::icons::image(*icon)) {
      const bool lit = selected || r.hovered;
      gui::icons::paint(ImVec2(bb.Min.x + 22, cy), *image, 16, lit, lit ? theme::WHITE : theme::TEXT_DIM);
    }
  }
  const ImVec2 ts = gui::fonts::text_size(Family::Proportional, 14, text);
  // The text starts at 42 whenever an icon name is given, even if no image was found for it, so it
  // stays in line with the other icon rows.
  gui::fonts::draw_text(list, Family::Proportional, 14, ImVec2(bb.Min.x + (icon ? 42 : 14), cy - ts.y / 2), theme::TEXT,
                        text);
  theme::hand_cursor_if(r.hovered);
  gui::report_item(text, (r.hovered ? gui::kItemHovered : 0) | (r.clicked ? gui::kItemClicked : 0) |
                             (selected ? gui::kItemSelected : 0) | gui::kItemControl);
  return r;
}

std::optional<ImRect> menu_popup(const MenuPopup& popup, bool& open, const std::function<void()>& contents) {
  const ImGuiID id = ImGui::GetID(popup.id.data(), popup.id.data() + popup.id.size());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Seeded with the popup's id, so several popups driven from one window each keep their own flag.
  const ImGuiID shown_key = ImHashStr("##shown", 0, id);
  const bool was_shown = storage->GetBool(shown_key, false);
  // The caller's flag and ImGui's popup state can disagree. Last frame's flag tells a new request
  // from a popup that ImGui closed, for instance after a click outside; without it the menu would
  // reopen at once.
  if (open && !ImGui::IsPopupOpen(id, 0)) {
    // Shown last frame and now gone: the popup closed itself.
    if (was_shown) {
      open = false;
    } else {
      ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    }
  }
  std::optional<ImRect> drawn;
  if (ImGui::IsPopupOpen(id, 0)) {
    MenuFrame frame;
    float max_width = popup.narrow ? menu_max_width() : FLT_MAX;
    if (popup.max_width > 0) max_width = std::min(max_width, popup.max_width);
    // Below the button, right-aligned to it, kept 4 inside the screen; on a
    // short screen (a phone turned sideways) it scrolls above the bottom.
    ImVec2 pos(popup.anchor.Max.x, popup.anchor.Max.y + 4);
    // On a screen 800 high with the button ending at 300, the menu starts at 304 and may be 492
    // high.
    const float max_height = std::max(ImGui::GetIO().DisplaySize.y - pos.y - 4, 100.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(popup.min_width, max_width), 0), ImVec2(max_width, max_height));
    ImVec2 pivot(1, 0);
    char name[32];
    // This is the name ImGui itself gives a popup window with this id. It finds last frame's
    // window, whose width shows whether right alignment would cross the left edge; in the first
    // frame there is none and the menu stays right-aligned.
    ImFormatString(name, sizeof name, "##Popup_%08x", id);
    if (const ImGuiWindow* w = ImGui::FindWindowByName(name); w != nullptr && pos.x - w->Size.x < 4) {
      pos.x = 4;
      pivot.x = 0;
    }
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    if (ImGui::BeginPopupEx(id, flags)) {
      // Escape closes the menu (also without keyboard navigation).
      if (open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) open = false;
      // CloseCurrentPopup acts on the popup being built, so closing has to happen between begin
      // and end. The contents are skipped in that frame and no rectangle is returned.
      if (!open) {
        ImGui::CloseCurrentPopup();
      } else {
        contents();
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        drawn = w->Rect();
      }
      ImGui::EndPopup();
    }
  }
  storage->SetBool(shown_key, drawn.has_value());
  return drawn;
}

}  // namespace brivane::dashboard
