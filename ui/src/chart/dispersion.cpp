/*
 * Lays out a top view of where shots end, sideways offset against downrange distance, as a scene
 * in screen points. build_scene() picks one end per shot, derives the extent and an equal-scale
 * projection from those ends, then maps points, roll, the focused curve, ovals and rings through
 * it. hit() and DrawOn::make() work on the finished scene alone. World numbers are in metres or
 * yards by the request's metric flag, so the tooltips must be given the same flag to agree with
 * the chart.
 */
#include "brivane/ui/chart/dispersion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brivane/ui/shots/values.hpp"

namespace brivane::ui::chart::dispersion {

namespace {

using skelder::units::Distance;

constexpr Rgb kGreen = 0x34D378;

// The distance is taken as the straight line from the tee, so the downrange part is the other leg
// of a right triangle: 250 with 70 offline gives 240. An offset larger than the distance gives 0
// instead of the root of a negative number.
std::optional<WorldPoint> end_of(const ShotRow& row, bool metric,
                                 const std::optional<Distance> records::DerivedFlight::*dd,
                                 const std::optional<Distance> records::DerivedFlight::*dx,
                                 const std::optional<Distance> records::FlightResult::*fd,
                                 const std::optional<Distance> records::FlightResult::*fx) {
  // Distance and offset are picked separately, so one may come from the derived values while the
  // other falls back to the flight result.
  auto pick = [&](auto derived, auto own) -> std::optional<Distance> {
    if (row.derived && ((*row.derived).*derived)) return (*row.derived).*derived;
    if (row.flight) return (*row.flight).*own;
    return std::nullopt;
  };
  const auto dist = pick(dd, fd);
  const auto off = pick(dx, fx);
  if (!dist || !off) return std::nullopt;
  const double d = distance_in(*dist, metric), x = distance_in(*off, metric);
  if (!std::isfinite(d) || !std::isfinite(x)) return std::nullopt;
  return WorldPoint{x, std::sqrt(std::max(0.0, d * d - x * x))};
}

// Limits only what may stretch the axes. A point outside it still gets its place in the scene.
bool in_view(const WorldPoint& p) {
  return std::isfinite(p.first) && std::isfinite(p.second) && std::abs(p.first) <= 2000 && std::abs(p.second) <= 2000;
}

}  // namespace

// A recorded path takes precedence over the distance values, and its points are scaled here from
// metres. Without a path there is no roll, just the two computed ends.
Ends ends(const ShotRow& row, bool metric) {
  const double s = metric ? 1.0 : kYardsPerMetre;
  Ends e;
  if (const records::FlightPath* p = path(row)) {
    auto top = [s](const PathPoint& q) { return WorldPoint{q[3] * s, q[1] * s}; };
    e.landing = top(p->flight.back());
    if (!p->ground.empty()) e.rest = top(p->ground.back());
    // A single ground point gives a rest position but no line to draw, so roll stays empty.
    if (p->ground.size() >= 2)
      for (const auto& q : p->ground) e.roll.push_back(top(q));
    return e;
  }
  using D = records::DerivedFlight;
  using F = records::FlightResult;
  e.landing = end_of(row, metric, &D::carry_distance, &D::carry_offline, &F::carry_distance, &F::carry_offline);
  e.rest = end_of(row, metric, &D::total_distance, &D::total_offline, &F::total_distance, &F::total_offline);
  return e;
}

// Metric is passed as true because only the presence of an end is tested, not its size.
bool plottable(const ShotRow& row, bool carry) {
  const Ends e = ends(row, true);
  return carry ? e.landing.has_value() : e.rest.has_value();
}

bool Scene::shows_set() const {
  return std::ranges::any_of(points, [](const ScenePoint& p) { return p.kind != ScenePoint::Background; });
}

double oval_k(bool p95) { return p95 ? 2.448 : 2.0; }

Scene build_scene(const Request& req) {
  Scene scene;
  scene.count = req.members.size();
  scene.carry = req.carry;
  scene.p95 = req.p95;
  static const ShotGroups kNoGroups;
  const ShotGroups& groups = req.groups != nullptr ? *req.groups : kNoGroups;
  const auto rows = req.rows;
  const Drawn drawn = drawn_sets(rows, groups, req.recent, req.members, req.focus, req.filter, req.carry);
  const double s = req.metric ? 1.0 : kYardsPerMetre;

  struct Plotted {
    std::size_t row;
    WorldPoint at;
  };
  auto chosen = [&](const Ends& e) { return req.carry ? e.landing : e.rest; };
  auto plotted = [&](std::span<const std::size_t> list) {
    std::vector<Plotted> out;
    for (std::size_t i : list) {
      if (i >= rows.size()) continue;
      if (auto p = chosen(ends(rows[i], req.metric))) out.push_back({i, *p});
    }
    return out;
  };
  const auto recent = plotted(drawn.recent);
  const auto set = plotted(drawn.members);
  // The focused shot only when it belongs in the chart.
  const std::optional<std::size_t> focus =
      drawn.focus_drawn && req.focus && *req.focus < rows.size() ? req.focus : std::nullopt;
  // focus_ends is filled whenever there is a focus, focus_point only when the chosen end exists.
  // Code that tests focus_point may therefore dereference focus_ends.
  std::optional<Ends> focus_ends;
  std::optional<Plotted> focus_point;
  if (focus) {
    focus_ends = ends(rows[*focus], req.metric);
    if (auto p = chosen(*focus_ends)) focus_point = Plotted{*focus, *p};
  }

  // The extent: the set with the focused shot's two ends, else the recent shots.
  std::vector<WorldPoint> extent;
  for (const auto& p : set) extent.push_back(p.at);
  // Both ends of the focused shot count, whichever one is charted, so its roll stays within the
  // axes.
  if (focus_point) {
    if (focus_ends->landing) extent.push_back(*focus_ends->landing);
    if (focus_ends->rest) extent.push_back(*focus_ends->rest);
  }
  if (extent.empty())
    for (const auto& p : recent) extent.push_back(p.at);
  double X = 0, Y = 0;
  for (const auto& p : extent) {
    if (!in_view(p)) continue;
    X = std::max(X, std::abs(p.first));
    Y = std::max(Y, p.second);
  }

  // The plot: as wide as 1.25 times its height allows, centred.
  const float W = std::max(req.width - 10.0f, 31.0f);
  const float H = std::max(req.height - 16.0f, 7.0f);
  // The minimums above keep w at 1 or more. For a request of 410 by 222, W is 400 and H is 206, so
  // w is min(370, 250) = 250 and left is 215 - 125 = 90, centred between 30 and W.
  const float w = std::min(W - 30.0f, (H - 6.0f) * 1.25f);
  const float left = std::round((W + 30.0f) / 2.0f - w / 2.0f);
  scene.plot = Rect{{left, 6}, {left + w, H}};

  // Adds headroom, then rounds up to a full step: 20 sideways becomes 26 and then 30, and 200
  // downrange becomes 216 and then 225. The minimum also covers an empty chart, where the extent
  // is 0.
  auto grown = [](double v, double growth, double step, double minimum) {
    if (!std::isfinite(v) || v <= 0) return minimum;
    return std::max(minimum, std::ceil(std::min(v, 2000.0) * growth / step) * step);
  };
  const double half = grown(X, 1.3, 5, 15);
  const double depth = grown(Y, 1.08, 25, 50);
  scene.projection = Projection::equal(scene.plot, half, depth);
  const Projection& proj = scene.projection;
  // Read back from the projection, since the equal scale can make an axis longer than the half or
  // depth asked for.
  const double L = proj.x.d1;
  const double Dy = proj.y.d1;

  auto per_unit = [](const Scale& sc) {
    return std::abs(static_cast<double>(sc.r1) - static_cast<double>(sc.r0)) / (sc.d1 - sc.d0);
  };
  // Doubles the step until it spans enough pixels: at 0.8 pixels per unit, 25 grows to 50 and then
  // 100 to reach 60. A scale of 0 would never end the loop, so it gives infinity, for which
  // ticks() returns nothing.
  auto doubled = [](double start, double ppu, double pixels) {
    if (!std::isnormal(ppu) || ppu < 0) return std::numeric_limits<double>::infinity();
    double k = start;
    while (k * ppu < pixels) k *= 2;
    return k;
  };
  const double p = per_unit(proj.y), q = per_unit(proj.x);
  const double K = doubled(25, p, 60);
  const double J = doubled(5, q, 36);

  // Fourteen pixels in world units, which keeps labels away from the plot's sides. If that exceeds
  // L, the range is reversed and ticks() returns nothing.
  const double m = 14 / std::max(q, 0.001);
  for (double v : ticks(m - L, L - m, J)) {
    if (v == 0) continue;
    scene.ticks.push_back({proj.x.map(v), fmt_num(std::abs(v), 0, false)});
  }

  // The order matters: background, set, then focus. hit() walks the list backwards and so offers
  // the focused shot first.
  for (const auto& pt : recent)
    scene.points.push_back({pt.row, proj.to_screen(pt.at.first, pt.at.second), pt.at.first,
                            shot_color(req.device_ids, req.filter.device, rows[pt.row].key), ScenePoint::Background});
  for (const auto& pt : set)
    scene.points.push_back({pt.row, proj.to_screen(pt.at.first, pt.at.second), pt.at.first,
                            shot_color(req.device_ids, req.filter.device, rows[pt.row].key), ScenePoint::Set});
  if (focus_point)
    scene.points.push_back({focus_point->row, proj.to_screen(focus_point->at.first, focus_point->at.second),
                            focus_point->at.first,
                            shot_color(req.device_ids, req.filter.device, rows[focus_point->row].key),
                            ScenePoint::Focus});

  if (focus_point)
    for (const auto& r : focus_ends->roll) scene.roll.push_back(proj.to_screen(r.first, r.second));

  if (focus) {
    if (const records::FlightPath* fp = path(rows[*focus])) {
      auto top = [&](const PathPoint& pt) { return std::pair{proj.to_screen(pt[3] * s, pt[1] * s), pt[0]}; };
      scene.curves = smooth_path(fp->flight, fp->ground, top);
    }
  }

  // Ovals, per device when several devices show unfiltered.
  std::vector<Plotted> oval_points = set;
  // The focused shot counts towards an oval only as a member of the set. The binary search needs
  // req.members in ascending order.
  if (focus_point && std::binary_search(req.members.begin(), req.members.end(), focus_point->row))
    oval_points.push_back(*focus_point);
  struct Group {
    std::optional<std::string> name;
    Rgb color;
    std::vector<WorldPoint> points;
  };
  std::vector<Group> ovals_of;
  if (!req.filter.device && req.device_ids.size() >= 2) {
    // A device with fewer than three usable points still gets a group here, but
    // ellipse_from_points() returns nothing for it and the loop below skips it.
    for (const auto& id : req.device_ids) {
      Group g{id, device_color(req.device_ids, id), {}};
      for (const auto& pt : oval_points)
        if (rows[pt.row].key == id) g.points.push_back(pt.at);
      ovals_of.push_back(std::move(g));
    }
  } else {
    Group g{std::nullopt, kGreen, {}};
    for (const auto& pt : oval_points) g.points.push_back(pt.at);
    ovals_of.push_back(std::move(g));
  }
  for (const auto& g : ovals_of) {
    auto e = ellipse_from_points(g.points, oval_k(req.p95));
    if (!e) continue;
    Oval o;
    o.name = g.name;
    o.color = g.color;
    o.ellipse = *e;
    // The outline is kept in screen points because hit() tests the pointer against this same
    // polygon.
    for (auto [x, y] : ellipse_points(*e, 48)) o.outline.push_back(proj.to_screen(x, y));
    o.centre = proj.to_screen(e->cx, e->cy);
    scene.ovals.push_back(std::move(o));
  }

  // Distance rings around the tee; a label where a ring leaves the plot's side.
  const double D = std::hypot(L, Dy);
  for (double R : ticks(K, D, K)) {
    Ring ring;
    // A ring no wider than the plot is a full half circle, as the ratio is capped at 1. For L =
    // 120 and R = 200 the arc stops at asin(0.6), about 37 degrees to each side, where it meets
    // the plot's edge.
    const double theta = std::asin(std::min(L / R, 1.0));
    for (int k = 0; k <= 48; ++k) {
      const double phi = -theta + 2 * theta * k / 48.0;
      ring.arc.push_back(proj.to_screen(R * std::sin(phi), R * std::cos(phi)));
    }
    if (R > L) {
      const double y = std::sqrt(R * R - L * L);
      // In the same example the ring leaves the side at y = 160. If that lies above Dy, it leaves
      // through the top instead and gets no label.
      if (Dy >= y) ring.label = std::pair{fmt_num(R, 0, false), proj.y.map(y)};
    }
    scene.rings.push_back(std::move(ring));
  }
  return scene;
}

// Progress is a share of the whole run, flight and ground together. With the flight ending at 6
// and the ground at 10, progress 0.5 gives 5 and part of the flight, while 0.8 gives 8 and adds
// some ground.
std::optional<DrawOn> DrawOn::make(const Scene& scene, float progress) {
  if (!scene.curves || scene.curves->first.points.empty()) return std::nullopt;
  const Curve& flight = scene.curves->first;
  const Curve& ground = scene.curves->second;
  if (flight.values.empty()) return std::nullopt;
  const double land = flight.values.back();
  const double end = ground.values.empty() ? land : ground.values.back();
  const double t = end * static_cast<double>(progress);
  DrawOn d;
  d.path = flight.prefix(t);
  if (t >= land) {
    const auto rest = ground.prefix(t);
    d.path.insert(d.path.end(), rest.begin(), rest.end());
  }
  // A carry chart is reached at landing, before the roll ends. A rest chart needs ground values,
  // so without them it stays unreached.
  d.reached = scene.carry ? t >= land : (!ground.values.empty() && t >= end);
  return d;
}

// Dots are tried before ovals, since a dot inside an oval could otherwise never be hit. Ovals are
// tested from the last to the first.
Hit hit(const Scene& scene, Point pointer) {
  std::vector<Candidate<std::size_t>> dots;
  dots.reserve(scene.points.size());
  for (auto it = scene.points.rbegin(); it != scene.points.rend(); ++it)
    dots.push_back({{it->at}, it->row, it->kind != ScenePoint::Background});
  if (auto row = nearest_vertex<std::size_t>(8, dots, pointer)) return PointHit{*row};
  for (std::size_t k = scene.ovals.size(); k-- > 0;)
    if (inside_polygon(scene.ovals[k].outline, pointer)) return OvalHit{k};
  return std::monostate{};
}

std::string tooltip(const ShotRow& row, const std::optional<std::string>& label, bool metric,
                    std::optional<double> offline) {
  std::string out = shot_title(row, label);
  const Readings r = readings(row, metric);
  const char* unit = metric ? " m" : " yd";
  std::string line;
  auto add = [&line](const std::string& part) { line += (line.empty() ? "" : " · ") + part; };
  if (r.carry) add("carry " + fmt_num(*r.carry, 0, false) + unit);
  if (r.total) add("total " + fmt_num(*r.total, 0, false) + unit);
  if (offline) add("offline " + fmt_num(*offline, 1, false) + unit);
  if (!line.empty()) out += "\n" + line;
  return out;
}

std::string oval_tooltip(const Oval& oval, const std::optional<std::string>& label, bool metric, bool carry,
                         bool p95) {
  const std::string unit = metric ? "m" : "yd";
  const double k = oval_k(p95);
  // The share of a two-dimensional normal pattern within k standard deviations is 1 - exp(-k²/2).
  // That is about 86 % for k = 2 and 95 % for k = 2.448, not the figures known from one dimension.
  const double share = (1 - std::exp(-k * k / 2)) * 100;
  const auto& e = oval.ellipse;
  std::string out = label ? *label + " · " : "";
  out += std::to_string(e.count) + " shots\n";
  out += std::string("mean ") + (carry ? "landing" : "rest") + " " + fmt_num(e.cy, 0, false) + " " + unit +
         " · offline " + fmt_num(e.cx, 1, false) + " " + unit + "\n";
  out += std::string(p95 ? "95 %" : "2σ") + " ellipse, about " + fmt_num(share, 0, false) +
         " % of a normal pattern: " + fmt_num(e.a, 1, false) + " × " + fmt_num(e.b, 1, false) + " " + unit +
         " semi-axes";
  return out;
}

}  // namespace brivane::ui::chart::dispersion
