#pragma once
// Configuration records: parameter reads and writes, the configuration
// query and its answer, the AVR configuration command, the detection mode
// and the radar calibration.

#include <array>
#include <cstdint>
#include <expected>
#include <variant>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel::protocol {

// 0x21: asks for the configuration (answered by a ConfigResp).
struct ConfigQuery {
  bool operator==(const ConfigQuery&) const = default;
};

// 0xA0: the configuration, 34 INT16 values at offsets 1, 3, ..., 67 (at
// least 69 bytes).
struct ConfigResp {
  std::array<std::int16_t, 34> params{};
  static std::expected<ConfigResp, WireError> decode(ByteView payload);
  bool operator==(const ConfigResp&) const = default;
};

// 0xBE to the device: asks for one parameter (answered by a ParamValue).
struct ParamReadReq {
  std::uint8_t param_id = 0;
  static Bytes encode(std::uint8_t param_id);  // 03 00 00, id
  bool operator==(const ParamReadReq&) const = default;
};

// A parameter's value, in the kind the parameter is sent as.
struct Int24 {
  std::int32_t value = 0;
  bool operator==(const Int24&) const = default;
};
struct Float40 {
  double value = 0;
  bool operator==(const Float40&) const = default;
};
using ParamNumber = std::variant<Int24, Float40>;

// 0xBF in both directions: one device parameter. Byte 0 counts the bytes
// after it and tells the kind: 06 00 00 id INT24, or 08 00 00 id FLOAT40.
struct ParamValue {
  std::uint8_t param_id = 0;
  ParamNumber value;

  Bytes encode() const;
  // Bytes 1 and 2 and anything after the value are ignored.
  static std::expected<ParamValue, WireError> decode(ByteView payload);
  bool operator==(const ParamValue&) const = default;
};

// 0xB0 to the device: 0 and 1 (disarm and configure, arm).
struct AvrConfigCmd {
  std::uint8_t value = 0;
  static Bytes encode(std::uint8_t value);  // 01, value
  bool operator==(const AvrConfigCmd&) const = default;
};

// 0x23: asks for the AVR configuration.
struct AvrConfigQuery {
  bool operator==(const AvrConfigQuery&) const = default;
};

// 0xA2: the AVR configuration, kept whole and not interpreted.
struct AvrConfigResp {
  Bytes payload;
  static std::expected<AvrConfigResp, WireError> decode(ByteView payload);
  bool operator==(const AvrConfigResp&) const = default;
};

// 0xA5 in both directions: the detection mode byte.
struct ModeSet {
  std::uint8_t mode = 0;
  static Bytes encode(std::uint8_t mode);  // 02 00, mode
  bool operator==(const ModeSet&) const = default;
};

// 0xA4 in both directions: the radar calibration.
struct RadarCal {
  std::uint16_t range_mm = 0;  // UINT16 at 1
  std::uint8_t height_mm = 0;  // byte 4

  // Exactly 7 bytes: 06, range high, range low, 00, height, 00, 00.
  Bytes encode() const;
  // At least 7 bytes; bytes 0, 3, 5 and 6 are ignored.
  static std::expected<RadarCal, WireError> decode(ByteView payload);
  bool operator==(const RadarCal&) const = default;
};

}  // namespace morvel::protocol
