/*
 * Speaks the ZeroMQ wire protocol over a byte stream. FrameReader collects bytes in buf_ and
 * removes them only once a whole greeting or frame is there, so a read that would block can be
 * repeated without losing data. read_greeting() has to come before the first read_message(), since
 * both take from the front of the same buffer.
 */
#include "pennick/zmtp.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace pennick::zmtp {

using error::is_interrupted;

// --- SocketStream ----------------------------------------------------------------

std::expected<std::size_t, std::error_code> SocketStream::read(std::span<std::uint8_t> buf) {
  return stream_.read_some(buf);
}

std::expected<std::size_t, std::error_code> SocketStream::write(std::span<const std::uint8_t> data) {
  if (data.empty()) return 0;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, and
  // MSG_DONTWAIT makes a full send buffer an error that is_would_block() matches. Fewer bytes than
  // given may be taken, so the caller has to send the rest.
  const ssize_t n = ::send(stream_.fd(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return static_cast<std::size_t>(n);
}

void SocketStream::hang_up() {
  if (!stream_.is_open()) return;
  (void)stream_.shutdown(skelder::net::Shutdown::Write);
  if (auto r = stream_.set_nonblocking(false); !r) return;
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole loop, so a peer that keeps sending cannot stretch it past
  // kLinger.
  const auto deadline = Clock::now() + kLinger;
  // Closing a TCP socket with unread input can reset the connection and lose bytes still on their
  // way to the peer, so input is read and dropped until the peer closes.
  std::vector<std::uint8_t> sink(kReadChunk);
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    auto n = stream_.read_some(sink, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    if (n) {
      if (*n == 0) break;
      continue;
    }
    if (!is_interrupted(n.error())) break;
  }
  stream_.close();
}

// --- Frames ------------------------------------------------------------------------

std::array<std::uint8_t, 14> client_greeting() {
  // Ten bytes of signature, the revision, the socket type, then an empty identity frame with flags
  // 0 and size 0.
  return {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x01, kDealer, 0x00, 0x00};
}

Bytes encode_frame(std::span<const std::uint8_t> body) {
  Bytes out;
  // 255 is the largest size that fits one byte. A body of 300 bytes takes the long form: the flag
  // byte, six zero bytes, 0x01, 0x2C, then the body.
  if (body.size() <= 255) {
    out.reserve(2 + body.size());
    out.push_back(0x00);
    out.push_back(static_cast<std::uint8_t>(body.size()));
  } else {
    out.reserve(9 + body.size());
    out.push_back(kLong);
    // Widened first, because a shift by 56 needs a 64-bit value.
    const auto size = static_cast<std::uint64_t>(body.size());
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// --- FrameReader ---------------------------------------------------------------------

std::expected<void, Error> FrameReader::fill_to(std::size_t n) {
  while (buf_.size() < n) {
    auto got = stream_->read(scratch_);
    if (!got) {
      if (is_interrupted(got.error())) continue;
      return std::unexpected(Error::io(got.error()));
    }
    if (*got == 0) return std::unexpected(Error::PeerClosed{});
    // A read may bring more than was asked for; the surplus stays for the next frame.
    buf_.insert(buf_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return {};
}

// Waits for a whole frame at offset but leaves it in buf_, so the caller has to cut it out using
// the header and body sizes.
std::expected<FrameHead, Error> FrameReader::frame_at(std::size_t offset, std::uint64_t limit) {
  if (auto r = fill_to(offset + 2); !r) return std::unexpected(std::move(r.error()));
  FrameHead head;
  head.flags = buf_[offset];
  if (head.flags & kLong) {
    if (auto r = fill_to(offset + 9); !r) return std::unexpected(std::move(r.error()));
    std::uint64_t size = 0;
    for (std::size_t i = 1; i <= 8; ++i) size = (size << 8) | buf_[offset + i];
    // Checked before waiting for the body, so an oversized frame is refused without being
    // buffered.
    if (size > limit) return std::unexpected(Error::TooLarge{size});
    head.size = size;
    head.header = 9;
  } else {
    head.size = buf_[offset + 1];
    head.header = 2;
    if (head.size > limit) return std::unexpected(Error::TooLarge{head.size});
  }
  if (auto r = fill_to(offset + head.header + static_cast<std::size_t>(head.size)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return head;
}

std::expected<PeerGreeting, Error> FrameReader::read_greeting() {
  if (auto r = fill_to(12); !r) return std::unexpected(std::move(r.error()));
  if (buf_[0] != 0xFF || (buf_[9] & 0x01) == 0) return std::unexpected(Error::BadGreeting{"bad signature"});
  if (buf_[10] != 0x01) return std::unexpected(Error::BadGreeting{"unsupported revision"});
  PeerGreeting greeting;
  greeting.socket_type = buf_[11];
  auto head = frame_at(12);
  if (!head) return std::unexpected(std::move(head.error()));
  const std::size_t body_at = 12 + head->header;
  const std::size_t end = body_at + static_cast<std::size_t>(head->size);
  greeting.identity.assign(buf_.begin() + static_cast<std::ptrdiff_t>(body_at),
                           buf_.begin() + static_cast<std::ptrdiff_t>(end));
  // Nothing is erased before this point, so after a failed read the greeting can be tried again
  // from the start.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(end));
  return greeting;
}

std::expected<Bytes, Error> FrameReader::read_message() {
  for (;;) {
    const std::uint64_t have = gathered_ ? gathered_->size() : 0;
    // Each part may use only what earlier parts left over, so the sum stays within kMaxMessage and
    // the subtraction cannot wrap.
    auto head = frame_at(0, kMaxMessage - have);
    if (!head) {
      // The size named is the whole message's, and its parts so far go.
      if (auto* big = std::get_if<Error::TooLarge>(&head.error().value()); big != nullptr && have > 0) {
        gathered_.reset();
        return std::unexpected(Error::TooLarge{have + big->size});
      }
      return std::unexpected(std::move(head.error()));
    }
    const auto body_begin = buf_.begin() + static_cast<std::ptrdiff_t>(head->header);
    const auto body_end = body_begin + static_cast<std::ptrdiff_t>(head->size);
    // Copied before the erase, which invalidates both iterators.
    Bytes body(body_begin, body_end);
    buf_.erase(buf_.begin(), body_end);
    if (head->flags & kMore) {
      // Parts stay here across calls, so a message interrupted by a read error goes on with its
      // next part.
      if (!gathered_) gathered_.emplace();
      gathered_->insert(gathered_->end(), body.begin(), body.end());
      continue;
    }
    if (gathered_) {
      Bytes whole = std::move(*gathered_);
      gathered_.reset();
      whole.insert(whole.end(), body.begin(), body.end());
      return whole;
    }
    return body;
  }
}

}  // namespace pennick::zmtp
