#pragma once
// The flight: a launch turned into a ball state, integrated with fixed 1 ms
// Runge-Kutta steps until it crosses the ground, summarised, and in
// `simulate_shot` handed to the ground for bounce and roll.

#include <optional>
#include <span>
#include <vector>

#include "ovitra/aero.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

inline constexpr double kMphToMs = 0.44704;
inline constexpr double kFlightStep = 0.001;           // s
inline constexpr unsigned kFlightSteps = 120000;       // 120 s
inline constexpr unsigned kFlightPointEvery = 10;      // steps between kept points

struct LaunchParams {
  double speed_mph = 0;
  double vertical_deg = 0;    // above the ground
  double horizontal_deg = 0;  // positive to the right
  double backspin_rpm = 0;
  double sidespin_rpm = 0;    // positive curves to the right
};

struct TrajectoryPoint {
  double t = 0;
  Vec3 pos;
  Vec3 vel;
  constexpr bool operator==(const TrajectoryPoint&) const = default;
};

struct FlightSummary {
  std::vector<TrajectoryPoint> points;
  double flight_time = 0;    // s
  double carry = 0;          // m, horizontal straight line from launch to landing
  double apex = 0;           // m above the launch height
  double offline = 0;        // m, landing z minus launch z
  double descent_angle = 0;  // degrees, positive when falling
  Vec3 landing_spin;         // rad/s
};

struct ShotResult {
  FlightSummary flight;
  GroundResult ground;
  double total = 0;  // m, launch point to rest, hypot of the final x and z
};

// The ball state at launch: at the origin, the launch converted to SI.
BallState launch_state(const LaunchParams& launch);

FlightSummary simulate_flight(const LaunchParams& launch, const AeroModel& model);
// The flight from any state; a start below the ground is not integrated.
FlightSummary simulate_flight_from(const BallState& start, const AeroModel& model);
ShotResult simulate_shot(const LaunchParams& launch, const AeroModel& model, const Surface& surface);

FlightSummary summarize(const BallState& start, std::vector<TrajectoryPoint> points, double apex,
                        const BallState& landing);

// The position at time t, linear between the stored points; nothing for an
// empty list, a time before the first point, or a NaN time.
std::optional<Vec3> interpolate_trajectory(std::span<const TrajectoryPoint> points, double t);

}  // namespace ovitra
