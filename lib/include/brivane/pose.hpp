#pragma once
// Live body tracking: the golfer's pose on one live frame, and the state of
// the pose model's files with a running download.
//
// Numbers of a pose are 32-bit floats, written in their shortest form; a
// number that is not finite is written as null. Reading takes that null
// back: a keypoint coordinate, score, box edge or `ms` reads as NaN, a
// posture angle reads as not measured.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/codec_ext.hpp"
#include "brivane/config/body_tracking_values.hpp"
#include "skelder/codec.hpp"

namespace brivane::records {

// [x, y, score]: the position in pixels of the (rotated) picture and the
// pose model's score.
using Keypoint = std::array<float, 3>;

// [x1, y1, x2, y2]: the box the pose model looked in, in pixels.
using BoundingBox = std::array<float, 4>;

// The camera's view of the golfer.
enum class SwingView : std::uint8_t { FaceOn, DownTheLine };

// The golfer's posture on one frame, for the camera's view. Angles in
// degrees; each only when measured.
struct LivePosture {
  SwingView view = SwingView::FaceOn;
  // Face-on: sideways tilt, positive with the shoulders away from the
  // target; down the line: forward bend, positive toward the ball.
  std::optional<float> spine_angle;
  // Face-on: positive with the lead shoulder higher.
  std::optional<float> shoulder_tilt;
  // Face-on: 180 is a straight lead arm.
  std::optional<float> lead_arm_angle;
  // Down the line: 0 is a straight lead knee.
  std::optional<float> lead_knee_flex;
  // Down the line: 0 is a straight trail knee.
  std::optional<float> trail_knee_flex;
  // Down the line: 180 is a straight trail arm.
  std::optional<float> trail_elbow_angle;

  bool operator==(const LivePosture&) const = default;
};

// The golfer's pose on one live frame.
struct LivePose {
  std::string skeleton;             // keypoint layout, e.g. "halpe26"
  std::vector<Keypoint> keypoints;  // empty when nobody was found
  std::optional<BoundingBox> bbox;
  float ms = 0.0f;  // time body tracking took on the frame
  std::optional<LivePosture> posture;

  bool operator==(const LivePose&) const = default;
};

// One file that the configured pose model needs.
struct ModelFile {
  std::string name;   // file name inside the models folder
  std::string label;  // a human name of the file
  std::string host;   // where it is downloaded from
  std::uint64_t size = 0;
  bool present = false;  // in the folder and matching its SHA-256 digest

  bool operator==(const ModelFile&) const = default;
};

// One file of a running download.
struct ModelFileProgress {
  std::string name;
  std::string label;
  std::string host;
  std::uint64_t done = 0;   // bytes fetched so far
  std::uint64_t total = 0;  // bytes expected for this file

  bool operator==(const ModelFileProgress&) const = default;
};

// A running download.
struct ModelDownload {
  std::vector<ModelFileProgress> files;  // in fetch order
  std::uint64_t current = 0;             // index into `files` of the file being fetched
  std::uint64_t done = 0;                // bytes fetched over all files
  std::uint64_t total = 0;               // bytes expected over all files

  bool operator==(const ModelDownload&) const = default;
};

enum class ModelFilesState : std::uint8_t {
  Missing,      // a file is missing or does not match, no download runs
  Downloading,  // a download runs
  Ready,        // every file is there
  Failed,       // the last download for this model failed
};

// The state of the configured pose model's files.
struct BodyTrackingModels {
  ModelFilesState state = ModelFilesState::Missing;
  config::PoseModel model = config::PoseModel::RtmposeM;
  std::string dir;  // the models folder
  std::vector<ModelFile> files;
  std::optional<ModelDownload> download;
  std::optional<std::string> error;  // why the last download failed

  // The files that are not present, in order.
  std::vector<std::reference_wrapper<const ModelFile>> missing() const;

  bool operator==(const BodyTrackingModels&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

template <>
struct EnumInfo<brivane::records::SwingView> {
  static constexpr std::string_view name = "SwingView";
  static constexpr std::array<std::string_view, 2> texts{"face_on", "down_the_line"};
};

template <>
struct EnumInfo<brivane::records::ModelFilesState> {
  static constexpr std::string_view name = "ModelFilesState";
  static constexpr std::array<std::string_view, 4> texts{"missing", "downloading", "ready", "failed"};
};

template <>
struct RecordInfo<brivane::records::LivePosture> {
  using T = brivane::records::LivePosture;
  using F = brivane::codecs::F32;
  static constexpr std::string_view name = "LivePosture";
  static constexpr auto fields = field_list(
      field<Req, Always>("view", &T::view),
      field<Opt, OmitNone, F>("spine_angle", &T::spine_angle),
      field<Opt, OmitNone, F>("shoulder_tilt", &T::shoulder_tilt),
      field<Opt, OmitNone, F>("lead_arm_angle", &T::lead_arm_angle),
      field<Opt, OmitNone, F>("lead_knee_flex", &T::lead_knee_flex),
      field<Opt, OmitNone, F>("trail_knee_flex", &T::trail_knee_flex),
      field<Opt, OmitNone, F>("trail_elbow_angle", &T::trail_elbow_angle)
  );
};

template <>
struct RecordInfo<brivane::records::LivePose> {
  using T = brivane::records::LivePose;
  using Num = brivane::codecs::F32OrNan;
  static constexpr std::string_view name = "LivePose";
  static constexpr auto fields = field_list(
      field<Req, Always>("skeleton", &T::skeleton),
      field<Def, Always, brivane::codecs::ListOf<brivane::codecs::ArrayOf<Num, 3>>>("keypoints", &T::keypoints),
      field<Opt, OmitNone, brivane::codecs::ArrayOf<Num, 4>>("bbox", &T::bbox),
      field<Req, Always, Num>("ms", &T::ms),
      field<Opt, OmitNone>("posture", &T::posture)
  );
};

template <>
struct RecordInfo<brivane::records::ModelFile> {
  using T = brivane::records::ModelFile;
  static constexpr std::string_view name = "ModelFile";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Req, Always>("label", &T::label),
      field<Req, Always>("host", &T::host),
      field<Req, Always>("size", &T::size),
      field<Req, Always>("present", &T::present)
  );
};

template <>
struct RecordInfo<brivane::records::ModelFileProgress> {
  using T = brivane::records::ModelFileProgress;
  static constexpr std::string_view name = "ModelFileProgress";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Req, Always>("label", &T::label),
      field<Req, Always>("host", &T::host),
      field<Req, Always>("done", &T::done),
      field<Req, Always>("total", &T::total)
  );
};

template <>
struct RecordInfo<brivane::records::ModelDownload> {
  using T = brivane::records::ModelDownload;
  static constexpr std::string_view name = "ModelDownload";
  static constexpr auto fields = field_list(
      field<Req, Always>("files", &T::files),
      field<Req, Always>("current", &T::current),
      field<Req, Always>("done", &T::done),
      field<Req, Always>("total", &T::total)
  );
};

template <>
struct RecordInfo<brivane::records::BodyTrackingModels> {
  using T = brivane::records::BodyTrackingModels;
  static constexpr std::string_view name = "BodyTrackingModels";
  static constexpr auto fields = field_list(
      field<Req, Always>("state", &T::state),
      field<Req, Always>("model", &T::model),
      field<Req, Always>("dir", &T::dir),
      field<Req, Always>("files", &T::files),
      field<Opt, OmitNone>("download", &T::download),
      field<Opt, OmitNone>("error", &T::error)
  );
};

}  // namespace skelder::json

namespace brivane::records {
using skelder::json::to_text;
}  // namespace brivane::records
