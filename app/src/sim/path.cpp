/*
 * Turns a simulated shot into a flight path and a ground path, then thins both into the shorter
 * form kept in records. The ground path carries marks, the indices of the points nearest to each
 * impact, which tell the thinning where one hop ends and the next begins. Thinning picks points by
 * shape first, falls back to even spacing in time when too many remain, and rounds last. Both the
 * time search and the resampling walk forward through the points, so the input must be ordered by
 * time.
 */
#include "brivane/app/sim/path.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brivane::sim {
namespace {

PathPoint point_of(double t, const ovitra::Vec3& p) { return {t, p.x, p.y, p.z}; }

// The first point with the greatest height.
std::size_t highest(std::span<const PathPoint> points, std::size_t from, std::size_t to) {
  // Both ends of the range are included, so `to` must be a valid index. The strict comparison
  // below keeps the earlier of two equal heights.
  std::size_t best = from;
  for (std::size_t i = from + 1; i <= to; ++i)
    if (points[i].y > points[best].y) best = i;
  return best;
}

// The ground point nearest in time to `t`: of the first point not earlier
// and the one before it, the nearer, the earlier on a tie.
std::size_t nearest_in_time(const std::vector<PathPoint>& ground, double t) {
  const auto it = std::lower_bound(ground.begin(), ground.end(), t,
                                   [](const PathPoint& p, double v) { return p.t < v; });
  const auto idx = static_cast<std::size_t>(it - ground.begin());
  // An empty path also ends here with 0, which is no valid index; make() returns before calling
  // with one.
  if (idx == 0) return 0;
  if (idx == ground.size()) return ground.size() - 1;
  // With points at 1.0 and 1.5 and t = 1.25, both gaps are 0.25, the test is false and the earlier
  // point wins.
  return (ground[idx].t - t < t - ground[idx - 1].t) ? idx : idx - 1;
}

double distance_to_segment(const PathPoint& p, const PathPoint& a, const PathPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double fx = a.x, fy = a.y, fz = a.z;
  // When both ends coincide there is no direction to project on; the distance is then taken to
  // `a`, and the division by zero is avoided.
  if (len2 > 0) {
    // Clamping keeps the foot on the segment: a point beyond an end is measured to that end, not
    // to the endless line.
    const double u = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / len2, 0.0, 1.0);
    fx += u * dx;
    fy += u * dy;
    fz += u * dz;
  }
  return std::sqrt((p.x - fx) * (p.x - fx) + (p.y - fy) * (p.y - fy) + (p.z - fz) * (p.z - fz));
}

// Half away from zero, never negative zero.
double round_to(double v, double scale) { return std::round(v * scale) / scale + 0.0; }

records::PathPoint to_record(const PathPoint& p) { return {p.t, p.x, p.y, p.z}; }

std::vector<records::PathPoint> to_records(std::span<const PathPoint> points) {
  // Rounding may drop points, so the result can be shorter than `points`.
  const std::vector<PathPoint> rounded = round_points(points);
  std::vector<records::PathPoint> out;
  out.reserve(rounded.size());
  for (const auto& p : rounded) out.push_back(to_record(p));
  return out;
}

std::vector<PathPoint> pick(std::span<const PathPoint> points, const std::vector<std::size_t>& idx) {
  std::vector<PathPoint> out;
  out.reserve(idx.size());
  for (std::size_t i : idx) out.push_back(points[i]);
  return out;
}

std::vector<PathPoint> decimate_flight(std::span<const PathPoint> points) {
  const std::size_t n = points.size();
  // Also keeps n - 1 below from wrapping around on an empty path.
  if (n <= 2) return {points.begin(), points.end()};
  const std::size_t apex = highest(points, 0, n - 1);
  std::vector<std::size_t> keep{0};
  // An apex at either end is already kept; adding it again would make rdp() return that index
  // twice.
  if (apex != 0 && apex != n - 1) keep.push_back(apex);
  keep.push_back(n - 1);
  const std::vector<std::size_t> chosen = rdp(points, keep);
  if (chosen.size() <= kMaxFlightPoints) return pick(points, chosen);

  std::vector<PathPoint> out = resample(points, kMaxFlightPoints);
  // The apex itself replaces the inner point nearest to it in time.
  const double ta = points[apex].t;
  // Only inner points are candidates, so the first and last samples survive. This relies on
  // kMaxFlightPoints being at least 3. Replacing the nearest sample also keeps the times in order.
  std::size_t best = 1;
  for (std::size_t i = 2; i + 1 < out.size(); ++i)
    if (std::fabs(out[i].t - ta) < std::fabs(out[best].t - ta)) best = i;
  out[best] = points[apex];
  return out;
}

std::vector<PathPoint> decimate_ground(std::span<const PathPoint> points, std::span<const std::size_t> marks) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  std::vector<std::size_t> keep{0, n - 1};
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const std::size_t from = marks[k];
    if (from >= n) continue;
    // A hop runs from its mark to the next one, and the last hop to the end of the path.
    const std::size_t to = k + 1 < marks.size() ? std::min(marks[k + 1], n - 1) : n - 1;
    if (to < from) continue;
    const std::size_t top = highest(points, from, to);
    // Lower hops are not pinned; their points stay only if rdp() finds them far enough off the
    // line.
    if (points[top].y - points[from].y > kHopKeepHeight) {
      keep.push_back(from);
      keep.push_back(top);
    }
  }
  // rdp() reads neighbouring entries as segments, so they must ascend without repeats. With n =
  // 50, marks 0 and 20 and tops 8 and 27, the list 0, 49, 0, 8, 20, 27 becomes 0, 8, 20, 27, 49.
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  const std::vector<std::size_t> chosen = rdp(points, keep);
  if (chosen.size() <= kMaxGroundPoints) return pick(points, chosen);
  return resample(points, kMaxGroundPoints);
}

}  // namespace

FullPath FullPath::make(std::vector<PathPoint> flight, const ovitra::GroundResult& ground, bool take_ground) {
  FullPath path;
  path.flight = std::move(flight);
  if (!take_ground) return path;
  path.ground.reserve(ground.points.size());
  for (const auto& g : ground.points) path.ground.push_back(point_of(g.state.t, g.state.pos));
  if (path.ground.empty()) return path;
  for (const auto& impact : ground.impacts) {
    const std::size_t i = nearest_in_time(path.ground, impact.t);
    // Impacts close together can share a nearest point; a repeat directly after its twin is
    // dropped.
    if (path.marks.empty() || path.marks.back() != i) path.marks.push_back(i);
  }
  return path;
}

FullPath FullPath::from_shot(const ovitra::ShotResult& shot, bool take_ground) {
  std::vector<PathPoint> flight;
  flight.reserve(shot.flight.points.size());
  for (const auto& p : shot.flight.points) flight.push_back(point_of(p.t, p.pos));
  return make(std::move(flight), shot.ground, take_ground);
}

records::FlightPath FullPath::decimated() const {
  records::FlightPath out;
  out.flight = to_records(decimate_flight(flight));
  out.ground = to_records(decimate_ground(ground, marks));
  return out;
}

// Ramer-Douglas-Peucker between each pair of neighbours in `keep`, with a work list in place of
// recursion. `keep` must ascend, and its indices are all in the result.
std::vector<std::size_t> rdp(std::span<const PathPoint> points, std::span<const std::size_t> keep) {
  std::vector<std::size_t> out;
  if (keep.empty()) return out;
  out.push_back(keep[0]);
  std::vector<std::pair<std::size_t, std::size_t>> work;
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k + 1 < keep.size(); ++k) {
    found.clear();
    work.assign(1, {keep[k], keep[k + 1]});
    while (!work.empty()) {
      const auto [i, j] = work.back();
      work.pop_back();
      if (j <= i + 1) continue;
      std::size_t far = i + 1;
      // Below any real distance, so the first inner point is taken even when it lies on the
      // segment.
      double far_d = -1;
      for (std::size_t m = i + 1; m < j; ++m) {
        const double d = distance_to_segment(points[m], points[i], points[j]);
        if (d > far_d) {
          far_d = d;
          far = m;
        }
      }
      if (far_d > kRdpTolerance) {
        found.push_back(far);
        work.emplace_back(i, far);
        work.emplace_back(far, j);
      }
    }
    // Points are found in split order, later halves first, so they are sorted before being
    // appended.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
    out.push_back(keep[k + 1]);
  }
  return out;
}

std::vector<PathPoint> resample(std::span<const PathPoint> points, std::size_t n) {
  if (points.size() < 2 || n < 2) return {points.begin(), points.begin() + std::min(points.size(), n)};
  std::vector<PathPoint> out;
  out.reserve(n);
  out.push_back(points.front());
  const double t0 = points.front().t;
  const double span = points.back().t - t0;
  std::size_t k = 0;  // the last point at or before the sample time, as far as found
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // With t0 = 0, a span of 4 and n = 5, the inner samples fall at 1, 2 and 3; the ends are
    // copied exactly.
    const double t = t0 + span * static_cast<double>(i) / static_cast<double>(n - 1);
    while (k + 1 < points.size() && points[k + 1].t <= t) ++k;
    // `k` can reach the last point when final times are equal; stepping back keeps a + 1 in range.
    const std::size_t a = std::min(k, points.size() - 2);
    const PathPoint& p = points[a];
    const PathPoint& q = points[a + 1];
    if (p.t == q.t) {
      out.push_back({t, q.x, q.y, q.z});
      continue;
    }
    const double f = (t - p.t) / (q.t - p.t);
    out.push_back({t, p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.z + (q.z - p.z) * f});
  }
  out.push_back(points.back());
  return out;
}

std::vector<PathPoint> round_points(std::span<const PathPoint> points) {
  std::vector<PathPoint> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PathPoint& p = points[i];
    const PathPoint r{round_to(p.t, 1000), round_to(p.x, 100), round_to(p.y, 100), round_to(p.z, 100)};
    // Times must still rise after rounding: 10.1 ms and 10.4 ms both become 0.01 s, and the second
    // point is dropped.
    if (out.empty() || r.t > out.back().t) {
      out.push_back(r);
    } else if (i + 1 == points.size() && out.size() > 1) {
      // The final point takes the place of the one it ties with, so the path keeps its true end.
      // The first point is never replaced.
      out.back() = r;
    }
  }
  return out;
}

}  // namespace brivane::sim
