/*
 * Provides the shared geometry of the charts: projections from world to screen, tick positions,
 * smoothed curves that can be cut at a value, pointer distances and spread ellipses.
 * Projection::fit() scales each axis by itself, while Projection::equal() uses one scale for both;
 * Scale::map() then applies either. spline() produces a Curve whose points and values run in
 * parallel, which Curve::prefix() relies on. Non-finite input is mostly replaced or skipped, so
 * that one bad number does not spoil a whole drawing.
 */
#include "brivane/ui/chart/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brivane::ui::chart {

namespace {

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator*(Point a, float f) { return {a.x * f, a.y * f}; }
float length(Point a) { return std::hypot(a.x, a.y); }

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

double bound(double v) { return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0; }

// The two ranges of a projection over the rectangle, y from bottom to top.
void set_ranges(Projection& p, Rect rect) {
  p.x.r0 = finite_or_zero(rect.min.x);
  p.x.r1 = finite_or_zero(rect.max.x);
  p.y.r0 = finite_or_zero(rect.max.y);
  p.y.r1 = finite_or_zero(rect.min.y);
}

// lerp(a, b, num / den), or a when den is not above 0.
Point lerp(Point a, Point b, float num, float den) {
  if (!(den > 0)) return a;
  return a + (b - a) * (num / den);
}

// Casting a double outside the integer range is undefined, hence the two tests. The maximum rounds
// up to 2^63 as a double, which is itself out of range, so the comparison must include equality.
// NaN passes both tests and must be kept out by the caller.
std::int64_t saturating_int(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (v <= lo) return std::numeric_limits<std::int64_t>::min();
  if (v >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

}  // namespace

float Scale::map(double value) const {
  double t = (value - d0) / (d1 - d0);
  if (std::isnan(t)) t = 0;
  // Values far outside the domain stay within 1000 spans of the range, which keeps the float
  // result bounded. With domain 0 to 250 and range 34 to 434, 125 maps to 234.
  t = std::clamp(t, -1000.0, 1000.0);
  const double span = static_cast<double>(r1) - static_cast<double>(r0);
  return r0 + static_cast<float>(t * span);
}

Projection Projection::fit(Rect rect, double x0, double x1, double y0, double y1) {
  x0 = bound(x0);
  x1 = bound(x1);
  y0 = bound(y0);
  y1 = bound(y1);
  Projection p;
  p.x.d0 = x0;
  // An empty or reversed domain becomes one unit wide, so map() has no zero to divide by.
  p.x.d1 = x0 < x1 ? x1 : x0 + 1;
  p.y.d0 = y0;
  p.y.d1 = y0 < y1 ? y1 : y0 + 1;
  set_ranges(p, rect);
  return p;
}

Projection Projection::equal(Rect rect, double half_width, double depth) {
  auto at_least_one = [](double v) { return std::isfinite(v) ? std::max(v, 1.0) : 1.0; };
  const double w = at_least_one(static_cast<double>(rect.width()));
  const double h = at_least_one(static_cast<double>(rect.height()));
  auto extent = [](double v) { return std::isfinite(v) ? std::clamp(v, 1e-6, 1e9) : 1.0; };
  const double a = extent(half_width);
  const double b = extent(depth);
  // The tighter axis sets the scale and the other one gains room. A plot of 250 by 200 with half
  // width 30 and depth 250 gives min(4.17, 0.8) = 0.8, so x runs from -156.25 to 156.25 and y from
  // 0 to 250.
  double s = std::min(w / (2 * a), h / b);
  if (std::isnan(h / b)) s = w / (2 * a);
  const double L = bound((w / 2) / s);
  const double H = bound(h / s);
  Projection p;
  if (-L < L) {
    p.x.d0 = -L;
    p.x.d1 = L;
  } else {
    p.x.d0 = -L;
    p.x.d1 = -L + 1;
  }
  p.y.d0 = 0;
  p.y.d1 = H > 0 ? H : 1;
  set_ranges(p, rect);
  return p;
}

// Returns the multiples of step within lo and hi, not steps counted from lo: -30 to 30 by 20 gives
// -20, 0 and 20. Multiplying an integer avoids the error that repeated adding would build up.
std::vector<double> ticks(double lo, double hi, double step) {
  std::vector<double> out;
  if (!std::isfinite(step) || !(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || !(lo <= hi)) return out;
  // Too fine a step gives no ticks at all rather than a cut-off list.
  if (!((hi - lo) / step <= 1000)) return out;
  // Above 2^53 a double can no longer hold each integer, so neighbouring ticks could fall
  // together.
  if (!(std::max(std::abs(lo), std::abs(hi)) / step <= 9007199254740992.0)) return out;
  const std::int64_t first = saturating_int(std::ceil(lo / step));
  const std::int64_t last = saturating_int(std::floor(hi / step));
  for (std::int64_t k = first; k <= last; ++k) {
    out.push_back(static_cast<double>(k) * step);
    if (k == std::numeric_limits<std::int64_t>::max()) break;
  }
  return out;
}

// Needs values in ascending order for the binary search. With values 0, 2, 6 and a cut at 3, the
// first two points are kept and a third is added a quarter of the way to the last. A cut past the
// end returns the whole curve.
std::vector<Point> Curve::prefix(double value) const {
  std::vector<Point> out;
  if (points.empty() || values.empty()) return out;
  if (std::isnan(value) || value <= values.front()) {
    out.push_back(points.front());
    return out;
  }
  const auto upper = std::upper_bound(values.begin(), values.end(), value);
  const std::size_t k = static_cast<std::size_t>(upper - values.begin());
  out.assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(std::min(k, points.size())));
  if (k > 0 && k < values.size() && k < points.size() && value > values[k - 1] && values[k - 1] < values[k]) {
    const double f = (value - values[k - 1]) / (values[k] - values[k - 1]);
    out.push_back(points[k - 1] + (points[k] - points[k - 1]) * static_cast<float>(f));
  }
  return out;
}

// Evaluates a Catmull-Rom segment by repeated interpolation over the knots 0, t1, t2 and t3. It
// runs from p1 at s = 0 to p2 at s = 1. Where two knots coincide, lerp() returns its first point
// instead of dividing by zero.
Point Segment::at(float s) const {
  const float t = t1 + s * (t2 - t1);
  const Point a1 = lerp(p0, p1, t, t1);
  const Point a2 = lerp(p1, p2, t - t1, t2 - t1);
  const Point a3 = lerp(p2, p3, t - t2, t3 - t2);
  const Point b1 = lerp(a1, a2, t, t2);
  const Point b2 = lerp(a2, a3, t - t1, t3 - t1);
  return lerp(b1, b2, t - t1, t2 - t1);
}

float segment_distance(Point p, Point a, Point b) {
  const Point d = b - a;
  const float len2 = d.x * d.x + d.y * d.y;
  // Both ends coincide, so there is no direction to project on.
  if (len2 <= 0) return length(p - a);
  const float u = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2, 0.0f, 1.0f);
  return length(p - (a + d * u));
}

Curve spline(std::span<const std::pair<Point, double>> input) {
  Curve out;
  std::vector<Point>& P = out.points;
  std::vector<double>& v = out.values;
  for (const auto& [pt, value] : input) {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
    // A bad value repeats the one before it, so it does not break the ascending order prefix()
    // needs.
    const double val = std::isfinite(value) ? value : (v.empty() ? 0.0 : v.back());
    // Nearly coincident points would give segments of no length. The earlier point stays, together
    // with its value.
    if (!P.empty() && length(pt - P.back()) <= 0.01f) continue;
    P.push_back(pt);
    v.push_back(val);
  }
  const std::size_t n = P.size();
  if (n <= 2) return out;

  Curve c;
  c.points.reserve(12 * n);
  c.values.reserve(12 * n);
  c.points.push_back(P[0]);
  c.values.push_back(v[0]);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The outer control points are missing at both ends and are extrapolated as a parabola: 0, 10,
    // 22 continues backwards to -8, keeping the differences 8, 10, 12 evenly spaced.
    const Point prev = i == 0 ? P[0] * 3 - P[1] * 3 + P[2] : P[i - 1];
    const Point next = i == n - 2 ? P[n - 1] * 3 - P[n - 2] * 3 + P[n - 3] : P[i + 2];
    Segment seg{prev, P[i], P[i + 1], next, 0, 0, 0};
    // The square root of the distance makes this the centripetal form, which forms no loops or
    // cusps within a segment.
    seg.t1 = std::sqrt(length(P[i] - prev));
    seg.t2 = seg.t1 + std::sqrt(length(P[i + 1] - P[i]));
    seg.t3 = seg.t2 + std::sqrt(length(next - P[i + 1]));

    float d = 0;
    for (float s : {0.25f, 0.5f, 0.75f}) d = std::max(d, segment_distance(seg.at(s), P[i], P[i + 1]));
    const float chord = length(P[i + 1] - P[i]);
    // The step count follows the bend, at most one step per 6 pixels of chord and 12 in all. A
    // bend of 1 pixel on a chord of 40 asks for min(2, 7) = 2 steps; a straight segment ends up
    // with 1.
    const double flat = std::ceil(std::sqrt(4.0 * d));
    const double by_chord = std::ceil(std::min(static_cast<double>(chord), 72.0) / 6.0);
    const double wanted = std::isnan(flat) ? by_chord : std::min(flat, by_chord);
    std::size_t steps = 0;
    if (wanted >= 12) {
      steps = 12;
    } else if (wanted > 0) {
      steps = static_cast<std::size_t>(wanted);
    }
    if (steps == 0) steps = 1;

    const float lo_x = std::min(P[i].x, P[i + 1].x), hi_x = std::max(P[i].x, P[i + 1].x);
    const float lo_y = std::min(P[i].y, P[i + 1].y), hi_y = std::max(P[i].y, P[i + 1].y);
    for (std::size_t k = 1; k < steps; ++k) {
      const float s = static_cast<float>(k) / static_cast<float>(steps);
      const Point q = seg.at(s);
      // Clamping to the box of the two ends stops overshoot, so the curve cannot rise above the
      // higher or dip below the lower input point.
      c.points.push_back({std::clamp(q.x, lo_x, hi_x), std::clamp(q.y, lo_y, hi_y)});
      c.values.push_back(v[i] + static_cast<double>(s) * (v[i + 1] - v[i]));
    }
    c.points.push_back(P[i + 1]);
    c.values.push_back(v[i + 1]);
  }
  return c;
}

std::vector<std::pair<std::size_t, std::size_t>> ground_pieces(std::span<const PathPoint> ground) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = ground.size();
  if (n < 2) return out;
  std::size_t from = 0;
  // A low point inside the run ends one piece and starts the next, so neighbours share an index.
  // Heights 0, 0.3, 0, 0.1, 0 give the pieces 0 to 2 and 2 to 4.
  for (std::size_t j = 1; j + 1 < n; ++j) {
    if (ground[j][2] <= 0.005) {
      out.emplace_back(from, j);
      from = j;
    }
  }
  out.emplace_back(from, n - 1);
  return out;
}

namespace detail {

float vertex_distance(std::span<const Point> points, Point pointer) {
  float best = std::numeric_limits<float>::infinity();
  for (const Point& p : points) best = std::min(best, length(pointer - p));
  return best;
}

float polyline_distance(std::span<const Point> points, Point pointer) {
  // One point has no segment and would otherwise come out as infinitely far, as an empty list
  // does.
  if (points.size() == 1) return length(pointer - points[0]);
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    best = std::min(best, segment_distance(pointer, points[i], points[i + 1]));
  return best;
}

}  // namespace detail

bool inside_polygon(std::span<const Point> polygon, Point p) {
  bool inside = false;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point a = polygon[i], b = polygon[j];
    // Counts the edges crossed to the right of p; an odd number means inside. The one-sided
    // comparison counts a shared corner once and skips level edges, so the division below never
    // meets zero.
    if ((p.y < a.y) != (p.y < b.y)) {
      const float x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

// Takes the mean as the centre and the covariance's eigenvalues as the squared spreads along the
// axes. Variances 9 and 4 without correlation give l1 = 9 and l2 = 4, so k = 2 yields semi-axes 6
// and 4.
std::optional<Ellipse> ellipse_from_points(std::span<const std::pair<double, double>> points, double k) {
  double sx = 0, sy = 0;
  std::uint64_t n = 0;
  for (const auto& [x, y] : points) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    sx += x;
    sy += y;
    ++n;
  }
  if (n < 3) return std::nullopt;
  const double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
  double xx = 0, yy = 0, xy = 0;
  for (const auto& [x, y] : points) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const double dx = x - mx, dy = y - my;
    xx += dx * dx;
    yy += dy * dy;
    xy += dx * dy;
  }
  const double m = static_cast<double>(n - 1);
  const double vx = xx / m, vy = yy / m, cxy = xy / m;
  const double h = (vx - vy) / 2;
  const double disc = cxy * cxy + h * h;
  // With disc at 0 the spread is equal in all directions and no axis stands out, so the angle is
  // set to 0.
  const double angle = disc > 0 ? 0.5 * std::atan2(2 * cxy, vx - vy) : 0.0;
  if (!std::isfinite(mx) || !std::isfinite(my)) return std::nullopt;
  const double mid = (vx + vy) / 2;
  const double l1 = mid + std::sqrt(disc), l2 = mid - std::sqrt(disc);
  auto radius = [k](double lambda) {
    // Rounding can push the smaller eigenvalue just below 0 when the points lie on a line. The
    // minimum of 1 keeps such an ellipse from collapsing.
    const double r = k * std::sqrt(std::max(lambda, 0.0));
    return std::isnan(r) ? 1.0 : std::max(r, 1.0);
  };
  const double a = radius(l1), b = radius(l2);
  if (std::isinf(a) || std::isinf(b) || !std::isfinite(angle)) return std::nullopt;
  return Ellipse{mx, my, a, b, angle, n};
}

// The first point is not repeated at the end; inside_polygon() joins the last to the first by
// itself.
std::vector<std::pair<double, double>> ellipse_points(const Ellipse& e, std::size_t n) {
  std::vector<std::pair<double, double>> out;
  out.reserve(n);
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  for (std::size_t i = 0; i < n; ++i) {
    const double theta = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
    const double lx = e.a * std::cos(theta), ly = e.b * std::sin(theta);
    out.emplace_back(e.cx + lx * c - ly * s, e.cy + lx * s + ly * c);
  }
  return out;
}

}  // namespace brivane::ui::chart
