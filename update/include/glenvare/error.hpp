#pragma once
// The launcher's one error value: an English text that travels up to the
// entry point, and the platform status code when a caller has to test it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace glenvare {

struct Error {
  std::string message;
  std::optional<std::uint32_t> status;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message), std::nullopt}); }

// The text every refused release, package, journal or argument gives.
inline constexpr const char* kInvalidRelease = "invalid release";

}  // namespace glenvare
