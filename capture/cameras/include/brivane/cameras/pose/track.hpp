#pragma once
// The pose track of one camera's clip, as the clip queue writes it beside
// the clip and hands it to the swing analysis.

#include <cstddef>

#include "harlen/golf/track.hpp"
#include "harlen/pose/track.hpp"

namespace brivane::cameras::pose {

using harlen::pose::track::PoseFrame;
using harlen::pose::track::PoseTrack;

// The frames of a track on which a person was found.
std::size_t frames_with_person(const PoseTrack& track);

// The track in the form the swing analysis reads.
harlen::golf::PoseTrack swing_track(const PoseTrack& track);

}  // namespace brivane::cameras::pose
