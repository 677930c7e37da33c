#pragma once
// What the Open Connect client and server share on the wire: taking one
// JSON value at a time from the front of a receive buffer (Open Connect
// sends bare JSON objects back to back, with no framing), writing a whole
// message to a non-blocking stream, and the classes of read errors that
// only mean "nothing to read now".

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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
// how many bytes from the front are bad (at least one, so that dropping them
// always makes progress). Every message either side sends is a JSON object,
// so the next one can only start at a `{`: bytes before the first `{` are
// bad; an object that is whole JSON but the wrong record is bad as a whole;
// an object that breaks off into something that is no JSON is bad up to the
// next `{` after its own, since a stray `[`, `"` or `{"a":"` in front of a
// message makes the message look like part of the stray's value. Dropping
// only those bytes keeps a message that follows them.
struct Invalid {
  skelder::json::ReadError error;
  std::size_t bad = 0;
  // Where the reader stopped, and the next `{` from there (or the end): the
  // bad bytes when trying every `{` again would cost too much.
  std::size_t read = 0;
  std::size_t past = 0;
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

// Where the JSON object at the front of the bytes ends: its length from the
// start of the bytes; Incomplete when the bytes end before it does (or hold
// only white space); Invalid when they hold no object there.
std::variant<std::size_t, Incomplete, Invalid> front_value(std::string_view bytes);

// The first object of the bytes read as a T. A value that is complete but
// does not read as T is Invalid, with the record reader's error.
template <class T>
Next<T> next_record(std::string_view bytes) {
  auto front = front_value(bytes);
  if (std::holds_alternative<Incomplete>(front)) return Incomplete{};
  if (auto* bad = std::get_if<Invalid>(&front)) return std::move(*bad);
  const std::size_t length = std::get<std::size_t>(front);
  auto read = skelder::json::from_text<T>(bytes.substr(0, length));
  if (!read) return Invalid{std::move(read.error()), length, length, length};
  return Taken<T>{std::move(*read), length};
}

// Drops bad bytes from the front of the buffer until it starts with a whole
// T (which stays in the buffer) or with nothing complete. `dropped` gets
// the error of the first bad bytes dropped, when there were any.
//
// A front that is not complete yet may be a stray left open (`{"a":` or
// `{"a":[`) that would take every later message into its value until more
// bytes came: when a later `{` starts a whole T, the bytes before it are bad
// and that T is served now. No part of a T is a whole T of its own (every
// record the two sides read has required keys at its top level), so a
// message still arriving is never cut.
//
// After a failed parse every later `{` is tried again, which can read the
// same bytes many times over (objects nested to the reader's depth limit,
// each holding long arrays, read again from each level). Past
// kRetryBudget bytes read in one call the bad bytes run on to the next `{`
// from where the reader stopped, so that garbage costs about one read of
// it, and no later `{` of a front not complete yet is tried.
inline constexpr std::size_t kRetryBudget = 64 * 1024;
inline constexpr std::size_t kRetryCost = 64;  // counted per try as well

// Where in `bytes` (whose front holds no complete value) a later `{` starts
// a whole T, with that T; what the tries read is added to `spent`.
template <class T>
std::optional<std::pair<std::size_t, Taken<T>>> later_record(std::string_view bytes, std::size_t& spent) {
  const std::size_t front = bytes.find('{');
  if (front == std::string_view::npos) return std::nullopt;
  for (std::size_t at = bytes.find('{', front + 1); at != std::string_view::npos && spent <= kRetryBudget;
       at = bytes.find('{', at + 1)) {
    const std::string_view rest = bytes.substr(at);
    auto value = front_value(rest);
    spent += kRetryCost;
    if (auto* length = std::get_if<std::size_t>(&value)) {
      spent += *length;
      if (auto read = skelder::json::from_text<T>(rest.substr(0, *length))) {
        return std::pair{at, Taken<T>{std::move(*read), *length}};
      }
    } else if (auto* invalid = std::get_if<Invalid>(&value)) {
      spent += invalid->read;
    } else {
      spent += rest.size();  // read to the end
    }
  }
  return std::nullopt;
}

template <class T>
std::variant<Taken<T>, Incomplete> skip_bad(std::string& buffer, std::optional<skelder::json::ReadError>& dropped) {
  std::size_t bad = 0;  // erased once at the end: erasing run by run would move the rest each time
  std::size_t spent = 0;
  for (;;) {
    const std::string_view rest = std::string_view(buffer).substr(bad);
    auto next = next_record<T>(rest);
    if (auto* invalid = std::get_if<Invalid>(&next)) {
      if (!dropped) dropped = std::move(invalid->error);
      spent += invalid->read + kRetryCost;
      bad += spent <= kRetryBudget ? invalid->bad : invalid->past;
      continue;
    }
    if (std::holds_alternative<Incomplete>(next) && spent <= kRetryBudget) {
      if (auto later = later_record<T>(rest, spent)) {
        if (!dropped) {
          auto stray = skelder::json::from_text<T>(rest.substr(0, later->first));
          dropped = stray ? skelder::json::ReadError("a value left open") : std::move(stray.error());
        }
        buffer.erase(0, bad + later->first);
        return std::move(later->second);
      }
    }
    buffer.erase(0, bad);
    if (auto* taken = std::get_if<Taken<T>>(&next)) return std::move(*taken);
    return Incomplete{};
  }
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
