/*
 * Flies a ball from launch to the ground and reduces the flight to a summary. launch_state
 * converts launch numbers to SI units, fly steps the state forward until landing() reports a
 * crossing or the step cap is reached, and summarize derives the results from the start and end
 * states. simulate_shot then settles the end state on a surface. interpolate_trajectory reads
 * positions back from the stored points.
 */
#include "ovitra/trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "flight_kernel.hpp"
#include "ovitra/rk4.hpp"

namespace ovitra {
namespace {

TrajectoryPoint point_of(const BallState& s) { return {s.t, s.pos, s.vel}; }

struct Flight {
  FlightSummary summary;
  BallState end;  // the landing, or the last state when the step cap was reached
};

Flight fly(const BallState& start, const AeroModel& model) {
  // The stored point is lifted to height 0, but the returned end state keeps its negative height.
  if (start.pos.y < 0) {
    std::vector<TrajectoryPoint> points{{start.t, {start.pos.x, 0, start.pos.z}, start.vel}};
    FlightSummary summary = summarize(start, std::move(points), 0, start);
    // Nothing was flown: no distance, whatever the start's position.
    summary.flight_time = 0;
    summary.carry = 0;
    summary.offline = 0;
    return {std::move(summary), start};
  }
  const Vec3 gravity{0, -model.gravity(), 0};
  return detail::with_flight(model, gravity, [&](auto& accel) -> Flight {
    std::vector<TrajectoryPoint> points;
    points.reserve(1024);
    points.push_back(point_of(start));
    double apex = 0;
    BallState state = start;
    for (unsigned n = 1; n <= kFlightSteps; ++n) {
      // The spin is held through the step and decayed afterwards from the state at the step's
      // start, so prev has to be copied before state is overwritten.
      accel.hold(state.spin);
      const rk4::PosVel next = detail::flight_step(state.pos, state.vel, state.t, kFlightStep, accel);
      const BallState prev = state;
      state.pos = next.pos;
      state.vel = next.vel;
      state.spin = accel.spin_after(prev, kFlightStep);
      // Computed from the step count, so rounding does not build up as it would by adding the step
      // each time.
      state.t = start.t + n * kFlightStep;
      // Height above the start, not above the ground. A NaN height compares false and leaves the
      // apex as it was.
      apex = std::max(apex, state.pos.y - start.pos.y);
      // Tested before sampling, so a step that ends below the ground contributes its crossing
      // point and not its end state.
      if (const auto land = landing(prev, state)) {
        points.push_back(point_of(*land));
        return {summarize(start, std::move(points), apex, *land), *land};
      }
      if (n % kFlightPointEvery == 0) points.push_back(point_of(state));
    }
    // At the step cap the final state is added unless the sampling has just stored it.
    if (points.back().t < state.t) points.push_back(point_of(state));
    return {summarize(start, std::move(points), apex, state), state};
  });
}

}  // namespace

// x points downrange, y up and z right. The backspin axis is level and turns with the aim, staying
// square to the heading; positive sidespin lies along -y. 100 mph at 30 degrees gives 44.704 m/s,
// so vy = 22.352, and 3000 rpm is 314.16 rad/s.
BallState launch_state(const LaunchParams& launch) {
  const double v = launch.speed_mph * kMphToMs;
  const double a = launch.vertical_deg * std::numbers::pi / 180;
  const double b = launch.horizontal_deg * std::numbers::pi / 180;
  const double back = launch.backspin_rpm * std::numbers::pi / 30;
  const double side = launch.sidespin_rpm * std::numbers::pi / 30;
  return BallState{
      0,
      {0, 0, 0},
      {v * std::cos(a) * std::cos(b), v * std::sin(a), v * std::cos(a) * std::sin(b)},
      {-back * std::sin(b), -side, back * std::cos(b)},
  };
}

FlightSummary simulate_flight(const LaunchParams& launch, const AeroModel& model) {
  return fly(launch_state(launch), model).summary;
}

FlightSummary simulate_flight_from(const BallState& start, const AeroModel& model) {
  return fly(start, model).summary;
}

ShotResult simulate_shot(const LaunchParams& launch, const AeroModel& model, const Surface& surface) {
  Flight flight = fly(launch_state(launch), model);
  ShotResult shot;
  shot.ground = surface.settle(flight.end, model);
  shot.flight = std::move(flight.summary);
  // Straight-line distance from the origin, where launch_state puts the ball, not the length of
  // the path.
  shot.total = std::hypot(shot.ground.final_state.pos.x, shot.ground.final_state.pos.z);
  return shot;
}

FlightSummary summarize(const BallState& start, std::vector<TrajectoryPoint> points, double apex,
                        const BallState& landing) {
  FlightSummary s;
  s.points = std::move(points);
  s.flight_time = landing.t - start.t;
  s.carry = std::hypot(landing.pos.x - start.pos.x, landing.pos.z - start.pos.z);
  s.apex = apex;
  s.offline = landing.pos.z - start.pos.z;
  const double horizontal = std::hypot(landing.vel.x, landing.vel.z);
  // A velocity of (10, -5, 0) gives 26.6 degrees. Without horizontal speed the angle is set to 90,
  // even for a ball at rest; a ball still rising at the step cap gets a negative angle.
  s.descent_angle = horizontal <= 1e-10 ? 90.0 : std::atan2(-landing.vel.y, horizontal) * 180 / std::numbers::pi;
  s.landing_spin = landing.spin;
  return s;
}

std::optional<Vec3> interpolate_trajectory(std::span<const TrajectoryPoint> points, double t) {
  if (points.empty() || std::isnan(t) || t < points.front().t) return std::nullopt;
  if (t >= points.back().t) return points.back().pos;
  // The first point later than t; a list that is not ordered in time (or
  // holds NaN times) still gives an index inside it.
  std::size_t lo = 0;
  std::size_t hi = points.size() - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (points[mid].t > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const std::size_t i = std::max<std::size_t>(hi, 1);
  const TrajectoryPoint& a = points[i - 1];
  const TrajectoryPoint& b = points[i];
  const double span = b.t - a.t;
  // Equal or NaN times would make the fraction below meaningless, so the earlier point is
  // returned.
  if (!(span > 0)) return a.pos;
  // With times 0, 1, 2 and t = 1.5 the search ends on the last point, so f = 0.5 and x values of
  // 10 and 20 give 15.
  const double f = (t - a.t) / span;
  return a.pos + (b.pos - a.pos) * f;
}

}  // namespace ovitra
