/*
 * Turns status, text and acknowledgement payloads into typed records, and builds the bytes of the
 * outgoing poll and acknowledgement. Decoders with fixed offsets check the length first and return
 * a WireError for a short payload; extra trailing bytes are accepted.
 */
#include "fields.hpp"
#include "morvel/protocol/status.hpp"
#include "text.hpp"

namespace morvel::protocol {

using namespace morvel::fields;

Bytes StatusPoll::encode(bool flag) { return {0x01, static_cast<std::uint8_t>(flag ? 0x03 : 0x01)}; }

std::expected<AvrStatus, WireError> AvrStatus::decode(ByteView p) {
  if (p.size() < 25) return std::unexpected(WireError::payload_too_short("AvrStatus", 25, p.size()));
  AvrStatus s;
  s.version = u8(p, 0);
  s.state = u8(p, 1);
  s.hw_id_hi = u8(p, 2);
  s.hw_id_lo = u8(p, 5);
  s.full_app_id = i24(p, 8);
  s.temperature = f40(p, 10);
  s.tilt = f40(p, 15);
  s.roll = f40(p, 20);
  return s;
}

std::expected<DspStatus46, WireError> DspStatus46::decode(ByteView p) {
  if (p.size() < 2) return std::unexpected(WireError::payload_too_short("DspStatus46", 2, p.size()));
  return DspStatus46{u8(p, 0), u8(p, 1), Bytes(p.begin(), p.end())};
}

std::expected<DspStatus80, WireError> DspStatus80::decode(ByteView p) {
  if (p.size() < 64) return std::unexpected(WireError::payload_too_short("DspStatus80", 64, p.size()));
  DspStatus80 s;
  s.state = u8(p, 1);
  s.input_voltage_usb = i16(p, 4);
  s.system_voltage = i16(p, 8);
  s.battery_current = i16(p, 18);
  s.temperature_raw = i16(p, 40);
  s.battery_voltage = i16(p, 53);
  s.battery_voltage_2 = i16(p, 57);
  s.power_level = i16(p, 61);
  s.external_power = flag(p, 63);
  return s;
}

std::expected<DspStatus, WireError> DspStatus::decode(ByteView p) {
  if (p.size() < 2) return std::unexpected(WireError::payload_too_short("DspStatus", 2, p.size()));
  // The first byte picks the form. Anything but 0x80 becomes the short form, which keeps the whole
  // payload, first two bytes included. A 0x80 payload of 2 to 63 bytes passes the check above and
  // then fails in DspStatus80::decode, whose error is handed on.
  if (p[0] != 0x80) return DspStatus{DspStatus46{p[0], p[1], Bytes(p.begin(), p.end())}};
  auto v80 = DspStatus80::decode(p);
  if (!v80) return std::unexpected(std::move(v80.error()));
  return DspStatus{*v80};
}

std::expected<PiStatus, WireError> PiStatus::decode(ByteView p) { return PiStatus{Bytes(p.begin(), p.end())}; }

std::expected<Text, WireError> Text::decode(ByteView p) {
  // Has no failing path: control characters are trimmed first, then the rest is converted.
  return Text{text::from_utf8_lossy(text::trim_control(p))};
}

Bytes ConfigAck::encode() const { return {0x02, bus_addr, acked_cmd}; }

std::expected<ConfigAck, WireError> ConfigAck::decode(ByteView p) {
  // Byte 0, where encode writes 0x02, is skipped without being compared.
  if (p.size() < 3) return std::unexpected(WireError::payload_too_short("ConfigAck", 3, p.size()));
  return ConfigAck{p[1], p[2]};
}

}  // namespace morvel::protocol
