#include "brivane/ui/chart/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "brivane/testing/python.hpp"
#include "brivane/testing/numbers.hpp"

namespace brivane::ui::chart {
namespace {

using brivane::testing::kNaN;

std::string numbers(const std::vector<double>& v) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
  return out.str();
}

std::vector<double> parse(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST(ChartScale, FitAndEqualAbsorbDegenerateInput) {
  const Rect r{{10, 20}, {410, 220}};
  auto fit = Projection::fit(r, 5, 5, kNaN, 10);
  EXPECT_EQ(fit.x.d0, 5);
  EXPECT_EQ(fit.x.d1, 6);
  EXPECT_EQ(fit.y.d0, 0);
  EXPECT_EQ(fit.y.d1, 10);
  // y runs from the bottom up.
  EXPECT_EQ(fit.y.r0, 220);
  EXPECT_EQ(fit.y.r1, 20);
  EXPECT_EQ(fit.to_screen(5.5, 10), (Point{210, 20}));

  const auto eq = Projection::equal(Rect{{0, 0}, {400, 200}}, 10, 100);
  EXPECT_DOUBLE_EQ(eq.x.d0, -100);
  EXPECT_DOUBLE_EQ(eq.x.d1, 100);
  EXPECT_DOUBLE_EQ(eq.y.d0, 0);
  EXPECT_DOUBLE_EQ(eq.y.d1, 100);

  // An empty domain: its own value at r0 (0/0 becomes 0), anything else
  // 1000 plot lengths away.
  const Scale flat{3, 3, 10, 20};
  EXPECT_EQ(flat.map(3), 10);
  EXPECT_EQ(flat.map(4), 10 + 1000 * 10);
  EXPECT_EQ(flat.map(2), 10 - 1000 * 10);
  EXPECT_EQ(flat.map(kNaN), 10);
}

// The scale is the straight line through its domain and range, checked at
// chosen points (inside, outside and clamped) against scipy's linear
// interpolation with extrapolation.
TEST(ChartScale, MapsLikeLinearInterpolation) {
  const Projection p = Projection::fit(Rect{{34, 28}, {586, 284}}, 0, 175, 0, 40);
  const std::vector<double> xs{0, 12.5, 87.25, 175, 190, -30, 1e7};
  const std::vector<double> ys{0, 3.3, 40, 55, -2};
  const auto run = brivane::testing::run_python(R"PY(
import sys, numpy as np
from scipy.interpolate import interp1d
lines = open(sys.argv[1]).read().split("\n")
def line(i): return [float(v) for v in lines[i].split()]
d, r, xs = line(0), line(1), line(2)
f = interp1d(d, r, fill_value="extrapolate")
span = d[1] - d[0]
xs = np.clip(xs, d[0] - 1000 * span, d[1] + 1000 * span)
print(" ".join(repr(float(v)) for v in f(xs)))
)PY",
                                                {"0 175", "34 586", numbers(xs), ""});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto want_x = parse(run.lines().at(0));
  ASSERT_EQ(want_x.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_NEAR(p.x.map(xs[i]), want_x[i], 1e-3 * std::max(1.0, std::abs(want_x[i]))) << xs[i];
  // The y axis points up: 0 at the bottom, the top value at the top.
  for (double y : ys) EXPECT_NEAR(p.y.map(y), 284 - y / 40 * 256, 1e-3) << y;
}

TEST(ChartTicks, StepsAndLimits) {
  struct Case {
    double lo, hi, step;
    std::vector<double> want;
  };
  const std::vector<Case> cases{
      {0, 100, 25, {0, 25, 50, 75, 100}},
      {-7, 7, 5, {-5, 0, 5}},
      {0, 100, 0, {}},
      {0, 1e6, 1, {}},
      {5, 1, 1, {}},
      {0, kNaN, 1, {}},
      {0, 10, -1, {}},
      {0.5, 0.7, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ticks(c.lo, c.hi, c.step), c.want) << c.lo << ".." << c.hi << " by " << c.step;
}

std::vector<std::pair<Point, double>> indexed(const std::vector<Point>& pts) {
  std::vector<std::pair<Point, double>> in;
  for (std::size_t i = 0; i < pts.size(); ++i) in.emplace_back(pts[i], static_cast<double>(i));
  return in;
}

TEST(ChartSpline, CleansAndKeepsShortInputs) {
  // Collinear, evenly spaced: no deviation, one step per segment.
  const auto line = spline(indexed({{0, 0}, {10, 0}, {20, 0}}));
  EXPECT_EQ(line.points, (std::vector<Point>{{0, 0}, {10, 0}, {20, 0}}));
  EXPECT_EQ(line.values, (std::vector<double>{0, 1, 2}));

  const auto two = spline(indexed({{1, 2}, {30, 40}}));
  EXPECT_EQ(two.points, (std::vector<Point>{{1, 2}, {30, 40}}));

  const auto close = spline(indexed({{5, 5}, {5.005f, 5}, {5, 5.009f}}));
  EXPECT_EQ(close.points, (std::vector<Point>{{5, 5}}));

  // A non-finite point is dropped, a non-finite value takes the last kept one.
  const float inf = std::numeric_limits<float>::infinity();
  const auto cleaned = spline(std::vector<std::pair<Point, double>>{{{0, 0}, kNaN}, {{inf, 1}, 4}, {{8, 1}, kNaN}});
  EXPECT_EQ(cleaned.points, (std::vector<Point>{{0, 0}, {8, 1}}));
  EXPECT_EQ(cleaned.values, (std::vector<double>{0, 0}));
}

// A ball-flight shape in screen points. Each emitted sample carries
// i + s as its value (the inputs' values are their indices), so numpy can
// evaluate the same segment at the same s: the centripetal Catmull-Rom in
// its Hermite form, with the end tangents from the quadratic through the
// first and last three points, clamped to the segment's box.
TEST(ChartSpline, MatchesCentripetalCatmullRomFromNumpy) {
  const std::vector<Point> pts{{34, 284}, {80, 200}, {150, 120}, {240, 80}, {330, 95}, {400, 160}, {440, 284}};
  const Curve c = spline(indexed(pts));
  ASSERT_GT(c.points.size(), pts.size());
  ASSERT_EQ(c.points.size(), c.values.size());
  // Every input point is kept, the samples stay in their segment's box.
  for (std::size_t k = 0; k < c.points.size(); ++k) {
    const double v = c.values[k];
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::floor(v)), pts.size() - 2);
    const Point a = pts[i], b = pts[i + 1];
    EXPECT_GE(c.points[k].x, std::min(a.x, b.x));
    EXPECT_LE(c.points[k].x, std::max(a.x, b.x));
    EXPECT_GE(c.points[k].y, std::min(a.y, b.y));
    EXPECT_LE(c.points[k].y, std::max(a.y, b.y));
  }
  std::vector<double> px, py;
  for (auto p : pts) {
    px.push_back(p.x);
    py.push_back(p.y);
  }
  const auto run = brivane::testing::run_python(R"PY(
import sys, numpy as np
lines = open(sys.argv[1]).read().split("\n")
P = np.array([[float(v) for v in lines[0].split()], [float(v) for v in lines[1].split()]]).T
vals = [float(v) for v in lines[2].split()]
n = len(P)
def quad_out(a, b, c):
    # the quadratic through a, b, c at parameters 0, 1, 2, taken at -1
    return np.array([np.polyval(np.polyfit([0, 1, 2], [a[d], b[d], c[d]], 2), -1) for d in range(2)])
out = []
for v in vals:
    i = min(int(np.floor(v)), n - 2)
    s = v - i
    p0 = quad_out(P[0], P[1], P[2]) if i == 0 else P[i - 1]
    p3 = quad_out(P[n - 1], P[n - 2], P[n - 3]) if i == n - 2 else P[i + 2]
    p1, p2 = P[i], P[i + 1]
    d01, d12, d23 = [np.sqrt(np.linalg.norm(b - a)) for a, b in ((p0, p1), (p1, p2), (p2, p3))]
    m1 = (p1 - p0) / d01 - (p2 - p0) / (d01 + d12) + (p2 - p1) / d12
    m2 = (p2 - p1) / d12 - (p3 - p1) / (d12 + d23) + (p3 - p2) / d23
    m1, m2 = m1 * d12, m2 * d12
    h00, h10, h01, h11 = 2*s**3 - 3*s**2 + 1, s**3 - 2*s**2 + s, -2*s**3 + 3*s**2, s**3 - s**2
    q = h00 * p1 + h10 * m1 + h01 * p2 + h11 * m2
    q = np.clip(q, np.minimum(p1, p2), np.maximum(p1, p2))
    out.append("%r %r" % (float(q[0]), float(q[1])))
print("\n".join(out))
)PY",
                                                {numbers(px), numbers(py), numbers(c.values), ""});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), c.points.size()) << run.output;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto q = parse(lines[k]);
    EXPECT_NEAR(c.points[k].x, q.at(0), 0.02) << "sample " << k << " value " << c.values[k];
    EXPECT_NEAR(c.points[k].y, q.at(1), 0.02) << "sample " << k << " value " << c.values[k];
  }
}

TEST(ChartSpline, GroundPiecesCutAtContactsAndPrefixInterpolates) {
  std::vector<PathPoint> ground;
  for (double h : {0.0, 1.0, 0.0, 0.5, 0.004, 2.0, 0.0}) ground.push_back({0, 0, h, 0});
  using Piece = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(ground_pieces(ground), (std::vector<Piece>{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_TRUE(ground_pieces(std::span(ground).first(1)).empty());

  // Each bounce stays a corner: the pieces are smoothed on their own.
  auto side = [](const PathPoint& p) {
    return std::pair{Point{static_cast<float>(p[1]), static_cast<float>(-p[2])}, p[0]};
  };
  std::vector<PathPoint> roll{{2, 0, 0, 0}, {2.5, 10, 3, 0}, {3, 20, 0, 0}, {3.2, 25, 1, 0}, {3.4, 30, 0, 0}};
  const auto [flight, g] = smooth_path({}, roll, side);
  EXPECT_TRUE(flight.points.empty());
  ASSERT_FALSE(g.points.empty());
  EXPECT_EQ(g.points.front(), (Point{0, 0}));
  EXPECT_EQ(g.points.back(), (Point{30, 0}));

  const Curve c{{{0, 0}, {10, 0}, {20, 10}, {30, 10}}, {0, 1, 2, 3}};
  EXPECT_EQ(c.prefix(1.5), (std::vector<Point>{{0, 0}, {10, 0}, {15, 5}}));
  EXPECT_EQ(c.prefix(9), c.points);
  EXPECT_EQ(c.prefix(-1), (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(c.prefix(kNaN), (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(c.prefix(2), (std::vector<Point>{{0, 0}, {10, 0}, {20, 10}}));
  EXPECT_TRUE(Curve{}.prefix(1).empty());
}

TEST(ChartHit, NearestAndPolygon) {
  std::vector<Candidate<int>> items{
      {{{10, 0}}, 1, true},
      {{{-10, 0}}, 2, true},
      {{{1, 1}}, 3, false},
  };
  // Equal distances: the first wins; the disabled nearer one is never chosen.
  EXPECT_EQ(nearest_vertex<int>(10, items, {0, 0}), 1);
  EXPECT_EQ(nearest_vertex<int>(9.9f, items, {0, 0}), std::nullopt);
  EXPECT_EQ(nearest_vertex<int>(8, items, {-4, 0}), 2);

  // Polylines measure to their segments, not only their vertices.
  std::vector<Candidate<int>> lines{{{{0, 0}, {100, 0}}, 7, true}, {{{50, 20}}, 8, true}};
  EXPECT_EQ(nearest_polyline<int>(5, lines, {50, 4}), 7);
  EXPECT_EQ(nearest_vertex<int>(5, lines, {50, 4}), std::nullopt);
  EXPECT_EQ(nearest_polyline<int>(5, lines, {50, 17}), 8);
  EXPECT_FLOAT_EQ(segment_distance({5, 5}, {0, 0}, {0, 0}), std::hypot(5.0f, 5.0f));
  EXPECT_FLOAT_EQ(segment_distance({-3, 4}, {0, 0}, {10, 0}), 5);

  const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(inside_polygon(square, {5, 5}));
  EXPECT_FALSE(inside_polygon(square, {15, 5}));
  EXPECT_FALSE(inside_polygon({}, {0, 0}));
}

// The ellipse's centre, semi-axes and angle against numpy's sample
// covariance and its eigen-decomposition.
TEST(ChartEllipse, MatchesNumpyCovarianceEigenvectors) {
  std::vector<std::pair<double, double>> pts;
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5;
  };
  for (int i = 0; i < 40; ++i) {
    const double u = next() * 30, w = next() * 8;
    pts.emplace_back(3 + u * 0.8 - w * 0.6, 180 + u * 0.6 + w * 0.8);
  }
  pts.emplace_back(kNaN, 1);  // not counted
  std::vector<double> xs, ys;
  for (auto [x, y] : pts) {
    xs.push_back(x);
    ys.push_back(y);
  }
  const auto e = ellipse_from_points(pts, 2.448);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->count, 40u);
  const auto run = brivane::testing::run_python(R"PY(
import sys, numpy as np
lines = open(sys.argv[1]).read().split("\n")
x = np.array([float(v) for v in lines[0].split()]); y = np.array([float(v) for v in lines[1].split()])
ok = np.isfinite(x) & np.isfinite(y)
x, y = x[ok], y[ok]
w, v = np.linalg.eigh(np.cov(np.vstack([x, y])))
major = v[:, 1]
print(repr(float(x.mean())), repr(float(y.mean())), repr(float(2.448 * np.sqrt(w[1]))),
      repr(float(2.448 * np.sqrt(w[0]))), repr(float(np.arctan2(major[1], major[0]))))
)PY",
                                                {numbers(xs), numbers(ys), ""});
  ASSERT_EQ(run.status, 0) << run.output;
  const auto want = parse(run.lines().at(0));
  ASSERT_EQ(want.size(), 5u);
  EXPECT_NEAR(e->cx, want[0], 1e-9);
  EXPECT_NEAR(e->cy, want[1], 1e-9);
  EXPECT_NEAR(e->a, want[2], 1e-9);
  EXPECT_NEAR(e->b, want[3], 1e-9);
  // An axis has no sign: compare modulo half a turn.
  const double diff = std::remainder(e->angle - want[4], M_PI);
  EXPECT_NEAR(diff, 0, 1e-9);

  // The outline: the first point at the end of the major axis, the rest on
  // the ellipse.
  const auto ring = ellipse_points(*e, 48);
  ASSERT_EQ(ring.size(), 48u);
  EXPECT_NEAR(ring[0].first, e->cx + e->a * std::cos(e->angle), 1e-9);
  EXPECT_NEAR(ring[0].second, e->cy + e->a * std::sin(e->angle), 1e-9);
  for (auto [x, y] : ring) {
    const double dx = x - e->cx, dy = y - e->cy;
    const double u = dx * std::cos(e->angle) + dy * std::sin(e->angle);
    const double w = -dx * std::sin(e->angle) + dy * std::cos(e->angle);
    EXPECT_NEAR(u * u / (e->a * e->a) + w * w / (e->b * e->b), 1, 1e-9);
  }
}

TEST(ChartEllipse, DegenerateClouds) {
  using P = std::pair<double, double>;
  EXPECT_FALSE(ellipse_from_points(std::vector<P>{{0, 0}, {1, 1}, {kNaN, 0}, {0, kNaN}}, 2));
  const auto line = ellipse_from_points(std::vector<P>{{0, 0}, {10, 10}, {20, 20}}, 2);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->b, 1.0);
  EXPECT_NEAR(line->angle, M_PI / 4, 1e-12);
  EXPECT_NEAR(line->a, 2 * std::sqrt(200.0), 1e-9);
  const auto tight = ellipse_from_points(std::vector<P>{{0, 0}, {0.1, 0.2}, {0.2, 0}, {0.1, 0.1}}, 2);
  ASSERT_TRUE(tight);
  EXPECT_EQ(tight->a, 1.0);
  EXPECT_EQ(tight->b, 1.0);
  // A spread too wide to hold: no ellipse rather than an infinite one.
  const double big = 1e300;
  EXPECT_FALSE(ellipse_from_points(std::vector<P>{{big, 0}, {-big, 0}, {0, 0}}, 2));
}

}  // namespace
}  // namespace brivane::ui::chart
