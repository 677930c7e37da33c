// Any bytes as a clip's pose track file: the reader refuses them or gives a
// track whose file form reads back as the same track.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "harlen/pose/track.hpp"

namespace {

bool finite(float v) { return std::isfinite(v); }

bool all_finite(const harlen::pose::track::PoseTrack& t) {
  for (const auto& f : t.frames) {
    if (f.score && !finite(*f.score)) return false;
    if (f.bbox && !(finite(f.bbox->x1) && finite(f.bbox->y1) && finite(f.bbox->x2) && finite(f.bbox->y2))) return false;
    for (const auto& k : f.keypoints)
      if (!finite(k.x) || !finite(k.y) || !finite(k.score)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto track = harlen::pose::track::PoseTrack::from_json(text);
  if (!track) return 0;
  auto bytes = track->to_json();
  if (!bytes) std::abort();
  auto again = harlen::pose::track::PoseTrack::from_json(*bytes);
  // Values beyond the float range read as infinities, which are written as
  // null and refused on the way back; every other track reads back equal.
  if (again ? !(*again == *track) : all_finite(*track)) std::abort();
  return 0;
}
