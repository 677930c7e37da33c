#pragma once
// What the Pureplay Connect output sends of a completed shot: the launch,
// the flight, the club delivery and the face impact, with the shot's key,
// its source actor and whether that actor measures or simulates.

#include <optional>
#include <string>
#include <string_view>

#include "skelder/accumulator.hpp"
#include "skelder/types.hpp"

namespace brivane::pureplay::connect::shot {

struct OutputShot {
  std::optional<skelder::types::Launch> launch;
  std::optional<skelder::types::FlightResult> flight;
  std::optional<skelder::types::ClubData> club;
  std::optional<skelder::types::FaceImpact> impact;
  std::string source;                                // the source actor id
  skelder::types::ShotKey key;
  std::optional<skelder::types::Source> source_kind;  // none: unknown

  bool operator==(const OutputShot&) const = default;
};

// The launch with its gaps filled from a modeled flight
// (CompletedShot::launch_for_flight), the own actor's flight, club, impact.
OutputShot output_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source);

// The launch as measured and no flight; club and impact as output_shot.
OutputShot measured_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source);

}  // namespace brivane::pureplay::connect::shot
