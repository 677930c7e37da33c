#pragma once
// The text field being edited, as a window with an editor of its own (the
// browser page's hidden editable element, which the on-screen keyboards and
// input methods type into) sees it: each frame records the field, what kind
// of text it takes, its text and selection, where it lies and what lies
// under it that belongs to it (its error or hint line); the editor's own
// text comes back into the field at its next drawing.
//
// The field also stays where it can be seen: while it is edited, when it
// starts being edited, the visible part of the display changes (an
// on-screen keyboard opens over it) or the lines under it change, the
// regions it lies in scroll it, with those lines, into the visible part;
// what they cannot scroll is left as the display's `lift`.
//
// Every field drawn through `touch_text_field` takes part; a frame calls
// `text_entry_frame` before any widget (`touch_tips_frame` does).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace brivane::gui {

// What a text field takes, for the keyboard an editor shows for it.
enum class TextKind {
  Words,    // names and other words: the keyboard's own defaults
  Plain,    // addresses, device names, paths and keys: no capitals or corrections
  Count,    // whole numbers from 0 up: digits
  Decimal,  // numbers from 0 up with a fraction: digits and the decimal point
  Signed,   // numbers that may be negative: the text keyboard, no corrections
};

struct TextEntry {
  ImGuiID id = 0;  // 0: no field is being edited
  TextKind kind = TextKind::Words;
  bool by_touch = false;  // a touch started the editing
  std::string text;       // UTF-8
  // The selection in UTF-16 units (the cursor at `end`, or at `start` when
  // `backward`); start == end: no selection.
  int start = 0;
  int end = 0;
  bool backward = false;
  ImRect field;  // the field's frame, in points
  ImRect keep;   // the field and the lines under it that belong to it
  // What the regions could not scroll: the display would have to move up
  // by this many points for `keep` to show in the visible part.
  float lift = 0;
};

// The field edited in the last frame laid out; id 0 when none was.
const TextEntry& text_entry();

// A text field drawn in the last frame, where a tap would begin its editing.
struct TextField {
  ImGuiID id = 0;
  TextKind kind = TextKind::Words;
  ImRect rect;  // in points, as far as it shows
};
// Those of the last frame laid out, once a touch has been seen (an editor
// takes the keyboard in a touch's own handler, before the frame that
// begins the editing).
const std::vector<TextField>& text_fields();

// What the editor holds now, for field `id`: its whole text and selection
// (UTF-16 units). The field takes it at its next drawing, unless it is no
// longer being edited.
void edit_text_entry(ImGuiID id, std::string_view text, int start, int end, bool backward);
// The editor lost the keyboard on its own (the browser took it away): the
// field being edited ends its editing at its next drawing.
void end_text_entry();

// The part of the display that the user sees (an on-screen keyboard covers
// the rest), in points; none: all of it.
void set_visible_region(std::optional<ImRect> region);

// What `rect` holds (its error or hint line) belongs to the text field
// drawn just before it in the current window: it is kept in sight with the
// field.
void keep_with_text_entry(const ImRect& rect);

// Per-frame step, before any widget: the last frame's field scrolled into
// the visible part when due.
void text_entry_frame();

namespace detail {
// Around a text field's drawing (`touch_text_field`): the editor's text
// goes into the field before, and the field is recorded after.
void text_entry_before(ImGuiID id);
void text_entry_after(ImGuiID id, TextKind kind);
}  // namespace detail

}  // namespace brivane::gui
