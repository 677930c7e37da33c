#pragma once
// What the Open Connect client sends of a completed shot: the launch (its
// gaps filled from its own actor's flight), the own actor's flight, the club
// delivery and the face impact, with the shot's key and source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/accumulator.hpp"
#include "skelder/types.hpp"

namespace brivane::openconnect::client::shot {

struct OutputShot {
  std::optional<skelder::types::Launch> launch;
  std::optional<skelder::types::FlightResult> flight;  // the shot's own actor's flight only
  std::optional<skelder::types::ClubData> club;
  std::optional<skelder::types::FaceImpact> impact;
  std::string source;              // the source actor id
  skelder::types::ShotKey key;
  std::uint32_t shot_number = 0;   // the key's; the client puts its own in before mapping

  // At least one of launch, flight, club and impact is present; a shot
  // without data is not sent.
  bool has_data() const { return launch || flight || club || impact; }

  bool operator==(const OutputShot&) const = default;
};

OutputShot output_shot(const skelder::accumulator::CompletedShot& shot, std::string_view source);

}  // namespace brivane::openconnect::client::shot
