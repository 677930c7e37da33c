/*
 * Draws the cameras of one shot: the replay player, and under or beside it the tempo and body
 * tiles, a metrics table per camera and the swing notes. Each frame the replay view is given its
 * settings and prepared, a layout is chosen, the player is drawn and hands back an action, and
 * only once that action is applied are the columns read again for the tables. Sizes come from the
 * layout, except the width of the player's buttons, which is known only after drawing and is kept
 * in ImGui's storage for the next frame. The smaller pieces claim their space first and draw only
 * when ImGui does not clip them.
 */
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

// Snaps to the nearest 1/32 of a point: 10.3 becomes 329.6, rounds to 330 and gives 10.3125.
float to_32nd(float x) { return std::round(x * 32) / 32; }

// Moves the layout cursor `points` down without the item spacing.
void down(float points) {
  // ImGui adds ItemSpacing.y after the dummy, so it is taken off the height here. With a spacing
  // of 8, down(12) submits a dummy 4 high; a request below the spacing submits height 0 and the
  // cursor still moves by the spacing.
  ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f)));
}

// One camera's column below the player: its yaw warning and table, or the
// no-swing line; while the clip is tracked again, a line that says so;
// nothing else without a report.
void table_area(const ui::BrivaneApp& app, const model::PlayerColumn& column, float width,
                records::ReferenceKind reference) {
  ImGui::BeginGroup();
  // Holds the group at the full width even when nothing else is drawn in it, so that the next
  // camera's table still starts under its own player column.
  ImGui::Dummy(ImVec2(width, 0));
  // A report wins over the tracking line: while a clip is tracked again with a report at hand, the
  // table stays and this line is left out.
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

// Searches from the back, so the last row wins if an id occurs twice. The pointer leads into
// app.rows and holds only until that vector changes; null means no such shot.
const ui::ShotRow* row_of(const ui::BrivaneApp& app, const std::string& shot_id) {
  for (auto it = app.rows.rbegin(); it != app.rows.rend(); ++it) {
    if (it->shot_id == shot_id) return &*it;
  }
  return nullptr;
}

// Where the tiles, tables and notes go: from `left` (a cursor x) `span`
// wide, each camera's table `width` wide, the tables side by side or one
// under the other (`stacked`), the notes beside them where they fit before
// `right`.
struct SwingPlace {
  float left;
  float span;
  float width;
  bool stacked;
  float right;
};

// The tempo and body tiles, each camera's table and the notes.
void swing_block(const ui::BrivaneApp& app, const std::vector<model::PlayerColumn>& columns, const SwingPlace& at) {
  const float w = at.width;
  const float span = at.span;
  const std::size_t n = columns.size();
  const auto reference =
      app.reference == ui::Reference::Amateur ? records::ReferenceKind::Amateur : records::ReferenceKind::Tour;
  const bool imperial = !app.unit_metric();
  const std::vector<model::Swing> swings = model::swings_of(columns, reference);
  const std::vector<std::size_t> positions = model::shown_positions(w);
  const auto tempo = model::tempo_values(swings);
  const auto frames = model::frame_tiles(swings, imperial);
  std::vector<std::vector<model::MetricRow>> rows;
  // One list of metric rows per swing, in the order of `swings`, built from the same positions
  // that the notes are then worked out from.
  for (const auto& s : swings) rows.push_back(model::metric_rows(*s.report, s.grades, positions, imperial));
  const auto notes = model::swing_notes(tempo, rows, positions);
  // Notes set beside the tables may narrow them, so the tables below take their width from
  // `place`. Without notes the width stays as it was given.
  const model::NotesPlace place =
      notes ? model::notes_beside(at.right - at.left, 0, n, w, at.stacked) : model::NotesPlace{false, w};

  if (!swings.empty()) {
    ImGui::SetCursorPosX(at.left);
    frame_row(tempo, span);
    ImGui::SetCursorPosX(at.left);
    frame_row(frames, span);
  }

  // The group turns the tables into one item, so that the SameLine for the notes sets them beside
  // the whole block and not beside the last table. The cursor x has to be set again because each
  // new line starts at the window's own indent.
  ImGui::SetCursorPosX(at.left);
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0 && !at.stacked) ImGui::SameLine(0, ui::kColumnGap);
    table_area(app, columns[i], place.table_width, reference);
  }
  ImGui::EndGroup();
  if (notes && place.beside) {
    ImGui::SameLine(0, ui::kColumnGap);
    // Read after SameLine, so it is the true left edge of the notes. With left 20, span 600 and x
    // 500, 120 points remain to the end of the block; the distance to `right` is the other limit
    // given.
    const float x = ImGui::GetCursorPosX();
    const float box = model::beside_width(at.right - x, at.left + span - x);
    notes_box(*notes, reference == records::ReferenceKind::Amateur, box);
  } else if (notes) {
    down(12);
    ImGui::SetCursorPosX(at.left);
    notes_box(*notes, reference == records::ReferenceKind::Amateur, span);
  }
}

}  // namespace

// Wraps the text at `width` and takes as much height as the wrapped lines need, so the caller need
// not know the number of lines.
void muted_line(std::string_view text, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImFont* font = fonts::font(Family::Proportional, 14);
  if (font == nullptr) return;
  // The view need not end in a null, while the measuring and drawing calls below read up to one,
  // hence the copy.
  const std::string s(text);
  const ImVec2 ts = font->CalcTextSizeA(14, FLT_MAX, width, s.c_str());
  const ImRect r(window->DC.CursorPos, window->DC.CursorPos + ImVec2(width, ts.y));
  // Space is claimed before the clipping test, so the layout and the scroll height stay the same
  // when the line is out of view.
  ImGui::ItemSize(r.GetSize());
  if (!ImGui::ItemAdd(r, 0)) return;
  window->DrawList->AddText(font, 14, r.Min, theme::TEXT_DIM, s.c_str(), nullptr, width);
  gui::report_item(s);
}

// Takes a fixed height of 22 and centres the text on one line without wrapping, unlike muted_line.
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

// Stands in for a camera's player when there is no clip to show. `aspect` is height over width: a
// width of 320 with 0.5625 gives a box 180 high. The card key also tells the ids of several
// placeholders apart.
void placeholder_column(const ui::BrivaneApp& app, std::string_view card_key, const config::CameraSection& section,
                        float width, float aspect, bool waiting) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImGui::BeginGroup();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  replay::camera_heading(section.name, section.position);
  // Puts the box a fixed 24 points below the start, whatever height the heading took, so that the
  // boxes of neighbouring columns line up.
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
    // A camera that is turned off shows its state even if its status still says connected; the
    // texts about the clip are for a camera that is on and connected.
    if (row.turned_off || row.row.status != records::ActorStatus::Connected) {
      status_over(r, row, app.now_ms);
    } else {
      const std::string text = waiting ? "Waiting for the clip" : "No clip of this shot";
      const ImVec2 ts = fonts::text_size(Family::Proportional, 14, text);
      fonts::draw_text(list, Family::Proportional, 14, r.GetCenter() - ts * 0.5f, theme::TEXT_DIM, text);
      gui::report_item(std::string(card_key) + ": " + text);
    }
  }
  // Outside the clipping test, since the group has to be closed whether or not the box was drawn.
  ImGui::EndGroup();
}

// Returns whether the pill was clicked in this frame. `on` is passed by value, so the switch
// itself is left to the caller.
bool live_pill(bool on) { return theme::switch_pill(on, "Live", theme::DANGER).clicked; }

// Returns the height of the player's rows without the pictures, or 0 when no shot is being
// replayed. The tables and notes below are not counted in it.
float render_shot_cameras(ui::BrivaneApp& app, float height_budget) {
  if (!app.shot_replay) return 0;
  ui::ReplayView& view = *app.shot_replay;
  const ui::page_frame::Overlay options = ui::page_frame::overlay(ui::frame::tracking_in_effect(app));
  const bool analysis = options.analysis;
  const replay::Overlay overlay{options.min_score, options.skeleton, view.left_handed};
  const ui::ShotRow* row = row_of(app, view.shot_id);
  // The golfer stored with the shot comes first; the golfer being viewed is used when the row is
  // gone or names nobody.
  const std::optional<std::string> golfer = row != nullptr && row->golfer ? row->golfer : app.view_golfer;
  view.set_grades_key(app.form.grades_key(golfer));
  // The lambda holds `app` by reference, so it must not be called after the app is gone. Both
  // settings are made before prepare, so that the frame works with the current golfer and
  // rotations.
  view.set_rotations([&app](std::string_view id) { return app.form.saved_rotation(id); });

  ui::replay::Context ctx = replay::frame_context(app);
  const ui::replay::Timeline timeline = view.prepare(ctx, !app.replay.has_value(), analysis);
  const float x0 = ImGui::GetCursorPosX();
  const float available = ImGui::GetContentRegionAvail().x;
  // At least one column, so that the layout is never asked to divide the width among none.
  const std::size_t n = std::max<std::size_t>(view.cameras.size(), 1);
  const bool phone = app.narrow;
  // The tiles, tables and notes go beside the player where the pane is
  // wide for it, once there is something to show there.
  const bool has_tables = std::ranges::any_of(model::player_columns(view, 0), [](const model::PlayerColumn& c) {
    // Width 0 will do for this look at the columns, since only the report and the tracking flag
    // are read; the real columns are fetched after the layout is known.
    return c.report != nullptr || c.retracking;
  });
  // The width of the player's buttons, as the last frame laid them out.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The id depends on ImGui's current id stack, so it is taken here, outside the player's group.
  // In the first frame nothing is stored and the width reads as 0.
  const ImGuiID buttons_key = ImGui::GetID("##player_buttons");
  float buttons = storage->GetFloat(buttons_key, 0);
  model::ColumnLayout layout = model::column_layout(available, n, height_budget, view.aspect(), phone);
  // The plain layout is worked out first and then reworked for tables at the side. A `side` above
  // 0 later tells that they go there.
  if (has_tables) layout = model::beside_layout(layout, available, n, phone, buttons);
  const float margin = to_32nd(layout.margin);

  ImGui::SetCursorPosX(x0 + margin);
  const float top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  const auto action = replay::pane_body(view, ctx, layout.span, layout.width, ui::kColumnGap, phone, overlay,
                                        timeline, &buttons);
  // Closing the group makes the whole player the last item, whose size is read just below; no
  // other item may be submitted in between. A group 420 high with a picture 640 wide at aspect 0.5
  // leaves 420 - 320 = 100.
  ImGui::EndGroup();
  storage->SetFloat(buttons_key, buttons);
  // The player's rows other than its pictures.
  const float chrome = std::max(ImGui::GetItemRectSize().y - layout.width * view.aspect(), 0.0f);
  replay::finish(ctx);
  // Applied after the player is drawn and before the columns are read, so the tables in this frame
  // already go by the view as the action left it.
  view.act(action, timeline);

  const std::vector<model::PlayerColumn> columns = model::player_columns(view, layout.width);
  if (columns.empty()) return chrome;
  if (layout.side > 0) {
    // Beside the player, from its top.
    const float left = x0 + layout.span + ui::kColumnGap;
    // SameLine carries the player's line height along, so that what follows lands below the taller
    // of player and tables, although the cursor is moved back up to `top`.
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    // Span and table width are both the side's width, so the tables always stack here; under the
    // player they stack only on a phone.
    swing_block(app, columns, {left, layout.side, layout.side, true, x0 + available});
    ImGui::EndGroup();
  } else {
    down(12);
    swing_block(app, columns, {x0 + margin, layout.span, layout.width, phone, x0 + available});
  }
  down(8);
  return chrome;
}

}  // namespace brivane::dashboard::cameras
