/*
 * Renders protocol errors as text and, for the two kinds that wrap a lower-level error, exposes
 * the inner message as the cause.
 */
#include "dunmere/error.hpp"

#include <cstdio>

#include "skelder/overload.hpp"

namespace dunmere::error {

namespace {

std::string crc_text(std::uint16_t crc) {
  // "0x", four hex digits and the terminator take 7 bytes, so every 16-bit value fits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", crc);
  return buf;
}

}  // namespace

// The visitor has no catch-all, so a newly added error kind fails to compile until it gets a text
// here.
std::string Error::to_string() const {
  return std::visit(
      skelder::Overload{
          [](const CrcMismatch& e) {
            return "CRC mismatch: expected " + crc_text(e.expected) + ", got " + crc_text(e.received);
          },
          [](const CobsDecode&) { return std::string("COBS decode failed"); },
          [](const FrameTooShort& e) {
            return "frame too short: " + std::to_string(e.length) + " bytes (minimum " + std::to_string(e.minimum) +
                   ")";
          },
          [](const Nak& e) {
            return "GFDI NAK for message " + std::to_string(e.message_id) + ": status " + std::to_string(e.status);
          },
          [](const RegistrationFailed& e) {
            return "MultiLink registration failed: status " + std::to_string(e.status);
          },
          [](const Protobuf& e) { return "protobuf decode failed: " + e.error.message; },
          [](const HandshakeTimeout&) { return std::string("handshake timeout"); },
          [](const TransportFailed& e) { return "transport error: " + e.error.message; },
      },
      value_);
}

// The remaining kinds originate at this level and have no inner error to report, hence nullopt.
std::optional<std::string> Error::cause() const {
  if (auto p = get_if<Protobuf>()) return p->error.message;
  if (auto t = get_if<TransportFailed>()) return t->error.message;
  return std::nullopt;
}

}  // namespace dunmere::error
