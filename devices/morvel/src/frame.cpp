#include "morvel/frame.hpp"

#include <algorithm>

namespace morvel {

namespace {

// The code after 0xFD for a byte that must be escaped, else 0.
constexpr std::uint8_t escape_code(std::uint8_t b) {
  switch (b) {
    case 0xF0: return 0x01;
    case 0xF1: return 0x02;
    case 0xFD: return 0x03;
    case 0xFA: return 0x04;
    default: return 0;
  }
}

void stuff_into(Bytes& out, std::uint8_t b) {
  if (const std::uint8_t code = escape_code(b)) {
    out.push_back(kFrameEscape);
    out.push_back(code);
  } else {
    out.push_back(b);
  }
}

}  // namespace

Bytes stuff_bytes(ByteView bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) stuff_into(out, b);
  return out;
}

Bytes RawFrame::encode() const {
  Bytes out;
  out.reserve(payload.size() + 8);
  out.push_back(kFrameStart);
  stuff_into(out, to_byte(dest));
  stuff_into(out, to_byte(src));
  stuff_into(out, type_id);
  for (std::uint8_t b : payload) stuff_into(out, b);
  std::uint16_t sum = 0;
  for (std::size_t i = 1; i < out.size(); ++i) sum = static_cast<std::uint16_t>(sum + out[i]);
  stuff_into(out, static_cast<std::uint8_t>(sum >> 8));
  stuff_into(out, static_cast<std::uint8_t>(sum & 0xFF));
  out.push_back(kFrameEnd);
  return out;
}

std::expected<RawFrame, WireError> RawFrame::parse(ByteView bytes) {
  if (bytes.size() < kMinFrameLen) return std::unexpected(WireError::FrameTooShort{bytes.size()});
  if (bytes.front() != kFrameStart) return std::unexpected(WireError::MissingStart{bytes.front()});
  if (bytes.back() != kFrameEnd) return std::unexpected(WireError::MissingEnd{});

  const ByteView body = bytes.subspan(1, bytes.size() - 2);
  Bytes plain;
  plain.reserve(body.size());
  // Where the stuffed forms of the last two unstuffed bytes begin; the sum
  // covers the body up to the first of them.
  std::size_t last_at = 0, before_last_at = 0;
  for (std::size_t i = 0; i < body.size();) {
    const std::uint8_t b = body[i];
    before_last_at = last_at;
    last_at = i;
    if (b != kFrameEscape) {
      plain.push_back(b);
      ++i;
      continue;
    }
    if (i + 1 == body.size()) return std::unexpected(WireError::InvalidEscape{0, i});
    switch (const std::uint8_t code = body[i + 1]) {
      case 0x01: plain.push_back(0xF0); break;
      case 0x02: plain.push_back(0xF1); break;
      case 0x03: plain.push_back(0xFD); break;
      case 0x04: plain.push_back(0xFA); break;
      default: return std::unexpected(WireError::InvalidEscape{code, i});
    }
    i += 2;
  }
  if (plain.size() < 5) return std::unexpected(WireError::FrameTooShort{bytes.size()});

  const std::uint16_t expected =
      static_cast<std::uint16_t>((plain[plain.size() - 2] << 8) | plain[plain.size() - 1]);
  std::uint16_t computed = 0;
  for (std::size_t i = 0; i < before_last_at; ++i) computed = static_cast<std::uint16_t>(computed + body[i]);
  if (expected != computed) return std::unexpected(WireError::ChecksumMismatch{expected, computed});

  const auto dest = bus_addr_from_byte(plain[0]);
  if (!dest) return std::unexpected(WireError::UnknownBusAddr{plain[0]});
  const auto src = bus_addr_from_byte(plain[1]);
  if (!src) return std::unexpected(WireError::UnknownBusAddr{plain[1]});

  RawFrame frame;
  frame.dest = *dest;
  frame.src = *src;
  frame.type_id = plain[2];
  frame.payload.assign(plain.begin() + 3, plain.end() - 2);
  return frame;
}

FrameSplitter::FrameSplitter() { buf_.reserve(512); }

std::vector<Bytes> FrameSplitter::feed(ByteView bytes) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  std::vector<Bytes> frames;
  const auto begin = buf_.begin();
  auto pos = begin;  // first byte not yet consumed
  while (pos != buf_.end()) {
    const auto start = std::find(pos, buf_.end(), kFrameStart);
    if (start == buf_.end()) {
      pos = buf_.end();
      break;
    }
    pos = start;
    const auto end = std::find(start + 1, buf_.end(), kFrameEnd);
    if (end == buf_.end()) break;
    frames.emplace_back(start, end + 1);
    pos = end + 1;
  }
  // What is left starts with a start marker (or is empty) and holds no end
  // marker. A partial frame past the cap has lost its end marker: resume at
  // the first later start marker that leaves the rest within the cap.
  if (static_cast<std::size_t>(buf_.end() - pos) > kMaxPartial) {
    auto next = std::find(buf_.end() - static_cast<std::ptrdiff_t>(kMaxPartial), buf_.end(), kFrameStart);
    pos = next;
  }
  buf_.erase(begin, pos);
  return frames;
}

}  // namespace morvel
