// The shots tab's chart area: the chart panels beside the body, and one
// chart per call, its scene taken from the cache (built only when its key
// changed), the replay of a new shot, the hover texts and the click that
// focuses a shot.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/platform.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/chart/state.hpp"

namespace brivane::dashboard::charts {

namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
namespace chart = ui::chart;
using chart::Point;

// Also the height of the row that the controls get to themselves in a narrow chart, where the plot
// then starts at twice this value.
constexpr float kHeaderRow = 30;
// Below this width the controls no longer share the title's row: a region 300 wide gets two rows,
// one 312 wide gets one.
constexpr float kControlsWidth = 312;
constexpr float kReplaySeconds = 1.5;

// What the charts read of the shots tab's view state in one frame.
struct View {
  ui::ShotFilter filter;
  std::optional<std::size_t> focus;
  ui::MembersKey members_key;
  bool metric = false;
  bool cards_view = true;
  bool recent = false;
};

// The order matters: the focus is looked up among the rows that pass the filter, and the members
// key is then built from that focus.
View view_of(const ui::BrivaneApp& app) {
  View v;
  v.filter = app.filter();
  v.focus = app.focus.index(app.rows, v.filter);
  // Part of both scene keys, so a change in any of these fields leads to a new scene. The rows and
  // groups are represented by shots_version and groups.changes only, so whatever alters them has
  // to change those too, or an old scene stays on show.
  v.members_key = ui::MembersKey{v.focus,          app.device_filter,    app.view_golfer,
                                 app.shots_version, app.groups.changes, app.groups.grouping,
                                 app.club};
  v.metric = app.unit_metric();
  v.cards_view = app.cards_view;
  v.recent = app.groups.grouping == ui::ShotGrouping::ByClub || app.groups.grouping == ui::ShotGrouping::BySet;
  return v;
}

// The members of the focused shot's set, as the tab's members cache holds
// them for the focused row.
std::vector<std::size_t> members_of(ui::BrivaneApp& app, const View& v) {
  // Refreshing comes first and returns the key to look under. The members are copied out, and an
  // empty list stands for no entry.
  const ui::MembersKey key = ui::refresh_members(app, v.focus);
  const std::vector<std::size_t>* members = app.caches.members.peek(key);
  return members != nullptr ? *members : std::vector<std::size_t>{};
}

std::optional<std::string> actor_name(const ui::BrivaneApp& app, const std::string& id) {
  return ui::actor_name(app.cards, app.remote_names, id);
}

// The device name a hover text carries: only with several devices or for
// an auto-chip shot.
std::optional<std::string> hover_label(ui::BrivaneApp& app, const ui::ShotRow& row) {
  // The second argument asks for the name: yes for an auto-chip shot even with a single device,
  // otherwise only from two devices on.
  return app.device_name(row, ui::is_auto_chip(row.key) || app.device_ids().size() > 1);
}

// The replay progress of the focused shot, while it is the newest shot and
// its flash runs.
std::optional<float> replay_progress(const ui::BrivaneApp& app, const View& v) {
  // Following means that the focus is on the newest shot under the filter, so picking an older
  // shot ends the replay even within its time.
  if (!app.focus.flash_start || !app.focus.following(app.rows, v.filter)) return std::nullopt;
  // Runs from 0 to just under 1: 0.6 s after the flash began it is 0.6 / 1.5 = 0.4, and from 1.5 s
  // on there is no progress. A start time ahead of the clock counts as 0.
  const double t = std::max(0.0, (ImGui::GetTime() - *app.focus.flash_start) / kReplaySeconds);
  if (!(t < 1)) return std::nullopt;
  return static_cast<float>(t);
}

// The chart's scene for `key`, built once from the request both charts
// fill alike (`own` adds the chart's own fields) and kept by `cache`.
template <class Request, class Cache, class Key, class Own, class Build>
const auto& cached_scene(ui::BrivaneApp& app, const View& v, Cache& cache, const Key& key, const Own& own,
                         const Build& build) {
  // A hit returns before the members are fetched or the request is filled, so an unchanged chart
  // costs one lookup per frame. The result refers into the cache and is valid only while the entry
  // is kept.
  if (const auto* scene = cache.peek(key)) return *scene;
  const auto members = members_of(app, v);
  Request req;
  req.rows = app.rows;
  req.members = members;
  req.device_ids = app.device_ids();
  req.focus = v.focus;
  req.filter = v.filter;
  req.groups = &app.groups;
  req.recent = v.recent;
  // The size comes from the key and not from the region, so the scene always matches the key it is
  // stored under, and a change of less than a whole pixel need not rebuild it.
  req.width = static_cast<float>(key.width);
  req.height = static_cast<float>(key.height);
  req.metric = v.metric;
  // Runs after the shared fields are set, so a chart's own settings have the last word.
  own(req);
  ++app.charts.scenes_built;
  // The build lambda holds `req` by reference, so the cache has to run it within this call.
  return cache.get(key, [&] { return build(req); });
}

// The scene drawn on to the replay's place, while a replay plays (each
// frame then asks for the next).
template <class DrawOn, class Scene>
std::optional<DrawOn> replay_draw_on(const ui::BrivaneApp& app, const View& v, const Scene& scene) {
  std::optional<DrawOn> draw_on;
  if (auto progress = replay_progress(app, v)) {
    draw_on = DrawOn::make(scene, *progress);
    // Asks for the next frame at once, but only while there is something to draw on. When the
    // progress ends the requests stop too, and the chart no longer keeps the window repainting.
    if (draw_on) gui::platform().repaint_after(std::chrono::milliseconds(0));
  }
  return draw_on;
}

void centred_text(ImDrawList* list, const ImRect& area, float size, std::string_view text) {
  const ImVec2 s = fonts::text_size(fonts::Family::Proportional, size, text);
  fonts::draw_text(list, fonts::Family::Proportional, size, area.GetCenter() - s * 0.5f, theme::TEXT_FAINT, text);
}

void show_tooltip(const std::string& text) {
  // Below the pointer.
  const ImVec2 at = ImGui::GetIO().MousePos;
  // The 16 by 16 box from the pointer down and to the right stands for the cursor, as the area the
  // text is placed around.
  theme::text_tooltip(ImRect(at, at + ImVec2(16, 16)), text);
}

void select_row(ui::BrivaneApp& app, const View& v, std::size_t row) {
  // Guards against an index that no longer has a row; such a click changes nothing.
  if (row >= app.rows.size()) return;
  app.focus.select(app.rows, v.filter, row);
  // Picking a shot also ends the live view of the cameras. The scroll is only noted here as
  // pending and not carried out.
  app.cameras_live = false;
  app.focus.scroll_pending = true;
}

// Scenes are laid out from (0, 0), so the pointer is shifted before a hit test: at (510, 340) over
// a chart starting at (400, 300) it becomes (110, 40).
Point pointer_in(ImVec2 origin) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return Point{m.x - origin.x, m.y - origin.y};
}

// Works in a fixed order: place the item, find or build the scene, hit test, paint, then tooltip
// and click. The hit test comes before painting because the hovered flight is passed to the
// painter.
void flight_chart(ui::BrivaneApp& app, const View& v, const ImRect& region) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 origin = region.Min;
  const theme::Placed placed = theme::place("##flight-chart", region.GetSize(), true);
  theme::finish(placed.r, "flight chart", false);
  if (!placed.visible) return;
  // Every way out after this has to pop the clip rectangle, including the early one without a
  // focus.
  list->PushClipRect(region.Min, region.Max, true);
  if (!v.focus) {
    paint_flight_header(list, region, v.metric, std::nullopt);
    centred_text(list, region, 13, "Ball flights appear here once a shot lands");
    list->PopClipRect();
    return;
  }
  // Whole pixels keep fractional sizes out of the key. The unit is part of it because the request
  // carries it into the scene.
  const ui::ChartKey key{v.members_key, ui::whole_pixels(region.GetWidth()), ui::whole_pixels(region.GetHeight()),
                         v.metric};
  auto& state = app.charts;
  const chart::flight::Scene* scene = &cached_scene<chart::flight::Request>(
      app, v, state.flight, key, [](chart::flight::Request&) {},
      [](const chart::flight::Request& req) { return chart::flight::build_scene(req); });
  state.flight_shown = key;

  const auto draw_on = replay_draw_on<chart::flight::DrawOn>(app, v, *scene);
  std::optional<std::size_t> hovered;
  if (placed.r.hovered) hovered = chart::flight::hit(*scene, pointer_in(origin));
  // The hit gives a row index, which is checked here because app.rows is indexed with it below.
  if (hovered && *hovered >= app.rows.size()) hovered.reset();

  paint_flight_header(list, region, v.metric, scene->readings);
  paint_flight(list, *scene, origin, hovered, draw_on ? &*draw_on : nullptr);
  auto shown = [](const auto& item) { return item.role != chart::flight::Role::Recent; };
  // Recent flights do not count as something to see: with only those in the scene, the note still
  // says that this shot has no data.
  const bool something = std::ranges::any_of(scene->traces, shown) || std::ranges::any_of(scene->ground_marks, shown);
  if (scene->count != 0 && !something)
    centred_text(list, ImRect(scene->plot.min.x + origin.x, scene->plot.min.y + origin.y, scene->plot.max.x + origin.x,
                              scene->plot.max.y + origin.y),
                 12, "No flight data for this shot");
  list->PopClipRect();

  // After the clip rectangle is popped, so the tooltip is not cut off at the chart's edge.
  if (hovered) {
    const ui::ShotRow& row = app.rows[*hovered];
    show_tooltip(chart::flight::tooltip(row, hover_label(app, row), v.metric));
    theme::hand_cursor_if(true);
    // The view `v` was taken before the click, so this chart shows the new focus from its next
    // drawing on.
    if (placed.r.clicked) select_row(app, v, *hovered);
  }
}

// Header and controls are drawn before the scene key is built, so a switch of ellipse size or
// carry takes effect in the same frame.
void dispersion_chart(ui::BrivaneApp& app, const View& v, const ImRect& region) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool narrow = region.GetWidth() < kControlsWidth;
  dispersion_header(app, region.GetWidth(), !narrow);
  if (narrow) {
    ImGui::SetCursorScreenPos(ImVec2(region.Min.x, region.Min.y + kHeaderRow));
    dispersion_controls(app);
  }
  const float top = narrow ? 2 * kHeaderRow : kHeaderRow;
  // The top edge is held at the region's bottom: with a region 50 high and 60 points of header and
  // controls, the plot gets height 0 and not a negative one.
  const ImRect plot_area(region.Min.x, std::min(region.Max.y, region.Min.y + top), region.Max.x, region.Max.y);
  ImGui::SetCursorScreenPos(plot_area.Min);
  const ImVec2 origin = plot_area.Min;
  // The last argument follows cards_view, and so do the hand cursor and the click below; outside
  // that view a point has a tooltip but cannot be picked.
  const theme::Placed placed = theme::place("##dispersion-chart", plot_area.GetSize(), v.cards_view);
  theme::finish(placed.r, "dispersion chart", false);
  if (!placed.visible) return;
  list->PushClipRect(plot_area.Min, plot_area.Max, true);
  if (!v.focus) {
    centred_text(list, plot_area, 13, "Landing spots appear here once a shot lands");
    list->PopClipRect();
    return;
  }
  auto& state = app.charts;
  // Carry and the ellipse size are in the key besides the fields the flight chart uses, so each
  // combination is a scene of its own.
  const ui::DispersionKey key{v.members_key, ui::whole_pixels(plot_area.GetWidth()),
                              ui::whole_pixels(plot_area.GetHeight()), v.metric, state.carry, state.p95};
  const chart::dispersion::Scene* scene = &cached_scene<chart::dispersion::Request>(
      app, v, state.dispersion, key,
      [&key](chart::dispersion::Request& req) {
        // Taken from the key and not from the state, so the scene cannot differ from what it is
        // filed under.
        req.carry = key.carry;
        req.p95 = key.p95;
      },
      [](const chart::dispersion::Request& req) { return chart::dispersion::build_scene(req); });
  state.dispersion_shown = key;

  const auto draw_on = replay_draw_on<chart::dispersion::DrawOn>(app, v, *scene);
  chart::dispersion::Hit hit;
  if (placed.r.hovered) hit = chart::dispersion::hit(*scene, pointer_in(origin));
  // Only a point hit carries a row index, so only that is checked; an oval hit passes through. The
  // reset leaves neither of the two, so no tooltip follows.
  if (const auto* p = std::get_if<chart::dispersion::PointHit>(&hit); p && p->row >= app.rows.size()) hit = {};

  paint_dispersion(list, *scene, origin, hit, draw_on ? &*draw_on : nullptr);
  // Two cases share this place: the scene has shots but none with a lateral value, or it counts
  // none at all.
  if (!scene->shows_set())
    centred_text(list, ImRect(scene->plot.min.x + origin.x, scene->plot.min.y + origin.y, scene->plot.max.x + origin.x,
                              scene->plot.max.y + origin.y),
                 12, scene->count != 0 ? "No lateral for this shot" : "Nothing to plot for this shot");
  list->PopClipRect();

  if (const auto* p = std::get_if<chart::dispersion::PointHit>(&hit)) {
    const ui::ShotRow& row = app.rows[p->row];
    std::optional<double> offline;
    // Looks from the back for the last point of this row that is not background. If there is none,
    // `offline` stays empty and the tooltip goes without it.
    for (auto it = scene->points.rbegin(); it != scene->points.rend(); ++it)
      if (it->row == p->row && it->kind != chart::dispersion::ScenePoint::Background) {
        offline = it->world_x;
        break;
      }
    show_tooltip(chart::dispersion::tooltip(row, hover_label(app, row), v.metric, offline));
    if (v.cards_view) {
      theme::hand_cursor_if(true);
      if (placed.r.clicked) select_row(app, v, p->row);
    }
  } else if (const auto* o = std::get_if<chart::dispersion::OvalHit>(&hit)) {
    const auto& oval = scene->ovals[o->index];
    std::optional<std::string> label;
    // An oval without a name gets no label; a named one is labelled from its id together with the
    // actor's name, if one is known.
    if (oval.name) label = ui::device_label(*oval.name, actor_name(app, *oval.name));
    show_tooltip(chart::dispersion::oval_tooltip(oval, label, v.metric, scene->carry, scene->p95));
  }
}

}  // namespace

// Draws the chart at the cursor in a region of exactly `size`. Any slot other than kFlightSlot
// gives the dispersion chart.
void render_chart(ui::BrivaneApp& app, ImVec2 size, std::uint8_t slot) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 origin = window->DC.CursorPos;
  // Negative sizes become 0, so a panel squeezed to nothing still yields a valid rectangle.
  const ImRect region(origin, origin + ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f)));
  const View v = view_of(app);
  if (slot == kFlightSlot) {
    flight_chart(app, v, region);
  } else {
    dispersion_chart(app, v, region);
  }
  // The region is taken whole, whatever the chart placed inside it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(region.GetSize());
}

// Always takes one row of kHeaderRow, whether or not the controls are drawn in it; the cursor is
// put back to the start before the row is claimed.
void dispersion_header(ui::BrivaneApp& app, float width, bool controls) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 origin = window->DC.CursorPos;
  ImDrawList* list = window->DrawList;
  const float cy = origin.y + kHeaderRow / 2;
  const ImVec2 title = fonts::text_size(fonts::Family::Proportional, 11, "DISPERSION");
  fonts::draw_text(list, fonts::Family::Proportional, 11, ImVec2(origin.x, cy - title.y / 2), theme::TEXT_DIM,
                   "DISPERSION");
  const char* unit = app.unit_metric() ? "m" : "yd";
  const ImVec2 us = fonts::text_size(fonts::Family::Proportional, 11, unit);
  fonts::draw_text(list, fonts::Family::Proportional, 11, ImVec2(origin.x + title.x + 8, cy - us.y / 2),
                   theme::TEXT_FAINT, unit);
  if (controls) {
    // The controls follow the texts: with a title 70 wide and a unit 14 wide they start at 70 + 8
    // + 14 + 12 = 104.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + title.x + 8 + us.x + 12, origin.y));
    dispersion_controls(app);
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(width, 0.0f), kHeaderRow));
}

void dispersion_controls(ui::BrivaneApp& app) {
  // The order of the labels carries meaning: index 0 is read as false and index 1 as true for p95,
  // and likewise for carry below. Swapping two labels would swap what they switch.
  static const std::string kSize[] = {"2σ", "95 %"};
  static const std::string kEnd[] = {"Total", "Carry"};
  auto& state = app.charts;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const auto size = theme::segmented_sized(kSize, state.p95 ? 1 : 0, std::nullopt, 12);
  // For a normal pattern in two dimensions the share within k sigma is 1 - exp(-k * k / 2): 0.865
  // for k = 2, while 95 % needs k of about 2.45. So 95 % is the larger ellipse.
  gui::tip("Ellipse size: 2σ holds about 86 % of a normal pattern, 95 % holds 95 %");
  // The selection is empty in frames without a pick, and the state then stays as it is.
  if (size.selection) state.p95 = *size.selection == 1;
  // Starts 8 points right of where the first control ended and at its top, so the gap holds
  // whatever width the labels take.
  ImGui::SetCursorScreenPos(ImVec2(size.response.max.x + 8, start.y));
  const auto end = theme::segmented_sized(kEnd, state.carry ? 1 : 0, std::nullopt, 12);
  gui::tip("Plot where each shot came to rest (Total) or landed (Carry)");
  if (end.selection) state.carry = *end.selection == 1;
}

}  // namespace brivane::dashboard::charts
