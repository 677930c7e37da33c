#pragma once
// Handshake records: device and product information, network
// configuration, calibration data and parameters, the clock.
//
// Texts taken from a payload are converted from UTF-8 with each invalid
// sequence replaced by U+FFFD, so taking a text never fails.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel::protocol {

// 0x67: asks for the device information.
struct DevInfoReq {
  bool operator==(const DevInfoReq&) const = default;
};

// Which radar family the device is.
enum class DeviceModel : std::uint8_t { Mevo, Xi };
// Xi when the bytes "FS Xi" occur anywhere in a device-information payload.
DeviceModel device_model_from_dev_info(ByteView payload);
// "FlightScope Mevo", "FlightScope Xi".
std::string_view to_text(DeviceModel model);

// The generation of a Mevo, from the DSP type byte of its query answer.
struct DeviceGen {
  enum class Kind : std::uint8_t { MevoPlus, MevoGen2, Other };
  Kind kind = Kind::Other;
  std::uint8_t byte = 0;  // the DSP type byte (0x80 for MevoPlus, 0xC0 for MevoGen2)

  static DeviceGen from_dsp_type(std::uint8_t dsp_type);
  // "Mevo+ (0x80)", "Mevo Gen2 (0xC0)", "Unknown (0x" hex ")".
  std::string to_string() const;
  bool operator==(const DeviceGen&) const = default;
};

// 0xE7: device information; any length, never fails.
struct DevInfoResp {
  std::string text;  // the device's description
  Bytes payload;     // the whole payload

  // Below 77 bytes: up to three 16-byte slots at 27, 43, 59 (28, 44, 60 at
  // exactly 76 bytes), each read to its first zero byte, the non-empty ones
  // joined by a space. From 77 bytes: the last 16 bytes read to the first
  // zero byte, trailing white space removed.
  static std::expected<DevInfoResp, WireError> decode(ByteView payload);

  DeviceModel model() const { return device_model_from_dev_info(payload); }
  // The first white-space separated piece of `text` when it starts with an
  // ASCII digit and holds only digits and full stops.
  std::optional<std::string> version() const;
  // The first run of three pieces of `text` that reads as month ("Jan" ..
  // "Dec"), day (1 to 31, up to two characters, optional leading '+') and
  // four-digit year, joined by single spaces.
  std::optional<std::string> build_date() const;

  bool operator==(const DevInfoResp&) const = default;
};

// 0xFD to the device: the product-information item asked for.
struct ProdInfoReq {
  std::uint8_t index = 0;
  static Bytes encode(std::uint8_t index);  // 01, index
  bool operator==(const ProdInfoReq&) const = default;
};

// 0xFD from the device: the payload up to its first zero byte.
struct ProdInfoResp {
  std::string text;
  static std::expected<ProdInfoResp, WireError> decode(ByteView payload);
  bool operator==(const ProdInfoResp&) const = default;
};

// 0xDE to the device: the network-configuration item asked for.
struct NetConfigReq {
  std::uint8_t index = 0;
  static Bytes encode(std::uint8_t index);  // 01, index << 3 (modulo 256)
  bool operator==(const NetConfigReq&) const = default;
};

// 0xDE from the device: two 16-byte slots at 21 and 37, the second's text
// (when not empty) after a NUL character. Shorter than 37 bytes: empty.
struct NetConfigResp {
  std::string text;
  static std::expected<NetConfigResp, WireError> decode(ByteView payload);
  bool operator==(const NetConfigResp&) const = default;
};

// 0xD2 to the device: the calibration-data request, sent unchanged.
struct CalDataReq {
  Bytes payload;

  // 09 00 00 03 00 00 00 00 00 A5
  static Bytes encode_factory();
  // 09 00 00 07 00 00 00 00 00 00
  static Bytes encode_post_shot();

  // A request read back: the whole payload and byte 3 (3 factory, 7
  // post-shot).
  struct Decoded {
    Bytes payload;
    std::uint8_t form = 0;
    bool operator==(const Decoded&) const = default;
  };
  // At least 4 bytes.
  static std::expected<Decoded, WireError> decode(ByteView payload);

  bool operator==(const CalDataReq&) const = default;
};

// 0xD3: calibration data, kept whole and not interpreted.
struct CalDataResp {
  Bytes payload;
  static std::expected<CalDataResp, WireError> decode(ByteView payload);
  bool operator==(const CalDataResp&) const = default;
};

// 0xD0 to the device: payload 02 00 08.
struct CalParamReq {
  static Bytes encode();
  bool operator==(const CalParamReq&) const = default;
};

// 0xD1: calibration parameters, kept whole and not interpreted.
struct CalParamResp {
  Bytes payload;
  static std::expected<CalParamResp, WireError> decode(ByteView payload);
  bool operator==(const CalParamResp&) const = default;
};

// 0x9B in both directions: the device's clock.
struct TimeSync {
  std::uint32_t epoch = 0;  // UINT32 at 2: seconds since 1970 UTC when sent by the client
  std::uint8_t session = 0;           // byte 6
  std::array<std::uint8_t, 2> tail{};  // bytes 7 and 8

  // Exactly 9 bytes: 08 00, epoch, session, tail.
  Bytes encode() const;
  // At least 9 bytes; bytes 0 and 1 and anything after byte 8 are ignored.
  static std::expected<TimeSync, WireError> decode(ByteView payload);
  bool operator==(const TimeSync&) const = default;
};

}  // namespace morvel::protocol
