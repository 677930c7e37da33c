/*
 * Converts the protocol's launch and completion messages into skelder records, and keeps small
 * lookups by shot id. launch and stroke both pass their measurements through finite, rpm or
 * metres, so a NaN or infinite number ends up as an empty field rather than a bad value. stroke
 * does no lookup itself: the caller hands in the hub shot id and the launch, and the outcome table
 * decides whether they are used. Nothing here locks.
 */
#include "pureplay/accessory/shots.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pureplay/accessory/game.hpp"

namespace brivane::pureplay::accessory::shots {

namespace kinds = skelder::kinds;
using skelder::types::Launch;
using skelder::units::Distance;
using skelder::units::Velocity;

namespace {

std::optional<double> finite(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Rounds to a whole number and clamps to the int32 range: 2500.5 gives 2501, -2500.5 gives -2501,
// and 1e12 gives the int32 maximum.
std::optional<std::int32_t> rpm(const std::optional<double>& v) {
  const auto f = finite(v);
  if (!f) return std::nullopt;
  const double r = std::round(*f);  // halves away from zero
  // The bounds are tested on the double before the cast, because converting an out-of-range double
  // to an integer is undefined behaviour.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::optional<Distance> metres(const std::optional<double>& v) {
  const auto f = finite(v);
  if (!f) return std::nullopt;
  return Distance::Meters(*f);
}

// Maps a protocol outcome name to a stroke outcome. The flew flag tells stroke whether the ball
// was really struck, and so whether shot id, launch and flight data may be attached.
struct OutcomeName {
  std::string_view name;
  kinds::StrokeOutcome outcome;
  bool flew;
};

constexpr std::array<OutcomeName, 10> kOutcomes{{
    {"InPlay", kinds::StrokeOutcome::InPlay, true},
    {"Green", kinds::StrokeOutcome::Green, true},
    {"Holed", kinds::StrokeOutcome::Holed, true},
    {"OB", kinds::StrokeOutcome::OutOfBounds, true},
    {"Water", kinds::StrokeOutcome::Water, true},
    {"Lost", kinds::StrokeOutcome::Lost, true},
    {"Unplayable", kinds::StrokeOutcome::Unplayable, true},
    {"PenaltyOnly", kinds::StrokeOutcome::PenaltyOnly, false},
    {"Gimme", kinds::StrokeOutcome::Gimme, false},
    {"AutoPutt", kinds::StrokeOutcome::AutoPutt, false},
}};

}  // namespace

// Returns a copy, so the caller holds no pointer into items_ that a later change could leave
// dangling.
std::optional<skelder::types::ShotKey> ShotMap::get(std::string_view id) const {
  if (const auto* k = items_.get(id)) return *k;
  return std::nullopt;
}

std::optional<Launch> Flown::get(std::string_view id) const {
  if (const auto* l = items_.get(id)) return *l;
  return std::nullopt;
}

// Keeps the ids in arrival order without duplicates. When the list is full the front entry, the
// oldest, is dropped first. Inserting a known id again does not move it to the back, so it still
// ages out from its first insertion.
void Discarded::insert(std::string_view id) {
  if (contains(id)) return;
  if (ids_.size() >= model::Recent<int>::kMax) ids_.erase(ids_.begin());
  ids_.emplace_back(id);
}

bool Discarded::contains(std::string_view id) const { return std::ranges::find(ids_, id) != ids_.end(); }

// Ball speed is the one required measurement: without a finite speed there is no launch at all,
// while a missing angle or spin only leaves its own field empty.
std::optional<Launch> launch(const protocol::ShotLaunched& shot) {
  const auto speed = finite(shot.ball_speed_ms);
  if (!speed) return std::nullopt;
  Launch l;
  l.launch_speed = Velocity::MetersPerSecond(*speed);
  l.launch_azimuth = finite(shot.direction_deg);
  l.launch_elevation = finite(shot.launch_angle_deg);
  l.backspin_rpm = rpm(shot.back_spin_rpm);
  l.sidespin_rpm = rpm(shot.side_spin_rpm);
  return l;
}

// Gives nothing unless the shot id is non-empty and hole, stroke number and outcome are all
// present. An outcome name outside kOutcomes also gives nothing.
std::optional<kinds::GameStroke> stroke(const protocol::ShotCompleted& shot, const std::optional<std::string>& hub_shot_id,
                                        const skelder::types::GolferId& golfer, const std::optional<Launch>& flown,
                                        const std::optional<std::string>& replaces) {
  if (!shot.shot_id || shot.shot_id->empty() || !shot.hole_number || !shot.stroke_number || !shot.outcome) {
    return std::nullopt;
  }
  const OutcomeName* found = nullptr;
  for (const auto& o : kOutcomes) {
    // Case is ignored, so "ob" matches "OB". The table names differ even without case, so at most
    // one row can match.
    if (protocol::ascii_iequal(o.name, *shot.outcome)) found = &o;
  }
  if (found == nullptr) return std::nullopt;
  kinds::GameStroke s;
  s.stroke_id = *shot.shot_id;
  // A gimme, for example, has flew set to false, so its stroke carries no hub shot id even if the
  // caller passed one.
  if (found->flew) s.shot_id = hub_shot_id;
  s.replaces = replaces;
  s.golfer = golfer;
  s.hole = *shot.hole_number;
  s.stroke_number = *shot.stroke_number;
  if (found->flew) {
    s.flown = flown;
    // One of the three distances is enough to create a flight result; the others stay empty in it.
    if (shot.carry_m || shot.total_m || shot.apex_m) {
      skelder::types::FlightResult f;
      f.basis = skelder::types::Basis::Modeled;
      f.model = "Pureplay";
      f.carry_distance = metres(shot.carry_m);
      f.total_distance = metres(shot.total_m);
      f.max_height = metres(shot.apex_m);
      s.flight = f;
    }
  }
  s.outcome = found->outcome;
  s.putt = shot.is_putt;
  s.penalty_strokes = shot.penalty_strokes.value_or(0);
  if (shot.lie) s.lie = kinds::Lie{game::surface(*shot.lie), std::nullopt, std::nullopt};
  s.start_position = game::position(shot.start);
  s.end_position = game::position(shot.end);
  s.start_distance_to_hole = metres(shot.start_dist_to_hole_m);
  s.end_distance_to_hole = metres(shot.end_dist_to_hole_m);
  return s;
}

}  // namespace brivane::pureplay::accessory::shots
