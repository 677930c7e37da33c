/*
 * Encodes and decodes the camera payloads: configuration, state, image availability and sensor
 * actions. CamConfig has a fixed layout that its encode writes by appending and its decode reads
 * by absolute offset, so the two must change together. CamImageAvail has a short and a long form,
 * chosen by its first byte.
 */
#include "fields.hpp"
#include "morvel/codec.hpp"
#include "morvel/protocol/camera.hpp"
#include "text.hpp"

namespace morvel::protocol {

using namespace morvel::fields;

std::optional<std::string> parse_null_padded_string(ByteView slot) {
  // A slot that starts with zero means no text and becomes nullopt, not an empty string. Otherwise
  // the bytes after the first zero are ignored.
  if (slot.empty() || slot[0] == 0) return std::nullopt;
  return text::from_utf8_lossy(text::until_nul(slot));
}

Bytes CamConfigReq::encode() { return {0x02, 0x01, 0x05}; }

Bytes CamConfig::encode() const {
  Bytes out;
  out.reserve(kSize);
  const auto b = [&](bool v) { out.push_back(v ? 1 : 0); };
  // Hides fields::i16 inside this function: here i16 appends a value, in decode it reads one.
  const auto i16 = [&](std::int16_t v) { write_int16(out, v); };
  // The appends below set every offset: 52 bytes in all, with the two FLOAT40 values at 19 and 43.
  // Inserting a field shifts all later ones.
  out.push_back(0x33);
  b(dynamic_config);
  i16(resolution_width);
  i16(resolution_height);
  i16(rotation);
  i16(ev);
  out.push_back(quality);
  out.push_back(framerate);
  out.push_back(streaming_framerate);
  i16(ringbuffer_pretime_ms);
  i16(ringbuffer_posttime_ms);
  out.push_back(raw_camera_mode);
  b(fusion_camera_mode);
  write_float40(out, raw_shutter_speed_max);
  i16(raw_ev_roi_x);
  i16(raw_ev_roi_y);
  i16(raw_ev_roi_width);
  i16(raw_ev_roi_height);
  i16(raw_x_offset);
  b(raw_bin44);
  i16(raw_live_preview_write_interval_ms);
  i16(raw_y_offset);
  i16(buffer_sub_sampling_pre_trigger_div);
  i16(buffer_sub_sampling_post_trigger_div);
  write_float40(out, buffer_sub_sampling_switch_time_offset);
  i16(buffer_sub_sampling_total_buffer_size);
  i16(buffer_sub_sampling_pre_trigger_buffer_size);
  return out;
}

std::expected<CamConfig, WireError> CamConfig::decode(ByteView p) {
  if (p.size() < kSize) return std::unexpected(WireError::payload_too_short("CamConfig", kSize, p.size()));
  CamConfig c;
  // Byte 0 is not examined. Flags accept any nonzero byte as true but are written as 1, so
  // re-encoding a decoded payload need not give identical bytes.
  c.dynamic_config = flag(p, 1);
  c.resolution_width = i16(p, 2);
  c.resolution_height = i16(p, 4);
  c.rotation = i16(p, 6);
  c.ev = i16(p, 8);
  c.quality = u8(p, 10);
  c.framerate = u8(p, 11);
  c.streaming_framerate = u8(p, 12);
  c.ringbuffer_pretime_ms = i16(p, 13);
  c.ringbuffer_posttime_ms = i16(p, 15);
  c.raw_camera_mode = u8(p, 17);
  c.fusion_camera_mode = flag(p, 18);
  c.raw_shutter_speed_max = f40(p, 19);
  c.raw_ev_roi_x = i16(p, 24);
  c.raw_ev_roi_y = i16(p, 26);
  c.raw_ev_roi_width = i16(p, 28);
  c.raw_ev_roi_height = i16(p, 30);
  c.raw_x_offset = i16(p, 32);
  c.raw_bin44 = flag(p, 34);
  c.raw_live_preview_write_interval_ms = i16(p, 35);
  c.raw_y_offset = i16(p, 37);
  c.buffer_sub_sampling_pre_trigger_div = i16(p, 39);
  c.buffer_sub_sampling_post_trigger_div = i16(p, 41);
  c.buffer_sub_sampling_switch_time_offset = f40(p, 43);
  c.buffer_sub_sampling_total_buffer_size = i16(p, 48);
  c.buffer_sub_sampling_pre_trigger_buffer_size = i16(p, 50);
  return c;
}

Bytes CamState::encode(std::uint8_t state) { return {0x01, state}; }

std::expected<CamImageAvail, WireError> CamImageAvail::decode(ByteView p) {
  if (p.empty()) return std::unexpected(WireError::payload_too_short("CamImageAvail", 1, 0));
  CamImageAvail r;
  // The short form carries only the streaming bit. A single byte is accepted and means not
  // available.
  if (p[0] != 0x42) {
    r.streaming_available = p.size() > 1 && (p[1] & 0x01);
    return r;
  }
  // Three leading bytes and two 32-byte slots make 67. Byte 2 holds two bits: 0x02 means video
  // without fusion, 0x03 both.
  if (p.size() < 67) return std::unexpected(WireError::payload_too_short("CamImageAvail(long)", 67, p.size()));
  r.streaming_available = p[1] & 0x01;
  r.fusion_available = p[2] & 0x01;
  r.video_available = p[2] & 0x02;
  r.streaming_timestamp = parse_null_padded_string(p.subspan(3, 32));
  r.fusion_timestamp = parse_null_padded_string(p.subspan(35, 32));
  return r;
}

Bytes SensorAct::encode(ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); }

std::expected<SensorActResp, WireError> SensorActResp::decode(ByteView p) {
  return SensorActResp{Bytes(p.begin(), p.end())};
}

}  // namespace morvel::protocol
