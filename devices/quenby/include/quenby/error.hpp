#pragma once
// The Omni library's errors: Error for everything the protocol, the client
// and the Bluetooth steps report, IoError for a failed call of the link the
// client talks through.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quenby::error {

// What kind of failure a link call met. The client tells an empty
// notification queue (WouldBlock) from a real failure by the kind alone.
enum class IoKind : std::uint8_t { NotConnected, NotFound, WouldBlock, TimedOut, Interrupted, Other };

// "not connected", "not found", "would block", "timed out", "interrupted",
// "other".
std::string_view to_text(IoKind kind);

// A failed link call: its kind and an English text.
struct IoError {
  IoKind kind = IoKind::Other;
  std::string message;

  static IoError would_block(std::string message) { return {IoKind::WouldBlock, std::move(message)}; }
  bool is_would_block() const { return kind == IoKind::WouldBlock; }

  // The text alone.
  const std::string& to_string() const { return message; }

  bool operator==(const IoError&) const = default;
};

class Error {
 public:
  // A notification shorter than its kind needs. `kind` is a constant text
  // of the program ("ball", "club", "notification", ...).
  struct Truncated {
    std::string_view kind;
    std::size_t length = 0;
    std::size_t needed = 0;
    bool operator==(const Truncated&) const = default;
  };
  struct UnknownFamily {
    std::uint8_t byte = 0;
    bool operator==(const UnknownFamily&) const = default;
  };
  struct UnknownNotification {
    std::uint8_t byte = 0;
    bool operator==(const UnknownNotification&) const = default;
  };
  // The link ended or fell silent.
  struct Closed {
    bool operator==(const Closed&) const = default;
  };
  // A link call failed.
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  // The scan ended without a Square Golf device.
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };
  // A Bluetooth step failed; the text is shown as it is.
  struct Bluetooth {
    std::string text;
    bool operator==(const Bluetooth&) const = default;
  };

  using Variant = std::variant<Truncated, UnknownFamily, UnknownNotification, Closed, Io, NotFound, Bluetooth>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  Error(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  static Error bluetooth(std::string text) { return Bluetooth{std::move(text)}; }
  static Error io(IoError error) { return Io{std::move(error)}; }

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // "truncated ball frame: 16 bytes, need at least 17", "unknown message
  // family 0x12", "unknown notification type 0x05", "device closed the
  // connection", "transport: <text>", "no Square Golf device found", or the
  // Bluetooth text.
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

}  // namespace quenby::error
