#pragma once
// Body tracking as the camera service holds it: the pose model manager, the
// queue of recorded clips waiting to be tracked, the cameras whose live
// tracking gave up, and the mode last applied. The camera code hands it
// live frames of watched cameras (through a live worker) and finished clips
// in the live mode; the web server asks it for a camera's live state; the
// system actor applies the settings with `follow`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/cameras/clips.hpp"
#include "brivane/cameras/pose/report.hpp"
#include "brivane/cameras/settings.hpp"
#include "harlen/frame.hpp"

namespace brivane::cameras {

class Cameras;

namespace pose {
class Models;
class Source;
class ClipQueue;
}  // namespace pose

// The view of the golfer a live frame shows.
enum class View { FaceOn, DownTheLine };

// What a live pose worker reads each time it reloads its settings.
struct LiveSettings {
  BodyTrackingSection body_tracking;
  std::optional<View> view;
  bool left_handed = false;   // only meaningful with a view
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
  // The newest frame; one it had not taken yet is replaced (true then).
  virtual bool offer(std::uint64_t time_ns, harlen::Bytes jpeg) = 0;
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

// A camera's live body-tracking state: "off", "failed", "downloading",
// "ready", "missing" or "loading", with the failure's text.
struct LiveState {
  std::string state;
  std::optional<std::string> message;
  bool operator==(const LiveState&) const = default;
};

// Writes the swing report of a tracked clip.
using WriteReport = std::function<pose::ReportOutcome(const pose::ReportRequest&)>;

class BodyTracking {
 public:
  // A model manager on the folder with the source; an empty clip queue;
  // tracked clips get their swing report from `writer` (never empty).
  BodyTracking(std::filesystem::path models_dir, std::shared_ptr<pose::Source> source, WriteReport writer);
  // Over a given manager and queue (a new empty queue without one).
  BodyTracking(std::shared_ptr<pose::Models> models, WriteReport writer, std::shared_ptr<pose::ClipQueue> queue = nullptr);
  virtual ~BodyTracking();
  BodyTracking(const BodyTracking&) = delete;
  BodyTracking& operator=(const BodyTracking&) = delete;

  pose::Models& models() { return *models_; }
  const std::shared_ptr<pose::Models>& shared_models() const { return models_; }
  pose::ClipQueue& clip_queue() { return *queue_; }
  const std::shared_ptr<pose::ClipQueue>& shared_clip_queue() const { return queue_; }

  // The camera's live state under the body-tracking settings in effect.
  LiveState live_state(std::string_view card, const BodyTrackingSection& in_effect) const;
  // Marks the camera's live tracking failed with the text, or clears it.
  virtual void set_live_failed(std::string_view card, std::optional<std::string> text);
  // Applies the settings' mode; called after every settings command.
  void follow(const BodyTrackingSection& in_effect);

  // Makes the model manager load the pose model if it can; never blocks.
  virtual void want_models(config::PoseModel model);
  // Starts the camera's live worker (its thread "pose:" and the card key);
  // an error is the system's text of a thread that could not start.
  virtual std::expected<std::unique_ptr<LiveWorker>, std::string> start_live_worker(std::string card, LiveHooks hooks);
  // Queues a saved clip for tracking, within the settings' bound.
  virtual void queue_clip(std::shared_ptr<Cameras> service, ClipJob job);

  // How tracked clips get their swing report.
  const WriteReport& report_writer() const { return report_; }

 private:
  std::shared_ptr<pose::Models> models_;
  std::shared_ptr<pose::ClipQueue> queue_;
  mutable std::mutex failures_mutex_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::mutex mode_mutex_;
  std::optional<config::BodyTrackingMode> applied_;
  const WriteReport report_;
};

}  // namespace brivane::cameras
