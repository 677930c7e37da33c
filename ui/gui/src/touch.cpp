#include "brivane/gui/touch.hpp"

#include <algorithm>
#include <string>

#include <imgui_internal.h>

#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "context_memory.hpp"
#include "touch_scroll.hpp"

namespace brivane::gui {

using detail::memory;

void note_touch_input() {
  memory().touch_event = true;
  detail::note_touch_scroll();
}

void note_touch_screen() { memory().touch_event = true; }

void touch_tips_frame() {
  auto& mem = memory();
  const ImGuiIO& io = ImGui::GetIO();
  if (mem.touch_event) {
    mem.touch_seen = true;
    mem.touch_event = false;
    mem.pointer_touch = true;
  } else if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) {
    mem.pointer_touch = false;
  }
  for (bool clicked : io.MouseClicked)
    if (clicked) mem.touch_tip = 0;
  // Once a touch has been seen, frames (text and number fields, closed
  // drop-downs) are touch targets: a frame is the font's height and twice
  // the padding.
  if (mem.touch_seen) {
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding.y = std::max(theme::kFramePaddingY, (min_control_height() - ImGui::GetFontSize()) / 2);
  }
  text_entry_frame();
}

bool touch_seen() { return memory().touch_seen; }

float touch_height() { return touch_seen() ? min_control_height() : 0.0f; }

float min_control_height() {
  if (!touch_seen()) return theme::kMinInteractHeight;
  const auto* p = static_cast<const Platform*>(ImGui::GetIO().UserData);
  const float zoom = p != nullptr && p->zoom() > 0 ? p->zoom() : 1.0f;
  return std::max(theme::kMinInteractHeight, kTouchTargetPx / zoom);
}
ImGuiID open_touch_tip() { return memory().touch_tip; }

bool touch_tip_open(bool tapped) {
  auto& mem = memory();
  if (!mem.touch_seen) return false;
  const ImGuiID id = ImGui::GetItemID();
  if (tapped) mem.touch_tip = id;
  return id != 0 && mem.touch_tip == id;
}

bool long_touched() {
  if (!memory().touch_seen) return false;
  const ImGuiIO& io = ImGui::GetIO();
  const bool crossed = io.MouseDownDurationPrev[0] < kLongTouchSeconds && io.MouseDownDuration[0] >= kLongTouchSeconds;
  if (!crossed) return false;
  // A touch that moved is a drag or scroll, not a long touch.
  const ImVec2 moved = io.MousePos - io.MouseClickedPos[0];
  if (moved.x * moved.x + moved.y * moved.y > io.MouseDragThreshold * io.MouseDragThreshold) return false;
  return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

namespace {

bool last_item_disabled() {
  return (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
}

// The pointer is over the last item, whatever its state and whatever is
// active.
bool pointer_over_last_item() {
  return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                              ImGuiHoveredFlags_AllowWhenBlockedByPopup);
}

// What a tip holds: a plain label, or a styled one.
struct TipText {
  std::string_view plain;
  const theme::RichText* rich = nullptr;
};

void show_text(const TipText& t) {
  if (t.rich != nullptr) {
    theme::label(*t.rich);
    return;
  }
  ImGui::TextUnformatted(t.plain.data(), t.plain.data() + t.plain.size());
  report_item(t.plain);
}

void touch_tip_of(const TipText& text) {
  bool tapped = false;
  if (last_item_disabled()) {
    // Disabled items see no presses of their own.
    tapped = pointer_over_last_item() && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false);
    if (!tapped)
      for (int b = 1; b < ImGuiMouseButton_COUNT && !tapped; ++b)
        tapped = pointer_over_last_item() && ImGui::IsMouseClicked(b, false);
  } else {
    tapped = long_touched();
  }
  if (!touch_tip_open(tapped)) return;
  // A tooltip-kind window placed as the hover tooltips are; it never closes
  // itself (no clicks, no Escape): it goes when another press clears the
  // open tip.
  const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  char name[32];
  ImFormatString(name, sizeof name, "##touch_tip_%08X", ImGui::GetItemID());
  theme::place_tooltip(name, item);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoTitleBar |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PushTextWrapPos(theme::tooltip_wrap_pos());
  show_text(text);
  ImGui::PopTextWrapPos();
  ImGui::End();
}

void tip_of(const TipText& text) {
  const bool disabled = last_item_disabled();
  const ImGuiHoveredFlags flags = disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
  // A touch tip open on this item stands in for the hover tooltip.
  const bool tip_open = touch_seen() && open_touch_tip() == ImGui::GetItemID() && ImGui::GetItemID() != 0;
  // Where a touch left the pointer it hovers nothing for the eye: a tap
  // shows no hover tooltip (which would stay over the next row); the touch
  // tips are the tooltips of touches.
  if (ImGui::IsItemHovered(flags) && !tip_open && !memory().pointer_touch) {
    theme::begin_tooltip(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    show_text(text);
    theme::end_tooltip();
  }
  touch_tip_of(text);
}

}  // namespace

void touch_tip(std::string_view text) { touch_tip_of({text}); }
void tip(std::string_view text) { tip_of({text}); }
void tip(const theme::RichText& text) { tip_of({text.text, &text}); }

}  // namespace brivane::gui
