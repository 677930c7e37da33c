#pragma once
// GFDI frames of the R10 (length, message id, payload, CRC-16/ARC), their
// COBS stream form, the stream buffer that cuts frames out of received
// bytes, and the builders and parsers of the handshake messages.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dunmere/error.hpp"

namespace dunmere::gfdi {

using Bytes = std::vector<std::uint8_t>;
using error::Error;

inline constexpr std::uint16_t kAck = 5000;
inline constexpr std::uint16_t kDeviceInfo = 5024;
inline constexpr std::uint16_t kProtobufRequest = 5043;
inline constexpr std::uint16_t kProtobufResponse = 5044;
inline constexpr std::uint16_t kCapabilities = 5050;
inline constexpr std::size_t kStreamLimit = 65536;

// CRC-16/ARC, four bits at a time.
std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t crc = 0);

struct GfdiFrame {
  std::uint16_t message_id = 0;
  Bytes payload;
  bool compact = false;
  std::uint8_t sequence = 0;

  // Identity-bearing itself, or an acknowledgement of such a message (or
  // one too short to tell).
  bool carries_identity() const;
  bool operator==(const GfdiFrame&) const = default;
};

bool carries_identity(std::uint16_t message_id);

Bytes build_frame(std::uint16_t message_id, std::span<const std::uint8_t> payload);
std::expected<GfdiFrame, Error> parse_frame(std::span<const std::uint8_t> frame);
std::expected<GfdiFrame, Error> parse_cobs_frame(std::span<const std::uint8_t> encoded);
// 0x00, the COBS encoding of the frame, 0x00.
Bytes wrap_cobs(std::span<const std::uint8_t> frame);

// Received stream bytes that do not yet make a whole frame; at most 64 KiB.
class StreamBuffer {
 public:
  // Fails (FrameTooShort with the incoming length and minimum 0) when the
  // buffer would pass 64 KiB; the buffer is then emptied and the bytes dropped.
  std::expected<void, Error> extend(std::span<const std::uint8_t> bytes);
  // None when no whole frame is buffered; else the next frame or its error
  // (the bad frame is consumed).
  std::optional<std::expected<GfdiFrame, Error>> next_frame();

  std::size_t size() const { return buf_.size(); }
  bool empty() const { return buf_.empty(); }

 private:
  Bytes buf_;
};

Bytes build_ack(std::uint16_t message_id, std::uint8_t status, std::span<const std::uint8_t> extra = {});
Bytes build_device_info_response();
Bytes build_host_capabilities();
Bytes build_protobuf_request(std::uint16_t request, std::span<const std::uint8_t> protobuf);

struct DeviceInfo {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint32_t c = 0;
  std::uint16_t d = 0;
  std::uint16_t e = 0;
  std::string text1, text2, text3;
  bool operator==(const DeviceInfo&) const = default;
};
std::expected<DeviceInfo, Error> parse_device_info(std::span<const std::uint8_t> payload);

std::vector<std::uint64_t> parse_capabilities(std::span<const std::uint8_t> payload);

struct FragHeader {
  std::uint16_t request = 0;
  std::uint32_t offset = 0;
  std::uint32_t total_length = 0;
  std::uint32_t piece_length = 0;
  bool operator==(const FragHeader&) const = default;
};
struct FragPiece {
  FragHeader header;
  std::span<const std::uint8_t> body;
};
std::expected<FragPiece, Error> parse_frag_header(std::span<const std::uint8_t> payload);

}  // namespace dunmere::gfdi
