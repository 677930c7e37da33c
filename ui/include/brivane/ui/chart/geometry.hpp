#pragma once
// The plain geometry the shot charts share: world-to-screen scales and
// projections, axis ticks, smoothing a traced ball path into screen curves
// (centripetal Catmull-Rom, split at the bounces), cutting a curve at a time
// for the replay, hover distances, an even-odd polygon test and the
// covariance ellipse of a cloud of landing points.
//
// Everything is a pure function. Bad input never fails: non-finite values
// are replaced or skipped, empty ranges become one unit wide and points far
// outside a scale land 1000 plot lengths away instead of at infinity,
// because the charts draw every frame and must never stop on bad data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brivane/ui/geometry.hpp"

namespace brivane::ui::chart {

using ui::Point;
using ui::Rect;

// World units to one screen axis.
struct Scale {
  double d0 = 0, d1 = 1;  // domain
  float r0 = 0, r1 = 1;   // range

  float map(double value) const;
  bool operator==(const Scale&) const = default;
};

struct Projection {
  Scale x;
  Scale y;  // its range runs from the rectangle's bottom to its top

  // [x0, x1] across the rectangle, [y0, y1] from its bottom to its top.
  static Projection fit(Rect rect, double x0, double x1, double y0, double y1);
  // One scale factor on both axes, x centred on 0, y from 0 at the bottom;
  // the axis with room to spare shows more than asked.
  static Projection equal(Rect rect, double half_width, double depth);

  Point to_screen(double wx, double wy) const { return {x.map(wx), y.map(wy)}; }
  bool operator==(const Projection&) const = default;
};

// k × step for every whole k in [lo, hi]; empty for a bad step or range or
// more than 1000 steps.
std::vector<double> ticks(double lo, double hi, double step);

// A screen polyline with one value per point (for ball paths the time).
struct Curve {
  std::vector<Point> points;
  std::vector<double> values;

  // The curve up to `value`, ending on an interpolated point between two
  // kept ones.
  std::vector<Point> prefix(double value) const;
  bool operator==(const Curve&) const = default;
};

// One piece of a centripetal Catmull-Rom curve, running from p1 to p2.
struct Segment {
  Point p0, p1, p2, p3;
  float t1 = 0, t2 = 0, t3 = 0;  // t0 is 0

  // The point at s in [0, 1] (Barry-Goldman pyramid).
  Point at(float s) const;
};

// A smoothed curve through the points, sampled adaptively; each sample
// stays inside its segment's bounding box.
Curve spline(std::span<const std::pair<Point, double>> input);

// [t, x, height, z], seconds and metres.
using PathPoint = std::array<double, 4>;

// Inclusive index ranges of a ground path, cut at every ground contact.
std::vector<std::pair<std::size_t, std::size_t>> ground_pieces(std::span<const PathPoint> ground);

// The flight curve and the ground curve (each bounce a sharp corner);
// `map` turns a path point into its screen point and value.
template <class Map>
std::pair<Curve, Curve> smooth_path(std::span<const PathPoint> flight, std::span<const PathPoint> ground,
                                    const Map& map);

float segment_distance(Point p, Point a, Point b);

template <class Id>
struct Candidate {
  std::vector<Point> points;
  Id id{};
  bool enabled = true;
};

// The nearest enabled candidate within `radius` (inclusive); the earlier
// candidate wins a tie.
template <class Id>
std::optional<Id> nearest_vertex(float radius, std::span<const Candidate<Id>> items, Point pointer);
template <class Id>
std::optional<Id> nearest_polyline(float radius, std::span<const Candidate<Id>> items, Point pointer);

// Even-odd rule.
bool inside_polygon(std::span<const Point> polygon, Point p);

struct Ellipse {
  double cx = 0, cy = 0;
  double a = 1, b = 1;  // semi-axes, a >= b, each at least 1
  double angle = 0;     // radians, the a axis from the x axis
  std::uint64_t count = 0;
  bool operator==(const Ellipse&) const = default;
};

// The k-sigma covariance ellipse of the finite points; none for fewer
// than three.
std::optional<Ellipse> ellipse_from_points(std::span<const std::pair<double, double>> points, double k);
// n points on the outline, the first not repeated.
std::vector<std::pair<double, double>> ellipse_points(const Ellipse& e, std::size_t n);

// ---- templates ----

namespace detail {
float vertex_distance(std::span<const Point> points, Point pointer);
float polyline_distance(std::span<const Point> points, Point pointer);

template <class Id, class Dist>
std::optional<Id> nearest_by(float radius, std::span<const Candidate<Id>> items, Point pointer, Dist dist) {
  std::optional<Id> best;
  float best_d = 0;
  for (const auto& c : items) {
    if (!c.enabled || c.points.empty()) continue;
    const float d = dist(std::span<const Point>(c.points), pointer);
    if (!(d <= radius)) continue;
    if (!best || d < best_d) {
      best = c.id;
      best_d = d;
    }
  }
  return best;
}
}  // namespace detail

template <class Id>
std::optional<Id> nearest_vertex(float radius, std::span<const Candidate<Id>> items, Point pointer) {
  return detail::nearest_by<Id>(radius, items, pointer, detail::vertex_distance);
}
template <class Id>
std::optional<Id> nearest_polyline(float radius, std::span<const Candidate<Id>> items, Point pointer) {
  return detail::nearest_by<Id>(radius, items, pointer, detail::polyline_distance);
}

template <class Map>
std::pair<Curve, Curve> smooth_path(std::span<const PathPoint> flight, std::span<const PathPoint> ground,
                                    const Map& map) {
  std::vector<std::pair<Point, double>> mapped;
  mapped.reserve(flight.size());
  for (const auto& p : flight) mapped.push_back(map(p));
  std::pair<Curve, Curve> out;
  out.first = spline(mapped);
  for (auto [first, last] : ground_pieces(ground)) {
    mapped.clear();
    for (std::size_t i = first; i <= last; ++i) mapped.push_back(map(ground[i]));
    Curve piece = spline(mapped);
    out.second.points.insert(out.second.points.end(), piece.points.begin(), piece.points.end());
    out.second.values.insert(out.second.values.end(), piece.values.begin(), piece.values.end());
  }
  return out;
}

}  // namespace brivane::ui::chart
