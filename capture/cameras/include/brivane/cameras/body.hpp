#pragma once
// The camera code's side of body tracking: what it hands over (live frames
// of a watched camera, finished clips in the live mode) and what it asks
// (load the pose model, mark a camera's live tracking failed). Body tracking
// implements `BodyTracking`; the default one does no tracking: it starts no
// live worker and drops queued clips.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/cameras/clips.hpp"
#include "brivane/cameras/settings.hpp"
#include "harlen/frame.hpp"

namespace brivane::cameras {

// The view of the golfer a live frame shows.
enum class View { FaceOn, DownTheLine };

// What a live pose worker reads each time it reloads its settings.
struct LiveSettings {
  BodyTrackingSection body_tracking;
  std::optional<View> view;
  bool left_handed = false;  // only meaningful with a view
  std::uint8_t rotation = 0;  // clockwise quarter turns
};

// The camera-side functions a live pose worker runs with, on its thread.
struct LiveHooks {
  std::function<LiveSettings()> settings;
  // A frame back for the live slot, with its pose as JSON text or none.
  std::function<void(std::uint64_t time_ns, harlen::Bytes jpeg, std::shared_ptr<const std::string> pose)> output;
};

// A running live pose worker of one camera.
class LiveWorker {
 public:
  virtual ~LiveWorker() = default;
  virtual bool alive() const = 0;
  // The newest frame; one it had not taken yet is replaced.
  virtual void offer(std::uint64_t time_ns, harlen::Bytes jpeg) = 0;
};

// One saved clip for tracking.
struct ClipJob {
  bool impact_known = false;
  std::int64_t impact_ns = 0;
  std::filesystem::path clip_path;
  ClipSlot slot;
  std::string camera;
  std::vector<ShotKey> keys;
  std::string device;
  std::uint64_t impact_lead_ms = 0;
  std::optional<skelder::types::Handedness> hand;
  std::optional<skelder::types::GolferId> golfer;
  std::uint64_t latency_ms = 0;
  CameraPosition position = CameraPosition::GolferFront;
  std::chrono::steady_clock::time_point at;
  bool requested = false;
  Events events;
};

class BodyTracking {
 public:
  virtual ~BodyTracking() = default;
  // Makes the model manager load the pose model if it can; never blocks.
  virtual void want_models(config::PoseModel) {}
  // Marks the camera's live tracking failed with the text, or clears it.
  virtual void set_live_failed(std::string_view /*card*/, std::optional<std::string> /*text*/) {}
  // Starts the camera's live worker (its thread "pose:" and the card key).
  // A null worker: live tracking cannot run here. An error: the system's
  // text of a thread that could not start.
  virtual std::expected<std::unique_ptr<LiveWorker>, std::string> start_live_worker(std::string /*card*/, LiveHooks) {
    return nullptr;
  }
  // Queues a saved clip for tracking.
  virtual void queue_clip(ClipJob) {}
};

}  // namespace brivane::cameras
