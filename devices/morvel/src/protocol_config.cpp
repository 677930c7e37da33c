/*
 * Encodes and decodes the configuration payloads: parameter reads and values, mode, and radar
 * calibration. Multi-byte numbers are big-endian, and the fixed layouts are checked for length
 * before a field is read.
 */
#include "fields.hpp"
#include "morvel/codec.hpp"
#include "morvel/protocol/config.hpp"

namespace morvel::protocol {

std::expected<ConfigResp, WireError> ConfigResp::decode(ByteView p) {
  if (p.size() < 69) return std::unexpected(WireError::payload_too_short("ConfigResp", 69, p.size()));
  ConfigResp r;
  // Value i starts at 1 + 2 * i. The 69 bytes checked above hold byte 0 and 34 values, the last at
  // 67, so params cannot grow past 34 without a larger check.
  for (std::size_t i = 0; i < r.params.size(); ++i) r.params[i] = fields::i16(p, 1 + 2 * i);
  return r;
}

Bytes ParamReadReq::encode(std::uint8_t param_id) { return {0x03, 0x00, 0x00, param_id}; }

Bytes ParamValue::encode() const {
  Bytes out;
  out.reserve(9);
  // Byte 0 tells the receiver which form follows, and decode switches on it: 6 with three value
  // bytes, 8 with five. std::get throws if the variant holds neither type.
  if (const auto* v = std::get_if<Int24>(&value)) {
    out = {0x06, 0x00, 0x00, param_id};
    write_int24(out, v->value);
  } else {
    out = {0x08, 0x00, 0x00, param_id};
    write_float40(out, std::get<Float40>(value).value);
  }
  return out;
}

std::expected<ParamValue, WireError> ParamValue::decode(ByteView p) {
  if (p.empty()) return std::unexpected(WireError::payload_too_short("ParamValue", 1, 0));
  switch (p[0]) {
    case 6:
      if (p.size() < 7) return std::unexpected(WireError::payload_too_short("ParamValue(INT24)", 7, p.size()));
      return ParamValue{p[3], Int24{fields::i24(p, 4)}};
    case 8:
      if (p.size() < 9) return std::unexpected(WireError::payload_too_short("ParamValue(FLOAT40)", 9, p.size()));
      return ParamValue{p[3], Float40{fields::f40(p, 4)}};
    default:
      // The expected figure is the INT24 form's whatever byte 0 holds.
      return std::unexpected(WireError::unexpected_length("ParamValue", 6, p[0]));
  }
}

Bytes AvrConfigCmd::encode(std::uint8_t value) { return {0x01, value}; }

std::expected<AvrConfigResp, WireError> AvrConfigResp::decode(ByteView p) {
  return AvrConfigResp{Bytes(p.begin(), p.end())};
}

Bytes ModeSet::encode(std::uint8_t mode) { return {0x02, 0x00, mode}; }

Bytes RadarCal::encode() const {
  // The range is split high byte first: 1500 is 0x05DC and goes out as 0x05, 0xDC. Decode reads
  // back these two bytes and byte 4, ignoring the rest.
  return {0x06, static_cast<std::uint8_t>(range_mm >> 8), static_cast<std::uint8_t>(range_mm), 0x00, height_mm,
          0x00, 0x00};
}

std::expected<RadarCal, WireError> RadarCal::decode(ByteView p) {
  if (p.size() < 7) return std::unexpected(WireError::payload_too_short("RadarCal", 7, p.size()));
  return RadarCal{fields::u16(p, 1), p[4]};
}

}  // namespace morvel::protocol
