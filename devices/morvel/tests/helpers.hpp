#pragma once
// Small builders shared by the radar client's tests.

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "morvel/bytes.hpp"
#include "morvel/conn.hpp"
#include "morvel/frame.hpp"
#include "morvel/protocol.hpp"

namespace morvel::testing {

// Bytes from hex text; blanks between digits are ignored ("F0 40 10").
inline Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string hex_of(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 0xF];
  }
  return s;
}

// Big-endian writes at an offset of a zero-filled buffer.
inline void put24(Bytes& b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  b[at] = static_cast<std::uint8_t>(u >> 16);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
  b[at + 2] = static_cast<std::uint8_t>(u);
}
inline void put16(Bytes& b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  b[at] = static_cast<std::uint8_t>(u >> 8);
  b[at + 1] = static_cast<std::uint8_t>(u);
}

// The wire form of a frame from `src` to App.
inline Bytes wire(BusAddr src, std::uint8_t type_id, Bytes payload) {
  return RawFrame{std::move(payload), BusAddr::App, src, type_id}.encode();
}

inline protocol::Message decode(BusAddr src, std::uint8_t type_id, Bytes payload) {
  auto m = protocol::Message::decode(RawFrame{std::move(payload), BusAddr::App, src, type_id});
  if (!m) return protocol::Unknown{0xFF, BusAddr::App, {}};  // tests check is<> on the result
  return std::move(*m);
}

// An envelope as the connection would give it.
inline Envelope envelope(BusAddr src, std::uint8_t type_id, Bytes payload) {
  auto e = decode_wire(wire(src, type_id, std::move(payload)));
  if (!e) return Envelope{{}, protocol::Unknown{0xFF, src, {}}, src, 0xFF};
  return std::move(*e);
}

// An envelope holding a given message (type code as the catalogue has it
// does not matter to the sequencers).
inline Envelope env_of(BusAddr src, protocol::Message m) { return Envelope{{}, std::move(m), src, 0}; }

}  // namespace morvel::testing

// Readable failure output for commands and messages.
namespace morvel::protocol {
inline void PrintTo(const Command& c, std::ostream* os) { *os << c.debug_hex(BusAddr::Avr); }
inline void PrintTo(const Message& m, std::ostream* os) { *os << m.name(); }
}  // namespace morvel::protocol
