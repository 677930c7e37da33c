#pragma once
// The status exchange (the poll and the three processors' replies), the
// device's text message, the acknowledgement records and the DSP query.
//
// Decoders take a payload and give the record or a WireError; encoders give
// the payload bytes of a command.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel::protocol {

// 0xAA to a processor: payload 01, then 2 * flag + 1.
struct StatusPoll {
  bool flag = false;
  static Bytes encode(bool flag);
  bool operator==(const StatusPoll&) const = default;
};

// 0xAA from the Avr, at least 25 bytes. Byte 10 is both the low byte of
// full_app_id and the high byte of temperature's exponent.
struct AvrStatus {
  std::uint8_t version = 0;   // byte 0
  std::uint8_t state = 0;     // byte 1
  std::uint8_t hw_id_hi = 0;  // byte 2
  std::uint8_t hw_id_lo = 0;  // byte 5
  std::int32_t full_app_id = 0;  // INT24 at 8
  double temperature = 0;        // FLOAT40 at 10
  double tilt = 0;               // FLOAT40 at 15
  double roll = 0;               // FLOAT40 at 20

  static std::expected<AvrStatus, WireError> decode(ByteView payload);
  bool operator==(const AvrStatus&) const = default;
};

// The DSP's short status form: any first byte but 0x80.
struct DspStatus46 {
  std::uint8_t version = 0;  // byte 0
  std::uint8_t state = 0;    // byte 1
  Bytes payload;             // the whole payload

  static std::expected<DspStatus46, WireError> decode(ByteView payload);
  bool operator==(const DspStatus46&) const = default;
};

// The DSP's long status form: first byte 0x80, at least 64 bytes. Values are
// raw as sent.
struct DspStatus80 {
  std::uint8_t state = 0;                // byte 1
  std::int16_t input_voltage_usb = 0;    // INT16 at 4
  std::int16_t system_voltage = 0;       // INT16 at 8
  std::int16_t battery_current = 0;      // INT16 at 18
  std::int16_t temperature_raw = 0;      // INT16 at 40, hundredths of a degree Celsius
  std::int16_t battery_voltage = 0;      // INT16 at 53
  std::int16_t battery_voltage_2 = 0;    // INT16 at 57
  std::int16_t power_level = 0;          // INT16 at 61
  bool external_power = false;           // byte 63 not 0

  static std::expected<DspStatus80, WireError> decode(ByteView payload);
  bool operator==(const DspStatus80&) const = default;
};

// 0xAA from the Dsp: at least 2 bytes, the form chosen by byte 0.
struct DspStatus {
  using V46 = DspStatus46;
  using V80 = DspStatus80;
  std::variant<V46, V80> form;

  static std::expected<DspStatus, WireError> decode(ByteView payload);
  bool operator==(const DspStatus&) const = default;
};

// 0xAA from the Pi: any length, kept whole.
struct PiStatus {
  Bytes payload;
  static std::expected<PiStatus, WireError> decode(ByteView payload);
  bool operator==(const PiStatus&) const = default;
};

// 0xE3: a text from the device, without leading and trailing control bytes.
// Never fails.
struct Text {
  std::string text;
  static std::expected<Text, WireError> decode(ByteView payload);
  bool operator==(const Text&) const = default;
};

// 0x95 in both directions, and the record of a refusal (0x94). acked_cmd is
// the acknowledged command's type code with the top bit cleared.
struct ConfigAck {
  std::uint8_t bus_addr = 0;   // byte 1
  std::uint8_t acked_cmd = 0;  // byte 2

  // 02, bus_addr, acked_cmd.
  Bytes encode() const;
  // At least 3 bytes; byte 0 is not read.
  static std::expected<ConfigAck, WireError> decode(ByteView payload);
  bool operator==(const ConfigAck&) const = default;
};

// 0x94: the device refused a command.
struct ConfigNack {
  ConfigAck ack;
  bool operator==(const ConfigNack&) const = default;
};

// 0xB1: at least 3 bytes, none read.
struct ModeAck {
  bool operator==(const ModeAck&) const = default;
};

// 0x48 to the DSP: asks for its version and type.
struct DspQuery {
  bool operator==(const DspQuery&) const = default;
};

// 0xC8: the DSP's answer, at least 3 bytes.
struct DspQueryResp {
  std::uint8_t version = 0;   // byte 0
  std::uint8_t dsp_type = 0;  // byte 1
  std::uint8_t pcb = 0;       // byte 2
  bool operator==(const DspQueryResp&) const = default;
};

}  // namespace morvel::protocol
