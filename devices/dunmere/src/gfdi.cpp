/*
 * Builds and parses the checksummed message frames exchanged with the device, and cuts them out of
 * a byte stream. Outgoing payloads pass through build_frame, and wrap_cobs then puts a zero byte
 * on both sides. Incoming bytes collect in StreamBuffer, whose next_frame finds such a pair of
 * zeros, undoes the COBS coding and checks the CRC. The payload parsers work on what remains after
 * that, and multi-byte integers are little-endian throughout.
 */
#include "dunmere/gfdi.hpp"

#include <algorithm>
#include <array>

#include "dunmere/cobs.hpp"
#include "skelder/utf8.hpp"

namespace dunmere::gfdi {

namespace {

constexpr std::array<std::uint16_t, 16> kTable = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                                  0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// Works a nibble at a time, low nibble first, which needs a table of just 16 entries. From a crc
// of 0, the byte 0x01 gives 0xCC01 after the first step and 0xC0C1 after the second. Passing an
// earlier result as crc continues the sum over further data.
std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (auto byte : data) {
    crc = static_cast<std::uint16_t>((crc >> 4) ^ kTable[crc & 0xF] ^ kTable[byte & 0xF]);
    crc = static_cast<std::uint16_t>((crc >> 4) ^ kTable[crc & 0xF] ^ kTable[byte >> 4]);
  }
  return crc;
}

bool carries_identity(std::uint16_t id) {
  return id == 5003 || id == 5004 || id == 5011 || id == 5012 || id == 5024 || (id >= 5101 && id <= 5112);
}

// An acknowledgement is judged by the message id it answers, held in its first two payload bytes.
// One too short to hold that id counts as carrying identity, the cautious answer.
bool GfdiFrame::carries_identity() const {
  if (gfdi::carries_identity(message_id)) return true;
  if (message_id != kAck) return false;
  if (payload.size() < 2) return true;
  return gfdi::carries_identity(get16(payload, 0));
}

Bytes build_frame(std::uint16_t message_id, std::span<const std::uint8_t> payload) {
  Bytes out;
  out.reserve(payload.size() + 6);
  // The length counts the whole frame: 2 bytes for itself, 2 for the id, the payload and 2 for the
  // CRC. A 14-byte payload therefore gives 20.
  put16(out, static_cast<std::uint16_t>(payload.size() + 6));
  put16(out, message_id);
  out.insert(out.end(), payload.begin(), payload.end());
  // The CRC covers everything written so far, length and id included, so it has to be appended
  // last.
  put16(out, crc16(out));
  return out;
}

std::expected<GfdiFrame, Error> parse_frame(std::span<const std::uint8_t> frame) {
  // Six bytes are the smallest frame, one with no payload; the fixed offsets below rely on this
  // check.
  if (frame.size() < 6) return std::unexpected(Error::FrameTooShort{frame.size(), 6});
  const std::uint16_t computed = crc16(frame.first(frame.size() - 2));
  const std::uint16_t received = get16(frame, frame.size() - 2);
  if (computed != received) return std::unexpected(Error::CrcMismatch{computed, received});
  GfdiFrame f;
  const std::uint8_t b2 = frame[2], b3 = frame[3];
  f.sequence = b3 & 0x7F;
  // The top bit of the fourth byte marks the compact form, where the id is an offset from 5000:
  // bytes 0x18 0x81 mean message 5024 with sequence 1. In the plain form the same two bytes are
  // the whole id, and 5024 arrives as 0xA0 0x13.
  if (b3 & 0x80) {
    f.compact = true;
    f.message_id = static_cast<std::uint16_t>(5000 + b2);
  } else {
    f.message_id = static_cast<std::uint16_t>(b2 | (b3 << 8));
  }
  f.payload.assign(frame.begin() + 4, frame.end() - 2);
  return f;
}

std::expected<GfdiFrame, Error> parse_cobs_frame(std::span<const std::uint8_t> encoded) {
  auto decoded = cobs::decode(encoded);
  if (!decoded) return std::unexpected(Error::CobsDecode{});
  return parse_frame(*decoded);
}

// COBS output contains no zero byte, so the zeros added here can only be delimiters.
Bytes wrap_cobs(std::span<const std::uint8_t> frame) {
  Bytes out{0};
  auto enc = cobs::encode(frame);
  out.insert(out.end(), enc.begin(), enc.end());
  out.push_back(0);
  return out;
}

std::expected<void, Error> StreamBuffer::extend(std::span<const std::uint8_t> bytes) {
  // Input that would pass the limit empties the buffer and is itself discarded, so a partly
  // received frame is lost too.
  if (buf_.size() + bytes.size() > kStreamLimit) {
    buf_.clear();
    return std::unexpected(Error::FrameTooShort{bytes.size(), 0});
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  return {};
}

// An empty optional means more bytes are needed, and an unfinished frame stays buffered. An error
// inside the optional means a complete frame was bad; it has already been removed, so the caller
// can simply ask again.
std::optional<std::expected<GfdiFrame, Error>> StreamBuffer::next_frame() {
  for (;;) {
    auto open = std::find(buf_.begin(), buf_.end(), std::uint8_t{0});
    if (open == buf_.end()) return std::nullopt;
    auto close = std::find(open + 1, buf_.end(), std::uint8_t{0});
    if (close == buf_.end()) return std::nullopt;
    // Two adjacent zeros enclose nothing and are skipped.
    if (close == open + 1) {
      buf_.erase(buf_.begin(), close + 1);
      continue;
    }
    Bytes body(open + 1, close);
    buf_.erase(buf_.begin(), close + 1);
    return parse_cobs_frame(body);
  }
}

Bytes build_ack(std::uint16_t message_id, std::uint8_t status, std::span<const std::uint8_t> extra) {
  Bytes payload;
  payload.reserve(3 + extra.size());
  put16(payload, message_id);
  payload.push_back(status);
  payload.insert(payload.end(), extra.begin(), extra.end());
  return build_frame(kAck, payload);
}

Bytes build_device_info_response() {
  Bytes extra;
  put16(extra, 150);
  put16(extra, 65535);
  put32(extra, 4294967295u);
  put16(extra, 100);
  put16(extra, 65535);
  for (std::string_view text : {"kestrom", "Linux", "Desktop"}) {
    // Each text is sent as a length byte and its characters, so "Linux" is 5 followed by five
    // letters.
    extra.push_back(static_cast<std::uint8_t>(text.size()));
    extra.insert(extra.end(), text.begin(), text.end());
  }
  extra.push_back(1);
  return build_ack(kDeviceInfo, 0, extra);
}

Bytes build_host_capabilities() {
  Bytes payload(14, 0);
  payload[0] = 13;
  // Byte 4 is the fourth mask byte after the count, so 0x40 sets capability 8 * 3 + 6 = 30 in the
  // numbering of parse_capabilities.
  payload[4] = 0x40;
  return build_frame(kCapabilities, payload);
}

Bytes build_protobuf_request(std::uint16_t request, std::span<const std::uint8_t> protobuf) {
  Bytes payload;
  payload.reserve(14 + protobuf.size());
  put16(payload, request);
  // The header follows the 2 + 4 + 4 + 4 byte layout that parse_frag_header reads. The size
  // appears twice because the message is sent unsplit.
  put32(payload, 0);
  put32(payload, static_cast<std::uint32_t>(protobuf.size()));
  put32(payload, static_cast<std::uint32_t>(protobuf.size()));
  payload.insert(payload.end(), protobuf.begin(), protobuf.end());
  return build_frame(kProtobufRequest, payload);
}

std::expected<DeviceInfo, Error> parse_device_info(std::span<const std::uint8_t> p) {
  if (p.size() < 12) return std::unexpected(Error::FrameTooShort{p.size(), 12});
  DeviceInfo info{get16(p, 0), get16(p, 2), get32(p, 4), get16(p, 8), get16(p, 10), {}, {}, {}};
  std::size_t at = 12;
  for (std::string* text : {&info.text1, &info.text2, &info.text3}) {
    if (at >= p.size()) continue;
    const std::size_t len = p[at];
    if (p.size() - (at + 1) >= len) {
      *text = skelder::utf8::from_utf8_lossy(p.subspan(at + 1, len));
      at += 1 + len;
    } else {
      // A length reaching past the end leaves this text empty, and only the length byte is stepped
      // over.
      at += 1;
    }
  }
  return info;
}

std::vector<std::uint64_t> parse_capabilities(std::span<const std::uint8_t> p) {
  std::vector<std::uint64_t> out;
  if (p.empty()) return out;
  // The first byte announces how many mask bytes follow, but no more are read than arrived. The
  // input 2, 0x01, 0x40 yields capabilities 0 and 14.
  const std::size_t n = std::min<std::size_t>(p[0], p.size() - 1);
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned b = 0; b < 8; ++b)
      if (p[1 + i] & (1u << b)) out.push_back(8 * i + b);
  return out;
}

std::expected<FragPiece, Error> parse_frag_header(std::span<const std::uint8_t> p) {
  if (p.size() < 14) return std::unexpected(Error::FrameTooShort{p.size(), 14});
  FragHeader h{get16(p, 0), get32(p, 2), get32(p, 6), get32(p, 10)};
  auto body = p.subspan(14);
  // Surplus bytes are cut off, but a body shorter than piece_length passes through unchanged.
  if (body.size() > h.piece_length) body = body.first(h.piece_length);
  return FragPiece{h, body};
}

}  // namespace dunmere::gfdi
