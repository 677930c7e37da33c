#pragma once
// The Omni's wire protocol: the notifications of its event characteristic
// (families 0x11 data, 0x71 clock, 0x91 battery), the 9-byte commands of its
// command characteristic, and how an Omni is told from other devices by its
// advertisement. Pure data handling: no I/O, no state, no clock.
//
// Integers in notifications are little-endian (the clock is big-endian);
// "hundredths" fields are signed 16-bit integers divided by 100.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quenby/club.hpp"
#include "quenby/error.hpp"

namespace quenby::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// GATT characteristics, in the standard text form.
inline constexpr std::string_view kCommandChar = "86602101-6b7e-439a-bdd1-489a3213e9bb";
inline constexpr std::string_view kEventChar = "86602102-6b7e-439a-bdd1-489a3213e9bb";
inline constexpr std::string_view kFirmwareChar = "86602003-6b7e-439a-bdd1-489a3213e9bb";
inline constexpr std::string_view kHardwareChar = "86602002-6b7e-439a-bdd1-489a3213e9bb";
inline constexpr std::string_view kInfoChar = "86602001-6b7e-439a-bdd1-489a3213e9bb";
inline constexpr std::string_view kDeviceNameChar = "00002a00-0000-1000-8000-00805f9b34fb";

// Message families (byte 0) and data sub-types (byte 1 of family 0x11).
inline constexpr std::uint8_t kData = 0x11;
inline constexpr std::uint8_t kClock = 0x71;
inline constexpr std::uint8_t kBattery = 0x91;
inline constexpr std::uint8_t kSensorType = 0x01;
inline constexpr std::uint8_t kBallType = 0x02;
inline constexpr std::uint8_t kHeartbeatAckType = 0x03;
inline constexpr std::uint8_t kAlignmentType = 0x04;
inline constexpr std::uint8_t kRawType = 0x06;
inline constexpr std::uint8_t kClubType = 0x07;

// A ball reading (0x11 0x02). Angles and spin axis in degrees, speed in
// metres per second; horizontal angle, spin axis and side spin carry the
// device's sign.
struct BallMetrics {
  std::uint8_t tag = 0;
  double speed = 0;
  double vla = 0;
  double hla = 0;
  std::int16_t total_spin = 0;
  double spin_axis = 0;
  std::int16_t back_spin = 0;
  std::int16_t side_spin = 0;
  bool operator==(const BallMetrics&) const = default;
};

// A club reading (0x11 0x07): each reading present when the notification
// holds it, its mask bit is set and it is not 0xFFFF.
struct ClubMetrics {
  std::uint8_t mask = 0;
  std::optional<double> path;             // degrees
  std::optional<double> face_angle;       // degrees
  std::optional<double> attack_angle;     // degrees
  std::optional<double> dynamic_loft;     // degrees
  std::optional<double> impact_lateral;   // mm, device sign
  std::optional<double> impact_vertical;  // mm above the sticker dot's bottom edge
  std::optional<double> club_speed;       // metres per second
  std::optional<double> smash_factor;
  bool operator==(const ClubMetrics&) const = default;
};

// The device state of a heartbeat acknowledgement: byte 3 capped at 7, with
// the raw byte kept, so two unknown bytes are two states.
struct DeviceState {
  enum Kind : std::uint8_t { None, Idle, Init, Detect, Ready, Shot, Done, Unknown };
  Kind kind = None;
  std::uint8_t raw = 0;

  static DeviceState from_byte(std::uint8_t byte) {
    return {byte >= Unknown ? Unknown : static_cast<Kind>(byte), byte};
  }
  bool operator==(const DeviceState&) const = default;
};

// "None", "Idle", ..., "Done", "Unknown(9)".
std::string to_text(DeviceState state);

enum class ChargingState : std::uint8_t { NotCharging, Discharging, Charging, Full, NoBattery, Unknown };

// Byte 2 of a battery notification, capped at Unknown.
ChargingState charging_from_byte(std::uint8_t byte);
// "NotCharging", "Discharging", "Charging", "Full", "NoBattery", "Unknown".
std::string_view to_text(ChargingState state);

// A sensor notification (0x11 0x01), kept but not used further.
struct Sensor {
  std::array<std::uint8_t, 8> data{};   // bytes 5 to 12
  std::array<std::uint8_t, 4> extra{};  // bytes 13 to 16
  bool detected = false;                // byte 3 is 1 or 2
  bool active = false;                  // byte 4 is 1
  bool operator==(const Sensor&) const = default;
};

namespace msg {
struct Sensor {
  protocol::Sensor sensor;
  bool operator==(const Sensor&) const = default;
};
struct Ball {
  BallMetrics ball;
  bool operator==(const Ball&) const = default;
};
struct HeartbeatAck {
  DeviceState state;
  bool operator==(const HeartbeatAck&) const = default;
};
struct Alignment {
  double angle = 0;  // degrees
  bool operator==(const Alignment&) const = default;
};
struct Raw {
  Bytes bytes;
  bool operator==(const Raw&) const = default;
};
struct Club {
  ClubMetrics club;
  bool operator==(const Club&) const = default;
};
struct Battery {
  std::uint8_t level = 0;  // percent, not capped
  ChargingState charging = ChargingState::NotCharging;
  bool operator==(const Battery&) const = default;
};
struct Clock {
  std::uint64_t value = 0;
  bool operator==(const Clock&) const = default;
};
}  // namespace msg

using Message = std::variant<msg::Sensor, msg::Ball, msg::HeartbeatAck, msg::Alignment, msg::Raw, msg::Club,
                             msg::Battery, msg::Clock>;

// One notification. Empty bytes are Closed (the link has ended); short ones
// Truncated; unknown families and sub-types are errors too. Never reads past
// the bytes given.
std::expected<Message, error::Error> parse(ByteView bytes);

// The commands, each 9 bytes: 0x00, the opcode, the sequence byte, then the
// command's own bytes.
namespace cmd {
struct Arm {
  bool on = true;
  bool flag = false;  // advanced spin
  bool operator==(const Arm&) const = default;
};
struct SelectClub {
  club::Club club = club::Club::I7;
  club::Handed hand = club::Handed::Right;
  bool operator==(const SelectClub&) const = default;
};
struct Heartbeat {
  bool operator==(const Heartbeat&) const = default;
};
struct Hello {
  bool operator==(const Hello&) const = default;
};
struct RequestClub {
  bool operator==(const RequestClub&) const = default;
};
struct Aux88 {
  std::uint8_t byte = 0;
  bool flag = false;
  bool operator==(const Aux88&) const = default;
};
struct Aux89 {
  std::uint8_t byte = 0;
  bool operator==(const Aux89&) const = default;
};
struct Aux8A {
  std::uint8_t byte = 0;
  bool operator==(const Aux8A&) const = default;
};
}  // namespace cmd

inline constexpr std::size_t kCommandSize = 9;

struct Command {
  using Variant = std::variant<cmd::Arm, cmd::SelectClub, cmd::Heartbeat, cmd::Hello, cmd::RequestClub, cmd::Aux88,
                               cmd::Aux89, cmd::Aux8A>;
  Variant value;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Command(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each command

  // The disarm command: off, with 0x11 in byte 4.
  static Command disarm() { return cmd::Arm{false, true}; }

  std::uint8_t opcode() const;
  std::array<std::uint8_t, kCommandSize> encode(std::uint8_t sequence) const;

  bool operator==(const Command&) const = default;
};

// The Square Golf name in an advertised device name: the text between the
// last " [" and a final "]" when there are both, else the whole name, when
// it begins with "SquareGolf" and is at least 10 bytes long.
std::optional<std::string> advertised_name(std::string_view name);

// Whether an advertisement is an Omni's: a Square Golf name, the name
// "SGO300A", or the bytes "0300A" under company 0xFFFF.
bool is_square_golf(std::string_view name, const std::map<std::uint16_t, Bytes>& manufacturer_data);

}  // namespace quenby::protocol
