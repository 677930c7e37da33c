#pragma once
// The index of recorded swing clips on disk: one folder per swing under the
// clip folder, its "shot.json" naming the shots and the cameras' clips.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brivane/clips.hpp"
#include "brivane/config/replay.hpp"
#include "harlen/sidecar.hpp"
#include "skelder/codec.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/types.hpp"

namespace brivane::cameras {

using records::ShotVideo;
using skelder::types::ShotKey;

// One shot of a swing.
struct ClipShot {
  ShotKey key;
  std::string device;
  std::uint64_t impact_lead_ms = 0;
  std::optional<skelder::types::Handedness> hand;
  std::optional<skelder::types::GolferId> golfer;
  bool operator==(const ClipShot&) const = default;
};

// The record of a swing folder's "shot.json".
struct ShotFile {
  std::uint32_t version = 1;
  std::vector<ClipShot> shots;
  std::vector<ShotVideo> cameras;
  bool operator==(const ShotFile&) const = default;
};

// The folder of one recording, valid for the generation it carries.
struct ClipSlot {
  std::string id;
  std::filesystem::path dir;
  std::uint64_t generation = 0;
  bool operator==(const ClipSlot&) const = default;
};

struct StoredClip {
  std::string id;
  std::filesystem::path dir;
  std::vector<ClipShot> shots;
  std::vector<ShotVideo> cameras;
  std::uint64_t recordings = 0;
};

struct CameraClip {
  ClipSlot slot;
  std::filesystem::path avi;
  std::vector<ClipShot> shots;
  ShotVideo video;
};

struct FinishOutcome {
  std::vector<ShotKey> pruned;
  bool registered = false;
};

class ClipStore {
 public:
  std::vector<ShotKey> load(const std::filesystem::path& folder, std::uint32_t keep);
  std::vector<ShotKey> reindex(const std::filesystem::path& folder, std::uint32_t keep);
  std::vector<ShotKey> clear();
  std::uint64_t generation() const;
  std::expected<ClipSlot, std::error_code> begin(const std::filesystem::path& clip_folder,
                                                 const std::vector<ClipShot>& shots, std::uint64_t generation);
  FinishOutcome finish(const ClipSlot& slot, ShotVideo video, std::uint32_t keep);
  void abandon(const ClipSlot& slot);
  bool is_current(const ClipSlot& slot) const;
  std::optional<CameraClip> camera_clip(std::string_view shot_id, std::string_view camera) const;
  std::optional<std::filesystem::path> file(std::string_view shot_id, std::string_view camera, std::string_view kind) const;
  std::vector<ShotVideo> videos(std::string_view shot_id) const;
  // The camera's entry has its pose track (a new one: the swing report of
  // the track before it is deleted and the entry waits for a new report);
  // false when the slot is no longer current or has no entry of the camera.
  bool set_pose(const ClipSlot& slot, std::string_view camera, std::uint16_t rotation);
  bool set_swing(const ClipSlot& slot, std::string_view camera);

  // The listed clips, oldest first (a copy).
  std::vector<StoredClip> clips() const;
  std::vector<std::filesystem::path> pending() const;

  struct Inner {
    std::vector<StoredClip> clips;
    std::vector<std::filesystem::path> pending;
    std::unordered_map<std::string, std::string> index;
    std::uint64_t generation = 0;
  };

 private:
  mutable std::mutex mutex_;
  Inner inner_;
};

// The replay section's keep count held to 1..1000.
std::uint32_t keep(const config::ReplaySection& replay);
// The clip folder in effect: `clip_dir` when set and not blank, else the default.
std::filesystem::path clip_dir(const config::ReplaySection& replay);
// "clips" in the hub's folder under the user's local data folder.
std::filesystem::path default_dir();
// Whether a folder name has the clip-id shape (28 bytes: date-time-ms-hex8).
bool is_clip_id(std::string_view name);
// A fresh clip id for now.
std::string new_clip_id();
// Whether the sidecar's impact lies within its frames.
bool clip_impact(const harlen::sidecar::Sidecar& sidecar);
std::error_code write_shot_file(const std::filesystem::path& folder, const ShotFile& file);

}  // namespace brivane::cameras

namespace skelder::json {

template <>
struct RecordInfo<brivane::cameras::ClipShot> {
  using T = brivane::cameras::ClipShot;
  static constexpr std::string_view name = "ClipShot";
  static constexpr auto fields = field_list(
      field<Req, Always>("key", &T::key),
      field<Req, Always>("device", &T::device),
      field<Req, Always>("impact_lead_ms", &T::impact_lead_ms),
      field<Opt, OmitNone>("hand", &T::hand),
      field<Opt, OmitNone>("golfer", &T::golfer)
  );
};

template <>
struct RecordInfo<brivane::cameras::ShotFile> {
  using T = brivane::cameras::ShotFile;
  static constexpr std::string_view name = "ShotFile";
  static constexpr auto fields = field_list(
      field<Req, Always>("version", &T::version),
      field<Req, Always>("shots", &T::shots),
      field<Req, Always>("cameras", &T::cameras)
  );
};

}  // namespace skelder::json
