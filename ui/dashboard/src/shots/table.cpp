#include "brivane/dashboard/shots/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include <imgui_internal.h>

#include "brivane/dashboard/shots/export.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/icons.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;
using gui::fonts::Family;

constexpr float kNameSize = 12.5f;
constexpr float kUnitSize = 11;
const ImVec2 kSpacing{14, 6};

float snap(float v) { return std::round(v * 32) / 32; }

float body_size() { return theme::text_style(theme::TextStyle::Body).size_pt; }

template <class... F>
struct Visit : F... {
  using F::operator()...;
};
// Spelled out for compilers that do not deduce aggregate template arguments.
template <class... F>
Visit(F...) -> Visit<F...>;

// The leading columns, up to the shot number, stay in view while the table
// is scrolled sideways: each shown row's cells of them are kept as drawn
// and painted again at the area's left edge, over the scrolled ones.
struct PinnedCell {
  ImVec2 at;
  std::string text;
  ImU32 colour = 0;
};
struct PinnedRow {
  float top = 0;
  float bottom = 0;
  ImU32 tint = 0;  // the row's background over the page's
  ImU32 bar = 0;   // the latest or focused row's mark
  std::vector<PinnedCell> cells;
};

// The text a cell of the leading columns shows; none for other kinds.
std::optional<PinnedCell> pinned_cell(const ui::TableCell& cell, ImVec2 at) {
  return std::visit(Visit{[&](const ui::cells::Plain& c) { return std::optional(PinnedCell{at, c.text, theme::TEXT}); },
                          [&](const ui::cells::Text& c) { return std::optional(PinnedCell{at, c.text, theme::TEXT_DIM}); },
                          [&](const ui::cells::Number& c) {
                            return std::optional(
                                PinnedCell{at, std::to_string(c.value), c.highlight ? theme::WARN : theme::TEXT_DIM});
                          },
                          [](const auto&) { return std::optional<PinnedCell>(); }},
                    cell);
}

}  // namespace

TableHeader TableHeader::layout(std::span<const ui::Column> columns) {
  TableHeader h;
  for (const auto& c : columns) {
    const float name = gui::fonts::text_size(Family::Proportional, kNameSize, c.name).x;
    const float unit = gui::fonts::text_size(Family::Proportional, kUnitSize, c.unit).x;
    h.width.push_back(c.pad + std::max(name, unit));
  }
  h.height = gui::fonts::text_size(Family::Proportional, kNameSize, "Ag").y +
             gui::fonts::text_size(Family::Proportional, kUnitSize, "Ag").y;
  return h;
}

void TableHeader::paint(ImVec2 at, std::span<const ui::Column> columns, std::span<const float> widths,
                        bool pinned) const {
  const ImGuiStyle& style = ImGui::GetStyle();
  float end = at.x;
  for (float w : widths) end += w;
  if (!widths.empty()) end += static_cast<float>(widths.size() - 1) * style.ItemSpacing.x;
  const ImRect band(at - style.ItemSpacing * 0.5f,
                    ImVec2(end + style.ItemSpacing.x * 0.5f, at.y + height + style.ItemSpacing.y * 0.5f));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(band.Min, band.Max, theme::SURFACE);
  // Hover only: it keeps the pointer's hover off the rows beneath.
  const ImGuiID id = ImGui::GetID("table_header");
  if (!pinned && ImGui::ItemAdd(band, id)) {
    ImGui::ItemHoverable(band, id);
    gui::report_item("table_header");
  }
  float x = at.x;
  const float name_h = gui::fonts::text_size(Family::Proportional, kNameSize, "Ag").y;
  for (std::size_t i = 0; i < columns.size() && i < widths.size(); ++i) {
    gui::fonts::draw_text(list, Family::Proportional, kNameSize, ImVec2(x + columns[i].pad, at.y), theme::TEXT,
                          columns[i].name);
    gui::fonts::draw_text(list, Family::Proportional, kUnitSize, ImVec2(x + columns[i].pad, at.y + name_h),
                          theme::TEXT_DIM, columns[i].unit);
    x += widths[i] + style.ItemSpacing.x;
  }
}

bool show_cell(const ui::TableCell& shown, float row_height) {
  const float size = body_size();
  return std::visit(
      Visit{[&](const ui::cells::Plain& c) {
              theme::label(theme::RichText{c.text, size, theme::TEXT});
              return false;
            },
            [&](const ui::cells::Text& c) {
              theme::label(theme::RichText{c.text, size, theme::TEXT_DIM});
              if (c.tooltip) gui::tip(*c.tooltip);
              return false;
            },
            [&](const ui::cells::Number& c) {
              theme::label(theme::RichText{std::to_string(c.value), size, c.highlight ? theme::WARN : theme::TEXT_DIM});
              return false;
            },
            [&](const ui::cells::Value& c) {
              shots::cell(c.value, c.state, 1, c.signed_);
              return false;
            },
            [&](const ui::cells::Whole& c) {
              shots::cell(c.value, c.state, 0, false);
              return false;
            },
            [&](const ui::cells::Replay& c) {
              if (!c.has_clip) return false;
              const std::string label = "Replay##replay" + std::to_string(ImGui::TableGetRowIndex());
              // The row's height: the row is the touch target. Once a touch
              // has been seen the icon's square also takes the cell padding
              // above and below the row, its band's whole touch height,
              // while the row keeps its height (a taller row would differ
              // from what the table's scrolling counts).
              const float side = row_height > 0 ? row_height : ImGui::GetTextLineHeight();
              const float pad = gui::touch_height() > 0 ? ImGui::GetStyle().CellPadding.y : 0;
              ImGuiWindow* window = ImGui::GetCurrentWindow();
              const float content_bottom = window->DC.CursorMaxPos.y;
              window->DC.CursorPos.y -= pad;
              const theme::Response r = theme::icon(gui::Icon::Camera, side + 2 * pad, theme::ACCENT, true, label,
                                                    theme::kIconFixed | theme::kIconLit);
              if (pad > 0) window->DC.CursorMaxPos.y = std::max(content_bottom, r.max.y - pad);
              return clicked_or_pressed(r);
            }},
      shown);
}

namespace {

// The row a press began on: kept from the press to its lift, so that a tap
// acts on the row that was under the finger when it began, also where a
// new shot moved the rows under it meanwhile. Inside the table's window.
struct PressedRow {
  std::optional<std::size_t> row;
  bool on_replay = false;  // the press began on the row's replay icon
};

ImGuiID pressed_row_key() { return ImGui::GetID("##pressed_row"); }

// A press begun this frame over this window inside the row's band.
bool row_pressed(float top, float bottom) {
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || !ImGui::IsWindowHovered()) return false;
  const ImVec2 p = io.MouseClickedPos[0];
  return ImGui::GetCurrentWindow()->InnerClipRect.Contains(p) && p.y >= top && p.y < bottom;
}

// A press lifted this frame over this window, without a drag: a tap or a
// click, on the row it began on.
bool press_lifted() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left) || !ImGui::IsWindowHovered()) return false;
  if (io.MouseDragMaxDistanceSqr[0] > io.MouseDragThreshold * io.MouseDragThreshold) return false;
  return ImGui::GetCurrentWindow()->InnerClipRect.Contains(io.MousePos);
}

}  // namespace

ShotTableClicks shot_table(ui::BrivaneApp& app, const ShotTableInput& in) {
  std::vector<ui::Column> columns = ui::table_columns(in.show_device, in.imperial);
  if (in.replay_column) {
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(std::min(*in.replay_column, columns.size())),
                   ui::kReplayColumn);
  }
  const TableHeader header = TableHeader::layout(columns);

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kSpacing);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kSpacing.x / 2, kSpacing.y / 2));
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float row_h = in.row_height > 0 ? in.row_height : ImGui::GetTextLineHeight() + 2;
  const float text_offset = std::floor(std::max(0.0f, row_h - ImGui::GetTextLineHeight() - 2) / 2);
  const std::string table_id = std::string("shots_table##") + (in.show_device ? "d" : "n") + (in.imperial ? "i" : "m");
  ShotTableClicks clicks;
  std::vector<float> widths(columns.size());
  const int n = static_cast<int>(columns.size());
  const auto number = std::ranges::find_if(columns, [](const ui::Column& c) { return c.name == "#"; });
  const int pinned = number == columns.end() ? 0 : static_cast<int>(number - columns.begin()) + 1;
  std::vector<PinnedRow> pinned_rows;
  // A table narrower than its columns' automatic widths would squeeze them
  // over each other: it is given the width its columns took in the last
  // frame, and the body's scroll area scrolls sideways instead.
  // (Read and written by value: a pointer into the window's storage does
  // not outlive another entry's insertion.)
  const ImGuiID wanted = ImGui::GetID((table_id + "##width").c_str());
  const ImVec2 outer(std::max(ImGui::GetStateStorage()->GetFloat(wanted, 0.0f), ImGui::GetContentRegionAvail().x), 0);
  if (ImGui::BeginTable(table_id.c_str(), n, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX, outer)) {
    for (int c = 0; c < n; ++c) {
      ImGui::TableSetupColumn(columns[static_cast<std::size_t>(c)].name.data(), ImGuiTableColumnFlags_WidthFixed);
    }
    // The header's room; its dummies also hold every column at its least width.
    ImGui::TableNextRow(0, snap(header.height + 6) - kSpacing.y / 2);
    for (int c = 0; c < n; ++c) {
      ImGui::TableSetColumnIndex(c);
      ImGui::Dummy(ImVec2(std::max(header.width[static_cast<std::size_t>(c)], 48.0f), 0));
    }
    // The press in progress (its row + 1, negative when on the replay icon).
    const int slot = ImGui::GetStateStorage()->GetInt(pressed_row_key(), 0);
    PressedRow pressed;
    if (slot != 0) pressed = {static_cast<std::size_t>(std::abs(slot) - 1), slot < 0};
    std::optional<std::size_t> on_replay;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(in.visible.size()), row_h + kSpacing.y);
    while (clipper.Step()) {
      for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
        const std::size_t i = in.visible[static_cast<std::size_t>(k)];
        // Rows are `row_h` high and 6 apart: the cell padding makes the gap.
        ImGui::TableNextRow(0, row_h + kSpacing.y);
        if (i >= app.rows.size()) continue;
        const bool latest = in.latest == i;
        if (latest) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, in.latest_tint);
        } else if (k % 2 == 1) {
          ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, in.stripe);
        }
        const std::optional<ui::DisplayRow> shown = app.display_row(i);
        const ui::ShotRow& row = **shown;
        std::optional<std::string> device = app.device_name(app.rows[i], in.show_device);
        const ui::SetInfo* set = row.block ? app.groups.get(*row.block) : nullptr;
        std::vector<ui::TableCell> cells =
            ui::table_cells(row, device, set != nullptr, set != nullptr ? set->number : 0, latest);
        if (in.replay_column) {
          cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(std::min(*in.replay_column, cells.size())),
                       ui::cells::Replay{!row.video.empty()});
        }
        const std::string row_id = "##row" + std::to_string(i);
        ImGui::PushID(row_id.c_str());
        float first_x = 0, last_x = 0, row_y = 0;
        PinnedRow kept;
        for (int c = 0; c < n && c < static_cast<int>(cells.size()); ++c) {
          ImGui::TableSetColumnIndex(c);
          if (c == 0) {
            first_x = ImGui::GetCursorScreenPos().x;
            row_y = ImGui::GetCursorScreenPos().y;
          }
          const ui::TableCell& cell = cells[static_cast<std::size_t>(c)];
          // A row taller than its text line (a touch-sized one) has its
          // texts on its middle; the replay icon fills the row.
          if (!std::holds_alternative<ui::cells::Replay>(cell)) {
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_y + text_offset));
          }
          ImGui::SetCursorPosX(snap(ImGui::GetCursorPosX() + columns[static_cast<std::size_t>(c)].pad));
          if (c < pinned) {
            if (auto shown = pinned_cell(cell, ImGui::GetCursorScreenPos())) kept.cells.push_back(std::move(*shown));
          }
          if (show_cell(cell, row_h)) clicks.replay = i;
          if (std::holds_alternative<ui::cells::Replay>(cell) && ImGui::IsItemHovered() &&
              ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            on_replay = i;
          last_x = ImGui::GetCurrentTable()->Columns[c].WorkMaxX;
        }
        ImGui::PopID();
        // The marks reach across the columns: they go on the table's own
        // channel, which no column's clipping cuts (drawn among the last
        // column's items they were clipped away where that column is
        // scrolled out of view).
        ImGui::TablePushBackgroundChannel();
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The row's first cell begins at the table's edge (no outer padding).
        const ImVec2 bar_min(first_x, row_y - 3);
        const ImVec2 bar_max(bar_min.x + 3, row_y + row_h + 3);
        if (latest) {
          list->AddRectFilled(bar_min, bar_max, theme::WARN, 2);
          kept.bar = theme::WARN;
        } else if (in.focused == i) {
          list->AddRectFilled(bar_min, bar_max, theme::ACCENT, 2);
          kept.bar = theme::ACCENT;
        }
        if (latest && in.flash > 0) {
          const ImU32 outline = theme::fade(theme::ACCENT, in.flash);
          list->AddRect(ImVec2(bar_min.x + 0.5f, bar_min.y + 0.5f), ImVec2(last_x - 0.5f, bar_max.y - 0.5f), outline, 2,
                        0, 1);
        }
        ImGui::TablePopBackgroundChannel();
        kept.top = row_y - kSpacing.y / 2;
        kept.bottom = row_y + row_h + kSpacing.y / 2;
        kept.tint = latest ? in.latest_tint : k % 2 == 1 ? in.stripe : 0;
        if (row_pressed(kept.top, kept.bottom)) {
          pressed.row = i;
          pressed.on_replay = on_replay == i;
        }
        if (pinned > 0) pinned_rows.push_back(std::move(kept));
      }
    }
    // Lifted: the row it began on is tapped (a press on the replay icon
    // opened the replay instead).
    if (press_lifted() && pressed.row && !pressed.on_replay && clicks.replay != pressed.row &&
        *pressed.row < app.rows.size())
      clicks.row = pressed.row;
    int held = 0;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && pressed.row) {
      held = static_cast<int>(*pressed.row) + 1;
      if (pressed.on_replay) held = -held;
    }
    ImGui::GetStateStorage()->SetInt(pressed_row_key(), held);
    ImGuiTable* table = ImGui::GetCurrentTable();
    float total = 0;
    for (int c = 0; c < n; ++c) {
      widths[static_cast<std::size_t>(c)] = table->Columns[c].WorkMaxX - table->Columns[c].WorkMinX;
      total += ImGui::TableGetColumnWidthAuto(table, &table->Columns[c]) + 2 * table->CellPaddingX + table->CellSpacingX1 +
               table->CellSpacingX2;
    }
    ImGui::GetStateStorage()->SetFloat(wanted, std::ceil(total));
    const float x0 = table->Columns[0].WorkMinX;
    ImGui::EndTable();
    // The header goes on top, at the visible top of the scroll area.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float y = std::max(top_left.y, window->Pos.y + window->WindowPadding.y);
    header.paint(ImVec2(x0, y), columns, widths);
    // Scrolled sideways: the leading columns again at the left edge.
    const float left = x0 + window->Scroll.x;  // where the first column stands unscrolled
    if (pinned > 0 && window->Scroll.x > 0.5f) {
      float w = 0;
      for (int c = 0; c < pinned; ++c) w += widths[static_cast<std::size_t>(c)] + kSpacing.x;
      const float dx = left - x0;
      ImDrawList* list = window->DrawList;
      for (const PinnedRow& r : pinned_rows) {
        const ImVec2 a(left - kSpacing.x / 2, r.top), b(left - kSpacing.x / 2 + w, r.bottom);
        list->AddRectFilled(a, b, theme::kPageFill);
        if (r.tint != 0) list->AddRectFilled(a, b, r.tint);
        if (r.bar != 0) {
          list->AddRectFilled(ImVec2(left, r.top + kSpacing.y / 2 - 3), ImVec2(left + 3, r.bottom - kSpacing.y / 2 + 3),
                              r.bar, 2);
        }
        for (const PinnedCell& c : r.cells) {
          gui::fonts::draw_text(list, Family::Proportional, body_size(), ImVec2(c.at.x + dx, c.at.y), c.colour, c.text);
        }
      }
      const auto count = static_cast<std::size_t>(pinned);
      header.paint(ImVec2(left, y), std::span(columns).first(count), std::span(widths).first(count), true);
      list->AddLine(ImVec2(left - kSpacing.x / 2 + w, y), ImVec2(left - kSpacing.x / 2 + w, window->InnerClipRect.Max.y),
                    theme::BORDER);
    }
  }
  ImGui::PopStyleVar(2);
  return clicks;
}

}  // namespace brivane::dashboard::shots
