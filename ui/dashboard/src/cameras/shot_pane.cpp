#include "brivane/dashboard/cameras/shot_pane.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/cameras/live.hpp"
#include "brivane/dashboard/cameras/notes.hpp"
#include "brivane/dashboard/cameras/swing.hpp"
#include "brivane/dashboard/replay/context.hpp"
#include "brivane/dashboard/replay/player.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/page_frame.hpp"
#include "brivane/ui/cameras/shot_pane.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/settings/form.hpp"
#include "brivane/ui/frame.hpp"

namespace brivane::dashboard::cameras {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
namespace model = ui::cameras;
using fonts::Family;

namespace {

constexpr const char* kNoSwing = "No swing found in this clip";

float to_32nd(float x) { return std::round(x * 32) / 32; }

// Moves the layout cursor `points` down without the item spacing.
void down(float points) {
  ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

// One camera's column below the player: its yaw warning and table, or the
// no-swing line; while the clip is tracked again, a line that says so;
// nothing else without a report.
void table_area(const ui::BrivaneApp& app, const model::PlayerColumn& column, float width,
                records::ReferenceKind reference) {
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 0));
  if (!column.report && column.retracking) muted_line(model::kRetrackingText, width);
  if (column.report) {
    if (!model::found_swing(*column.report)) {
      no_swing_line(width);
    } else {
      if (const auto warning = model::yaw_warning(app, column.camera)) muted_line(*warning, width);
      swing_metrics(column.camera, *column.report, !app.unit_metric(), width, model::column_grades(column, reference),
                    reference == records::ReferenceKind::Amateur);
    }
  }
  ImGui::EndGroup();
}

const ui::ShotRow* row_of(const ui::BrivaneApp& app, const std::string& shot_id) {
  for (auto it = app.rows.rbegin(); it != app.rows.rend(); ++it) {
    if (it->shot_id == shot_id) return &*it;
  }
  return nullptr;
}

}  // namespace

void muted_line(std::string_view text, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImFont* font = fonts::font(Family::Proportional, 14);
  if (font == nullptr) return;
  const std::string s(text);
  const ImVec2 ts = font->CalcTextSizeA(14, FLT_MAX, width, s.c_str());
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, ts.y));
  ImGui::ItemSize(r.GetSize());
  if (!ImGui::ItemAdd(r, 0)) return;
  window->DrawList->AddText(font, 14, r.Min, theme::TEXT_DIM, s.c_str(), nullptr, width);
  gui::report_item(s);
}

void no_swing_line(float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, 22));
  ImGui::ItemSize(r.GetSize());
  if (!ImGui::ItemAdd(r, 0)) return;
  const ImVec2 ts = fonts::text_size(Family::Proportional, 14, kNoSwing);
  fonts::draw_text(window->DrawList, Family::Proportional, 14, r.GetCenter() - ts * 0.5f, theme::TEXT_DIM, kNoSwing);
  gui::report_item(kNoSwing);
}

void placeholder_column(const ui::BrivaneApp& app, std::string_view card_key, const config::CameraSection& section,
                        float width, float aspect, bool waiting) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImGui::BeginGroup();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  replay::camera_heading(section.name, section.position);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 24));
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, width * aspect));
  ImGui::ItemSize(r.GetSize());
  const std::string id = "placeholder##" + std::string(card_key);
  if (ImGui::ItemAdd(r, window->GetID(id.c_str()))) {
    ImDrawList* list = window->DrawList;
    list->AddRectFilled(r.Min, r.Max, theme::SURFACE, 6);
    // The card's state over a camera that is off or not connected; a camera
    // without a status row counts as disconnected.
    const auto it = app.cards.find(std::string(card_key));
    const ui::CardEntry row =
        it != app.cards.end()
            ? it->second
            : ui::CardEntry::rebased(records::ActorStatusResponse::make(section.name, records::ActorStatus::Disconnected),
                                     app.now_ms);
    if (row.turned_off || row.row.status != records::ActorStatus::Connected) {
      status_over(r, row, app.now_ms);
    } else {
      const std::string text = waiting ? "Waiting for the clip" : "No clip of this shot";
      const ImVec2 ts = fonts::text_size(Family::Proportional, 14, text);
      fonts::draw_text(list, Family::Proportional, 14, r.GetCenter() - ts * 0.5f, theme::TEXT_DIM, text);
      gui::report_item(std::string(card_key) + ": " + text);
    }
  }
  ImGui::EndGroup();
}

bool live_pill(bool on) { return theme::switch_pill(on, "Live", theme::DANGER).clicked; }

void render_shot_cameras(ui::BrivaneApp& app, float height_budget) {
  if (!app.shot_replay) return;
  ui::ReplayView& view = *app.shot_replay;
  const ui::page_frame::Overlay options = ui::page_frame::overlay(ui::frame::tracking_in_effect(app));
  const bool analysis = options.analysis;
  const replay::Overlay overlay{options.min_score, options.skeleton, view.left_handed};
  const ui::ShotRow* row = row_of(app, view.shot_id);
  const std::optional<std::string> golfer = row != nullptr && row->golfer ? row->golfer : app.view_golfer;
  view.set_grades_key(app.form.grades_key(golfer));
  view.set_rotations([&app](std::string_view id) { return app.form.saved_rotation(id); });

  ui::replay::Context ctx = replay::frame_context(app);
  const ui::replay::Timeline timeline = view.prepare(ctx, !app.replay.has_value(), analysis);
  const float x0 = ImGui::GetCursorPosX();
  const float available = ImGui::GetContentRegionAvail().x;
  const std::size_t n = std::max<std::size_t>(view.cameras.size(), 1);
  const bool phone = app.narrow;
  const model::ColumnLayout layout = model::column_layout(available, n, height_budget, view.aspect(), phone);
  const float margin = to_32nd(layout.margin);

  ImGui::SetCursorPosX(x0 + margin);
  ImGui::BeginGroup();
  const auto action = replay::pane_body(view, ctx, layout.span, layout.width, ui::kColumnGap, phone, overlay,
                                        timeline);
  ImGui::EndGroup();
  replay::finish(ctx);
  view.act(action, timeline);

  const std::vector<model::PlayerColumn> columns = model::player_columns(view, layout.width);
  if (columns.empty()) return;
  down(12);
  const float w = layout.width;
  const float span = layout.span;
  const auto reference =
      app.reference == ui::Reference::Amateur ? records::ReferenceKind::Amateur : records::ReferenceKind::Tour;
  const bool imperial = !app.unit_metric();
  const std::vector<model::Swing> swings = model::swings_of(columns, reference);
  const std::vector<std::size_t> positions = model::shown_positions(w);
  const auto tempo = model::tempo_values(swings);
  const auto frames = model::frame_tiles(swings, imperial);
  std::vector<std::vector<model::MetricRow>> rows;
  for (const auto& s : swings) rows.push_back(model::metric_rows(*s.report, s.grades, positions, imperial));
  const auto notes = model::swing_notes(tempo, rows, positions);
  const model::NotesPlace place =
      notes ? model::notes_beside(available, margin, n, w, phone) : model::NotesPlace{false, w};

  if (!swings.empty()) {
    ImGui::SetCursorPosX(x0 + margin);
    frame_row(tempo, span);
    ImGui::SetCursorPosX(x0 + margin);
    frame_row(frames, span);
  }

  ImGui::SetCursorPosX(x0 + margin);
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0 && !phone) ImGui::SameLine(0, ui::kColumnGap);
    table_area(app, columns[i], place.table_width, reference);
  }
  ImGui::EndGroup();
  if (notes && place.beside) {
    ImGui::SameLine(0, ui::kColumnGap);
    const float at = ImGui::GetCursorPosX();
    const float box = model::beside_width(x0 + available - at, x0 + margin + span - at);
    notes_box(*notes, reference == records::ReferenceKind::Amateur, box);
  } else if (notes) {
    down(12);
    ImGui::SetCursorPosX(x0 + margin);
    notes_box(*notes, reference == records::ReferenceKind::Amateur, span);
  }
  down(8);
}

}  // namespace brivane::dashboard::cameras
