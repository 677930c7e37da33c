#pragma once
// The shots tab's table: one row per shown shot, oldest at the top, one
// column per value, under a two-line header of names and units that stays
// in place while the rows scroll.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/table.hpp"

namespace brivane::dashboard::shots {

// Column widths measured from the header texts, and the header's height.
struct TableHeader {
  std::vector<float> width;
  float height = 0;

  static TableHeader layout(std::span<const ui::Column> columns);
  // The band at (x, y), one column after another `widths` apart; a
  // `pinned` band (the leading columns again, over the scrolled ones) is
  // painted only, the hover item being the whole band's.
  void paint(ImVec2 at, std::span<const ui::Column> columns, std::span<const float> widths, bool pinned = false) const;
};

// Draws one cell; true when a replay icon was clicked. The icon takes the
// row's height (0: a text line's).
bool show_cell(const ui::TableCell& cell, float row_height = 0);

// What the table view hands the table in one frame.
struct ShotTableInput {
  std::span<const std::size_t> visible;  // displayed row indices, ascending
  std::optional<std::size_t> latest;     // the last displayed row
  std::optional<std::size_t> focused;    // none while the cameras are live
  std::optional<std::size_t> replay_column;
  bool show_device = false;
  bool imperial = true;
  ImU32 latest_tint = 0;
  ImU32 stripe = 0;
  float flash = 0;
  // Rows are one body line + 2 high; 0 takes that.
  float row_height = 0;
};

// What a frame's clicks on the table asked for, as row indices.
struct ShotTableClicks {
  std::optional<std::size_t> replay;  // the row whose replay icon was pressed
  // The row tapped or clicked elsewhere (its leading cells kept in view
  // while scrolled sideways too): a press and lift in place, no drag.
  std::optional<std::size_t> row;
};

// The table body inside the caller's scroll area.
ShotTableClicks shot_table(ui::BrivaneApp& app, const ShotTableInput& input);

}  // namespace brivane::dashboard::shots
