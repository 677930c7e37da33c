#pragma once
// The results the radar sends during and after a shot. Each decoder takes
// one frame payload; fields sit at fixed payload offsets (noted beside each
// field) and bytes beyond the last field read are ignored.
//
// Notation: "INT24/1000" is the signed 24-bit integer divided by 1000;
// "poly" values are divided by the record's polynomial divisor. Fields
// marked (device sign) have the opposite sign to the hub's convention.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel::protocol {

using Vec3 = std::array<double, 3>;
using Poly5 = std::array<double, 5>;

// 0xD4: the ball's flight solution, at least 157 bytes. Polynomial divisor:
// poly_scale, or 1 when it is 0 (a negative scale is used as it is).
struct FlightResult {
  std::int32_t total = 0;                 // 1 INT24
  double track_time = 0;                  // 4 INT24/1000
  Vec3 start_position{};                  // 7 3 x INT24/1000
  double launch_speed = 0;                // 16 INT24/1000, m/s
  double launch_azimuth = 0;              // 19 INT24/1000, degrees (device sign)
  double launch_elevation = 0;            // 22 INT24/1000, degrees
  double carry_distance = 0;              // 25 INT24/1000, m
  double flight_time = 0;                 // 28 INT24/1000, s
  double max_height = 0;                  // 31 INT24/1000, m
  Vec3 landing_position{};                // 34 3 x INT24/1000, m; [2] lateral (device sign)
  std::int32_t backspin_rpm = 0;          // 43 INT24
  std::int32_t sidespin_rpm = 0;          // 46 INT24 (device sign)
  std::int32_t riflespin_rpm = 0;         // 49 INT24
  std::array<std::int32_t, 3> landing_spin_rpm{};  // 52 3 x INT24
  Vec3 landing_velocity{};                // 61 3 x INT24/1000, m/s; [1] vertical
  double total_distance = 0;              // 70 INT24/1000, m
  double roll_distance = 0;               // 73 INT24/1000, m
  Vec3 final_position{};                  // 76 3 x INT24/1000
  double clubhead_speed = 0;              // 85 INT24/1000
  double club_strike_direction = 0;       // 88 INT24/1000
  double club_attack_angle = 0;           // 91 INT24/1000
  double clubhead_speed_post = 0;         // 94 INT24/1000
  double club_swing_plane_tilt = 0;       // 97 INT24/1000
  double club_swing_plane_rotation = 0;   // 100 INT24/1000
  double club_effective_loft = 0;         // 103 INT24/1000
  double club_face_angle = 0;             // 106 INT24/1000
  std::int32_t poly_scale = 0;            // 109 INT24, as sent
  Poly5 poly_x{};                         // 112 5 x poly
  Poly5 poly_y{};                         // 127 5 x poly
  Poly5 poly_z{};                         // 142 5 x poly

  static constexpr std::size_t kMinLen = 157;
  static std::expected<FlightResult, WireError> decode(ByteView payload);
  bool operator==(const FlightResult&) const = default;
};

// 0xE8: the early flight estimate, at least 94 bytes. Polynomial divisor:
// poly_scale when it is 1 or more, else 1.
struct FlightResultV1 {
  std::int32_t total = 0;              // 1 INT24
  double club_velocity = 0;            // 4 INT24/1000
  double ball_velocity = 0;            // 7 INT24/1000, m/s
  double flight_time = 0;              // 10 INT24/1000, s
  double distance = 0;                 // 13 INT24/1000, m
  double height = 0;                   // 16 INT24/1000, m
  double lateral = 0;                  // 19 INT24/1000, m (device sign)
  double elevation = 0;                // 22 INT24/1000, degrees
  double azimuth = 0;                  // 25 INT24/1000, degrees (device sign)
  double tracked_time = 0;             // 28 INT24/1000
  double drag = 0;                     // 31 INT24/1000000
  std::int32_t backspin_rpm = 0;       // 34 INT24
  std::int32_t sidespin_rpm = 0;       // 37 INT24
  double acceleration = 0;             // 40 INT24/1000
  double club_strike_direction = 0;    // 43 INT24/1000
  std::int32_t poly_scale = 0;         // 46 INT24, as sent
  Poly5 poly_x{};                      // 49 5 x poly
  Poly5 poly_y{};                      // 64 5 x poly
  Poly5 poly_z{};                      // 79 5 x poly

  static constexpr std::size_t kMinLen = 94;
  static std::expected<FlightResultV1, WireError> decode(ByteView payload);
  bool operator==(const FlightResultV1&) const = default;
};

// 0xED: the club delivery, at least 167 bytes. Polynomial divisor as for
// FlightResult.
struct ClubResult {
  std::uint8_t num_club_prc_points = 0;  // 1
  std::int32_t flags = 0;                // 2 INT24
  double pre_club_speed = 0;             // 5 INT24/100, m/s
  double post_club_speed = 0;            // 8 INT24/100, m/s
  double strike_direction = 0;           // 11 INT24/100, degrees (device sign)
  double attack_angle = 0;               // 14 INT24/100, degrees
  double face_angle = 0;                 // 17 INT24/100, degrees (device sign)
  double dynamic_loft = 0;               // 20 INT24/100, degrees
  double smash_factor = 0;               // 23 INT24/1000
  double dispersion_correction = 0;      // 26 INT24/1000
  double swing_plane_horizontal = 0;     // 29 INT24/100, degrees (device sign)
  double swing_plane_vertical = 0;       // 32 INT24/100, degrees
  double club_azimuth = 0;               // 35 INT24/100
  double club_elevation = 0;             // 38 INT24/100
  double club_offset = 0;                // 41 INT24/1000, m
  double club_height = 0;                // 44 INT24/1000, m
  std::int32_t poly_scale = 0;           // 47 INT24, as sent
  std::array<Vec3, 12> poly_coeffs{};    // 50 + 9j + 3i: 36 x poly
  double pre_impact_time = 0;            // 158 INT24/100
  double post_impact_time = 0;           // 161 INT24/100
  double club_to_ball_time = 0;          // 164 INT24/100

  static constexpr std::size_t kMinLen = 167;
  static std::expected<ClubResult, WireError> decode(ByteView payload);
  bool operator==(const ClubResult&) const = default;
};

// 7 bytes: INT16 spin_rpm at +0, INT24/1000 peak at +2, INT16 snr at +5.
struct AntennaElement {
  std::int16_t spin_rpm = 0;
  double peak = 0;
  std::int16_t snr = 0;
  bool operator==(const AntennaElement&) const = default;
};

// 0xEF: the spin analysis, at least 138 bytes.
struct SpinResult {
  std::uint8_t version = 0;                                  // 0
  std::array<std::array<AntennaElement, 3>, 5> antenna_data{};  // group g, element k at 1 + 21g + 7k
  std::int16_t pm_spin_raw = 0;             // 106
  std::int16_t pm_spin_final = 0;           // 108
  std::int16_t pm_spin_confidence = 0;      // 110
  std::int16_t lift_spin = 0;               // 112
  std::int16_t spin_validate_expected = 0;  // 114
  std::int16_t spin_validate_low = 0;       // 116
  std::int16_t spin_validate_high = 0;      // 118
  std::int16_t spin_validate_scaling = 0;   // 120
  std::uint8_t spin_method = 0;             // 122
  std::int32_t spin_flags = 0;              // 123 INT24
  std::int16_t launch_spin = 0;             // 126
  std::int16_t am_spin = 0;                 // 128
  std::int16_t pm_spin = 0;                 // 130
  double spin_axis = 0;                     // 132 INT16/10
  std::int16_t aod_spin = 0;                // 134
  std::int16_t pll_spin = 0;                // 136

  static constexpr std::size_t kMinLen = 138;
  static std::expected<SpinResult, WireError> decode(ByteView payload);
  bool operator==(const SpinResult&) const = default;
};

// 0xD9: ball speed samples around impact; never fails. Below 12 bytes only
// `flags` is read (0 below 2 bytes). Otherwise (length - 12) / 2 INT16
// samples from 12, each divided by scale_factor (1 when it is 0).
struct SpeedProfile {
  std::uint8_t flags = 0;         // 1
  std::uint8_t num_pre = 0;       // 2
  std::uint8_t num_post = 0;      // 3
  std::int32_t scale_factor = 0;  // 4 INT24, as sent
  double time_interval = 0;       // 7 FLOAT40
  std::vector<double> speeds;     // 12, 14, ...

  static std::expected<SpeedProfile, WireError> decode(ByteView payload);
  bool operator==(const SpeedProfile&) const = default;
};

// 0xE9: the tracker's state after a shot, at least 82 bytes; integers as
// sent.
struct TrackingStatus {
  std::uint8_t state = 0;                 // 1
  std::uint8_t flags = 0;                 // 2
  std::uint32_t pre_trig_buf_start = 0;   // 22 UINT24
  std::uint32_t club_impact_idx = 0;      // 25 UINT24
  std::uint32_t trigger_idx = 0;          // 28 UINT24
  std::uint32_t radar_cal1 = 0;           // 32 UINT24
  std::uint32_t radar_cal2 = 0;           // 35 UINT24
  std::uint16_t radar_cal_avr = 0;        // 38 UINT16
  std::uint8_t processing_iteration = 0;  // 47
  std::uint8_t result_quality = 0;        // 48
  std::uint8_t detection_subtype = 0;     // 51
  std::uint8_t prc_tracking_count = 0;    // 54
  std::uint16_t radar_measurement = 0;    // 56 UINT16
  std::uint8_t trigger_flags = 0;         // 59
  std::uint16_t event_counter = 0;        // 62 UINT16
  std::int32_t radar_baseline = 0;        // 67 INT24
  std::array<std::int32_t, 3> track_measure{};  // 70, 73, 76 INT24
  std::uint16_t track_measure4 = 0;       // 80 UINT16

  static constexpr std::size_t kMinLen = 82;
  static std::expected<TrackingStatus, WireError> decode(ByteView payload);
  bool operator==(const TrackingStatus&) const = default;
};

// One ball tracking point, 60 bytes.
struct PrcPoint {
  std::int16_t index = 0;   // 0
  std::int16_t peak = 0;    // 2
  std::int32_t snr = 0;     // 4 INT24
  std::int16_t buf_idx = 0; // 7
  std::uint8_t flags = 0;   // 9
  std::int32_t time = 0;    // 10 INT24
  double n = 0;             // 13 INT24/100000
  double az = 0;            // 16 INT16/100
  double el = 0;            // 18 INT16/100
  double vel = 0;           // 20 INT24/100
  double dist = 0;          // 23 INT24/1000
  std::int32_t sync_idx = 0;  // 26 INT24
  std::int32_t sync_buf = 0;  // 29 INT24
  double az1 = 0;           // 32 INT16/100
  double az2 = 0;           // 34 INT16/100
  double az3 = 0;           // 36 INT16/100
  double el1 = 0;           // 38 INT16/100
  double el2 = 0;           // 40 INT16/100
  std::array<double, 6> pk{};  // 42 6 x INT24 * 10000 / 2^23

  static constexpr std::size_t kSize = 60;
  bool operator==(const PrcPoint&) const = default;
};

// 0xEC: ball tracking points, at least 4 bytes. Header: byte count at 0,
// INT16 sequence at 1, point count at 3. Points (60 bytes each, from 4) are
// read only when the byte count is above 2 and leaves 3 modulo 60, and only
// as many as are both announced and complete.
struct PrcData {
  std::int16_t sequence = 0;
  std::vector<PrcPoint> points;

  static std::expected<PrcData, WireError> decode(ByteView payload);
  bool operator==(const PrcData&) const = default;
};

// One club tracking point, 76 bytes (f30 .. f45 are named by their offsets;
// bytes 36 and 37 are not read).
struct ClubPrcPoint {
  std::int16_t index = 0;    // 0
  std::int16_t buf_ofs = 0;  // 2
  std::int16_t peak = 0;     // 4
  std::int32_t snr = 0;      // 6 INT24
  std::int16_t buf_idx = 0;  // 9
  std::int32_t time = 0;     // 11 INT24
  double n = 0;              // 14 INT24/100000
  double az = 0;             // 17 INT16/100
  double el = 0;             // 19 INT16/100
  double vel = 0;            // 21 INT24/100
  double vel2 = 0;           // 24 INT24/100
  double dist = 0;           // 27 INT24/1000
  double f30 = 0;            // 30 INT24/1000
  double f33 = 0;            // 33 INT24/1000
  std::uint8_t version = 0;  // 38
  std::int32_t f39 = 0;      // 39 INT24
  std::int32_t f42 = 0;      // 42 INT24
  double f45 = 0;            // 45 INT24/1000
  double az1 = 0;            // 48 INT16/100
  double az2 = 0;            // 50 INT16/100
  double az3 = 0;            // 52 INT16/100
  double el1 = 0;            // 54 INT16/100
  double el2 = 0;            // 56 INT16/100
  std::array<double, 6> pk{};  // 58 6 x INT24 * 10000 / 2^23

  static constexpr std::size_t kSize = 76;
  bool operator==(const ClubPrcPoint&) const = default;
};

// 0xEE: club tracking points; never fails. Byte 0 counts the point bytes
// that follow; min(byte 0 / 76, complete points) are read from offset 1.
struct ClubPrc {
  std::vector<ClubPrcPoint> points;

  static std::expected<ClubPrc, WireError> decode(ByteView payload);
  // The 77-byte request for club tracking points: 0x4C, the argument as
  // INT16, 74 zero bytes. Nothing sends it.
  static Bytes encode_request(std::uint16_t arg);
  bool operator==(const ClubPrc&) const = default;
};

// 0xE5: a status text around a shot, without leading and trailing control
// bytes; never fails.
struct ShotText {
  std::string text;

  static std::expected<ShotText, WireError> decode(ByteView payload);
  // Case-sensitive substring tests.
  bool is_trigger() const;    // "BALL TRIGGER"
  bool is_processed() const;  // "PROCESSED"
  bool is_idle() const;       // "IDLE"
  bool operator==(const ShotText&) const = default;
};

// 0x69 to the Avr: the client has taken the shot's results.
struct ShotProcessed {
  bool operator==(const ShotProcessed&) const = default;
};
// 0x6D to the Avr: the device reported idle after a shot.
struct ShotIdle {
  bool operator==(const ShotIdle&) const = default;
};

}  // namespace morvel::protocol
