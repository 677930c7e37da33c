#pragma once
// Camera records (the camera runs on the Pi of a Mevo or Mevo+): the camera
// configuration and its read-back request, the camera state, image
// availability and sensor activation.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel::protocol {

// A 32-byte text slot padded with zero bytes: absent when its first byte is
// zero, else the bytes up to the first zero byte (all of them when none).
std::optional<std::string> parse_null_padded_string(ByteView slot);

// 0x83 to the Pi: payload 02 01 05; answered by a CamConfig.
struct CamConfigReq {
  static Bytes encode();
  bool operator==(const CamConfigReq&) const = default;
};

// 0x82 in both directions: the camera configuration, 52 bytes (a length
// byte 0x33, then the fields at the offsets noted).
struct CamConfig {
  bool dynamic_config = false;                             // 1
  std::int16_t resolution_width = 0;                       // 2
  std::int16_t resolution_height = 0;                      // 4
  std::int16_t rotation = 0;                               // 6
  std::int16_t ev = 0;                                     // 8
  std::uint8_t quality = 0;                                // 10
  std::uint8_t framerate = 0;                              // 11
  std::uint8_t streaming_framerate = 0;                    // 12
  std::int16_t ringbuffer_pretime_ms = 0;                  // 13
  std::int16_t ringbuffer_posttime_ms = 0;                 // 15
  std::uint8_t raw_camera_mode = 0;                        // 17
  bool fusion_camera_mode = false;                         // 18
  double raw_shutter_speed_max = 0;                        // 19, FLOAT40
  std::int16_t raw_ev_roi_x = 0;                           // 24
  std::int16_t raw_ev_roi_y = 0;                           // 26
  std::int16_t raw_ev_roi_width = 0;                       // 28
  std::int16_t raw_ev_roi_height = 0;                      // 30
  std::int16_t raw_x_offset = 0;                           // 32
  bool raw_bin44 = false;                                  // 34
  std::int16_t raw_live_preview_write_interval_ms = 0;     // 35
  std::int16_t raw_y_offset = 0;                           // 37
  std::int16_t buffer_sub_sampling_pre_trigger_div = 0;    // 39
  std::int16_t buffer_sub_sampling_post_trigger_div = 0;   // 41
  double buffer_sub_sampling_switch_time_offset = 0;       // 43, FLOAT40
  std::int16_t buffer_sub_sampling_total_buffer_size = 0;  // 48
  std::int16_t buffer_sub_sampling_pre_trigger_buffer_size = 0;  // 50

  static constexpr std::size_t kSize = 52;

  // Bools are written 0 or 1 and read as true for any non-zero byte.
  Bytes encode() const;
  // At least 52 bytes; byte 0 and anything after byte 51 are ignored.
  static std::expected<CamConfig, WireError> decode(ByteView payload);
  bool operator==(const CamConfig&) const = default;
};

// 0x81 in both directions: the camera state byte.
struct CamState {
  std::uint8_t state = 0;
  static Bytes encode(std::uint8_t state);  // 01, state
  bool operator==(const CamState&) const = default;
};

// 0x84 from the device: what the camera has ready. Short form (byte 0 not
// 'B'): bit 0 of byte 1 says a streaming image is available. Long form (byte
// 0 'B', at least 67 bytes): adds the fusion and video bits of byte 2 and the
// two 32-byte time-stamp slots at 3 and 35.
struct CamImageAvail {
  std::optional<std::string> streaming_timestamp;
  std::optional<std::string> fusion_timestamp;
  bool streaming_available = false;
  bool fusion_available = false;
  bool video_available = false;

  static std::expected<CamImageAvail, WireError> decode(ByteView payload);
  bool operator==(const CamImageAvail&) const = default;
};

// 0x90 to the device: sensor activation, sent unchanged.
struct SensorAct {
  Bytes bytes;
  static Bytes encode(ByteView bytes);
  bool operator==(const SensorAct&) const = default;
};

// 0x89 from the device: kept whole and not interpreted.
struct SensorActResp {
  Bytes payload;
  static std::expected<SensorActResp, WireError> decode(ByteView payload);
  bool operator==(const SensorActResp&) const = default;
};

}  // namespace morvel::protocol
