// Painting the two chart scenes onto an ImGui draw list: no layout, no
// state; the scene's points are relative to the chart origin.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brivane/dashboard/charts/charts.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/shots/values.hpp"

namespace brivane::dashboard::charts {

namespace {

namespace theme = gui::theme;
namespace fonts = gui::fonts;
using ui::chart::Point;

constexpr ImU32 kAmber = theme::rgb(0xF7C948);
constexpr ImU32 kText = theme::rgb(0xE6EDF5);
constexpr ImU32 kDim = theme::rgb(0x94A2B6);
constexpr ImU32 kDimmer = theme::rgb(0x5C6A7E);
constexpr ImU32 kHalo = theme::rgb(0x0D121B);
constexpr ImU32 kLine = theme::rgb(0x283447);
constexpr ImU32 kCentreHalo = theme::rgb(0x0D121B);

// This and the two colours below are written as premultiplied bytes and converted on the call,
// whereas the constants above are plain opaque RGB values.
ImU32 grid_colour() { return theme::unpremultiply({0x14, 0x1A, 0x24, 0x80}); }
ImU32 faint_mark_colour() { return theme::unpremultiply({0x15, 0x17, 0x19, 0x24}); }
ImU32 ring_colour() { return theme::unpremultiply({0x20, 0x2A, 0x39, 0xCC}); }

ImVec2 at(Point p, ImVec2 o) { return ImVec2(p.x + o.x, p.y + o.y); }

std::vector<ImVec2> moved(const std::vector<Point>& pts, ImVec2 o) {
  std::vector<ImVec2> out;
  out.reserve(pts.size());
  for (const Point& p : pts) out.push_back(at(p, o));
  return out;
}

// Every `stride`-th point and the last one.
std::vector<ImVec2> thinned(const std::vector<Point>& pts, ImVec2 o, std::size_t stride) {
  // A stride of 1 copies all the points, which is how the focused shot keeps its full detail.
  if (stride <= 1) return moved(pts, o);
  std::vector<ImVec2> out;
  // Room for the strided points plus the appended last one: 10 points at stride 4 keep indices 0,
  // 4, 8 and then 9, and 10 / 4 + 2 reserves exactly those four.
  out.reserve(pts.size() / stride + 2);
  for (std::size_t i = 0; i < pts.size(); i += stride) out.push_back(at(pts[i], o));
  // The last point is added only when the loop stepped past it, so a line still ends where its
  // shot ended: 9 points at stride 4 already include index 8 and get no duplicate. The empty test
  // must come first, since size() - 1 would wrap round on an empty vector.
  if (!pts.empty() && (pts.size() - 1) % stride != 0) out.push_back(at(pts.back(), o));
  return out;
}

// A draw list holds at most 65,536 vertices unless the renderer takes
// vertex offsets (the desktop one does; the browser's does not). The lines
// of many background and set shots are thinned to fit what the list has
// left, keeping room for the focused shot and the labels drawn after them;
// when even the end discs would not fit, the set's discs are left out.
struct Budget {
  std::size_t stride = 1;
  bool ends = true;
};
// Estimates vertices before anything is drawn and derives how coarse the lines must be. With an
// empty list, 100 discs and 20,000 line points: room is 65,536 - 12,000 = 53,536; the discs take
// 2,600 and leave 50,936; the lines want 80,000, so the stride rounds up to 2. A renderer with
// vertex offsets gets the defaults, full detail with discs.
Budget budget_for(const ImDrawList* list, std::size_t line_points, std::size_t discs) {
  if ((ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) != 0) return {};
  constexpr std::size_t kLimit = 1u << 16;
  constexpr std::size_t kKept = 12000;  // the focus, marks, labels and what follows the chart
  constexpr std::size_t kPerPoint = 4;  // an antialiased thick line
  constexpr std::size_t kPerDisc = 26;  // a small antialiased disc
  // Vertices already written to this list, by this chart or by anything drawn earlier in the same
  // window.
  const std::size_t used = list->_VtxCurrentIdx;
  // The comparison comes before the subtraction because the values are unsigned: with 60,000 used,
  // 60,000 + 12,000 passes the limit and room becomes 0 instead of a huge wrapped number.
  std::size_t room = used + kKept < kLimit ? kLimit - used - kKept : 0;
  Budget b;
  // Discs are granted only while they need less than half the room, so the lines are left with at
  // least the other half.
  b.ends = discs * kPerDisc < room / 2;
  if (b.ends) room -= discs * kPerDisc;
  const std::size_t wanted = line_points * kPerPoint;
  // Rounds up, as rounding down would overrun the room. With no room at all the stride becomes the
  // wanted vertex count, which exceeds the length of each line, so thinned() keeps just the first
  // and last points.
  if (wanted > room) b.stride = room == 0 ? wanted : (wanted + room - 1) / room;
  return b;
}

// A path of fewer than two points draws nothing, so callers may pass empty or barely started paths
// without checking.
void line(ImDrawList* list, const std::vector<ImVec2>& pts, ImU32 colour, float width) {
  if (pts.size() >= 2) list->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, ImDrawFlags_None, width);
}

ImVec2 text_size(float size, std::string_view text) {
  return fonts::text_size(fonts::Family::Proportional, size, text);
}
void text(ImDrawList* list, float size, ImVec2 pos, ImU32 colour, std::string_view t) {
  fonts::draw_text(list, fonts::Family::Proportional, size, pos, colour, t);
}
// Right-aligned at x, vertically centred on y.
void text_right(ImDrawList* list, float size, float x, float y, ImU32 colour, std::string_view t) {
  const ImVec2 s = text_size(size, t);
  text(list, size, ImVec2(x - s.x, y - s.y / 2), colour, t);
}

// Scene rectangles are relative to the chart origin like the points, and need the same shift
// before they can be drawn or used for clipping.
ImRect rect_of(const ui::chart::Rect& r, ImVec2 o) {
  return ImRect(r.min.x + o.x, r.min.y + o.y, r.max.x + o.x, r.max.y + o.y);
}

// A segment count of 0 lets ImGui choose the number of sides from the radius.
void disc(ImDrawList* list, ImVec2 c, float r, ImU32 colour) { list->AddCircleFilled(c, r, colour, 0); }

}  // namespace

void paint_flight_header(ImDrawList* list, const ImRect& rect, bool metric,
                         const std::optional<ui::chart::Readings>& readings) {
  const float cy = rect.Min.y + 11;
  const ImVec2 title = text_size(11, "FLIGHT");
  text(list, 11, ImVec2(rect.Min.x, cy - title.y / 2), kDim, "FLIGHT");
  const std::string units = metric ? "m · m" : "yd · ft";
  const ImVec2 us = text_size(11, units);
  text(list, 11, ImVec2(rect.Min.x + title.x + 8, cy - us.y / 2), kDimmer, units);
  if (!readings) return;
  // Distances and heights share metres in metric, but split into yards and feet otherwise, hence
  // two unit strings.
  const char* unit = metric ? " m" : " yd";
  const char* hunit = metric ? " m" : " ft";
  struct Item {
    const char* word;
    std::optional<double> value;
    const char* unit;
  };
  // Listed from right to left: x starts near the right edge and moves left, so on screen the order
  // reads APEX, CARRY, TOTAL.
  const Item items[] = {
      {"TOTAL", readings->total, unit}, {"CARRY", readings->carry, unit}, {"APEX", readings->apex, hunit}};
  float x = rect.Max.x - 14;
  for (const Item& item : items) {
    // A missing value is skipped before x moves, so the remaining readings close up and leave no
    // gap.
    if (!item.value) continue;
    const std::string value = ui::fmt_num(*item.value, 0, false) + item.unit;
    text_right(list, 12, x, cy, kDim, value);
    // The value is placed first, then its word to the left of it. Each step moves x by the width
    // just drawn plus a gap: 5 between value and word, 14 before the next reading.
    x -= text_size(12, value).x + 5;
    text_right(list, 10, x, cy, kDimmer, item.word);
    x -= text_size(10, item.word).x + 14;
  }
}

// Paints from back to front: grid and tick labels, ground line and tee, the other shots, ground
// marks, the focused shot, then the value labels. A non-null draw_on replaces the focused shot's
// paths with its partial ones and holds back marks whose time has not come.
void paint_flight(ImDrawList* list, const ui::chart::flight::Scene& scene, ImVec2 o,
                  std::optional<std::size_t> hovered, const ui::chart::flight::DrawOn* draw_on) {
  using namespace ui::chart::flight;
  const ImRect plot = rect_of(scene.plot, o);
  // With no animation the clock is infinite, so each mark's time counts as passed and the finished
  // picture is drawn.
  const double t = draw_on ? draw_on->t : std::numeric_limits<double>::infinity();
  const ImU32 grid = grid_colour();
  for (const Tick& tick : scene.x_ticks) {
    const float x = tick.at + o.x;
    list->AddLine(ImVec2(x, plot.Min.y), ImVec2(x, plot.Max.y), grid, 1);
    const ImVec2 s = text_size(10, tick.label);
    text(list, 10, ImVec2(x - s.x / 2, plot.Max.y + 3), kDimmer, tick.label);
  }
  for (const Tick& tick : scene.y_ticks) {
    const float y = tick.at + o.y;
    list->AddLine(ImVec2(plot.Min.x, y), ImVec2(plot.Max.x, y), grid, 1);
    text_right(list, 10, plot.Min.x - 6, y, kDimmer, tick.label);
  }
  // The tee is the projection's zero on both axes, and the ground line runs through its height.
  const ImVec2 tee(scene.projection.x.map(0) + o.x, scene.projection.y.map(0) + o.y);
  list->AddLine(ImVec2(plot.Min.x, tee.y), ImVec2(plot.Max.x, tee.y), kLine, 1);
  list->AddTriangleFilled(tee, ImVec2(tee.x + 4, tee.y), ImVec2(tee.x, tee.y - 6), kDim);

  // The clip extends 6 points past the plot so that discs centred on its edge stay whole; the
  // largest, the focused landing's halo, has a radius of 5.5. Passing true below intersects it
  // with the clip already in force.
  const ImRect clip(plot.Min - ImVec2(6, 6), plot.Max + ImVec2(6, 6));
  list->PushClipRect(clip.Min, clip.Max, true);
  // Each ground mark is a two-point line, so it counts as two points.
  std::size_t bulk = scene.ground_marks.size() * 2, discs = 0;
  for (const Trace& tr : scene.traces) {
    // The focused shot is left out of the count because it is drawn unthinned, out of the room
    // budget_for keeps back.
    if (tr.role == Role::Focus) continue;
    bulk += tr.flight.points.size() + tr.ground.points.size();
    if (tr.role == Role::Set) discs += tr.ends.size();
  }
  // Taken after the grid and tick labels are in the list, so that their vertices count as used.
  const Budget budget = budget_for(list, bulk, discs);
  // Hides the file-level moved() for the rest of this function: each call to moved below is
  // thinned by the budget. The focused shot calls thinned() with stride 1 to avoid that.
  auto moved = [&budget](const std::vector<Point>& pts, ImVec2 origin) { return thinned(pts, origin, budget.stride); };
  for (const Trace& tr : scene.traces) {
    if (tr.role == Role::Focus) continue;
    const bool hot = hovered == tr.row;
    // A roll-only shot has its ground path drawn in the flight's place and style; the separate
    // ground line is then skipped, or it would be drawn twice.
    const auto flight = moved(tr.roll_only ? tr.ground.points : tr.flight.points, o);
    const ImU32 base = theme::rgb(tr.color);
    // Recent shots are a faint backdrop: no hover highlight and no end discs, which is why the
    // disc count above takes in the Set role alone.
    if (tr.role == Role::Recent) {
      const ImU32 c = theme::fade(base, 0.14f);
      line(list, flight, c, 1.5f);
      if (!tr.roll_only) line(list, moved(tr.ground.points, o), c, 1);
      continue;
    }
    const ImU32 c = hot ? theme::mix(base, kText, 0.35f) : base;
    const float wider = hot ? 1.0f : 0.0f;
    line(list, flight, c, 2 + wider);
    if (!tr.roll_only) line(list, moved(tr.ground.points, o), theme::fade(c, 0.7f), 1.5f + wider);
    // The first end is the landing and gets the larger disc, except in a roll-only shot. When the
    // budget dropped the discs, the loop does not run at all.
    for (std::size_t k = 0; budget.ends && k < tr.ends.size(); ++k)
      disc(list, at(tr.ends[k], o), k == 0 && !tr.roll_only ? 3.0f : 2.5f, c);
  }
  // A missing mark counts as reached, so whatever waits on it is shown at once. With a mark at 1.4
  // and t at 1.0 the answer is false, and it turns true from t = 1.4 on.
  auto reached = [t](const std::optional<Mark>& m) { return !m || t >= m->time; };
  for (const GroundMark& m : scene.ground_marks) {
    ImU32 c = faint_mark_colour();
    if (m.role == Role::Set) {
      c = hovered == m.row ? kText : m.kind == GroundMark::Carry ? kDim : kDimmer;
    } else if (m.role == Role::Focus) {
      // The focused shot's ticks wait for the carry or total mark they belong to, in step with the
      // growing path.
      if (!reached(m.kind == GroundMark::Carry ? scene.marks.carry : scene.marks.total)) continue;
      c = kAmber;
    }
    const ImVec2 p = at(m.at, o);
    // A tick stands on its ground point and rises 6 points, since screen y grows downwards.
    list->AddLine(ImVec2(p.x, p.y - 6), p, c, 1);
  }
  if (const Trace* focus = scene.focus_trace()) {
    // Ground goes below flight, and each halo below its amber line. The halo is 2 points wider,
    // which leaves a dark rim of 1 point on either side where the line crosses other shots.
    const auto ground = thinned(draw_on ? draw_on->ground : focus->ground.points, o, 1);
    const auto flight = thinned(draw_on ? draw_on->flight : focus->flight.points, o, 1);
    line(list, ground, kHalo, 4);
    line(list, ground, kAmber, 2);
    line(list, flight, kHalo, 4.5f);
    line(list, flight, kAmber, 2.5f);
    for (std::size_t k = 0; k < focus->ends.size(); ++k) {
      const ImVec2 p = at(focus->ends[k], o);
      const bool landing = k == 0;
      if (landing) {
        // The first end normally appears with the carry. A roll-only shot has no landing, so its
        // first end waits for the total, as the later ends do.
        const bool shown = focus->roll_only ? reached(scene.marks.total) : reached(scene.marks.carry);
        if (!shown) continue;
        const float r = focus->roll_only ? 3.5f : 4.0f;
        disc(list, p, r + 1.5f, kHalo);
        disc(list, p, r, kAmber);
      } else if (reached(scene.marks.total)) {
        disc(list, p, 5, kHalo);
        disc(list, p, 3.5f, kAmber);
      }
    }
  }
  // The layout measures text through this callback, at the same size 14 that the labels are drawn
  // with below; changing one without the other would make boxes and text disagree.
  const auto boxes = layout_marks(scene.marks, scene.plot, [](const std::string& s) {
    const ImVec2 size = text_size(14, s);
    return Point{size.x, size.y};
  });
  if (scene.marks.apex && reached(scene.marks.apex)) {
    const ImVec2 a = at(scene.marks.apex->at, o);
    // A short stroke from 10 to 4 points above the apex, leaving a gap so that it does not touch
    // the path.
    list->AddLine(ImVec2(a.x, a.y - 10), ImVec2(a.x, a.y - 4), kAmber, 1.5f);
  }
  auto label = [&](const std::optional<Mark>& m, const std::optional<ui::chart::Rect>& box, ImU32 colour) {
    // The mark is tested on its own because reached() is true for a missing one, and m->text is
    // read further down.
    if (!m || !box || !reached(m)) return;
    const ImRect r = rect_of(*box, o);
    list->AddRectFilled(r.Min, r.Max, kHalo, 3);
    text(list, 14, r.Min + ImVec2(3, 1), colour, m->text);
  };
  // Labels come last, so their filled boxes cover the lines beneath them.
  label(scene.marks.apex, boxes.apex, kAmber);
  label(scene.marks.carry, boxes.carry, kText);
  label(scene.marks.total, boxes.total, kText);
  list->PopClipRect();
}

// Works from back to front in two clipped passes: first rings, centre line and base line, then
// dots, ovals, centres and the focused shot. Labels and tick strokes lie outside the plot, so they
// are drawn while no plot clip is active.
void paint_dispersion(ImDrawList* list, const ui::chart::dispersion::Scene& scene, ImVec2 o,
                      const ui::chart::dispersion::Hit& hit, const ui::chart::dispersion::DrawOn* draw_on) {
  using namespace ui::chart::dispersion;
  const ImRect plot = rect_of(scene.plot, o);
  const float x0 = scene.projection.x.map(0) + o.x;
  // Labels first, unclipped.
  for (const Ring& ring : scene.rings)
    if (ring.label) text_right(list, 10, plot.Min.x - 5, ring.label->second + o.y, kDimmer, ring.label->first);
  for (const LateralTick& tick : scene.ticks) {
    const float x = tick.at + o.x;
    const ImVec2 s = text_size(10, tick.label);
    text(list, 10, ImVec2(x - s.x / 2, plot.Max.y + 3), kDimmer, tick.label);
  }
  text(list, 10, ImVec2(plot.Min.x, plot.Max.y + 1), kDim, "L");
  text(list, 10, ImVec2(plot.Max.x - text_size(10, "R").x, plot.Max.y + 1), kDim, "R");

  list->PushClipRect(plot.Min, plot.Max, true);
  const ImU32 rings = ring_colour();
  for (const Ring& ring : scene.rings) line(list, moved(ring.arc, o), rings, 1);
  // Dashes of 3 points with gaps of 3, built from the bottom up; max() cuts the top dash at the
  // plot's edge.
  for (float y = plot.Max.y; y > plot.Min.y; y -= 6)
    list->AddLine(ImVec2(x0, y), ImVec2(x0, std::max(plot.Min.y, y - 3)), kLine, 1);
  list->AddLine(ImVec2(plot.Min.x, plot.Max.y - 0.5f), ImVec2(plot.Max.x, plot.Max.y - 0.5f), kLine, 1);
  list->AddTriangleFilled(ImVec2(x0 - 4, plot.Max.y), ImVec2(x0 + 4, plot.Max.y), ImVec2(x0, plot.Max.y - 6), kDim);
  // The clip is lifted here because the tick strokes below start at the plot's bottom edge and run
  // 3 points past it.
  list->PopClipRect();
  for (const LateralTick& tick : scene.ticks)
    list->AddLine(ImVec2(tick.at + o.x, plot.Max.y), ImVec2(tick.at + o.x, plot.Max.y + 3), kLine, 1);

  list->PushClipRect(plot.Min, plot.Max, true);
  // Many dots: fewer sides each, so that the draw list holds them all.
  const Budget budget = budget_for(list, 0, scene.points.size());
  // Here the budget's answer changes the shape of the dots, and none are left out. With an
  // otherwise empty list, half the room is 26,768 vertices, so 1,029 dots at 26 each keep ImGui's
  // choice of sides and 1,030 drop to hexagons.
  const int sides = budget.ends ? 0 : 6;
  auto dot = [&](ImVec2 c, float r, ImU32 colour) { list->AddCircleFilled(c, r, colour, sides); };
  for (const ScenePoint& p : scene.points)
    if (p.kind == ScenePoint::Background) dot(at(p.at, o), 2.5f, theme::fade(theme::rgb(p.color), 0.18f));
  // Null unless the hit is an oval. The hit holds one alternative at a time, so an oval and a dot
  // are never highlighted together.
  const auto* oval_hit = std::get_if<OvalHit>(&hit);
  for (std::size_t k = 0; k < scene.ovals.size(); ++k) {
    const Oval& oval = scene.ovals[k];
    const auto outline = moved(oval.outline, o);
    // Fewer than three points enclose no area, so neither fill nor outline is drawn; the oval's
    // centre cross below still is.
    if (outline.size() < 3) continue;
    const ImU32 c = theme::rgb(oval.color);
    list->AddConvexPolyFilled(outline.data(), static_cast<int>(outline.size()), theme::fade(c, 0.1f));
    // The hit refers to an oval by its index in scene.ovals, so it must come from a scene with the
    // same order.
    const bool hot = oval_hit != nullptr && oval_hit->index == k;
    list->AddPolyline(outline.data(), static_cast<int>(outline.size()), hot ? c : theme::fade(c, 0.6f),
                      ImDrawFlags_Closed, hot ? 1.5f : 1.0f);
  }
  const auto* point_hit = std::get_if<PointHit>(&hit);
  // A second walk over the points: background dots went in before the ovals, and the set's dots
  // must lie on top of the fills.
  for (const ScenePoint& p : scene.points) {
    if (p.kind != ScenePoint::Set) continue;
    const ImU32 c = theme::rgb(p.color);
    if (point_hit != nullptr && point_hit->row == p.row) {
      dot(at(p.at, o), 4, theme::mix(c, kText, 0.35f));
    } else {
      dot(at(p.at, o), 3, c);
    }
  }
  for (const Oval& oval : scene.ovals) {
    const ImVec2 c = at(oval.centre, o);
    // Both dark arms go in before either amber one, or the second halo would cut through the first
    // amber arm. Being 1 point longer and 2 wider, they leave an even 1-point rim.
    list->AddLine(ImVec2(c.x - 6, c.y), ImVec2(c.x + 6, c.y), kCentreHalo, 4);
    list->AddLine(ImVec2(c.x, c.y - 6), ImVec2(c.x, c.y + 6), kCentreHalo, 4);
    list->AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), kAmber, 2);
    list->AddLine(ImVec2(c.x, c.y - 5), ImVec2(c.x, c.y + 5), kAmber, 2);
  }
  // While animating, the path so far is drawn with a small disc at its head; otherwise the
  // finished roll is drawn, slightly thicker.
  if (draw_on) {
    const auto path = moved(draw_on->path, o);
    line(list, path, kHalo, 3.5f);
    line(list, path, kAmber, 1.5f);
    // An animation that has just begun may have no points yet, and back() on an empty vector is
    // undefined.
    if (!path.empty()) disc(list, path.back(), 3, kAmber);
  } else {
    const auto roll = moved(scene.roll, o);
    line(list, roll, kHalo, 4);
    line(list, roll, kAmber, 2);
  }
  // The focused shot's dot is held back until the animation reports arrival, so it does not give
  // away the end point early.
  if (!draw_on || draw_on->reached) {
    for (const ScenePoint& p : scene.points) {
      if (p.kind != ScenePoint::Focus) continue;
      disc(list, at(p.at, o), 6.5f, kHalo);
      disc(list, at(p.at, o), 5, kAmber);
    }
  }
  list->PopClipRect();
}

}  // namespace brivane::dashboard::charts
