/*
 * Produces the readable text for transport error kinds and library errors. Error::to_string visits
 * the stored variant with one lambda per alternative, so a new alternative without a lambda does
 * not compile.
 */
#include "quenby/error.hpp"

#include <cstdio>

#include "skelder/overload.hpp"

namespace quenby::error {

namespace {

std::string hex2(std::uint8_t byte) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", byte);
  return buf;
}

using skelder::Overload;

}  // namespace

std::string_view to_text(IoKind kind) {
  // With no default label, compilers can warn about an unhandled kind. Other, and any value
  // outside the enum, reaches the final return.
  switch (kind) {
    case IoKind::NotConnected: return "not connected";
    case IoKind::NotFound: return "not found";
    case IoKind::WouldBlock: return "would block";
    case IoKind::TimedOut: return "timed out";
    case IoKind::Interrupted: return "interrupted";
    case IoKind::Other: break;
  }
  return "other";
}

std::string Error::to_string() const {
  return std::visit(
      Overload{
          [](const Truncated& t) {
            // For kind "ball", length 5 and needed 12 this reads "truncated ball frame: 5 bytes,
            // need at least 12".
            return "truncated " + std::string(t.kind) + " frame: " + std::to_string(t.length) +
                   " bytes, need at least " + std::to_string(t.needed);
          },
          [](const UnknownFamily& u) { return "unknown message family 0x" + hex2(u.byte); },
          [](const UnknownNotification& u) { return "unknown notification type 0x" + hex2(u.byte); },
          [](const Closed&) { return std::string("device closed the connection"); },
          [](const Io& io) { return "transport: " + io.error.message; },
          [](const NotFound&) { return std::string("no Square Golf device found"); },
          [](const Bluetooth& b) { return b.text; },
      },
      value_);
}

}  // namespace quenby::error
