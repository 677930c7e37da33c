/*
 * Converts UUIDs and device addresses between text and bytes, and looks characteristics up by
 * UUID. Parsing is strict about length and separators, takes either hex case and gives nullopt for
 * the rest. Printing uses lower case for UUIDs and upper case for addresses.
 */
#include "brivane/ble/central.hpp"

#include <cstdio>
#include <cstdlib>

namespace brivane::ble {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_hex(std::string& out, std::uint8_t b, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.push_back(digits[b >> 4]);
  out.push_back(digits[b & 0xF]);
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t byte = 0;
  // The hyphen positions leave groups of even length, so with 36 characters i + 1 stays in range
  // and exactly 16 bytes are filled.
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

// Malformed text ends the process, so this suits literals in the code; use parse for outside
// input.
Uuid Uuid::from(std::string_view text) {
  auto u = parse(text);
  if (!u) {
    std::fprintf(stderr, "malformed UUID literal\n");
    std::abort();
  }
  return *u;
}

Uuid Uuid::from_short(std::uint16_t value) {
  // The value goes into the Bluetooth base UUID: 0x180F gives
  // 0000180f-0000-1000-8000-00805f9b34fb.
  Uuid u = from("00000000-0000-1000-8000-00805f9b34fb");
  u.bytes[2] = static_cast<std::uint8_t>(value >> 8);
  u.bytes[3] = static_cast<std::uint8_t>(value & 0xFF);
  return u;
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    put_hex(out, bytes[i], false);
  }
  return out;
}

std::optional<Address> Address::parse(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  Address a;
  for (std::size_t i = 0; i < 6; ++i) {
    // Byte i starts at 3 * i, so the last pair sits at 15 and 16 of the 17 characters.
    std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != ':') return std::nullopt;
    int hi = hex_value(text[at]);
    int lo = hex_value(text[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    a.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return a;
}

std::string Address::to_string() const {
  std::string out;
  out.reserve(17);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(':');
    put_hex(out, bytes[i], true);
  }
  return out;
}

bool Address::is_zero() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

// Gives the first match or null. The pointer leads into chars, so it is valid while that vector
// lives unchanged.
const Characteristic* find_characteristic(const std::vector<Characteristic>& chars, const Uuid& uuid) {
  for (const auto& c : chars)
    if (c.uuid == uuid) return &c;
  return nullptr;
}

}  // namespace brivane::ble
