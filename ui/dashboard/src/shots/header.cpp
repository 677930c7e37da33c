/*
 * Draws the controls above the main pane and the header of a single shot. The main header has two
 * forms, chosen by app.cameras_case(), and passes a choice on only when it differs from the
 * current state. For a shot, header_of gathers the data that both the drawing and the height
 * calculation use.
 */
#include "brivane/dashboard/shots/header.hpp"

#include <array>
#include <string>

#include <imgui.h>

#include "brivane/dashboard/cameras/shot_pane.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;

namespace {

// The zero spacing on both sides makes the gap exactly points wide, whatever the style's item
// spacing is.
void space(float points) {
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(points, 0));
  ImGui::SameLine(0, 0);
}

void cameras_controls(ui::BrivaneApp& app) {
  if (cameras::live_pill(app.cameras_live)) ui::shots::toggle_live(app);
  space(12);
  // Asked again after the pill, whose click may just have changed the state the caller tested.
  if (!app.cameras_case()) return;
  // The theme's segmented control stands in for a row of segmented pills.
  static const std::array<std::string, 2> kReferences{"Tour", "Amateur"};
  const int current = app.reference == ui::Reference::Amateur ? 1 : 0;
  const auto picked = theme::segmented_sized(kReferences, current, std::nullopt, 14).selection;
  if (picked && *picked != current) {
    ui::shots::pick_reference(app, *picked == 1 ? ui::Reference::Amateur : ui::Reference::Tour);
  }
}

void shots_controls(ui::BrivaneApp& app) {
  static const std::array<std::string, 2> kViews{"Cards", "Table"};
  // Follows the order of kViews: 0 is Cards, 1 is Table.
  const int current = app.cards_view ? 0 : 1;
  const auto picked = theme::segmented_sized(kViews, current, std::nullopt, 14).selection;
  if (picked && *picked != current) ui::shots::pick_cards_view(app, *picked == 0);
  // Reads the state after a possible switch above, so the legend for simulated values goes with
  // the table view.
  if (app.cards_view || app.cameras_case()) return;
  space(24);
  theme::RichText legend{kSimulatedLegend, 12, theme::TEXT_DIM};
  legend.italic = true;
  theme::label(legend);
  gui::tip(kLegendTip);
}

}  // namespace

void render_main_header(ui::BrivaneApp& app) {
  if (app.cameras_case()) {
    cameras_controls(app);
  } else {
    shots_controls(app);
  }
}

namespace {

// row indexes app.rows without a check, so it must be below the row count. For HeaderChip::Nothing
// the chip keeps the default of ShotHeader.
gui::small::ShotHeader header_of(const ui::BrivaneApp& app, std::size_t row, bool following) {
  const ui::ShotRow& r = app.rows[row];
  gui::small::ShotHeader h;
  h.number = r.shot_number;
  h.show_device = ui::multiple_devices(app.rows);
  h.device_name = app.device_name(r, h.show_device);
  h.device_id = r.key;
  switch (ui::header_chip(app.rows, row, following, app.filter())) {
    case ui::HeaderChip::Latest:
      h.chip = gui::small::HeaderChip::Latest;
      break;
    case ui::HeaderChip::BackToLatest:
      h.chip = gui::small::HeaderChip::BackToLatest;
      break;
    case ui::HeaderChip::Nothing:
      break;
  }
  h.has_clip = !r.video.empty();
  return h;
}

}  // namespace

gui::small::ShotHeaderClicks render_shot_header(ui::BrivaneApp& app, std::size_t row, bool following) {
  return gui::small::shot_header(header_of(app, row, following));
}

// Shares header_of with render_shot_header; the same row and following must go to both, or the
// reserved height may not suit the header drawn.
float shot_header_height(const ui::BrivaneApp& app, std::size_t row, bool following, float width) {
  return gui::small::shot_header_height(header_of(app, row, following), width);
}

}  // namespace brivane::dashboard::shots
