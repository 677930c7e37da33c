// Any bytes as a clip's pose track file: the reader refuses them or gives a
// track whose file form reads back as the same track.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "harlen/pose/track.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto track = harlen::pose::track::PoseTrack::from_json(text);
  if (!track) return 0;
  auto bytes = track->to_json();
  if (!bytes) std::abort();
  // Numbers beyond the float range are refused by the reader, so every
  // track that reads is written to a file that reads back equal.
  auto again = harlen::pose::track::PoseTrack::from_json(*bytes);
  if (!again || !(*again == *track)) std::abort();
  return 0;
}
