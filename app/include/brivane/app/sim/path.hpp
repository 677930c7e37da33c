#pragma once
// The modeled path of one shot: the full-resolution record the flight model
// fits, and its decimation into the small `FlightPath` that travels with the
// shot (at most 40 flight and 24 ground points, milliseconds and centimetres).

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "brivane/shot.hpp"
#include "ovitra/ground.hpp"
#include "ovitra/trajectory.hpp"

namespace brivane::sim {

// The log target of the flight model, the fit and the path record.
inline constexpr std::string_view kSimLogTarget = "brivane::sim";

inline constexpr std::size_t kMaxFlightPoints = 40;
inline constexpr std::size_t kMaxGroundPoints = 24;
// A point farther than this from the chord between kept points is kept.
inline constexpr double kRdpTolerance = 0.25;  // m
// A hop that rises more than this keeps its take-off and its top.
inline constexpr double kHopKeepHeight = 0.05;  // m

// t in seconds from launch; x downrange, y up, z across (positive on the
// side of a positive launch direction), metres.
struct PathPoint {
  double t = 0;
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const PathPoint&) const = default;
};

struct FullPath {
  std::vector<PathPoint> flight;
  std::vector<PathPoint> ground;
  // One index into `ground` per bounce, ascending, no two equal in a row.
  std::vector<std::size_t> marks;

  // The flight points and, when `take_ground`, the ground points of the
  // result with one mark per impact: the ground point nearest in time to it.
  static FullPath make(std::vector<PathPoint> flight, const ovitra::GroundResult& ground, bool take_ground);
  // The flight points of a simulated shot, then `make` with its ground.
  static FullPath from_shot(const ovitra::ShotResult& shot, bool take_ground);

  // The published path: apex, hop tops and shape kept, within the point
  // caps, rounded.
  records::FlightPath decimated() const;

  bool operator==(const FullPath&) const = default;
};

// Ramer-Douglas-Peucker between the fixed points `keep` (ascending indices):
// the kept indices, ascending.
std::vector<std::size_t> rdp(std::span<const PathPoint> points, std::span<const std::size_t> keep);

// `n` points evenly spaced in time from the first to the last, positions
// interpolated linearly; the first and last copied.
std::vector<PathPoint> resample(std::span<const PathPoint> points, std::size_t n);

// t to 0.001 s and x, y, z to 0.01 m; points whose time does not advance
// are dropped, except the last, which takes the previous point's place.
std::vector<PathPoint> round_points(std::span<const PathPoint> points);

}  // namespace brivane::sim
