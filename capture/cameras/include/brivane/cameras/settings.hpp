#pragma once
// What the camera code reads of the hub: the settings document through one
// read-only view, the golfer in turn through `Host`, and what it reports back
// through `Event` callbacks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/config/body_tracking.hpp"
#include "brivane/config/camera.hpp"
#include "brivane/config/replay.hpp"
#include "brivane/shot.hpp"
#include "harlen/recorder.hpp"
#include "skelder/golfer_id.hpp"
#include "skelder/types.hpp"

namespace brivane::config {
// The settings document is only passed along here; the camera sources
// include brivane/config/root.hpp.
struct BrivaneConfig;
}  // namespace brivane::config

namespace brivane::cameras {

using config::BodyTrackingSection;
using config::BrivaneConfig;
using config::CameraPosition;
using config::CameraSection;
using config::ReplaySection;
using records::ActorStatus;
using skelder::types::ShotKey;

// The golfer turn in effect.
struct Turn {
  std::optional<skelder::types::GolferId> golfer;
  std::optional<skelder::types::Handedness> hand;
  std::optional<skelder::types::Mode> mode;
  skelder::types::Club club = skelder::types::Club::Driver;
  bool operator==(const Turn&) const = default;
};

// The hub side of the camera service. `turn` must be cheap and never block
// on camera code.
class Host {
 public:
  virtual ~Host() = default;
  virtual Turn turn() const = 0;
};

// --- Events --------------------------------------------------------------------

using StatusRows = std::map<std::string, std::string>;

struct StatusEvent {
  StatusRows telemetry;
  ActorStatus status = ActorStatus::Starting;
  bool operator==(const StatusEvent&) const = default;
};
struct AlertEvent {
  std::string message;
  bool operator==(const AlertEvent&) const = default;
};
struct ShotVideoEvent {
  std::vector<ShotKey> keys;
  std::uint64_t duration_ms = 0;
  double fps = 0;
  std::int64_t trigger_offset_ms = 0;
  std::int64_t impact_offset_ms = 0;
  std::uint32_t dropped = 0;
  bool complete = false;
  CameraPosition position = CameraPosition::GolferFront;
  bool operator==(const ShotVideoEvent&) const = default;
};
struct ShotVideoRemovedEvent {
  std::vector<ShotKey> keys;
  bool operator==(const ShotVideoRemovedEvent&) const = default;
};
struct ShotPoseEvent {
  std::vector<ShotKey> keys;
  std::uint16_t rotation = 0;
  bool operator==(const ShotPoseEvent&) const = default;
};
struct ShotSwingEvent {
  std::vector<ShotKey> keys;
  bool operator==(const ShotSwingEvent&) const = default;
};

using Event = std::variant<StatusEvent, AlertEvent, ShotVideoEvent, ShotVideoRemovedEvent, ShotPoseEvent, ShotSwingEvent>;

// An event callback: safe to call from any thread, never blocks.
using Events = std::function<void(Event)>;

// --- Settings view ------------------------------------------------------------------

// A golfer's body facts as grading uses them.
struct GolferFacts {
  std::optional<double> height_cm;
  bool left_handed = false;
  bool operator==(const GolferFacts&) const = default;
};

// A read-only view of the current settings document. Every call reads the
// document as last saved.
class Settings {
 public:
  using Source = std::function<std::shared_ptr<const BrivaneConfig>()>;
  explicit Settings(Source source) : source_(std::move(source)) {}
  // A view of a fixed document.
  static Settings fixed(BrivaneConfig doc);

  std::shared_ptr<const BrivaneConfig> read() const { return source_(); }
  BodyTrackingSection body_tracking() const;
  ReplaySection replay() const;
  std::optional<GolferFacts> golfer_facts(const std::optional<skelder::types::GolferId>& golfer) const;
  // The impact lead in effect of a launch-monitor card; none for kinds
  // without one.
  std::optional<double> impact_lead_s(std::string_view card) const;
  // The largest lead in effect over every launch-monitor card; 0 for none.
  double longest_reach_s() const;
  double camera_latency_s(std::string_view card) const;
  std::chrono::nanoseconds latency(std::string_view card) const;
  std::uint16_t camera_rotation(std::string_view card) const;
  // The camera section of a card key ("camera." and the section key).
  std::optional<CameraSection> camera_section(std::string_view card) const;

 private:
  Source source_;
};

// The section of a card key within a document; null without one.
const CameraSection* section_of(const BrivaneConfig& doc, std::string_view card);
// The document's replay section.
const ReplaySection& replay_of(const BrivaneConfig& doc);
// The card kind: the key up to its first ".", or the whole key.
std::string_view kind_of(std::string_view card);
double impact_lead_s_in(const BrivaneConfig& doc, std::string_view card, bool* found);
double longest_reach_s_in(const BrivaneConfig& doc);

// --- Camera helpers ----------------------------------------------------------------

// Seconds held to 0..max, a value that is not finite counting as 0.
std::chrono::nanoseconds held_seconds(double s, double max);

harlen::recorder::RecorderConfig recorder_config(double pre_roll_s, double post_roll_s, std::chrono::nanoseconds reach,
                                                 std::optional<double> fps);
// The section's name when it is not blank, else the card key.
std::string display_name(const Settings& settings, std::string_view card);
// True when the new section is gone or names another camera or mode.
bool restart_needed(const CameraSection& old_section, const std::optional<CameraSection>& new_section);

}  // namespace brivane::cameras
