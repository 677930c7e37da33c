#include "brivane/gui/text_entry.hpp"

#include <algorithm>
#include <utility>

#include "context_memory.hpp"

namespace brivane::gui {

using detail::memory;

namespace {

using State = detail::ContextMemory::Entry;

// The characters (ImGui's units: one per code point) that the first
// `units` UTF-16 units of the UTF-8 text hold (a unit in the middle of a
// character beyond U+FFFF counts that character).
int chars_of_units(std::string_view utf8, int units) {
  int chars = 0;
  int seen = 0;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end && seen < units) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    if (n <= 0 || c == 0) break;
    p += n;
    // Four bytes hold a character beyond the 16-bit plane: two UTF-16 units.
    seen += n == 4 ? 2 : 1;
    ++chars;
  }
  return chars;
}

// The UTF-16 units that the first `chars` characters of `text` take (two
// for each beyond U+FFFF).
int units_of_chars(const ImWchar* text, int chars) {
  int units = 0;
  for (int i = 0; i < chars; ++i) units += text[i] > 0xFFFF ? 2 : 1;
  return units;
}

ImRect display_rect() { return ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize); }

// The sizes of the windows from `w` out to its top window, which decide
// where the field can be scrolled to (their sizes, not their places: a
// region the user scrolls moves the ones inside it).
std::vector<float> window_geometry(ImGuiWindow* w) {
  std::vector<float> out;
  for (; w != nullptr; w = w->ParentWindow) {
    out.insert(out.end(), {w->InnerClipRect.GetHeight(), w->ScrollMax.y});
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) == 0) break;
  }
  return out;
}

// Scrolls the regions around the field so that `keep` shows in `visible`;
// what they could not scroll, in points.
float scroll_into(ImGuiWindow* w, ImRect keep, const ImRect& visible) {
  while (w != nullptr) {
    ImRect bound = w->InnerClipRect;
    bound.ClipWithFull(visible);
    float by = 0;
    if (keep.Max.y > bound.Max.y) by = keep.Max.y - bound.Max.y;
    // Its top first when it cannot show whole.
    if (keep.Min.y - by < bound.Min.y) by = keep.Min.y - bound.Min.y;
    if (by != 0) {
      const float to = ImClamp(w->Scroll.y + by, 0.0f, w->ScrollMax.y);
      const float moved = to - w->Scroll.y;
      if (moved != 0) {
        ImGui::SetScrollY(w, to);
        keep.Translate(ImVec2(0, -moved));
      }
    }
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) == 0) break;
    w = w->ParentWindow;
  }
  if (keep.Max.y <= visible.Max.y) return 0;
  return std::max(0.0f, std::min(keep.Max.y - visible.Max.y, keep.Min.y - visible.Min.y));
}

}  // namespace

const TextEntry& text_entry() {
  static const TextEntry none;
  const State& s = memory().entry;
  return s.frame == ImGui::GetFrameCount() ? s.entry : none;
}

const std::vector<TextField>& text_fields() {
  static const std::vector<TextField> none;
  const State& s = memory().entry;
  return s.fields_frame == ImGui::GetFrameCount() ? s.fields : none;
}

void edit_text_entry(ImGuiID id, std::string_view text, int start, int end, bool backward) {
  State& s = memory().entry;
  s.edit = State::Edit{id, std::string(text), start, end, backward};
}

void end_text_entry() { memory().entry.ended = true; }

void set_visible_region(std::optional<ImRect> region) { memory().entry.visible = region; }

void keep_with_text_entry(const ImRect& rect) {
  State& s = memory().entry;
  if (s.frame != ImGui::GetFrameCount() || s.entry.id == 0 || !s.open) return;
  if (GImGui->CurrentWindow == nullptr || GImGui->CurrentWindow->ID != s.window) return;
  s.entry.keep.Add(rect);
}

void text_entry_frame() {
  State& s = memory().entry;
  const int last = ImGui::GetFrameCount() - 1;
  // Only a touch brings an on-screen keyboard over the field.
  if (s.frame != last || s.entry.id == 0 || !s.entry.by_touch) {
    s.aimed.reset();
    s.lift = 0;
    s.ended = false;
    s.edit.reset();
    return;
  }
  if (s.edit && s.edit->id != s.entry.id) s.edit.reset();
  ImRect visible = display_rect();
  if (s.visible) visible.ClipWithFull(*s.visible);
  ImGuiWindow* window = ImGui::FindWindowByID(s.window);
  State::Aim aim{s.entry.id, s.entry.keep.GetHeight(), visible.Min.y, visible.Max.y, window_geometry(window)};
  if (s.aimed && *s.aimed == aim) return;
  s.aimed = std::move(aim);
  s.lift = scroll_into(window, s.entry.keep, visible);
}

namespace detail {

void text_entry_before(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  State& s = memory().entry;
  const bool editing = g.ActiveId == id && g.InputTextState.ID == id;
  if (!editing) return;
  if (std::exchange(s.ended, false)) {
    ImGui::ClearActiveID();
    s.edit.reset();
    return;
  }
  if (!s.edit || s.edit->id != id) return;
  const State::Edit edit = std::move(*s.edit);
  s.edit.reset();
  ImGuiInputTextState& st = g.InputTextState;
  const char* begin = edit.text.data();
  const char* end = begin + edit.text.size();
  const int chars = ImTextCountCharsFromUtf8(begin, end);
  if (st.TextW.Size < chars + 1) st.TextW.resize(chars + 1);
  st.CurLenW = ImTextStrFromUtf8(st.TextW.Data, st.TextW.Size, begin, end);
  st.CurLenA = ImTextCountUtf8BytesFromStr(st.TextW.Data, st.TextW.Data + st.CurLenW);
  const int from = chars_of_units(edit.text, edit.start);
  const int to = chars_of_units(edit.text, edit.end);
  st.Stb.select_start = from;
  st.Stb.select_end = to;
  st.Stb.cursor = edit.backward ? from : to;
  st.Stb.has_preferred_x = 0;
  st.CursorClamp();
  // The field's own undo steps do not know the editor's changes.
  st.Stb.undostate.undo_point = 0;
  st.Stb.undostate.undo_char_point = 0;
  st.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  st.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
  st.CursorAnimReset();
  st.CursorFollow = true;
}

void text_entry_after(ImGuiID id, TextKind kind) {
  ImGuiContext& g = *GImGui;
  State& s = memory().entry;
  const int frame = ImGui::GetFrameCount();
  if (memory().touch_seen) {
    if (s.fields_frame != frame) s.fields.clear();
    s.fields_frame = frame;
    ImRect shown(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    shown.ClipWithFull(g.CurrentWindow->ClipRect);
    if (shown.GetWidth() > 0 && shown.GetHeight() > 0) s.fields.push_back(TextField{id, kind, shown});
  }
  if (g.ActiveId != id || g.InputTextState.ID != id) {
    // A later field closes the lines that belong to the edited one.
    if (s.frame == frame && s.entry.id != 0 && g.CurrentWindow != nullptr && g.CurrentWindow->ID == s.window) {
      s.open = false;
    }
    return;
  }
  const ImGuiInputTextState& st = g.InputTextState;
  // A field that keeps being edited keeps how its editing began; a new one
  // after another (Tab) stays with the editor that had it.
  const bool carried = s.frame == frame - 1 && s.entry.id != 0;
  const bool by_touch = carried ? s.entry.by_touch : memory().pointer_touch && memory().touch_seen;
  TextEntry e;
  e.id = id;
  e.kind = kind;
  e.by_touch = by_touch;
  e.text.resize(static_cast<std::size_t>(st.CurLenW) * 3 + 1);
  const int bytes = ImTextStrToUtf8(e.text.data(), static_cast<int>(e.text.size()), st.TextW.Data,
                                    st.TextW.Data + st.CurLenW);
  e.text.resize(static_cast<std::size_t>(bytes));
  const auto units = [&](int chars) { return units_of_chars(st.TextW.Data, ImClamp(chars, 0, st.CurLenW)); };
  const int from = std::min(st.Stb.select_start, st.Stb.select_end);
  const int to = std::max(st.Stb.select_start, st.Stb.select_end);
  e.backward = from != to && st.Stb.cursor == from;
  if (from == to) {
    e.start = e.end = units(st.Stb.cursor);
  } else {
    e.start = units(from);
    e.end = units(to);
  }
  e.field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  e.keep = e.field;
  if (s.aimed && s.aimed->id != id) s.lift = 0;
  e.lift = s.lift;
  s.entry = std::move(e);
  s.frame = frame;
  s.window = g.CurrentWindow != nullptr ? g.CurrentWindow->ID : 0;
  s.open = true;
}

}  // namespace detail

}  // namespace brivane::gui
