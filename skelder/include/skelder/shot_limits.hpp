#pragma once
// What no golf shot can have: the range of each launch, club, face-impact
// and carry value a shot may hold. A value outside its range is no reading
// of a ball (a negative ball speed, a launch behind the golfer, spin beyond
// any ball's), so a shot that holds one is refused where it comes in and is
// not sent on, rather than changed (clamped or wrapped) into another shot.
// Values that are not numbers (NaN) stand for "no value" and are not judged
// here; an infinite one is outside every range, and so is a value that
// becomes infinite in the range's unit (1e308 m/s in mph).

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace skelder::shot_limits {

// Both ends included.
struct Range {
  double low = 0;
  double high = 0;
};

inline constexpr Range kBallSpeedMph{0, 300};
inline constexpr Range kVerticalLaunchDeg{-45, 90};
inline constexpr Range kHorizontalLaunchDeg{-90, 90};
inline constexpr Range kSpinRpm{-30'000, 30'000};  // back spin and side spin
inline constexpr Range kTotalSpinRpm{0, 30'000};
inline constexpr Range kSpinAxisDeg{-180, 180};
inline constexpr Range kCarryYards{0, 1'000};
inline constexpr Range kClubSpeedMph{0, 250};
inline constexpr Range kClubAngleDeg{-90, 90};  // path, attack angle, face angle, dynamic loft
inline constexpr Range kFaceImpactMm{-100, 100};

// A value outside its range, named as the caller names the field.
struct Fault {
  std::string field;
  double value = 0;
  Range range;
  std::string_view unit;  // "mph", "deg", "rpm", "yd", "mm"

  // "launch_speed -150 mph is outside 0 to 300 mph"
  std::string to_string() const;
};

// The fault of one value; none when it lies in the range or is not a number.
std::optional<Fault> check(std::string_view field, double value, Range range, std::string_view unit);

// The first of the faults that is one; none when none is.
std::optional<Fault> first_of(std::initializer_list<std::optional<Fault>> faults);

// The first value of the record outside its range, by its bus field name
// (a face impact's as "impact.lateral", a flight's carry as
// "carry_distance"); none when every value present lies in its range.
std::optional<Fault> first_fault(const types::Launch& launch);
std::optional<Fault> first_fault(const types::ClubData& club);
std::optional<Fault> first_fault(const types::FaceImpact& impact);
std::optional<Fault> first_fault(const types::FlightResult& flight);
// The first fault of the parts of a shot that are present, in this order.
std::optional<Fault> first_fault(const std::optional<types::Launch>& launch,
                                 const std::optional<types::ClubData>& club,
                                 const std::optional<types::FaceImpact>& impact,
                                 const std::optional<types::FlightResult>& flight);

// The first fault of a shot.launch, shot.club, shot.impact or shot.flight
// body; none for any other body. Every road a shot comes in by (device
// cards, simulator links, peers on the bus socket) judges its bodies here.
std::optional<Fault> first_fault(const message::SkpBody& body);

}  // namespace skelder::shot_limits
