#pragma once
// The widgets every settings form is drawn with: the label column, the hint
// and error lines under a row, the frame of a card's form body, the lock
// hint, the "Save failed: " line and the Save and Cancel pair.
//
// Each draws into the current ImGui window at the layout cursor. Four
// per-frame values live with the ImGui context, so that field code nested
// deep in a card follows the phone layout and the form rows without being
// told: the phone-layout flag, the inside-form-rows flag, the phone page's
// back control (absent, or whether going back is refused) and the back
// control's click.

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "brivane/gui/theme.hpp"

namespace brivane::dashboard::settings {

// --- Per-frame context values ------------------------------------------------

// The phone layout is in force (false until set).
bool narrow();
void set_narrow(bool narrow);
// Inside `form_rows`.
bool in_form_rows();
// The phone page's back control: none on the settings list, else whether
// going back is refused (a save in flight or unsaved edits).
void set_page_back(std::optional<bool> blocked);
std::optional<bool> page_back();
// Marks a click on the back control for `take_back`.
void click_back();
// Whether the back control was clicked since the last call; clears it.
bool take_back();

// --- Field rows ----------------------------------------------------------------

// The label column: 96 in the phone layout; inside form rows 0.45 of the
// form's width, at least 140; otherwise 140.
float label_column_width(bool narrow, bool in_rows, float rows_width);
// The label column of the current region.
float label_width();

// The room after a value, for its unit.
inline constexpr float kTrailingSlot = 50;

// The widths of the current row (also when asked for after its label).
struct FieldWidths {
  float value = 0;  // an editor's width, at least 80
  float area = 0;   // item spacing + value + the 50-point trailing slot
};
FieldWidths field_widths();

// The label cell of a row (the separator line first inside form rows), its
// text broken after spaces and hyphens onto further lines where the column
// is too narrow for it (the phone's); the caller attaches the field's help
// to the response as hover text.
gui::theme::Response field_label(std::string_view text);
// A label cell with the field's help, if any, as hover text.
void label_with(std::string_view text, std::optional<std::string_view> help);
// The style's spacing between the items of a line.
float spacing_x();
// The label column's space (with the separator line inside form rows), for
// a row without a label; `width`: where an item that wide would not fit
// beside the label column (a phone's card), the row starts at its left.
void field_indent(float width = 0);
// The same space without the separator line, for a further line of a field.
void field_continue();
// A field's unit (or a word after it) on the field's line, on the middle
// of the field: a touch-sized field is taller than the unit's text line.
void unit_after(std::string_view unit);
// A grey line under a row, starting under the editors, wrapping.
void field_hint(std::string_view text);
// A red error line under a row, starting under the editors, wrapping.
void field_error(std::string_view text);

namespace detail {
void begin_form_rows();
void end_form_rows();
}  // namespace detail

// The frame of a card's form body: at most 900 wide, rows 12 apart with a
// separator line midway. Gives back what `contents` returns.
template <class F>
auto form_rows(F&& contents) -> std::invoke_result_t<F&> {
  detail::begin_form_rows();
  struct End {
    ~End() { detail::end_form_rows(); }
  } end;
  return contents();
}

// --- Lines under a card's header ----------------------------------------------

// "Save or cancel your changes", at the right, when `shown`; else its
// room, so that the rows under it stay where a finger aims while Save and
// Cancel come and go.
void lock_hint(bool shown);
// "Save failed: " and the error, in red.
void save_error_line(std::string_view error);

// --- Buttons ---------------------------------------------------------------------

enum class SaveAction { Save, Cancel };

// The pair of a card header's trailing controls, placed from the right:
// "Save" (enabled when it can save and nothing is saving), "Cancel"
// (enabled when nothing is saving), a spinner while saving; the button
// clicked this frame.
std::optional<SaveAction> save_cancel(bool can_save, bool saving);
// The room Save and Cancel take, empty: kept in a card's header while they
// are not shown, so that neither the controls beside them nor, on a phone,
// the rows under the header move when an edit brings them.
void save_cancel_room();
// The size of that room.
ImVec2 save_cancel_size();

}  // namespace brivane::dashboard::settings
