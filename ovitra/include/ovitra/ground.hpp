#pragma once
// The ground model: the landing test of a flight step, the single impact of
// the ball on the ground, and the settle of a landed ball through hops,
// slide and roll until it rests or a limit is reached.

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "ovitra/aero.hpp"
#include "ovitra/surface.hpp"
#include "ovitra/vec3.hpp"

namespace ovitra {

// The phase of the motion that starts at a ground point.
enum class GroundPhase : std::uint8_t {
  Air = 0,    // a bounce's take-off, or a sample of a hop in the air
  Slide = 1,  // the contact point slips
  Roll = 2,   // rolling without slip, or at rest
};

struct GroundPoint {
  BallState state;
  GroundPhase phase = GroundPhase::Air;
  bool operator==(const GroundPoint&) const = default;
};

// One bounce.
struct ImpactRecord {
  Surface surface;
  double t = 0;
  Vec3 pos;
  Vec3 normal;
  Vec3 vel_in;
  Vec3 vel_out;
  Vec3 spin_in;
  Vec3 spin_out;
};

enum class GroundEnd : std::uint8_t {
  AtRest = 0,       // the ball stopped
  TimeLimit = 1,    // the time on the ground (or in a hop) ran out
  ImpactLimit = 2,  // the bounce count ran out
};

struct GroundResult {
  std::vector<GroundPoint> points;
  std::vector<ImpactRecord> impacts;
  BallState final_state;
  GroundEnd end = GroundEnd::AtRest;
};

// A ground model settles a landed ball.
template <class G>
concept GroundModel = requires(const G& ground, const BallState& landing, const AeroModel& model) {
  { ground.settle(landing, model) } -> std::same_as<GroundResult>;
};

// The landing test of one flight step, the same for every ground model: the
// state where the height, taken as linear over the step, reaches 0 (height
// set to exactly 0, every other field interpolated), or nothing when the
// step does not go from above ground to at or below it.
std::optional<BallState> landing(const BallState& prev, const BallState& next);

// The ball's bounce on the plane: the state after the impact (time and
// position unchanged); a ball not moving into the plane passes unchanged.
BallState impact(const BallState& state, const GroundPlane& plane, const AeroModel& model);

// Whether a hop counts: the ball gained no energy in the air, or the bounce
// took at least g x `min_hop_height` per unit mass more than the air gave.
bool hops_die_out(const BallState& before, const BallState& take_off, const BallState& next_landing,
                  const AeroModel& model, double min_hop_height);

// The ground simulation with its limits, always on the flat plane y = 0.
struct GroundPhysics {
  Surface surface;
  double max_step = 0.001;        // s, the largest time step on the ground
  double rest_speed = 0.01;       // m/s, below it a rolling ball stops
  double slip_tolerance = 0.01;   // m/s, a slower slip locks into rolling
  double min_hop_height = 0.005;  // m, the least height of a hop
  std::uint64_t max_impacts = 200;
  double max_time = 120;          // s on the ground

  // The limits a `Surface` settles with.
  static GroundPhysics of(const Surface& surface) { return GroundPhysics{.surface = surface}; }

  // Follows the landed ball until it rests or a limit is reached. Besides
  // the limits above, the integration steps are counted (twice the steps
  // that `max_time` allows at `max_step`, and a margin), so that a run whose
  // time cannot advance still ends, with `TimeLimit`; a state that is no
  // longer finite can never rest and ends the same way at once.
  GroundResult settle(const BallState& landing, const AeroModel& model) const;
};

static_assert(GroundModel<Surface>);
static_assert(GroundModel<GroundPhysics>);

}  // namespace ovitra
