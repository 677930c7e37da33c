#pragma once
// The clip entries of a shot's cameras, the operations that keep a shot's
// clip list up to date, and the web API's camera list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "brivane/codec_ext.hpp"
#include "brivane/config/camera_values.hpp"
#include "skelder/codec.hpp"

namespace brivane::records {

using config::CameraPosition;

// The body-tracking library version recorded on a tracked clip.
inline constexpr std::string_view kBodyTrackingVersion = "0.0.6";

// One camera's clip of a shot.
struct ShotVideo {
  std::string camera;  // id of the camera actor that recorded the clip
  CameraPosition position = CameraPosition::TargetLine;
  std::uint64_t duration_ms = 0;
  double fps = 0;                     // written as null when not finite, read back as NaN
  std::int64_t trigger_offset_ms = 0;  // where the shot's trigger lies in the clip
  std::int64_t impact_offset_ms = 0;   // where the estimated impact lies in the clip
  bool complete = false;               // false for a clip cut short
  std::uint32_t dropped = 0;           // frames the camera missed
  bool pose = false;                   // the pose track is ready
  bool swing = false;                  // the swing analysis is ready
  std::uint16_t rotation = 0;          // clockwise degrees the clip was tracked with
  std::optional<std::string> analyzed_with;  // body-tracking version that tracked it

  // Field by field; a NaN frame rate makes two entries differ.
  bool operator==(const ShotVideo&) const = default;
};

// A shot's clip list: at most one entry per camera, sorted by camera id
// byte by byte.
using ShotVideos = std::vector<ShotVideo>;

// The clip's pose track is ready, tracked with this rotation; a swing
// report of an earlier track is gone with that track.
struct PoseTracked {
  std::uint16_t rotation = 0;
  bool operator==(const PoseTracked&) const = default;
};

// The clip's swing report is ready.
struct SwingAnalyzed {
  bool operator==(const SwingAnalyzed&) const = default;
};

// A change that `mark_video` applies to one camera's entry.
using VideoMark = std::variant<PoseTracked, SwingAnalyzed>;

// Puts the entry on the list in place of any earlier entry of its camera,
// keeping the list sorted by camera.
void stamp_video(ShotVideos& videos, const ShotVideo& video);

// Applies the change to the camera's entry; true when the list changed.
bool mark_video(ShotVideos& videos, std::string_view camera, const VideoMark& mark);

// Resets the camera's entry to not analysed; true when the list changed.
bool forget_analysis(ShotVideos& videos, std::string_view camera);

// One capture device of the camera list.
struct CameraListEntry {
  std::string id;    // stable id, the one a camera settings section names
  std::string name;  // the device's own name
  std::optional<std::string> usb;  // USB vendor and product id
  std::vector<std::string> modes;  // one text per video mode
  std::optional<std::string> in_use_by;  // the camera actor recording from it
  std::optional<std::string> error;      // why the modes could not be read
  bool operator==(const CameraListEntry&) const = default;
};

struct CameraListResponse {
  bool supported = false;  // camera capture is available on this platform
  std::vector<CameraListEntry> cameras;
  bool operator==(const CameraListResponse&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

template <>
struct RecordInfo<brivane::records::ShotVideo> {
  using T = brivane::records::ShotVideo;
  static constexpr std::string_view name = "ShotVideo";
  static constexpr auto fields = field_list(
      field<Req, Always>("camera", &T::camera),
      field<Req, Always>("position", &T::position),
      field<Req, Always>("duration_ms", &T::duration_ms),
      field<Req, Always, brivane::codecs::F64OrNan>("fps", &T::fps),
      field<Req, Always>("trigger_offset_ms", &T::trigger_offset_ms),
      field<Req, Always>("impact_offset_ms", &T::impact_offset_ms),
      field<Req, Always>("complete", &T::complete),
      field<Req, Always>("dropped", &T::dropped),
      field<Def, OmitDefault>("pose", &T::pose),
      field<Def, OmitDefault>("swing", &T::swing),
      field<Def, OmitDefault>("rotation", &T::rotation),
      field<Opt, OmitNone>("analyzed_with", &T::analyzed_with)
  );
};

template <>
struct RecordInfo<brivane::records::CameraListEntry> {
  using T = brivane::records::CameraListEntry;
  static constexpr std::string_view name = "CameraListEntry";
  static constexpr auto fields = field_list(
      field<Req, Always>("id", &T::id),
      field<Req, Always>("name", &T::name),
      field<Opt, OmitNone>("usb", &T::usb),
      field<Def, Always>("modes", &T::modes),
      field<Opt, OmitNone>("in_use_by", &T::in_use_by),
      field<Opt, OmitNone>("error", &T::error)
  );
};

template <>
struct RecordInfo<brivane::records::CameraListResponse> {
  using T = brivane::records::CameraListResponse;
  static constexpr std::string_view name = "CameraListResponse";
  static constexpr auto fields = field_list(
      field<Req, Always>("supported", &T::supported),
      field<Req, Always>("cameras", &T::cameras)
  );
};

}  // namespace skelder::json
