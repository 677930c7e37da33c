#pragma once
// What the Open Connect client and server share on the wire: taking one
// JSON value at a time from the front of a receive buffer (Open Connect
// sends bare JSON objects back to back, with no framing), writing a whole
// message to a non-blocking stream, and the classes of read errors that
// only mean "nothing to read now".

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "skelder/codec.hpp"
#include "skelder/json.hpp"
#include "skelder/net.hpp"

namespace brivane::openconnect::wire {

// Bytes read per call, and the most received bytes kept while no value in
// them is complete.
inline constexpr std::size_t kReadChunk = 4096;
inline constexpr std::size_t kMaxBuffer = 1'048'576;
// How long a write may wait for room in the socket's send buffer.
inline constexpr std::chrono::seconds kWriteDeadline{2};

// The front of the buffer holds no complete value yet (or nothing at all).
struct Incomplete {};
// The front of the buffer is not what was expected: the reader's error, and
// how many bytes from the front are bad. A value that is whole JSON but the
// wrong record is bad as a whole; bytes that are no JSON are bad up to the
// next `{` at or past the place the reader stopped (never the first byte,
// so that dropping them always makes progress), or to the end when no `{`
// follows. Dropping only those bytes keeps a valid message that follows the
// bad ones in the same read.
struct Invalid {
  skelder::json::ReadError error;
  std::size_t bad = 0;
};
// A record and the number of bytes up to the end of its value (white space
// before it included).
template <class T>
struct Taken {
  T value;
  std::size_t length = 0;
};

template <class T>
using Next = std::variant<Taken<T>, Incomplete, Invalid>;

// Where the first JSON value in the bytes ends: its length from the start
// of the bytes; Incomplete when the bytes end before it does (or hold only
// white space); Invalid when they are no JSON.
std::variant<std::size_t, Incomplete, Invalid> front_value(std::string_view bytes);

// The first value of the bytes read as a T. A value that is complete but
// does not read as T is Invalid, with the record reader's error.
template <class T>
Next<T> next_record(std::string_view bytes) {
  auto front = front_value(bytes);
  if (std::holds_alternative<Incomplete>(front)) return Incomplete{};
  if (auto* bad = std::get_if<Invalid>(&front)) return std::move(*bad);
  const std::size_t length = std::get<std::size_t>(front);
  auto read = skelder::json::from_text<T>(bytes.substr(0, length));
  if (!read) return Invalid{std::move(read.error()), length};
  return Taken<T>{std::move(*read), length};
}

// A read error that only means there is nothing to read now: would block,
// timed out or interrupted.
bool is_no_data(const std::error_code& error);

// Writes every byte, waiting for room in the send buffer up to kWriteDeadline
// in all; a short write or a full buffer never ends the message early.
std::expected<void, std::error_code> write_whole(skelder::net::TcpStream& stream, std::string_view bytes);

// The current wall-clock time in milliseconds since the epoch, for raw frames.
std::optional<std::uint64_t> wall_ms();

}  // namespace brivane::openconnect::wire
