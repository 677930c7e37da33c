#pragma once
// The protocol conversation with one Omni over any Transport: identifying
// the device, heartbeats and silence detection, the club and arm commands,
// pairing each ball notification with the club notification it asks for,
// and the per-club impact calibration. Polled: nothing runs between two
// calls of poll_at, and no call blocks except the transport's own writes and
// characteristic reads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quenby/club.hpp"
#include "quenby/error.hpp"
#include "quenby/impact.hpp"
#include "quenby/protocol.hpp"

namespace quenby::client {

using Instant = std::chrono::steady_clock::time_point;
using protocol::Bytes;

// The link the client talks through.
class Transport {
 public:
  virtual ~Transport() = default;

  // Takes one queued notification without waiting: its length (cut to the
  // buffer), 0 when the link has ended, or a WouldBlock error when nothing
  // is queued.
  virtual std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buffer) = 0;
  // Writes one command to the command characteristic.
  virtual std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) = 0;
  // Reads one characteristic, named by its UUID in the standard text form.
  virtual std::expected<Bytes, error::IoError> read_characteristic(std::string_view uuid) = 0;
  // A model name the link may know.
  virtual std::optional<std::string> model_hint() const { return std::nullopt; }
};

// The versions in the firmware characteristic; each possibly empty.
struct Firmware {
  std::string launcher;
  std::string mmi;
  std::string lm;

  // Finds each key in double quotes, then a colon, then the quoted value;
  // a key that cannot be found this way gives an empty value. The text need
  // not be valid JSON.
  static Firmware parse(std::string_view text);

  bool operator==(const Firmware&) const = default;
};

namespace event {
// The device was identified (always the first event).
struct Identity {
  Firmware firmware;
  std::string hardware;
  std::string info;  // the third characteristic's text
  std::string model;
  bool operator==(const Identity&) const = default;
};
// The device state changed.
struct State {
  protocol::DeviceState state;
  bool operator==(const State&) const = default;
};
struct Sensor {
  protocol::Sensor sensor;
  bool operator==(const Sensor&) const = default;
};
// A ball with the club readings that came for it; the club readings are
// absent when none of path, face angle and club speed was read.
struct Shot {
  protocol::BallMetrics ball;
  std::optional<protocol::ClubMetrics> club;
  bool operator==(const Shot&) const = default;
};
struct Battery {
  std::uint8_t level = 0;
  protocol::ChargingState charging = protocol::ChargingState::NotCharging;
  bool operator==(const Battery&) const = default;
};
struct Clock {
  std::uint64_t value = 0;
  bool operator==(const Clock&) const = default;
};
struct Alignment {
  double angle = 0;
  bool operator==(const Alignment&) const = default;
};
}  // namespace event

using Event = std::variant<event::Identity, event::State, event::Sensor, event::Shot, event::Battery, event::Clock,
                           event::Alignment>;

// The keep-alive period and the silence after which the link counts as
// closed (with at least two heartbeats unanswered).
inline constexpr std::chrono::seconds kHeartbeatEvery{5};
inline constexpr std::chrono::seconds kSilenceLimit{15};
// The buffer one notification is read into.
inline constexpr std::size_t kReadBuffer = 64;

// Adds the club's calibration to the vertical impact reading, or makes the
// reading absent when the club is unknown or has no calibration.
void apply_impact_vertical_offset(protocol::ClubMetrics& club, std::optional<club::Club> selected,
                                  const impact::ImpactCalibration& calibration);

class Client {
 public:
  explicit Client(std::unique_ptr<Transport> transport, Instant now = std::chrono::steady_clock::now());

  // Writes the command with the next sequence number (wrapping at 256).
  // Not a heartbeat: the keep-alive timing is not touched.
  std::expected<void, error::Error> send(const protocol::Command& command);
  // Selects the club for the client's hand; records it on success.
  std::expected<void, error::Error> select_club(club::Club club);
  // Selects the club, then arms with the advanced-spin flag.
  std::expected<void, error::Error> arm(club::Club club, bool advanced_spin);

  void set_impact_calibration(impact::ImpactCalibration calibration) { calibration_ = std::move(calibration); }
  const impact::ImpactCalibration& impact_calibration() const { return calibration_; }

  // One round: identification on the first call; then a heartbeat when one
  // is due, and one notification. Errors are only Closed and Io; malformed,
  // repeated and unpaired notifications are dropped.
  std::expected<std::optional<Event>, error::Error> poll_at(Instant now);

  club::Handed hand() const { return hand_; }
  void set_hand(club::Handed hand) { hand_ = hand; }
  // The club last selected successfully.
  std::optional<club::Club> club() const { return club_; }
  void set_club(std::optional<club::Club> club) { club_ = club; }
  bool identified() const { return identified_; }
  std::uint32_t unanswered() const { return unanswered_; }
  // The last sequence number used.
  std::uint8_t sequence() const { return sequence_; }
  // Takes the next sequence number, for a command written past the client.
  std::uint8_t next_sequence() { return ++sequence_; }

  Transport& transport() { return *transport_; }

 private:
  std::expected<std::optional<Event>, error::Error> identify(Instant now);
  std::expected<std::optional<Event>, error::Error> handle(protocol::Message message);

  std::unique_ptr<Transport> transport_;
  std::optional<protocol::BallMetrics> pending_ball_;
  bool awaiting_club_ = false;
  Bytes last_frame_;
  Instant last_sent_;
  Instant last_received_;
  std::uint32_t unanswered_ = 0;
  impact::ImpactCalibration calibration_;
  std::optional<protocol::DeviceState> last_state_;
  bool identified_ = false;
  club::Handed hand_ = club::Handed::Right;
  std::optional<club::Club> club_;
  std::uint8_t sequence_ = 0;
};

}  // namespace quenby::client
