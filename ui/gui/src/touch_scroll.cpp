// Drag-to-scroll of touches: a step ImGui runs at the end of every NewFrame
// (a context hook), after it has read the frame's pointer input and found
// the hovered window, and before any window of the frame is begun; and one
// at the end of every frame. The text fields that hold a touch's press
// until its lift.
#include "touch_scroll.hpp"

#include <functional>
#include <utility>

#include <imgui_internal.h>

#include "brivane/gui/text_entry.hpp"
#include "brivane/gui/touch.hpp"
#include "context_memory.hpp"

namespace brivane::gui::detail {
namespace {

using Scroll = ContextMemory::TouchScroll;

// The region a drag along `axis` scrolls, starting at the window pressed on:
// the one the mouse wheel would scroll, and only when it has somewhere to go.
ImGuiWindow* scroll_target(ImGuiWindow* w, ImGuiAxis axis) {
  auto passes_on = [axis](const ImGuiWindow* v) {
    return v->ScrollMax[axis] == 0.0f ||
           ((v->Flags & ImGuiWindowFlags_NoScrollWithMouse) && !(v->Flags & ImGuiWindowFlags_NoMouseInputs));
  };
  while (w != nullptr && (w->Flags & ImGuiWindowFlags_ChildWindow) && passes_on(w)) w = w->ParentWindow;
  if (w == nullptr || passes_on(w) || (w->Flags & ImGuiWindowFlags_NoMouseInputs)) return nullptr;
  return w;
}

// The press takes drags of its own: a window that moves when dragged by its
// empty space, a slider, a drag field or a text field (they claim the arrow
// keys when activated), a scroll bar. A press on the empty space of a
// window that does not move holds that window's move id: it scrolls.
bool press_drags(const ImGuiContext& g) {
  if (g.ActiveId == 0) return false;
  if (g.MovingWindow != nullptr) return true;
  ImGuiWindow* w = g.ActiveIdWindow;
  if (w != nullptr && g.ActiveId == w->MoveId) return false;
  if (g.ActiveIdUsingNavDirMask != 0) return true;
  return w != nullptr &&
         (g.ActiveId == ImGui::GetWindowScrollbarID(w, ImGuiAxis_X) || g.ActiveId == ImGui::GetWindowScrollbarID(w, ImGuiAxis_Y));
}

// Moves the content with the finger: `moved` is the finger's way.
void scroll_by(const Scroll& s, ImVec2 moved) {
  for (int axis = 0; axis < 2; ++axis) {
    ImGuiWindow* w = s.targets[axis] != 0 ? ImGui::FindWindowByID(s.targets[axis]) : nullptr;
    const float by = axis == ImGuiAxis_X ? moved.x : moved.y;
    if (w == nullptr || by == 0) continue;
    if (axis == ImGuiAxis_X) {
      ImGui::SetScrollX(w, w->Scroll.x - by);
    } else {
      ImGui::SetScrollY(w, w->Scroll.y - by);
    }
  }
}

void stop(ImGuiContext& g, Scroll& s) {
  if (s.scrolling && g.ActiveId == s.active) ImGui::ClearActiveID();
  s.scrolling = false;
  s.pending = false;
}

// Turns the pending press into a scroll once it moved past the drag
// threshold, when something under it can scroll.
void start(ImGuiContext& g, Scroll& s) {
  const ImGuiIO& io = g.IO;
  const ImVec2 moved = io.MousePos - io.MouseClickedPos[0];
  const float threshold = io.MouseDragThreshold;
  if (ImLengthSqr(moved) <= threshold * threshold) {
    // Held still this long it is a long press, and stays a press.
    if (io.MouseDownDuration[0] >= kLongTouchSeconds) s.pending = false;
    return;
  }
  s.pending = false;
  // A text field being edited that the press was held from does not take
  // the drag: it was not pressed.
  if (press_drags(g) && !(s.held != 0 && g.ActiveId == s.held)) return;
  ImGuiWindow* under = ImGui::FindWindowByID(s.under);
  ImGuiWindow* x = scroll_target(under, ImGuiAxis_X);
  ImGuiWindow* y = scroll_target(under, ImGuiAxis_Y);
  if (x == nullptr && y == nullptr) return;
  s.targets[ImGuiAxis_X] = x != nullptr ? x->ID : 0;
  s.targets[ImGuiAxis_Y] = y != nullptr ? y->ID : 0;
  // The scroll becomes the active item, as a scroll bar's drag is: the
  // widget pressed loses the press (no click on the lift) and nothing else
  // is hovered while the finger moves.
  ImGuiWindow* owner = y != nullptr ? y : x;
  s.active = ImHashStr("##touch_scroll", 0, owner->ID);
  ImGui::SetActiveID(s.active, owner);
  ImGui::KeepAliveID(s.active);
  s.scrolling = true;
  s.held = 0;
  scroll_by(s, moved);
}

void frame_step(ImGuiContext* ctx, ImGuiContextHook*) {
  ImGuiContext& g = *ctx;
  const ImGuiIO& io = g.IO;
  Scroll& s = memory().scroll;
  const bool touched = std::exchange(s.noted, false);
  if (io.MouseClicked[0]) {
    stop(g, s);
    s.pending = touched;
    s.held = 0;
    s.under = g.HoveredWindow != nullptr ? g.HoveredWindow->ID : 0;
  }
  if (s.scrolling) {
    // Another item took over (a popup, the keyboard): the scroll is over.
    if (g.ActiveId != s.active) {
      s.scrolling = false;
      return;
    }
    // The lift's frame still moves by the last way the finger went.
    scroll_by(s, io.MouseDelta);
    if (io.MouseDown[0]) {
      ImGui::KeepAliveID(s.active);
    } else {
      stop(g, s);
    }
    return;
  }
  if (!io.MouseDown[0]) {
    s.pending = false;
    return;
  }
  if (s.pending) start(g, s);
}

// A touch moves a window only by its title bar (ImGui's title-bar-only
// rule, for touches): a press on the empty space of a window's content is
// left to scroll it. ImGui starts a window's move at the end of the frame
// of the press.
void frame_end_step(ImGuiContext* ctx, ImGuiContextHook*) {
  ImGuiContext& g = *ctx;
  ImGuiWindow* moving = g.MovingWindow;
  if (!g.IO.MouseClicked[0] || !memory().scroll.pending || moving == nullptr) return;
  const ImGuiWindow* root = moving->RootWindow;
  if ((root->Flags & ImGuiWindowFlags_NoTitleBar) || root->TitleBarRect().Contains(g.IO.MouseClickedPos[0])) return;
  g.MovingWindow = nullptr;
}

}  // namespace

}  // namespace brivane::gui::detail

namespace brivane::gui {

bool touch_text_field(const char* label, const std::function<bool()>& field, TextKind kind) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = g.CurrentWindow;
  detail::ContextMemory::TouchScroll& s = detail::memory().scroll;
  const ImGuiID id = window->GetID(label);
  // The field's frame, where ImGui will lay it out.
  const ImVec2 at = window->DC.CursorPos;
  const ImRect frame(at, at + ImVec2(ImGui::CalcItemWidth(), ImGui::GetFrameHeight()));
  const bool over = g.HoveredWindow == window && ImGui::IsMouseHoveringRect(frame.Min, frame.Max);
  bool& pressed = g.IO.MouseClicked[0];
  const bool as_given = pressed;
  if (pressed && s.pending && over) {
    // A touch's press, held until the finger lifts.
    pressed = false;
    s.held = id;
  } else if (g.IO.MouseReleased[0] && s.held == id) {
    // The lift of a held press that did not scroll: a tap where it lifts.
    s.held = 0;
    pressed = over;
  }
  detail::text_entry_before(id);
  const bool answer = field();
  detail::text_entry_after(id, kind);
  pressed = as_given;
  return answer;
}

}  // namespace brivane::gui

namespace brivane::gui::detail {

void note_touch_scroll() {
  Scroll& s = memory().scroll;
  s.noted = true;
  if (s.installed) return;
  s.installed = true;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = frame_step;
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
  hook.Type = ImGuiContextHookType_EndFramePost;
  hook.Callback = frame_end_step;
  ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
}

}  // namespace brivane::gui::detail
