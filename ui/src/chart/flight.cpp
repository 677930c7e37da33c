/*
 * Lays out a side view of shots, height against distance from the tee, and answers pointer,
 * animation and label questions about it. build_scene() first sizes the axes from the set, or from
 * the recent rows when the set is empty, then visits the rows to add traces, ground marks and the
 * focused shot's labels. Distances are in metres or yards, heights in metres or feet. hit() and
 * DrawOn::make() read the finished scene, and layout_marks() places its labels once text can be
 * measured.
 */
#include "brivane/ui/chart/flight.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brivane/ui/shots/values.hpp"

namespace brivane::ui::chart::flight {

namespace {

// A world size that may widen the axes: 0 when not finite or beyond 2000.
double sized(double v) { return std::isfinite(v) && std::abs(v) <= 2000 ? v : 0.0; }

// The sideways part is included, so a shot at 240 downrange and 70 offline is drawn at 250, its
// straight distance from the tee.
double horizontal(const PathPoint& p) { return std::sqrt(p[1] * p[1] + p[3] * p[3]); }

// Handed to drawn_rows() as its test. An apex reading alone does not count, as it has no place
// along the distance axis.
bool drawable(const ShotRow& row) {
  if (path(row) != nullptr) return true;
  const Readings r = readings(row, true);
  return r.carry || r.total;
}

// Adds headroom and rounds up to a full step: 230 with growth 1.06 and step 25 is 243.8 and
// becomes 250. The cap at 2000 bounds the axis however large the input is.
double extent_of(double largest, double step, double minimum, double growth) {
  if (!std::isfinite(largest) || largest <= 0) return minimum;
  return std::max(minimum, std::ceil(std::min(largest, 2000.0) * growth / step) * step);
}

// With no points in either curve the rectangle stays inverted, its minimum above its maximum.
Rect bounds_of(const Curve& a, const Curve& b) {
  Rect r{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
         {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
  for (const Curve* c : {&a, &b}) {
    for (const Point& p : c->points) {
      r.min.x = std::min(r.min.x, p.x);
      r.min.y = std::min(r.min.y, p.y);
      r.max.x = std::max(r.max.x, p.x);
      r.max.y = std::max(r.max.y, p.y);
    }
  }
  return r;
}

// The doubled step for at least `pixels` between ticks; none when the axis
// has no usable scale.
std::optional<double> tick_step(double base, const Scale& s, double extent, double pixels) {
  const double ppu = std::abs(static_cast<double>(s.r1) - static_cast<double>(s.r0)) / extent;
  // Written as a negation so that NaN is refused too. A scale of 0 would keep the doubling below
  // from ever ending. At 1.6 pixels per unit and 70 pixels wanted, 25 covers 40 and is doubled to
  // 50, which covers 80.
  if (!(ppu > 0) || !std::isfinite(ppu)) return std::nullopt;
  double step = base;
  while (step * ppu < pixels) step *= 2;
  return step;
}

std::vector<Tick> axis_ticks(const Scale& s, double extent, std::optional<double> step) {
  std::vector<Tick> out;
  if (!step) return out;
  for (double v : ticks(0, extent, *step)) out.push_back({s.map(v), fmt_num(v, 0, false)});
  return out;
}

}  // namespace

// Null also when the focused shot has no path, because visit() then adds ground marks and no
// trace.
const Trace* Scene::focus_trace() const {
  for (const auto& t : traces)
    if (t.role == Role::Focus) return &t;
  return nullptr;
}

Scene build_scene(const Request& req) {
  Scene scene;
  scene.count = req.members.size();
  static const ShotGroups kNoGroups;
  const ShotGroups& groups = req.groups != nullptr ? *req.groups : kNoGroups;
  const auto rows = req.rows;
  const Drawn drawn = drawn_rows(rows, groups, req.recent, req.members, req.focus, req.filter, drawable);
  std::vector<std::size_t> set_list;
  // Relies on focus_drawn being set only when req.focus holds a valid row index, as do the later
  // uses of *req.focus.
  if (drawn.focus_drawn) set_list.push_back(*req.focus);
  set_list.insert(set_list.end(), drawn.members.begin(), drawn.members.end());

  const double df = req.metric ? 1.0 : kYardsPerMetre;
  const double hf = req.metric ? 1.0 : kFeetPerMetre;

  // Extents over the set (the recent rows when the set is empty).
  const auto& extent_rows = set_list.empty() ? drawn.recent : set_list;
  double far = 0, high = 0;
  // The finer axes apply only when each row considered has a roll-only path. One row without a
  // path, or with a real flight, brings back the coarser ones.
  bool all_rolls = !extent_rows.empty();
  for (std::size_t i : extent_rows) {
    const ShotRow& row = rows[i];
    const Readings r = readings(row, req.metric);
    if (r.carry) far = std::max(far, sized(*r.carry));
    if (r.total) far = std::max(far, sized(*r.total));
    if (r.apex) high = std::max(high, sized(*r.apex));
    const records::FlightPath* p = path(row);
    if (p == nullptr || !roll_only(*p)) all_rolls = false;
    if (p == nullptr) continue;
    for (const auto* list : {&p->flight, &p->ground}) {
      for (const auto& pt : *list) {
        // Readings arrive in the requested units, while path points are in metres and need the
        // factors df and hf.
        far = std::max(far, sized(horizontal(pt) * df));
        high = std::max(high, sized(pt[2] * hf));
      }
    }
  }
  const double base_step = all_rolls ? 5 : 25;
  const double min_dist = all_rolls ? 10 : 50;
  const double base_height = req.metric ? 10 : 20;
  const double min_height = req.metric ? 10 : 30;
  const double dist_extent = extent_of(far, base_step, min_dist, 1.06);
  double height_extent = extent_of(high, base_height, min_height, 1.15);

  // NaN is tested apart because std::max(NaN, 35) returns NaN. The minimums leave the plot at
  // least one pixel wide and high.
  const float right = std::isnan(req.width) ? 35.0f : std::max(req.width - 14.0f, 35.0f);
  const float bottom = std::isnan(req.height) ? 29.0f : std::max(req.height - 16.0f, 29.0f);
  scene.plot = Rect{{34, 28}, {right, bottom}};

  // Keep 35 pixels free above the focused apex for its label.
  if (drawn.focus_drawn) {
    if (const auto* p = path(rows[*req.focus]); p != nullptr && p->flight.size() >= 2) {
      double apex = 0;
      for (const auto& pt : p->flight) apex = std::max(apex, pt[2] * hf);
      const double R = sized(apex);
      const double S = static_cast<double>(bottom) - 28;
      // A point at height R must stay 35 pixels below the top of a plot S pixels high, so the
      // extent must be at least R * S / (S - 35). For R = 100 and S = 135 that is 135, which may
      // be no multiple of the tick step. A plot of 35 pixels or less has no room to give and is
      // left as it is.
      if (S - 35 > 0 && R > 0) height_extent = std::max(height_extent, R * S / (S - 35));
    }
  }
  auto capped = [](double e) { return e > 0 ? std::min(e, 1e9) : 1.0; };
  scene.projection = Projection::fit(scene.plot, 0, capped(dist_extent), 0, capped(height_extent));
  const Projection& proj = scene.projection;

  scene.x_ticks = axis_ticks(proj.x, dist_extent, tick_step(base_step, proj.x, dist_extent, 70));
  scene.y_ticks = axis_ticks(proj.y, height_extent, tick_step(base_height, proj.y, height_extent, 24));

  // Pairs each screen point with p[0], the value that also goes into the marks as their third
  // field.
  auto side = [&](const PathPoint& p) {
    return std::pair{Point{proj.x.map(horizontal(p) * df), proj.y.map(p[2] * hf)}, p[0]};
  };
  const float ground_y = proj.y.map(0);
  // A row with a path becomes a trace; one without gives only marks on the ground line, taken from
  // its readings.
  auto visit = [&](std::size_t i, Role role) {
    const ShotRow& row = rows[i];
    const Readings r = readings(row, req.metric);
    const bool focus = role == Role::Focus;
    const records::FlightPath* p = path(row);
    if (p == nullptr) {
      if (r.carry) scene.ground_marks.push_back({i, {proj.x.map(*r.carry), ground_y}, role, GroundMark::Carry});
      if (r.total) scene.ground_marks.push_back({i, {proj.x.map(*r.total), ground_y}, role, GroundMark::Total});
      if (focus && r.carry) scene.marks.carry = Mark{fmt_num(*r.carry, 0, false), {proj.x.map(*r.carry), ground_y}, 0};
      if (focus && r.total) scene.marks.total = Mark{fmt_num(*r.total, 0, false), {proj.x.map(*r.total), ground_y}, 0};
      return;
    }
    Trace t;
    t.row = i;
    t.role = role;
    t.roll_only = roll_only(*p);
    std::tie(t.flight, t.ground) = smooth_path(p->flight, p->ground, side);
    // These ends are what hit() matches before the lines. A roll-only shot has no landing, so only
    // its rest is added.
    if (!t.roll_only && !t.flight.points.empty()) t.ends.push_back(t.flight.points.back());
    if (!t.ground.points.empty()) t.ends.push_back(t.ground.points.back());
    // The path shows no roll here, so the total reading supplies the missing end as a ground mark.
    if (t.ground.points.empty() && r.total)
      scene.ground_marks.push_back({i, {proj.x.map(*r.total), ground_y}, role, GroundMark::Total});
    if (focus) {
      const char* hunit = req.metric ? " m" : " ft";
      if (!t.roll_only && !p->flight.empty()) {
        std::size_t top = 0;
        for (std::size_t k = 0; k < p->flight.size(); ++k)
          if (p->flight[k][2] >= p->flight[top][2]) top = k;
        const auto& a = p->flight[top];
        // The text prefers the reading, but the position comes from the path, so the label sits on
        // the drawn curve even when the two differ a little.
        scene.marks.apex = Mark{fmt_num(r.apex ? *r.apex : a[2] * hf, 0, false) + hunit,
                                {proj.x.map(horizontal(a) * df), proj.y.map(a[2] * hf)}, a[0]};
        const auto& land = p->flight.back();
        scene.marks.carry = Mark{fmt_num(r.carry ? *r.carry : horizontal(land) * df, 0, false),
                                 {proj.x.map(horizontal(land) * df), ground_y}, land[0]};
      }
      if (!p->ground.empty()) {
        const auto& rest = p->ground.back();
        scene.marks.total = Mark{fmt_num(r.total ? *r.total : horizontal(rest) * df, 0, false),
                                 {proj.x.map(horizontal(rest) * df), ground_y}, rest[0]};
      } else if (r.total) {
        scene.marks.total = Mark{fmt_num(*r.total, 0, false), {proj.x.map(*r.total), ground_y},
                                 p->flight.empty() ? 0.0 : p->flight.back()[0]};
      }
    }
    t.color = shot_color(req.device_ids, req.filter.device, row.key);
    t.bounds = bounds_of(t.flight, t.ground);
    scene.traces.push_back(std::move(t));
  };
  // The focus goes last, and hit() walks the traces backwards, so the focused shot is offered
  // first, then the set, then the recent shots.
  for (std::size_t i : drawn.recent) visit(i, Role::Recent);
  for (std::size_t i : drawn.members) visit(i, Role::Set);
  if (drawn.focus_drawn) {
    visit(*req.focus, Role::Focus);
    scene.readings = readings(rows[*req.focus], req.metric);
  }
  return scene;
}

// Works in two passes: ends and ground marks within 8 pixels win over lines within 5. Near a
// landing, where many curves run close together, the end therefore decides.
std::optional<std::size_t> hit(const Scene& scene, Point pointer) {
  auto shown = [](Role r) { return r != Role::Recent; };
  std::vector<Candidate<std::size_t>> ends;
  for (auto it = scene.traces.rbegin(); it != scene.traces.rend(); ++it)
    ends.push_back({it->ends, it->row, shown(it->role)});
  for (const auto& m : scene.ground_marks) ends.push_back({{m.at}, m.row, shown(m.role)});
  if (auto found = nearest_vertex<std::size_t>(8, ends, pointer)) return found;

  std::vector<Candidate<std::size_t>> lines;
  for (auto it = scene.traces.rbegin(); it != scene.traces.rend(); ++it) {
    // The margin equals the reach of the line test below, so this cheap check drops no trace that
    // could still match.
    if (!it->bounds.grown(5).contains(pointer)) continue;
    lines.push_back({it->flight.points, it->row, shown(it->role)});
    lines.push_back({it->ground.points, it->row, shown(it->role)});
  }
  return nearest_polyline<std::size_t>(5, lines, pointer);
}

std::optional<DrawOn> DrawOn::make(const Scene& scene, float progress) {
  const Trace* focus = scene.focus_trace();
  if (focus == nullptr || focus->flight.values.empty()) return std::nullopt;
  const double land = focus->flight.values.back();
  const double end = focus->ground.values.empty() ? land : focus->ground.values.back();
  DrawOn d;
  d.t = static_cast<double>(progress) * end;
  d.flight = focus->flight.prefix(d.t);
  // prefix() returns the first point even for a value before the start, so without this test the
  // ground would show a point during the flight.
  if (d.t >= land) d.ground = focus->ground.prefix(d.t);
  return d;
}

MarkBoxes layout_marks(const Marks& marks, Rect plot, const std::function<Point(const std::string&)>& measure) {
  auto box = [&](const std::optional<Mark>& m, float above) -> std::optional<Rect> {
    if (!m) return std::nullopt;
    const Point size = measure(m->text);
    const float w = size.x + 6, h = size.y + 2;
    Rect r{{m->at.x - w / 2, m->at.y - above - h / 2}, {m->at.x + w / 2, m->at.y - above + h / 2}};
    float shift = 0;
    // The left edge is checked last and wins, so a box wider than the plot starts at its left
    // side. A box from 80 to 120 in a plot ending at 110 moves by -10 to 70 to 110.
    if (r.max.x > plot.max.x) shift = plot.max.x - r.max.x;
    if (r.min.x + shift < plot.min.x) shift = plot.min.x - r.min.x;
    r.min.x += shift;
    r.max.x += shift;
    return r;
  };
  auto touch = [](const Rect& a, const Rect& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
  };
  MarkBoxes out;
  out.apex = box(marks.apex, 13);
  out.carry = box(marks.carry, 7);
  out.total = box(marks.total, 7);
  if (out.carry && out.total) {
    const Rect c = out.carry->grown(0), t = out.total->grown(0);
    // Three pixels added to each side demand a gap of more than 6 between carry and total. If they
    // are closer, carry moves up and total stays.
    const Rect cw{{c.min.x - 3, c.min.y}, {c.max.x + 3, c.max.y}};
    const Rect tw{{t.min.x - 3, t.min.y}, {t.max.x + 3, t.max.y}};
    if (touch(cw, tw)) *out.carry = out.carry->moved({0, -(out.carry->height() + 5)});
  }
  // Must follow the carry step, since a raised carry box can newly touch the apex. The apex then
  // moves to end 5 pixels above the higher of the two.
  if (out.apex && ((out.carry && touch(*out.apex, *out.carry)) || (out.total && touch(*out.apex, *out.total)))) {
    float top = std::numeric_limits<float>::infinity();
    if (out.carry) top = std::min(top, out.carry->min.y);
    if (out.total) top = std::min(top, out.total->min.y);
    *out.apex = out.apex->moved({0, top - 5 - out.apex->max.y});
  }
  return out;
}

std::string tooltip(const ShotRow& row, const std::optional<std::string>& label, bool metric) {
  std::string out = shot_title(row, label);
  const Readings r = readings(row, metric);
  const char* unit = metric ? " m" : " yd";
  const char* hunit = metric ? " m" : " ft";
  std::string line;
  auto add = [&line](const std::string& part) { line += (line.empty() ? "" : " · ") + part; };
  if (r.carry) add("carry " + fmt_num(*r.carry, 0, false) + unit);
  if (r.total) add("total " + fmt_num(*r.total, 0, false) + unit);
  if (r.apex) add("apex " + fmt_num(*r.apex, 0, false) + hunit);
  if (!line.empty()) out += "\n" + line;
  return out;
}

}  // namespace brivane::ui::chart::flight
