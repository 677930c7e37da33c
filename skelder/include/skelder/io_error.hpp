#pragma once
// I/O errors of the library's own making, next to the operating system's
// (std::generic_category / std::system_category). They are of no particular
// kind: none of them compares equal to a std::errc condition, so code that
// sorts errors by kind treats them as "other". Each has a fixed text.

#include <system_error>
#include <type_traits>

namespace skelder {

enum class IoErrc {
  connect_thread_ended = 1,    // "connect thread ended"
  helper_thread_panicked = 2,  // "the helper thread panicked"
};

// The category of IoErrc, named "skelder.io".
const std::error_category& io_category() noexcept;

std::error_code make_error_code(IoErrc e) noexcept;

}  // namespace skelder

template <>
struct std::is_error_code_enum<skelder::IoErrc> : std::true_type {};
