/*
 * Lays out settings rows: a label column, the editor beside it, then a slot for units, with hints
 * and errors underneath. Measures and flags live in one shared ContextState, which begin_form_rows
 * fills and end_form_rows resets; the label width, the separators and the field widths are derived
 * from it. A row therefore starts with field_label or field_indent, and its control follows on the
 * same line. The Save and Cancel pair is built in one place, so its drawn size and its reserved
 * size agree.
 */
#include "brivane/dashboard/settings/widgets.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/gui/context_value.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/touch.hpp"
#include "context_state.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
using gui::fonts::Family;

constexpr ImU32 kHint = theme::rgb(0x94A2B6);
constexpr ImU32 kError = theme::rgb(0xF35B63);
constexpr ImU32 kSeparator = theme::rgb(0x283447);
constexpr float kSmall = 11;
constexpr float kRowsMaxWidth = 900;
constexpr float kRowsSpacing = 12;

// Inside form rows: the line across the form, 6 above the row.
void separator_line() {
  if (!in_form_rows()) return;
  const ContextState& s = state();
  // Half the row spacing of 12 puts the line midway in the gap between two rows.
  const float y = ImGui::GetCursorScreenPos().y - kRowsSpacing / 2;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(s.rows_left, y), ImVec2(s.rows_left + s.rows_width, y), kSeparator,
                                      1);
}

// A text at size 11 in `colour`, starting under the editors, wrapping at
// the region's right edge.
void under_row(std::string_view text, ImU32 colour) {
  const float top = ImGui::GetCursorPosY();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + label_width() + spacing_x());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  theme::wrapped_label(text, kSmall, colour);
  // After an item the cursor has already moved on by the item spacing, which isn't part of the
  // text's height.
  const float used = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
  // The line goes with the field above it, also where a keyboard covers it.
  gui::keep_with_text_entry(ImRect(at, ImVec2(ImGui::GetContentRegionMaxAbs().x, at.y + used)));
  // Fills a short text up to the minimum height. The spacing is subtracted because it already lies
  // between the text and this filler.
  if (used < theme::kMinInteractHeight) ImGui::Dummy(ImVec2(0, theme::kMinInteractHeight - used - ImGui::GetStyle().ItemSpacing.y));
}

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A label's lines in `width`: broken after spaces and hyphens, as many
// pieces on a line as fit (a piece wider than the width on a line of its
// own).
std::vector<std::string_view> label_lines(std::string_view text, float size, float width) {
  // Blanks at the end aren't measured, so a space at a break can't push a fitting word to the next
  // line.
  auto measure = [&](std::string_view s) {
    return gui::fonts::text_size(Family::Proportional, size, without_trailing_blanks(s)).x;
  };
  std::vector<std::string_view> lines;
  std::size_t line_start = 0, piece_start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != ' ' && text[i] != '-') continue;
    const std::size_t piece_end = end ? i : i + 1;
    // With room for "Low-spin" only, "Low-spin ball" splits into the pieces "Low-", "spin " and
    // "ball"; the third overflows, so "Low-spin" is pushed and "ball" starts a line. The first
    // test keeps a too wide piece from pushing an empty line.
    if (piece_start > line_start && measure(text.substr(line_start, piece_end - line_start)) > width) {
      lines.push_back(without_trailing_blanks(text.substr(line_start, piece_start - line_start)));
      line_start = piece_start;
    }
    piece_start = piece_end;
  }
  // The loop pushes a line only when the next piece overflows, so the last one is added here; an
  // empty text gives one empty line.
  lines.push_back(without_trailing_blanks(text.substr(line_start)));
  return lines;
}

}  // namespace

ContextState& state() { return gui::context_value<ContextState>(); }

bool narrow() { return state().narrow; }
void set_narrow(bool on) { state().narrow = on; }
bool in_form_rows() { return state().form_rows; }

void set_page_back(std::optional<bool> blocked) { state().page_back = blocked; }
std::optional<bool> page_back() { return state().page_back; }
void click_back() { state().back_clicked = true; }
// Reading the click also clears it, so one click is taken once.
bool take_back() { return std::exchange(state().back_clicked, false); }

float label_column_width(bool is_narrow, bool in_rows, float rows_width) {
  if (is_narrow) return 96;
  // Rows 600 wide give a label column of 270; at 300 the share would be 135, so the minimum of 140
  // holds. The narrow layout is tested first and ignores both.
  if (in_rows) return std::max(140.0f, 0.45f * rows_width);
  return 140;
}

float label_width() { return label_column_width(narrow(), in_form_rows(), state().rows_width); }

FieldWidths field_widths() {
  const float s = spacing_x();
  // The row's whole width, also when asked for after the row's label.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float row_left = window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x;
  const float row = ImGui::GetContentRegionMaxAbs().x - row_left;
  // Two gaps are taken off, one after the label and one before the trailing slot. The wide width
  // adds the second gap and the slot back, for controls without a unit.
  const float value = std::max(80.0f, row - label_width() - kTrailingSlot - 2 * s);
  return FieldWidths{value, s + value + kTrailingSlot};
}

theme::Response field_label(std::string_view text) {
  separator_line();
  const float size = theme::text_style(theme::TextStyle::Body).size_pt;
  const std::string_view shown = theme::visible_label(text);
  const float w = label_width();
  const std::vector<std::string_view> lines = label_lines(shown, size, w);
  const float line_h = gui::fonts::text_size(Family::Proportional, size, "Ag").y;
  // A row as tall as its controls (touch targets once a touch was seen).
  const float row = gui::min_control_height();
  const float top = (row - line_h) / 2;
  // With a row of 32 and lines of 16, top is 8: one line keeps the height at 32, two lines make it
  // 48 with the same margins.
  const float h = std::max(row, 2 * top + line_h * static_cast<float>(lines.size()));
  theme::Placed p = theme::place(text, ImVec2(w, h), false);
  if (p.visible) {
    float y = p.r.min.y + top;
    for (const std::string_view line : lines) {
      gui::fonts::draw_text(ImGui::GetWindowDrawList(), Family::Proportional, size, ImVec2(p.r.min.x, y), theme::TEXT,
                            line);
      y += line_h;
    }
  }
  theme::finish(p.r, text, false);
  ImGui::SameLine();
  return p.r;
}

void label_with(std::string_view text, std::optional<std::string_view> help) {
  field_label(text);
  if (help) gui::tip(*help);
}

void field_indent(float width) {
  separator_line();
  // A control too wide for the space beside the label column starts at the row's left edge
  // instead. A width of 0 skips the test and is always indented.
  if (width > 0 && label_width() + spacing_x() + width > ImGui::GetContentRegionAvail().x) return;
  field_continue();
}

void field_continue() {
  ImGui::Dummy(ImVec2(label_width(), gui::min_control_height()));
  ImGui::SameLine();
}

void field_hint(std::string_view text) { under_row(text, kHint); }
void field_error(std::string_view text) { under_row(text, kError); }

void unit_after(std::string_view unit) {
  const float middle = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2;
  ImGui::SameLine();
  const float text_h = gui::fonts::text_size(Family::Proportional, 15, unit).y;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Centres the unit on the item before it, so this must be called right after that item. The max
  // keeps a tall unit from rising above the line.
  ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(at.y, middle - text_h / 2)));
  theme::label(theme::RichText{std::string(unit), 15, theme::TEXT});
}

namespace detail {

void begin_form_rows() {
  const float width = std::min(ImGui::GetContentRegionAvail().x, kRowsMaxWidth);
  ContextState& s = state();
  // Kept as screen coordinates because the separators are drawn straight into the window's draw
  // list.
  s.rows_left = ImGui::GetCursorScreenPos().x;
  s.rows_width = width;
  s.form_rows = true;
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing_x(), kRowsSpacing));
  // The table's one column holds the rows to the form's width.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 0));
  if (ImGui::BeginTable("##form_rows", 1, ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoPadInnerX,
                        ImVec2(width, 0))) {
    // EndTable may only follow a BeginTable that returned true, so the result is kept for
    // end_form_rows.
    s.rows_table_open = true;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
  } else {
    s.rows_table_open = false;
  }
  ImGui::BeginGroup();
}

void end_form_rows() {
  // Closes in reverse order of opening: the inner group, the table, the two style values, then the
  // outer group.
  ImGui::EndGroup();
  ContextState& s = state();
  if (s.rows_table_open) ImGui::EndTable();
  s.rows_table_open = false;
  ImGui::PopStyleVar(2);
  ImGui::EndGroup();
  s.form_rows = false;
  s.rows_width = 0;
}

}  // namespace detail

float spacing_x() { return ImGui::GetStyle().ItemSpacing.x; }

void lock_hint(bool shown) {
  const theme::RichText text{"Save or cancel your changes", kSmall, kHint};
  if (!shown) {
    // Takes the hint's height while it is hidden, so the card's body doesn't jump when it appears.
    ImGui::Dummy(ImVec2(0, theme::measure(text).y));
    return;
  }
  const float w = theme::measure(text).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // Moves the text to the right edge; when the space is too small it starts at the left.
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
  theme::label(text);
}

void save_error_line(std::string_view error) { theme::wrapped_label("Save failed: " + std::string(error), kSmall, kError); }

namespace {

struct SaveCancel {
  theme::Button save;
  theme::Button cancel;
  float gap;  // between them
};

SaveCancel save_cancel_buttons(bool can_save, bool saving) {
  const bool phone = narrow();
  SaveCancel b{theme::primary_button("Save", kSmall), theme::plain_button("Cancel"), phone ? 8.0f : spacing_x()};
  b.save.enabled = can_save && !saving;
  b.cancel.font = kSmall;
  b.cancel.enabled = !saving;
  // The narrow layout makes both buttons at least 44 by 44, as touch targets.
  if (phone) b.save.min_size = b.cancel.min_size = ImVec2(44, 44);
  return b;
}

}  // namespace

std::optional<SaveAction> save_cancel(bool can_save, bool saving) {
  const auto [save, cancel, gap] = save_cancel_buttons(can_save, saving);
  // From the right: Save, Cancel, the spinner.
  if (saving) {
    const float size = theme::kMinInteractHeight;
    const theme::Placed p = theme::place("##saving", ImVec2(size, size), false);
    if (p.visible) theme::loading_ring(ImGui::GetWindowDrawList(), p.r.centre(), theme::TEXT_DIM, ImGui::GetTime());
    theme::finish(p.r, "##saving", false);
    ImGui::SameLine();
  }
  const bool cancelled = theme::show(cancel).clicked;
  ImGui::SameLine(0, gap);
  const bool saved = theme::show(save).clicked;
  // A click counts only on an enabled button, so neither acts during a save, and Save does nothing
  // while the form can't be saved.
  if (saved && save.enabled) return SaveAction::Save;
  if (cancelled && cancel.enabled) return SaveAction::Cancel;
  return std::nullopt;
}

ImVec2 save_cancel_size() {
  // Measured as if no save were running, so the room kept doesn't include the spinner.
  const auto [save, cancel, gap] = save_cancel_buttons(true, false);
  const ImVec2 s = theme::button_size(save);
  const ImVec2 c = theme::button_size(cancel);
  return ImVec2(c.x + gap + s.x, std::max(s.y, c.y));
}

void save_cancel_room() { ImGui::Dummy(save_cancel_size()); }

}  // namespace brivane::dashboard::settings
