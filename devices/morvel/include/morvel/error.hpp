#pragma once
// The radar client's errors: WireError for every frame and payload decoding
// step, ConnError for what the connection reports.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "morvel/bytes.hpp"

namespace morvel {

// " | " and the first 16 bytes as upper-case hex without separators, "..."
// after them when there were more; empty for no bytes.
std::string format_raw_suffix(ByteView bytes);

class WireError {
 public:
  // Fewer than 7 bytes, or fewer than 5 once unstuffed; the length is that
  // of the stuffed frame either way.
  struct FrameTooShort {
    std::size_t length = 0;
    bool operator==(const FrameTooShort&) const = default;
  };
  struct MissingStart {
    std::uint8_t byte = 0;
    bool operator==(const MissingStart&) const = default;
  };
  struct MissingEnd {
    bool operator==(const MissingEnd&) const = default;
  };
  // The byte after 0xFD (0 when the 0xFD was last), at the 0xFD's offset
  // counted in stuffed bytes from the byte after the start marker.
  struct InvalidEscape {
    std::uint8_t byte = 0;
    std::size_t offset = 0;
    bool operator==(const InvalidEscape&) const = default;
  };
  struct ChecksumMismatch {
    std::uint16_t expected = 0;  // the frame's trailer
    std::uint16_t computed = 0;  // the sum of the stuffed body
    bool operator==(const ChecksumMismatch&) const = default;
  };
  struct UnknownBusAddr {
    std::uint8_t byte = 0;
    bool operator==(const UnknownBusAddr&) const = default;
  };
  // `kind` names the field kind or record being read; it is always a
  // constant text of the program. `raw` is empty until with_raw fills it.
  struct PayloadTooShort {
    std::string_view kind;
    std::size_t need = 0;
    std::size_t got = 0;
    Bytes raw;
    bool operator==(const PayloadTooShort&) const = default;
  };
  struct UnexpectedLength {
    std::string_view kind;
    std::size_t expected = 0;
    std::size_t got = 0;
    Bytes raw;
    bool operator==(const UnexpectedLength&) const = default;
  };

  using Variant = std::variant<FrameTooShort, MissingStart, MissingEnd, InvalidEscape, ChecksumMismatch,
                               UnknownBusAddr, PayloadTooShort, UnexpectedLength>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  WireError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  static WireError payload_too_short(std::string_view kind, std::size_t need, std::size_t got) {
    return PayloadTooShort{kind, need, got, {}};
  }
  static WireError unexpected_length(std::string_view kind, std::size_t expected, std::size_t got) {
    return UnexpectedLength{kind, expected, got, {}};
  }

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The display text, with the raw suffix for the two variants that carry
  // raw bytes.
  std::string to_string() const;
  // The same text without the raw suffix.
  std::string describe() const;
  // For PayloadTooShort and UnexpectedLength, the same error holding a copy
  // of `bytes` as its raw bytes; every other error unchanged.
  WireError with_raw(ByteView bytes) const&;
  WireError with_raw(ByteView bytes) &&;

  bool operator==(const WireError&) const = default;

 private:
  Variant value_;
};

class ConnError {
 public:
  // A socket error.
  struct Io {
    std::error_code code;
    bool operator==(const Io&) const = default;
  };
  // A frame or its message failed to decode.
  struct Decode {
    WireError error;
    bool operator==(const Decode&) const = default;
  };
  // An operation's deadline passed (raised by the client above the
  // connection).
  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };
  // A read returned no bytes.
  struct Closed {
    bool operator==(const Closed&) const = default;
  };

  using Variant = std::variant<Io, Decode, Timeout, Closed>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  ConnError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // "I/O error: ...", "wire error: ..." (with the raw suffix), "recv timed
  // out", "connection closed by device".
  std::string to_string() const;
  // As to_string, but a decoding error without its raw bytes.
  std::string describe() const;

  bool operator==(const ConnError&) const = default;

 private:
  Variant value_;
};

}  // namespace morvel
