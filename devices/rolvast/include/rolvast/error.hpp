#pragma once
// The failures of the trackball input: opening, choosing and reading a
// device, and reading a recording.

#include <cstddef>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace rolvast {

class Error {
 public:
  // This platform has no input devices to read.
  struct NotSupported {
    bool operator==(const NotSupported&) const = default;
  };
  struct PermissionDenied {
    std::string path;
    bool operator==(const PermissionDenied&) const = default;
  };
  // Another process holds an exclusive grab.
  struct Grabbed {
    std::string path;
    bool operator==(const Grabbed&) const = default;
  };
  struct NoDevice {
    std::string detail;
    bool operator==(const NoDevice&) const = default;
  };
  // Several suitable devices and no setting to pick one.
  struct Ambiguous {
    std::vector<std::string> paths;
    bool operator==(const Ambiguous&) const = default;
  };
  // The device has no relative X/Y axes.
  struct NotAPointer {
    std::string path;
    bool operator==(const NotAPointer&) const = default;
  };
  struct Disconnected {
    bool operator==(const Disconnected&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  // A bad line of a recording.
  struct Recording {
    std::string file;
    std::size_t line = 0;
    std::string message;
    bool operator==(const Recording&) const = default;
  };
  // A system error, which is also the error's source.
  struct Io {
    std::error_code error;
    bool operator==(const Io&) const = default;
  };
  using Variant = std::variant<NotSupported, PermissionDenied, Grabbed, NoDevice, Ambiguous, NotAPointer,
                               Disconnected, Stopped, Recording, Io>;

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

  // The English text shown on the card and logged.
  std::string to_string() const;

  bool operator==(const Error&) const = default;

 private:
  Variant value_;
};

}  // namespace rolvast
