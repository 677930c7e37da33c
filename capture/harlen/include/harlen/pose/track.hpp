#pragma once
// A clip's pose track: the golfer's keypoints on every frame of one camera's
// clip, stored beside the clip as "<camera>.pose.json".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harlen/error.hpp"
#include "harlen/pose/geometry.hpp"
#include "harlen/pose/image.hpp"
#include "harlen/pose/skeleton.hpp"

namespace harlen::pose::track {

// The only track version written and read.
inline constexpr std::uint32_t kVersion = 1;

// One clip frame: its time from the clip's sidecar and, when the golfer was
// found, the pose's score, the box the pose model looked in and the 26
// keypoints. A frame without a pose has its time only.
struct PoseFrame {
  std::uint64_t t_ns = 0;
  std::optional<float> score;
  std::optional<geometry::BBox> bbox;
  std::vector<Keypoint> keypoints;

  // A frame carrying a copy of the pose's keypoints, score and box.
  static PoseFrame with_pose(std::uint64_t t_ns, const Pose& pose);
  // The frame's pose when it has a full skeleton (a missing box reads as
  // four zeros, a missing score as 0).
  std::optional<Pose> pose() const;

  bool operator==(const PoseFrame&) const = default;
};

struct PoseTrack {
  std::uint32_t version = kVersion;
  skeleton::Skeleton skeleton = skeleton::Skeleton::Halpe26;
  std::string model;     // the pose model's name
  std::string detector;  // the person detector's name
  std::uint32_t width = 0;   // of the tracked (turned) picture
  std::uint32_t height = 0;
  image::Rotation rotation = image::Rotation::Deg0;  // applied before tracking
  std::vector<PoseFrame> frames;                     // one per clip frame, in order

  // The file's bytes: compact JSON, keys in the order of the fields above.
  std::expected<std::string, Error> to_json() const;
  static std::expected<PoseTrack, Error> from_json(std::string_view text);
  static std::expected<PoseTrack, Error> read(const std::filesystem::path& path);
  // The clip's folder and stem with ".pose.json" ("clip" for a path without
  // a file name, appended to it).
  static std::filesystem::path path_for(const std::filesystem::path& clip);
  // Writes the track atomically beside the clip; gives the path written.
  std::expected<std::filesystem::path, Error> write_beside(const std::filesystem::path& clip) const;

  bool operator==(const PoseTrack&) const = default;
};

}  // namespace harlen::pose::track
