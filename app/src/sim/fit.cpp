/*
 * Bends a simulated ball path until it passes through the values measured on the shot. anchor_path
 * takes an airborne shot: it vets the measurements, scales the flight, has fit_ground attach the
 * run-out to the new landing, then lets fit_offline shift the result sideways. The order counts,
 * because fit_ground needs the scaled landing and fit_offline works from the carry and rest
 * distances set before it. Lengths are in metres, with x downrange, y up and z sideways; carry and
 * total are radii from the origin in the x-z plane.
 */
#include "brivane/app/sim/fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "sim/log.hpp"

namespace brivane::sim {
namespace {

std::optional<double> meters(const std::optional<skelder::units::Distance>& d) {
  if (!d) return std::nullopt;
  return d->as_meters();
}

std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

// Zero is refused where a value becomes a scale or a distance from the origin, as it would flatten
// the path. Roll may be zero or negative, since a ball can run back.
std::optional<std::string> check_measured(const Measured& m) {
  if (m.carry && !finite_positive(*m.carry)) return "measured carry not finite and positive";
  if (m.apex && !finite_positive(*m.apex)) return "measured apex not finite and positive";
  if (m.flight_time && !finite_positive(*m.flight_time)) return "measured flight time not finite and positive";
  if (m.total && !finite_positive(*m.total)) return "measured total not finite and positive";
  if (m.roll && !std::isfinite(*m.roll)) return "measured roll not finite";
  return std::nullopt;
}

GroundFit straight_run_out(const FullPath& path, const GroundAnchor& anchor, double total, const std::string& reason) {
  log()->debug("sim path: straight run-out ({})", reason);
  // Reads both ends of the ground, so callers must rule out an empty one first. The half-second
  // floor keeps the two points apart in time.
  const double duration = std::max(path.ground.back().t - path.ground.front().t, 0.5);
  GroundFit fit;
  fit.ground = {
      {anchor.landing_t, anchor.landing_x, anchor.landing_y, anchor.landing_z},
      {anchor.landing_t + duration, total * std::cos(anchor.direction), 0, total * std::sin(anchor.direction)},
  };
  return fit;
}

double heading(const std::vector<PathPoint>& flight) {
  if (flight.size() < 2) return 0;
  const PathPoint& l = flight.back();
  const PathPoint& p = flight[flight.size() - 2];
  return std::atan2(l.z - p.z, l.x - p.x);
}

}  // namespace

Measured Measured::from_shot(const std::optional<skelder::types::FlightResult>& own,
                             std::optional<double> launch_direction) {
  Measured m;
  m.launch_direction = launch_direction;
  if (!own) return m;
  m.carry = meters(own->carry_distance);
  // Non-finite offline and descent values are dropped as unmeasured, while a bad carry, apex,
  // time, total or roll is kept so that check_measured can refuse it.
  m.carry_offline = finite(meters(own->carry_offline));
  m.apex = meters(own->max_height);
  m.flight_time = own->flight_time;
  m.descent_angle = finite(own->descent_angle);
  m.total = meters(own->total_distance);
  m.roll = meters(own->roll_distance);
  m.total_offline = finite(meters(own->total_offline));
  return m;
}

std::expected<FullPath, std::string> anchor_path(const FullPath& path, const Measured& measured) {
  if (auto reason = check_measured(measured)) return std::unexpected(std::move(*reason));
  if (path.flight.empty()) return std::unexpected("empty flight");
  const PathPoint landing = path.flight.back();
  const double c_s = std::hypot(landing.x, landing.z);
  std::size_t apex = 0;
  for (std::size_t i = 1; i < path.flight.size(); ++i)
    if (path.flight[i].y > path.flight[apex].y) apex = i;
  const double apex_y = path.flight[apex].y;
  if (!(c_s > 0) || !(landing.t > 0) || (measured.apex && !(apex_y > 0)))
    return std::unexpected("degenerate simulated flight");

  const double c_t = measured.carry.value_or(c_s);
  const double k_c = c_t / c_s;
  const double k_a = measured.apex ? *measured.apex / apex_y : 1.0;
  const double k_t = measured.flight_time ? *measured.flight_time / landing.t : 1.0;
  const std::pair<const char*, double> scales[] = {{"carry", k_c}, {"apex", k_a}, {"flight time", k_t}};
  for (const auto& [name, k] : scales)
    if (std::fabs(k - 1) > 0.3) log()->debug("sim path: measured {} is {:.2f}x the simulation's", name, k);

  FullPath out;
  out.flight.reserve(path.flight.size());
  // One factor for x and z changes the length but not the direction: a carry of 180 against a
  // simulated 200 gives 0.9 and moves x 100, z 10 to 90, 9.
  for (const auto& p : path.flight) out.flight.push_back({p.t * k_t, p.x * k_c, p.y * k_a, p.z * k_c});
  if (measured.apex) out.flight[apex].y = *measured.apex;
  if (measured.flight_time) out.flight.back().t = *measured.flight_time;

  const PathPoint& last = out.flight.back();
  // The landing comes from the scaled flight, the simulated carry and the direction from the
  // unscaled one. A flight stretched from 6.0 to 6.5 s gives a time_shift of 0.5, which delays the
  // ground points without stretching their timing.
  const GroundAnchor anchor{
      .landing_t = last.t,
      .landing_x = last.x,
      .landing_y = last.y,
      .landing_z = last.z,
      .target_carry = c_t,
      .simulated_carry = c_s,
      .time_shift = last.t - landing.t,
      .direction = std::atan2(landing.z, landing.x),
      .carry_measured = measured.carry.has_value(),
  };
  auto ground = fit_ground(path, measured, anchor);
  if (!ground) return std::unexpected(std::move(ground.error()));
  out.ground = std::move(ground->ground);
  out.marks = std::move(ground->marks);

  if (measured.carry_offline) {
    if (!measured.launch_direction) return std::unexpected("measured offline without a launch direction");
    auto moved = fit_offline(out.flight, out.ground, *measured.carry_offline, *measured.launch_direction);
    if (!moved) return std::unexpected(std::move(moved.error()));
  }
  return out;
}

std::expected<GroundFit, std::string> fit_ground(const FullPath& path, const Measured& measured,
                                                 const GroundAnchor& anchor) {
  if (path.ground.empty()) return GroundFit{};
  const PathPoint& end = path.ground.back();
  const double d_s = std::hypot(end.x, end.z);
  const double r_s = d_s - anchor.simulated_carry;
  const double total =
      measured.total ? *measured.total : measured.roll.value_or(r_s) + anchor.target_carry;
  if (!finite_positive(total)) return std::unexpected("displayed total not positive");

  double q = 1;
  if (measured.total || measured.roll) {
    const double wanted = total - anchor.target_carry;
    if (std::fabs(r_s) < 0.3) return straight_run_out(path, anchor, total, "simulated roll near zero");
    // Opposite signs mean that one ball ran on and the other came back, which no positive factor
    // can match; NaN lands here too.
    if (!(wanted * r_s >= 0)) return straight_run_out(path, anchor, total, "measured roll runs the other way");
    q = wanted / r_s;
    if (q < 0.25 || q > 4) return straight_run_out(path, anchor, total, "roll ratio out of range");
  }

  GroundFit fit;
  fit.ground.reserve(path.ground.size());
  const bool remap = measured.total || measured.roll || measured.carry;
  for (const auto& p : path.ground) {
    if (!remap) {
      fit.ground.push_back({p.t + anchor.time_shift, p.x, p.y, p.z});
      continue;
    }
    // Maps the simulated landing radius to the target carry and the simulated rest to the total.
    // With simulated carry 200 and rest 210, target 190 and total 205, q is 1.5 and radius 204
    // becomes 196.
    const double u = (std::hypot(p.x, p.z) - anchor.simulated_carry) * q + anchor.target_carry;
    // A negative radius would throw the point to the far side of the origin.
    if (u < 0) return straight_run_out(path, anchor, total, "fitted radius negative");
    const double a = std::atan2(p.z, p.x);
    fit.ground.push_back({p.t + anchor.time_shift, u * std::cos(a), p.y, u * std::sin(a)});
  }
  fit.marks = path.marks;
  fit.ground.front() = {anchor.landing_t, anchor.landing_x, anchor.landing_y, anchor.landing_z};
  return fit;
}

std::expected<void, std::string> fit_offline(std::vector<PathPoint>& flight, std::vector<PathPoint>& ground,
                                             double offline, double direction_deg) {
  if (flight.empty()) return std::unexpected("empty flight");
  const double x_l = flight.back().x;
  const double z_l = flight.back().z;
  const double carry = std::hypot(x_l, z_l);
  // Offline is one leg of a right triangle with the carry as hypotenuse, so it must be the
  // shorter. Every refusal comes before the first write, leaving both vectors untouched on error.
  if (!std::isfinite(offline) || !(std::fabs(offline) < carry))
    return std::unexpected("measured offline not finite and inside the carry");
  if (!std::isfinite(direction_deg) || std::fabs(direction_deg) >= 90)
    return std::unexpected("launch direction outside -90 to 90 deg");
  if (!(x_l > 0)) return std::unexpected("landing not downrange");

  // Keeps the carry while the landing moves sideways: carry 200 with offline 10 leaves about
  // 199.75 downrange.
  const double m = std::sqrt(carry * carry - offline * offline);
  const double h = std::tan(direction_deg * std::numbers::pi / 180);
  const double l = z_l - x_l * h;  // the simulated curve off the launch line
  const double w = offline - m * h;
  const double s = w / l;
  // Scaling the sideways curve needs a simulated curve of some size and a moderate factor.
  // Otherwise the missing lateral is added with the square of the downrange share, so little of it
  // shows near the launch.
  const bool scale = std::fabs(l) >= 0.3 && std::isfinite(s) && std::fabs(s) <= 4;
  if (!scale) log()->debug("sim path: offline fitted by adding the lateral (simulated curve {:.2f} m)", l);

  const double before = heading(flight);
  for (auto& p : flight) {
    const double x = p.x * m / x_l;
    const double side = p.z - h * p.x;
    const double along = p.x / x_l;
    p.z = scale ? h * x + side * s : h * x + side + along * along * (w - l);
    p.x = x;
  }
  // Exactly on the measured landing.
  flight.back().x = m;
  flight.back().z = offline;
  // The ground is turned by as much as the last flight segment turned, so the run-out follows the
  // new heading.
  const double r = flight.size() < 2 ? 0.0 : heading(flight) - before;

  if (ground.empty()) return {};
  const PathPoint first = ground.front();
  const PathPoint last = ground.back();
  const double keep = std::hypot(last.x, last.z);
  const double cr = std::cos(r);
  const double sr = std::sin(r);
  const double dx = (last.x - first.x) * cr - (last.z - first.z) * sr;
  const double dz = (last.z - first.z) * cr + (last.x - first.x) * sr;
  const double b = m * dx + offline * dz;
  const double a = dx * dx + dz * dz;
  // Solves for the e that puts landing + e * (dx, dz) at radius keep, so the rest point holds its
  // distance from the origin after the turn. The root nearer 1 changes the run-out least; with no
  // run or no real root, e stays 1.
  const double disc = b * b - (carry * carry - keep * keep) * a;
  double e = 1;
  if (a > 0 && disc >= 0) {
    const double plus = (-b + std::sqrt(disc)) / a;
    const double minus = (-b - std::sqrt(disc)) / a;
    e = std::fabs(minus - 1) < std::fabs(plus - 1) ? minus : plus;
  }
  for (auto& p : ground) {
    const double gx = p.x - first.x;
    const double gz = p.z - first.z;
    p.x = (gx * cr - gz * sr) * e + m;
    p.z = (gz * cr + gx * sr) * e + offline;
  }
  ground.front() = flight.back();
  return {};
}

}  // namespace brivane::sim
