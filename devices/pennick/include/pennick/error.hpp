#pragma once
// The error of the ExPutt link, its discovery and its client: an I/O error,
// a time-out of the handshake, the device hanging up, a greeting or frame
// that cannot be spoken to, or an unusable discovery broadcast.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace pennick::error {

class Error {
 public:
  // "I/O error: " + the system's text.
  struct Io {
    std::error_code code;
    bool operator==(const Io&) const = default;
  };
  // "timed out waiting for " + what.
  struct TimedOut {
    std::string what;
    bool operator==(const TimedOut&) const = default;
  };
  // "connection closed by the device"
  struct PeerClosed {
    bool operator==(const PeerClosed&) const = default;
  };
  // "unexpected greeting from the device: " + the reason.
  struct BadGreeting {
    std::string reason;
    bool operator==(const BadGreeting&) const = default;
  };
  // "the device sent a <size>-byte message, over the size limit"
  struct TooLarge {
    std::uint64_t size = 0;
    bool operator==(const TooLarge&) const = default;
  };
  // "invalid discovery broadcast from the device: " + the text.
  struct Discovery {
    std::string text;
    bool operator==(const Discovery&) const = default;
  };
  using Variant = std::variant<Io, TimedOut, PeerClosed, BadGreeting, TooLarge, Discovery>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  static Error io(std::error_code code) { return Io{code}; }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The underlying I/O error, if there is one.
  std::optional<std::error_code> io_code() const;
  // An I/O error of the would-block kind: nothing to read or no room to
  // write for now.
  bool would_block() const;
  // An I/O error of the would-block or timed-out kind.
  bool nothing_yet() const;

  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

// Kinds of system errors the link tells apart.
bool is_would_block(const std::error_code& code);
bool is_interrupted(const std::error_code& code);
bool is_timed_out(const std::error_code& code);

}  // namespace pennick::error
