#pragma once
// The radar's frame layer. One frame on the wire:
//
//   0xF0 | dest src type payload... | sum-hi sum-lo | 0xF1
//
// The header, the payload and (separately) the two sum bytes are
// byte-stuffed so that the markers never occur inside: 0xF0, 0xF1, 0xFD and
// 0xFA go out as 0xFD followed by 1, 2, 3 or 4. The sum is the 16-bit
// wrapping sum of the header and payload bytes as they stand on the wire.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "morvel/addr.hpp"
#include "morvel/bytes.hpp"
#include "morvel/error.hpp"

namespace morvel {

inline constexpr std::uint8_t kFrameStart = 0xF0;
inline constexpr std::uint8_t kFrameEnd = 0xF1;
inline constexpr std::uint8_t kFrameEscape = 0xFD;
// Markers, header and sum of an empty payload without escapes.
inline constexpr std::size_t kMinFrameLen = 7;

// The escaped form of the bytes.
Bytes stuff_bytes(ByteView bytes);

// One frame, unstuffed, without its sum.
struct RawFrame {
  Bytes payload;
  BusAddr dest = BusAddr::App;
  BusAddr src = BusAddr::App;
  std::uint8_t type_id = 0;

  // The complete wire form, markers included.
  Bytes encode() const;
  // One complete frame as the splitter cuts it, start to end marker
  // inclusive; the first error found, checked in a fixed order (length,
  // start marker, end marker, escapes, unstuffed length, sum, destination,
  // source).
  static std::expected<RawFrame, WireError> parse(ByteView bytes);

  bool operator==(const RawFrame&) const = default;
};

// Cuts a received byte stream into frames. Bytes before a start marker are
// dropped; a frame runs from a start marker to the next end marker, whatever
// lies between. A partial frame is kept until its end marker arrives, up to
// kMaxPartial bytes (see feed).
class FrameSplitter {
 public:
  // The most bytes of an unfinished frame that are kept. Every frame the
  // radar sends is well below 1 KiB even fully stuffed; a partial frame that
  // grows past this has lost its end marker.
  static constexpr std::size_t kMaxPartial = 16 * 1024;

  FrameSplitter();

  // Appends the bytes and returns every frame now complete, oldest first,
  // each still stuffed. When the unfinished frame left over is longer than
  // kMaxPartial, it is dropped up to the next start marker inside it from
  // which at most kMaxPartial bytes remain (everything when there is none),
  // so the buffer never holds more than kMaxPartial bytes between calls.
  std::vector<Bytes> feed(ByteView bytes);

  // The bytes held for the unfinished frame.
  ByteView buffered() const { return buf_; }

 private:
  Bytes buf_;
};

}  // namespace morvel
