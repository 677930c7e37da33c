#pragma once
// The reply records that the hub client leaves for the frame loop, apart
// from the client itself, so that the dashboard's state can name them
// without the settings document or the JSON readers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "brivane/grades.hpp"
#include "brivane/pose.hpp"
#include "brivane/swing.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/replay.hpp"
#include "harlen/sidecar.hpp"

namespace brivane::ui::net {

template <class T>
using OrError = std::expected<T, std::string>;

// Success without a value, or an error text.
using Done = OrError<std::monostate>;

// The success of a reconnect or forget-pairing request.
struct Reconnected {
  bool deferred = false;  // the hub answered 202: the card restarts later
  bool operator==(const Reconnected&) const = default;
};

// The body-tracking state headers of a live-frame reply.
struct PoseState {
  std::string state;                 // "x-pose-state", empty when absent
  std::optional<std::string> error;  // "x-pose-error"
  static PoseState of(const HttpResponse& r);
  bool operator==(const PoseState&) const = default;
};

struct LiveFrame {
  std::string jpeg;
  std::uint64_t seq = 0;
  std::optional<records::LivePose> pose;
  PoseState pose_state;
  bool operator==(const LiveFrame&) const = default;
};
struct LiveNoFrame {
  PoseState pose_state;
  bool operator==(const LiveNoFrame&) const = default;
};
struct LiveFailed {
  std::string error;
  bool operator==(const LiveFailed&) const = default;
};
using LiveReply = std::variant<LiveFrame, LiveNoFrame, LiveFailed>;

using replay::Window;

// The reply to one request about a shot's clip; every form carries the
// camera key of the request and the caller's tag.
struct ClipSidecar {
  std::string camera;
  std::uint64_t tag = 0;
  OrError<harlen::sidecar::Sidecar> sidecar;
};
struct ClipFrames {
  std::string camera;
  std::uint64_t tag = 0;
  OrError<std::string> bytes;
  Window chunk;
};
struct ClipPose {
  std::string camera;
  std::uint64_t tag = 0;
  OrError<records::PoseTrackFile> pose;
};
struct ClipSwing {
  std::string camera;
  std::uint64_t tag = 0;
  OrError<records::SwingReportFile> swing;
};
struct ClipGrades {
  std::string camera;
  std::uint64_t tag = 0;
  OrError<records::BodyGrades> grades;
};
struct ClipAnalyzed {
  std::string camera;
  std::uint64_t tag = 0;
  bool done = false;  // the clip's keypoints exist already
};
using ReplayReply = std::variant<ClipSidecar, ClipFrames, ClipPose, ClipSwing, ClipGrades, ClipAnalyzed>;

enum class ModelsCall : std::uint8_t { ListModels, StartDownload, CancelDownload };

}  // namespace brivane::ui::net
