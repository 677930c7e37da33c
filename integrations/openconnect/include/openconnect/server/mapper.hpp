#pragma once
// From an Open Connect shot message to the hub's shot records.

#include <optional>

#include "openconnect/client/api.hpp"
#include "skelder/shot_limits.hpp"
#include "skelder/types.hpp"

namespace brivane::openconnect::server::mapper {

namespace api = client::api;

// Speed in mph and the two angles always; the spin from BackSpin and
// SideSpin, or from TotalSpin and SpinAxis when both components are zero
// and the total is not.
skelder::types::Launch map_launch(const api::BallData& ball);
// A modeled flight with the carry alone (metres when Units says "meters" or
// "metres" in any case, else yards); none without CarryDistance.
std::optional<skelder::types::FlightResult> map_flight(const api::GsProMessage& message);
// Club speeds in mph, path, attack, face and loft.
skelder::types::ClubData map_club(const api::ClubData& club);
// The two face impacts in millimetres.
skelder::types::FaceImpact map_impact(const api::ClubData& club);

// The first value of a shot message that no shot can have (see
// skelder/shot_limits.hpp), named by its key ("BallData.Speed"): the ball's
// values, the carry when given, and the club's values that the shot uses
// when the message has club data (Lie and ClosureRate are not used).
std::optional<skelder::shot_limits::Fault> impossible_value(const api::GsProMessage& message);

// Rounded to the nearest integer (halves away from zero), held to the
// range of a 32-bit integer; not a number gives 0.
std::int32_t round_rpm(double value);

}  // namespace brivane::openconnect::server::mapper
