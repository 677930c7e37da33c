/*
 * Draws one camera's swing metrics as a striped table, with a row per metric and a column per body
 * position that the width has room for. Everything is measured before anything is drawn, because
 * one heading that wraps or one word that does not fit changes the height of the whole table. The
 * space is then claimed in one piece, and headings and cells are placed by arithmetic from its
 * origin rather than by ImGui's cursor. Each heading line and cell is also marked as an item of
 * its own, which carries its label and, for graded cells, the tooltip.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/cameras/swing.hpp"
#include "brivane/dashboard/shots/last_shot.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/cameras/swing.hpp"

namespace brivane::dashboard::cameras {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
namespace model = ui::cameras;
using fonts::Family;

namespace {

constexpr float kRowHeight = 22;
// A row whose words go under their values (a cell too narrow for both on
// one line, as on a phone): the value at 13 points, the word at 10 under
// it, each smaller (to 9 and 8) where it needs to fit.
constexpr float kStackedRowHeight = 34;
constexpr float kStackedValue = 13;
constexpr float kStackedWord = 10;

// Has the shape of a measuring function, text and size in and extent out, so that fit_word can be
// handed it directly.
ImVec2 proportional(std::string_view text, float size) { return fonts::text_size(Family::Proportional, size, text); }

// Steps down half a point at a time until the text fits `room`, or stops at `least` even if it is
// still too wide. From 13 with a least of 9 that is at most eight steps; draw_fitted is then given
// the same room.
float fitted_size(std::string_view text, float size, float least, float room) {
  while (size > least && proportional(text, size).x > room) size = std::max(size - 0.5f, least);
  return size;
}

// The view points into the value's own string, so `s` has to outlive the result.
std::optional<std::string_view> word_of(const model::WrittenValue& s) {
  return s.word ? std::optional<std::string_view>(*s.word) : std::nullopt;
}

// An item over `r` that the tests and tooltips find by `label`.
bool mark(const ImRect& r, const std::string& id, const std::string& label) {
  // The id is hashed with the camera pushed by swing_metrics, so it needs to be unique only within
  // one table. NoNav keeps the marks out of keyboard navigation. False means the rectangle was
  // clipped and nothing was reported.
  const ImGuiID item = ImGui::GetID(id.c_str());
  if (!ImGui::ItemAdd(r, item, nullptr, ImGuiItemFlags_NoNav)) return false;
  gui::report_item(label);
  return true;
}

}  // namespace

// `grades` may be null; it is passed on to metric_rows as it comes. `amateur` only chooses the
// reference that the tooltips name, so it has to match the grades handed in.
void swing_metrics(std::string_view camera, const records::SwingReportFile& report, bool imperial, float width,
                   const records::ReferenceGrades* grades, bool amateur) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const std::vector<std::size_t> positions = model::shown_positions(width);
  const std::vector<model::MetricRow> rows = model::metric_rows(report, grades, positions, imperial);
  // Leaves before the gap is submitted, so a report without rows takes no space at all.
  if (rows.empty()) return;
  ImGui::Dummy(ImVec2(0, std::max(8 - ImGui::GetStyle().ItemSpacing.y, 0.0f)));

  const model::TableColumns cols = model::table_columns(width, positions.size());
  const auto heading_width = [](std::string_view t) { return fonts::text_size(Family::Proportional, 10, t).x; };
  std::vector<std::vector<std::string>> headings;
  bool two_lines = false;
  for (const std::size_t p : positions) {
    // The 8 points taken off are the left inset at which headings are drawn.
    headings.push_back(model::heading_lines(model::kPositions[p].label, cols.cell - 8, heading_width));
    two_lines = two_lines || headings.back().size() > 1;
  }
  const float heading_h = two_lines ? 28 : 16;
  // Words under the values in every row when some cell has no room for its
  // word beside its value.
  const bool stacked = std::ranges::any_of(rows, [&](const model::MetricRow& row) {
    // The 12 points are the inset of 8 on the left and 4 kept free on the right. One cell that
    // fails switches every row to the stacked form, so the row height is the same throughout.
    return std::ranges::any_of(row.cells, [&](const model::Cell& cell) {
      return !shots::fit_word(proportional, cell.shown.text, word_of(cell.shown), 14, cols.cell - 12).fits;
    });
  });
  const float row_h = stacked ? kStackedRowHeight : kRowHeight;
  const ImVec2 origin = window->DC.CursorPos;
  // Six plain rows under one-line headings take 6 * 22 + 16 = 148; stacked, with a wrapped
  // heading, 6 * 34 + 28 = 232.
  const ImRect area(origin, origin + ImVec2(width, static_cast<float>(rows.size()) * row_h + heading_h));
  ImGui::ItemSize(area.GetSize());
  const std::string id(camera);
  // Keeps the ids of two cameras' tables apart. Both ways out from here on have to pop it.
  ImGui::PushID(id.c_str());
  if (!ImGui::ItemAdd(area, ImGui::GetID("swing-metrics")) || !ImGui::IsRectVisible(area.Min, area.Max)) {
    ImGui::PopID();
    return;
  }
  gui::report_item("swing-metrics " + id);
  ImDrawList* list = window->DrawList;
  const float x0 = origin.x;

  // Headings, left-aligned in their columns, centred in the heading band.
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const float x = x0 + cols.label + static_cast<float>(i) * cols.cell + 8;
    const auto& lines = headings[i];
    const float lh = fonts::text_size(Family::Proportional, 10, "X").y;
    // Lines are 12 apart, so a block is 12 per extra line plus the height of one line; a single
    // heading is thereby centred in a band made tall by its neighbours.
    const float block = static_cast<float>(lines.size() - 1) * 12 + lh;
    float y = origin.y + (heading_h - block) / 2;
    for (std::size_t k = 0; k < lines.size(); ++k, y += 12) {
      fonts::draw_text(list, Family::Proportional, 10, ImVec2(x, y), theme::TEXT_DIM, lines[k]);
      const ImVec2 ts = fonts::text_size(Family::Proportional, 10, lines[k]);
      mark(ImRect(ImVec2(x, y), ImVec2(x, y) + ts), "heading" + std::to_string(i) + "." + std::to_string(k), lines[k]);
    }
  }

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const float top = origin.y + heading_h + static_cast<float>(r) * row_h;
    if (r % 2 == 0) list->AddRectFilled(ImVec2(x0, top), ImVec2(x0 + width, top + row_h), theme::PANEL, 4);
    const ImVec2 ls = fonts::text_size(Family::Proportional, 13, row.label);
    fonts::draw_text(list, Family::Proportional, 13, ImVec2(x0 + 8, top + (row_h - ls.y) / 2), theme::TEXT_DIM,
                     row.label);
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      const model::Cell& cell = row.cells[i];
      const float left = x0 + cols.label + static_cast<float>(i) * cols.cell;
      const auto word = word_of(cell.shown);
      const ImU32 colour = theme::rgb(cell.shown.colour);
      if (stacked) {
        // Never below 1, so that a very narrow cell still gives the fitting a positive width.
        const float room = std::max(cols.cell - 12, 1.0f);
        const float value_size = fitted_size(cell.shown.text, kStackedValue, 9, room);
        const float word_size = word ? fitted_size(*word, kStackedWord, 8, room) : kStackedWord;
        // Measured on fixed letters instead of the text, so the height depends on the size alone
        // and not on which characters the value has.
        const float value_h = proportional("Ag", value_size).y;
        // Without a word the block is just the value, which then sits in the middle of the tall
        // row.
        const float block = value_h + (word ? proportional("Ag", word_size).y : 0.0f);
        const ImVec2 at(left + 8, top + (row_h - block) / 2);
        fonts::draw_fitted(list, Family::Proportional, value_size, at, colour, cell.shown.text, room);
        if (word) fonts::draw_fitted(list, Family::Proportional, word_size, at + ImVec2(0, value_h), colour, *word, room);
      } else {
        // Uses the same size and room as the test that chose this form, so the value and its word
        // are drawn under the conditions in which they were found to fit.
        const ImVec2 vs = shots::worded_value_size(cell.shown.text, word, 14, cols.cell - 12);
        shots::worded_value(list, ImVec2(left + 8, top + (row_h - vs.y) / 2), cell.shown.text, word, 14,
                            cols.cell - 12, colour);
      }
      // Cell i belongs to positions[i], so metric_rows has to be given the same positions, in the
      // same order, as the headings.
      std::string label = row.label + " at " + std::string(model::kPositions[positions[i]].label) + ": " +
                          cell.shown.text + (cell.shown.word ? " " + *cell.shown.word : std::string());
      const ImRect cell_rect(ImVec2(left, top), ImVec2(left + cols.cell, top + row_h));
      const bool placed = mark(cell_rect, "cell" + std::to_string(r) + "." + std::to_string(i), label);
      // The tip is passed no rectangle and goes with the item just marked, so it must follow mark
      // directly and is skipped when the cell was clipped.
      if (placed && cell.grade) {
        const auto reference = amateur ? records::ReferenceKind::Amateur : records::ReferenceKind::Tour;
        gui::tip(model::band_tip(reference, *cell.grade, cell.graded, imperial));
      }
    }
  }
  ImGui::PopID();
}

}  // namespace brivane::dashboard::cameras
