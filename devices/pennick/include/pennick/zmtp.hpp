#pragma once
// The ExPutt's ZMTP 2.0 link: the hub is a DEALER with an empty identity. It
// sends a fixed greeting, reads the device's greeting, then exchanges
// messages as frames (a flags byte, a one- or eight-byte size, the body).
//
// Everything here works over a non-blocking byte stream: a read that would
// block ends with the would-block I/O error, and the next call resumes where
// the last one stopped.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "pennick/error.hpp"
#include "skelder/net.hpp"

namespace pennick::zmtp {

using error::Error;
using Bytes = std::vector<std::uint8_t>;

// The largest frame body accepted from the device.
inline constexpr std::uint64_t kMaxFrame = 16u * 1024u * 1024u;
// The largest message, all of its frames joined: no more than one frame may
// carry, so that a peer sending "more" frames without end cannot grow the
// reader's memory past it.
inline constexpr std::uint64_t kMaxMessage = kMaxFrame;
// How much one read takes from the stream at most.
inline constexpr std::size_t kReadChunk = 16 * 1024;
inline constexpr std::uint8_t kMore = 0x01;
inline constexpr std::uint8_t kLong = 0x02;
inline constexpr std::uint8_t kDealer = 0x05;

// A byte stream the link reads and writes without waiting.
class Stream {
 public:
  virtual ~Stream() = default;
  // What is waiting, up to the buffer's size; 0 when the peer has ended
  // the stream; the would-block error when nothing is waiting.
  virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) = 0;
  // Writes what fits now; the would-block error when nothing fits.
  virtual std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> data) = 0;
  // Ends the connection politely; never fails. The stream is not used again.
  virtual void hang_up() {}
};

// A TCP stream in non-blocking mode.
class SocketStream final : public Stream {
 public:
  explicit SocketStream(skelder::net::TcpStream stream) : stream_(std::move(stream)) {}

  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) override;
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> data) override;
  // Shuts the sending side, then reads and drops what the device still
  // sends until it ends the stream, for at most `linger` (500 ms).
  void hang_up() override;

  static constexpr std::chrono::milliseconds kLinger{500};

  skelder::net::TcpStream& socket() { return stream_; }

 private:
  skelder::net::TcpStream stream_;
};

// The 14 bytes the hub greets with: signature, revision 1, DEALER, and an
// empty identity frame.
std::array<std::uint8_t, 14> client_greeting();

// One frame holding the whole body, MORE clear: a short frame up to 255
// bytes, a long one beyond.
Bytes encode_frame(std::span<const std::uint8_t> body);

// What the device's greeting tells: its socket type and identity.
struct PeerGreeting {
  std::uint8_t socket_type = 0;
  Bytes identity;
  bool operator==(const PeerGreeting&) const = default;
};

// Where a complete frame lies in the buffer.
struct FrameHead {
  std::size_t header = 0;  // 2 or 9
  std::uint8_t flags = 0;
  std::uint64_t size = 0;
  bool operator==(const FrameHead&) const = default;
};

// Reads greetings and messages incrementally from a borrowed stream, which
// must outlive the reader (or be swapped for another with `rebind`).
class FrameReader {
 public:
  explicit FrameReader(Stream& stream) : stream_(&stream), scratch_(kReadChunk) {}

  void rebind(Stream& stream) { stream_ = &stream; }

  // At least n bytes buffered; PeerClosed when the stream ends first.
  std::expected<void, Error> fill_to(std::size_t n);
  // The complete frame at the offset; TooLarge before any of a body over
  // the limit is read.
  std::expected<FrameHead, Error> frame_at(std::size_t offset, std::uint64_t limit = kMaxFrame);
  std::expected<PeerGreeting, Error> read_greeting();
  // One whole message: the bodies of its frames joined; TooLarge when they
  // come to more than kMaxMessage, before the frame that passes it is read.
  std::expected<Bytes, Error> read_message();

  // Received bytes not yet consumed.
  const Bytes& buffered() const { return buf_; }

 private:
  Stream* stream_;
  Bytes buf_;
  Bytes scratch_;
  std::optional<Bytes> gathered_;  // a message whose last frame is still to come
};

}  // namespace pennick::zmtp
