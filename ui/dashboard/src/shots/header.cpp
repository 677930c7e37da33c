#include "brivane/dashboard/shots/header.hpp"

#include <array>
#include <string>

#include <imgui.h>

#include "brivane/gui/fonts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/shots/focus.hpp"

namespace brivane::dashboard::shots {

namespace theme = gui::theme;

namespace {

constexpr ImU32 kLiveRed = theme::rgb(0xF35B63);

void space(float points) {
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(points, 0));
  ImGui::SameLine(0, 0);
}

// A framed pill in the live red: filled while on.
theme::Response live_pill(bool on) {
  constexpr float kMargin = 3, kPadX = 10, kPadY = 3;
  const ImVec2 ts = gui::fonts::text_size(gui::fonts::Family::Proportional, 14, "Live");
  theme::Placed p = theme::place("Live", ImVec2(ts.x + 2 * (kMargin + kPadX), ts.y + 2 * (kMargin + kPadY)), true);
  const theme::Response& r = p.r;
  if (p.visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 inner_min(r.min.x + kMargin, r.min.y + kMargin), inner_max(r.max.x - kMargin, r.max.y - kMargin);
    list->AddRectFilled(r.min, r.max, on ? kLiveRed : r.hovered ? theme::WHITE_26 : theme::WHITE_12, 12);
    list->AddRect(r.min, r.max, kLiveRed, 12, 0, 1);
    const ImVec2 at((inner_min.x + inner_max.x - ts.x) / 2, (inner_min.y + inner_max.y - ts.y) / 2);
    gui::fonts::draw_text(list, gui::fonts::Family::Proportional, 14, at, on ? theme::WHITE : kLiveRed, "Live");
  }
  theme::finish(r, "Live", true, on);
  return r;
}

void cameras_controls(ui::BrivaneApp& app) {
  if (live_pill(app.cameras_live).clicked) ui::shots::toggle_live(app);
  space(12);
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
  const int current = app.cards_view ? 0 : 1;
  const auto picked = theme::segmented_sized(kViews, current, std::nullopt, 14).selection;
  if (picked && *picked != current) ui::shots::pick_cards_view(app, *picked == 0);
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

gui::small::ShotHeaderClicks render_shot_header(ui::BrivaneApp& app, std::size_t row, bool following) {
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
  return gui::small::shot_header(h);
}

}  // namespace brivane::dashboard::shots
