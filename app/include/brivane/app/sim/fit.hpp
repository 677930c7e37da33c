#pragma once
// Bending a simulated path onto what the launch monitor measured: the flight
// scaled to the measured carry, apex and flight time, the bounce and roll
// remapped to the measured total or roll, and the landing moved to the
// measured carry offline with the roll turned along.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "brivane/app/sim/path.hpp"
#include "skelder/types.hpp"

namespace brivane::sim {

// What the shot's own device measured; distances in metres.
struct Measured {
  std::optional<double> carry;
  std::optional<double> carry_offline;     // only when finite
  std::optional<double> launch_direction;  // degrees
  std::optional<double> apex;
  std::optional<double> flight_time;    // s
  std::optional<double> descent_angle;  // degrees, only when finite
  std::optional<double> total;
  std::optional<double> roll;
  std::optional<double> total_offline;  // only when finite

  static Measured from_shot(const std::optional<skelder::types::FlightResult>& own,
                            std::optional<double> launch_direction);

  bool operator==(const Measured&) const = default;
};

// Where the fitted flight ends, for the ground fit.
struct GroundAnchor {
  double landing_t = 0;
  double landing_x = 0;
  double landing_y = 0;
  double landing_z = 0;
  double target_carry = 0;
  double simulated_carry = 0;
  double time_shift = 0;  // added to every ground point's time
  double direction = 0;   // radians from the x axis towards z
  bool carry_measured = false;
};

struct GroundFit {
  std::vector<PathPoint> ground;
  std::vector<std::size_t> marks;
};

// Each answer is the fitted part, or the reason there is none.
std::expected<FullPath, std::string> anchor_path(const FullPath& path, const Measured& measured);
std::expected<GroundFit, std::string> fit_ground(const FullPath& path, const Measured& measured,
                                                 const GroundAnchor& anchor);
// Changes both lists in place; on a reason they are left part-changed.
std::expected<void, std::string> fit_offline(std::vector<PathPoint>& flight, std::vector<PathPoint>& ground,
                                             double offline, double direction_deg);

}  // namespace brivane::sim
