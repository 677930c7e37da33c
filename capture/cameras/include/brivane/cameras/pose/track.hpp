#pragma once
// The pose track of one camera's clip: the golfer's keypoints on every
// frame, written beside the clip as "<camera>.pose.json".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/skeleton.hpp"

namespace brivane::cameras::pose {

// joins tracker at merge: the track record of the pose library takes the
// place of these two.
struct PoseFrame {
  std::uint64_t t_ns = 0;
  std::optional<float> score;
  std::optional<harlen::pose::geometry::BBox> bbox;
  std::vector<harlen::pose::Keypoint> keypoints;  // none when nobody was found
};

struct PoseTrack {
  std::uint32_t version = 1;
  std::string model;
  std::string detector;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  harlen::pose::image::Rotation rotation = harlen::pose::image::Rotation::Deg0;
  std::vector<PoseFrame> frames;

  // The clip path with ".pose.json" in place of its extension.
  static std::filesystem::path path_for(const std::filesystem::path& clip);
  std::string to_json() const;
  std::expected<std::filesystem::path, harlen::Error> write_beside(const std::filesystem::path& clip) const;
};

// The frames of a track on which a person was found.
std::size_t frames_with_person(const PoseTrack& track);

}  // namespace brivane::cameras::pose
