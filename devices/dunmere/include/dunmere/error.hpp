#pragma once
// The R10 library's protocol and link error, and the I/O error of its byte
// link.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace dunmere::error {

// What a Transport call reports on failure: a kind and a text.
struct IoError {
  enum class Kind {
    WouldBlock,  // nothing has arrived yet
    BrokenPipe,  // the link has ended
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;

  static IoError would_block() { return {Kind::WouldBlock, ""}; }
  static IoError broken_pipe(std::string text) { return {Kind::BrokenPipe, std::move(text)}; }
  static IoError from(std::error_code ec) { return {Kind::Other, ec.message()}; }

  bool is_would_block() const { return kind == Kind::WouldBlock; }
  const std::string& to_string() const { return message; }
  bool operator==(const IoError&) const = default;
};

// The protobuf decoder's description of a failure.
struct DecodeFailure {
  std::string message;
  bool operator==(const DecodeFailure&) const = default;
};

class Error {
 public:
  struct CrcMismatch {
    std::uint16_t expected = 0;
    std::uint16_t received = 0;
    bool operator==(const CrcMismatch&) const = default;
  };
  struct CobsDecode {
    bool operator==(const CobsDecode&) const = default;
  };
  struct FrameTooShort {
    std::size_t length = 0;
    std::size_t minimum = 0;
    bool operator==(const FrameTooShort&) const = default;
  };
  struct Nak {
    std::uint16_t message_id = 0;
    std::uint8_t status = 0;
    bool operator==(const Nak&) const = default;
  };
  struct RegistrationFailed {
    std::uint8_t status = 0;
    bool operator==(const RegistrationFailed&) const = default;
  };
  struct Protobuf {
    DecodeFailure error;
    bool operator==(const Protobuf&) const = default;
  };
  struct HandshakeTimeout {
    bool operator==(const HandshakeTimeout&) const = default;
  };
  struct TransportFailed {
    IoError error;
    bool operator==(const TransportFailed&) const = default;
  };
  using Variant = std::variant<CrcMismatch, CobsDecode, FrameTooShort, Nak, RegistrationFailed, Protobuf,
                               HandshakeTimeout, TransportFailed>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  std::string to_string() const;
  // The text of the cause: the decoder's for Protobuf, the I/O error's for
  // TransportFailed; none otherwise.
  std::optional<std::string> cause() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

}  // namespace dunmere::error
