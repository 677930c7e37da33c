#pragma once
// The BallData and ClubData messages of one output shot.

#include <cstdint>
#include <optional>

#include "pureplay/connect/codec.hpp"
#include "pureplay/connect/shot.hpp"

namespace brivane::pureplay::connect::mapper {

struct MappedShot {
  codec::BallData ball;
  std::optional<codec::ClubData> club;  // only when at least one club value is known
  bool operator==(const MappedShot&) const = default;
};

// Nothing when the shot has no launch or no ball value at all. Speeds go
// out in m/s, impact offsets in millimetres; a value that is absent (or not
// finite, where a finite value is needed) leaves its bit clear and is
// written as 0.
std::optional<MappedShot> map_shot(const shot::OutputShot& shot, std::uint32_t shot_id);

}  // namespace brivane::pureplay::connect::mapper
