#pragma once
// Local events: what the hub's own parts tell each other on the bus and
// never send to an outside peer (settings commands and their outcome, card
// rows, camera, pose and swing results, a shot's raw frames and path).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brivane/config/camera_values.hpp"
#include "brivane/export.hpp"
#include "brivane/shot.hpp"
#include "skelder/types.hpp"

namespace brivane::config {
class ConfigAction;
}

namespace brivane::bus {

// The web server's number for one `/skp` connection.
using PeerId = std::uint64_t;

namespace events {

using skelder::types::ShotKey;

// A settings command for the system actor; `request_id` is set when a web
// request waits for the outcome. The action is shared, never changed: the
// bus hands every reader the same event. `version`, when set, is the
// settings version the action was made on: the action is applied only while
// the settings are still at it.
struct ConfigCommand {
  ConfigCommand(std::optional<std::string> request_id, config::ConfigAction action,
                std::optional<std::uint64_t> version = std::nullopt);

  std::optional<std::string> request_id;
  std::shared_ptr<const config::ConfigAction> action;
  std::optional<std::uint64_t> version;
};

// The card keys that a settings command, a reload or a restart touched.
struct ConfigOutcome {
  std::vector<std::string> restarted;
  std::vector<std::string> stopped;
  std::vector<std::string> started;
  std::optional<std::string> request_id;
  // The command's change could not be saved and was not applied.
  std::optional<std::string> error;
  // Set (beside the error) when the change was not applied because the
  // settings had changed since its version: the version in effect.
  std::optional<std::uint64_t> stale_against = std::nullopt;
  bool operator==(const ConfigOutcome&) const = default;
};

// One card's status row.
struct CardStatus {
  std::map<std::string, std::string> telemetry;
  records::ActorStatus status = records::ActorStatus::Starting;
  bool operator==(const CardStatus&) const = default;
};

struct Alert {
  std::string message;
  skelder::types::Severity severity = skelder::types::Severity::Warn;
  bool operator==(const Alert&) const = default;
};

struct ClearShotHistory {
  bool operator==(const ClearShotHistory&) const = default;
};

// Asks the ExPutt card `card` to search for its mat.
struct FindMat {
  std::string card;
  bool operator==(const FindMat&) const = default;
};

// A clip was stored for these shots.
struct ShotVideo {
  std::vector<ShotKey> keys;
  std::uint64_t duration_ms = 0;
  double fps = 0;
  std::int64_t trigger_offset_ms = 0;
  std::int64_t impact_offset_ms = 0;
  std::uint32_t dropped = 0;
  bool complete = false;
  config::CameraPosition position = config::CameraPosition::TargetLine;
  bool operator==(const ShotVideo&) const = default;
};

struct ShotVideoRemoved {
  std::vector<ShotKey> keys;
  bool operator==(const ShotVideoRemoved&) const = default;
};

// A pose track is ready.
struct ShotPose {
  std::vector<ShotKey> keys;
  std::int16_t rotation = 0;
  bool operator==(const ShotPose&) const = default;
};

// A swing report is ready.
struct ShotSwing {
  std::vector<ShotKey> keys;
  bool operator==(const ShotSwing&) const = default;
};

// The raw device frames of one shot; `secrets` are texts to redact from
// them on export.
struct ShotRawFrames {
  ShotKey key;
  std::vector<std::string> secrets;
  records::ShotRaw raw;
  bool operator==(const ShotRawFrames&) const = default;
};

// The flight model's path of one shot.
struct ShotFlightPath {
  ShotKey key;
  records::FlightPath path;
  bool operator==(const ShotFlightPath&) const = default;
};

// An outside actor went silent.
struct ActorGone {
  std::string actor;
  bool operator==(const ActorGone&) const = default;
};

}  // namespace events

using LocalEventVariant =
    std::variant<events::ConfigCommand, events::ConfigOutcome, events::CardStatus, events::Alert,
                 events::ClearShotHistory, events::FindMat, events::ShotVideo, events::ShotVideoRemoved,
                 events::ShotPose, events::ShotSwing, events::ShotRawFrames, events::ShotFlightPath,
                 events::ActorGone>;

class LocalEvent : public LocalEventVariant {
 public:
  using ConfigCommand = events::ConfigCommand;
  using ConfigOutcome = events::ConfigOutcome;
  using CardStatus = events::CardStatus;
  using Alert = events::Alert;
  using ClearShotHistory = events::ClearShotHistory;
  using FindMat = events::FindMat;
  using ShotVideo = events::ShotVideo;
  using ShotVideoRemoved = events::ShotVideoRemoved;
  using ShotPose = events::ShotPose;
  using ShotSwing = events::ShotSwing;
  using ShotRawFrames = events::ShotRawFrames;
  using ShotFlightPath = events::ShotFlightPath;
  using ActorGone = events::ActorGone;

  using LocalEventVariant::LocalEventVariant;
  // Compiled once, in events.cpp, rather than in every unit that passes an
  // event along.
  LocalEvent(const LocalEvent&);
  LocalEvent(LocalEvent&&) noexcept;
  LocalEvent& operator=(const LocalEvent&);
  LocalEvent& operator=(LocalEvent&&) noexcept;
  ~LocalEvent();

  const LocalEventVariant& variant() const { return *this; }
  LocalEventVariant& variant() { return *this; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(variant());
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant());
  }
};

}  // namespace brivane::bus
