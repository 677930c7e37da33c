/*
 * Sorts socket error codes into would-block, interrupted and timed-out, and lets a caller question
 * an Error without knowing which alternative it holds. The queries look only inside Io, while
 * to_string() visits whatever value_ holds to make the text for log lines.
 */
#include "pennick/error.hpp"

namespace pennick::error {

bool is_would_block(const std::error_code& code) {
  return code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again;
}

bool is_interrupted(const std::error_code& code) { return code == std::errc::interrupted; }

bool is_timed_out(const std::error_code& code) { return code == std::errc::timed_out; }

std::optional<std::error_code> Error::io_code() const {
  if (const auto* io = get_if<Io>()) return io->code;
  return std::nullopt;
}

bool Error::would_block() const {
  const auto* io = get_if<Io>();
  return io != nullptr && is_would_block(io->code);
}

// Also counts an I/O timeout as no data so far, which would_block() does not. The separate
// TimedOut alternative is not an Io, so it gives false here.
bool Error::nothing_yet() const {
  const auto* io = get_if<Io>();
  return io != nullptr && (is_would_block(io->code) || is_timed_out(io->code));
}

std::string Error::to_string() const {
  struct Text {
    std::string operator()(const Io& e) const { return "I/O error: " + e.code.message(); }
    std::string operator()(const TimedOut& e) const { return "timed out waiting for " + e.what; }
    std::string operator()(const PeerClosed&) const { return "connection closed by the device"; }
    std::string operator()(const BadGreeting& e) const {
      return "unexpected greeting from the device: " + e.reason;
    }
    std::string operator()(const TooLarge& e) const {
      return "the device sent a " + std::to_string(e.size) + "-byte message, over the size limit";
    }
    std::string operator()(const Discovery& e) const {
      return "invalid discovery broadcast from the device: " + e.text;
    }
  };
  // std::visit needs a call operator for each alternative, so a new one without a text fails to
  // compile.
  return std::visit(Text{}, value_);
}

}  // namespace pennick::error
