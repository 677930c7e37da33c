#pragma once
// The link to the radar: owns the byte stream, cuts what arrives into
// frames, decodes each into an Envelope, and encodes and writes each
// outgoing command. One observer may watch every command sent and one every
// envelope received (the driver's wire log hooks in there).
//
// The connection never waits beyond one read: its owner makes the stream
// non-blocking (or gives it a read time-out), and recv gives nothing when no
// whole frame is available yet.

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "morvel/addr.hpp"
#include "morvel/bytes.hpp"
#include "morvel/error.hpp"
#include "morvel/frame.hpp"
#include "morvel/protocol.hpp"
#include "skelder/net.hpp"

namespace morvel {

// One decoded incoming message: a copy of the frame's payload, the message,
// the frame's source and type code (the destination is not kept).
struct Envelope {
  Bytes payload;
  protocol::Message message;
  BusAddr src = BusAddr::App;
  std::uint8_t type_id = 0;
  bool operator==(const Envelope&) const = default;
};

// Decodes one complete stuffed frame. A message that fails to decode
// reports its error with the frame's payload attached.
std::expected<Envelope, WireError> decode_wire(ByteView frame);

// What a connection reads from and writes to.
template <class S>
concept ByteStream = requires(S& s, std::span<std::uint8_t> buf, std::span<const std::uint8_t> data) {
  { s.read_some(buf) } -> std::same_as<std::expected<std::size_t, std::error_code>>;
  { s.write_all(data) } -> std::same_as<std::expected<void, std::error_code>>;
};

// A read error that only means "nothing yet".
inline bool is_would_block(const std::error_code& ec) {
  return ec == std::errc::operation_would_block || ec == std::errc::resource_unavailable_try_again ||
         ec == std::errc::timed_out;
}

template <ByteStream Stream = skelder::net::TcpStream>
class BinaryConnection {
 public:
  using SendObserver = std::move_only_function<void(const protocol::Command&, BusAddr)>;
  using RecvObserver = std::move_only_function<void(const Envelope&)>;

  static constexpr std::size_t kReadSize = 4096;

  // Wraps a connected stream; changes nothing on it.
  explicit BinaryConnection(Stream stream) : stream_(std::move(stream)) {}

  // Connects within the time limit and turns no-delay on (a failure to set
  // it is ignored). The stream is left blocking; the owner decides.
  static std::expected<BinaryConnection, ConnError> connect_timeout(const skelder::net::SocketAddr& addr,
                                                                    std::chrono::nanoseconds limit)
    requires std::same_as<Stream, skelder::net::TcpStream>
  {
    auto s = skelder::net::TcpStream::connect(addr, limit);
    if (!s) return std::unexpected(ConnError::Io{s.error()});
    (void)s->set_nodelay(true);
    return BinaryConnection(std::move(*s));
  }

  // Decodes one complete stuffed frame; needs no connection.
  static std::expected<Envelope, WireError> decode_wire(ByteView frame) { return morvel::decode_wire(frame); }

  // Writes one command to a processor. The send observer sees it first,
  // also when the write then fails; a failed write may have sent part of the
  // frame.
  std::expected<void, ConnError> send(const protocol::Command& command, BusAddr dest) {
    if (on_send_) on_send_(command, dest);
    const Bytes wire = command.encode(dest).encode();
    if (auto w = stream_.write_all(std::span<const std::uint8_t>(wire)); !w) {
      return std::unexpected(ConnError::Io{w.error()});
    }
    return {};
  }

  // The next decoded message, nothing when no whole frame is waiting, or an
  // error. Frames that arrived together come out one per call, oldest
  // first, before the stream is read again. A frame that fails to decode is
  // consumed; the next call goes on with the next one.
  std::expected<std::optional<Envelope>, ConnError> recv() {
    if (pending_.empty()) {
      for (;;) {
        auto n = stream_.read_some(std::span<std::uint8_t>(read_buf_));
        if (!n) {
          if (is_would_block(n.error())) return std::nullopt;
          return std::unexpected(ConnError::Io{n.error()});
        }
        if (*n == 0) return std::unexpected(ConnError::Closed{});
        auto frames = splitter_.feed(ByteView(read_buf_.data(), *n));
        if (frames.empty()) continue;
        for (auto& f : frames) pending_.push_back(std::move(f));
        break;
      }
    }
    const Bytes frame = std::move(pending_.front());
    pending_.pop_front();
    auto env = decode_wire(frame);
    if (!env) return std::unexpected(ConnError::Decode{std::move(env.error())});
    if (on_recv_) on_recv_(*env);
    return std::optional<Envelope>(std::move(*env));
  }

  // Installs an observer, dropping the one before.
  void set_on_send(SendObserver f) { on_send_ = std::move(f); }
  void set_on_recv(RecvObserver f) { on_recv_ = std::move(f); }

  std::expected<void, ConnError> shutdown()
    requires std::same_as<Stream, skelder::net::TcpStream>
  {
    if (auto r = stream_.shutdown(skelder::net::Shutdown::Both); !r) return std::unexpected(ConnError::Io{r.error()});
    return {};
  }

  std::expected<skelder::net::SocketAddr, ConnError> peer_addr() const
    requires std::same_as<Stream, skelder::net::TcpStream>
  {
    auto p = stream_.peer();
    if (!p) return std::unexpected(ConnError::Io{p.error()});
    return *p;
  }

  Stream& stream() { return stream_; }
  const Stream& stream() const { return stream_; }
  // Frames cut and not yet decoded.
  std::size_t pending_frames() const { return pending_.size(); }

 private:
  FrameSplitter splitter_;
  std::deque<Bytes> pending_;
  Stream stream_;
  std::array<std::uint8_t, kReadSize> read_buf_{};
  SendObserver on_send_;
  RecvObserver on_recv_;
};

}  // namespace morvel
