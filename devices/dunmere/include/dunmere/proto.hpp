#pragma once
// The R10's protobuf envelopes as the hub uses them: the three requests it
// sends (wake, shot-data subscription, environment) and the decoding of a
// received envelope into one event. The message definitions themselves are
// in proto/r10.proto (namespace dunmere::pb).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "dunmere/error.hpp"

namespace dunmere::proto {

using Bytes = std::vector<std::uint8_t>;

enum class ShotKind : std::uint8_t { Warmup = 0, Regular = 1 };
enum class SpinCalcType : std::uint8_t { Estimated = 0, FlightModel = 1, Unclassified = 2, Direct = 3 };
enum class ErrorCode : std::uint8_t { Unknown = 0, Overheating = 1, RadarSaturation = 2, NotLevel = 3 };
enum class DeviceState : std::uint8_t { Standby = 0, NoiseCheck = 1, Waiting = 2, Recording = 3, Processing = 4, Error = 5 };

std::string_view to_text(ErrorCode code);
std::string_view to_text(DeviceState state);

struct BallData {
  float launch_vertical_deg = 0;
  float launch_horizontal_deg = 0;
  float speed_mps = 0;
  float spin_axis_deg = 0;
  float total_spin_rpm = 0;
  float backspin_rpm = 0;
  float sidespin_rpm = 0;
  SpinCalcType spin_calc = SpinCalcType::Estimated;
  bool operator==(const BallData&) const = default;
};

struct ClubData {
  float head_speed_mps = 0;
  float face_deg = 0;
  float path_deg = 0;
  float attack_deg = 0;
  bool operator==(const ClubData&) const = default;
};

struct SwingData {
  std::uint32_t takeaway = 0;
  std::uint32_t transition = 0;
  std::uint32_t impact = 0;
  std::uint32_t finish = 0;
  bool operator==(const SwingData&) const = default;
};

struct ShotData {
  std::uint32_t number = 0;
  ShotKind kind = ShotKind::Warmup;
  std::optional<BallData> ball;
  std::optional<ClubData> club;
  std::optional<SwingData> swing;
  bool operator==(const ShotData&) const = default;
};

struct Orientation {
  float roll_deg = 0;
  float pitch_deg = 0;
  bool operator==(const Orientation&) const = default;
};

struct DeviceError {
  ErrorCode code = ErrorCode::Unknown;
  std::uint8_t severity = 0;  // 0 low, 1 high, 2 critical
  std::optional<Orientation> orientation;
  bool operator==(const DeviceError&) const = default;
};

// The environment sent to the device; only the set values are written.
struct Environment {
  std::optional<float> air_temperature_c;
  std::optional<float> relative_humidity;
  std::optional<float> elevation_m;
  std::optional<float> air_density_kg_m3;
  std::optional<float> tee_distance_yd;
  bool operator==(const Environment&) const = default;
};

// What one decoded envelope means to the client.
struct ProtoEvent {
  struct Subscribed {
    bool accepted = false;
    bool operator==(const Subscribed&) const = default;
  };
  struct WakeResult {
    std::int32_t outcome = 0;
    bool operator==(const WakeResult&) const = default;
  };
  struct State {
    DeviceState state = DeviceState::Standby;
    bool operator==(const State&) const = default;
  };
  struct Shot {
    ShotData shot;
    bool operator==(const Shot&) const = default;
  };
  struct Fault {
    DeviceError fault;
    bool operator==(const Fault&) const = default;
  };
  struct Level {
    std::int32_t verdict = 0;
    std::int32_t attempt = 0;
    bool operator==(const Level&) const = default;
  };
  struct EnvironmentResult {
    bool accepted = false;
    bool operator==(const EnvironmentResult&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  using Variant = std::variant<Subscribed, WakeResult, State, Shot, Fault, Level, EnvironmentResult, Nothing>;
  Variant value;
  bool operator==(const ProtoEvent&) const = default;
};

Bytes build_wakeup_request();
Bytes build_subscribe_request();
Bytes build_environment_request(const Environment& env);

// Fails with the Protobuf error on bytes that are not an envelope (also when
// a known field arrives with another wire type).
std::expected<ProtoEvent, error::Error> decode_envelope(std::span<const std::uint8_t> bytes);

}  // namespace dunmere::proto
