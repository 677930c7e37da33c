/*
 * Gives IoErrc its own std::error_category, so its values travel as std::error_code with a
 * readable message.
 */
#include "skelder/io_error.hpp"

#include <string>

namespace skelder {
namespace {

class IoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "skelder.io"; }

  std::string message(int value) const override {
    switch (static_cast<IoErrc>(value)) {
      case IoErrc::connect_thread_ended:
        return "connect thread ended";
      case IoErrc::helper_thread_panicked:
        return "the helper thread panicked";
    }
    // Reached for numbers without a case above, since an error_code can hold any int.
    return "unknown error " + std::to_string(value);
  }
};

}  // namespace

const std::error_category& io_category() noexcept {
  // One instance for the whole program, because error categories are compared by address.
  static const IoCategory category;
  return category;
}

std::error_code make_error_code(IoErrc e) noexcept {
  return {static_cast<int>(e), io_category()};
}

}  // namespace skelder
