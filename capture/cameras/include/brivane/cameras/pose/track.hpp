#pragma once
// The pose track of one camera's clip, as the clip queue writes it beside
// the clip and hands it to the swing report writer.

#include <cstddef>

#include "harlen/pose/track.hpp"

namespace brivane::cameras::pose {

using harlen::pose::track::PoseFrame;
using harlen::pose::track::PoseTrack;

// The frames of a track on which a person was found.
std::size_t frames_with_person(const PoseTrack& track);

}  // namespace brivane::cameras::pose
