/*
 * Turns bytes into hex digits, cuts byte views at zero or control bytes, and finds white space in
 * UTF-8 text. The view functions return windows into the caller's memory and copy nothing, so that
 * memory must outlive the result. white_len alone decides what is white; trim_end_white and
 * split_white ask it at the start of a character and step over the others with char_len.
 */
#include "text.hpp"

#include <cstddef>

namespace morvel::text {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Length of the UTF-8 character that starts with this byte (1 for a stray
// byte, so that scanning always moves on).
std::size_t char_len(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

void append_hex(std::string& out, ByteView bytes) {
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
}

std::string hex2(std::uint8_t v) { return {kDigits[v >> 4], kDigits[v & 0xF]}; }

std::string hex4(std::uint16_t v) {
  return {kDigits[(v >> 12) & 0xF], kDigits[(v >> 8) & 0xF], kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]};
}

ByteView until_nul(ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) return bytes.first(i);
  }
  return bytes;
}

ByteView trim_control(ByteView bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] < 0x20) --end;
  std::size_t begin = 0;
  while (begin < end && bytes[begin] < 0x20) ++begin;
  return bytes.subspan(begin, end - begin);
}

std::size_t white_len(std::string_view s) {
  if (s.empty()) return 0;
  // Reading past the end gives 0, which matches none of the bytes tested below, so a cut-off
  // sequence such as a final E2 80 counts as not white.
  const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    // U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_end_white(std::string_view s) {
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t w = white_len(s.substr(i))) {
      i += w;
      continue;
    }
    i += char_len(static_cast<unsigned char>(s[i]));
    if (i > s.size()) i = s.size();
    // Moves only past characters that are not white, so inner gaps stay: "a b  " ends at 3.
    end = i;
  }
  return s.substr(0, end);
}

std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    if (const std::size_t w = white_len(s.substr(i))) {
      if (start != std::string_view::npos) {
        pieces.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
      i += w;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    i += char_len(static_cast<unsigned char>(s[i]));
    if (i > s.size()) i = s.size();
  }
  // A piece that reaches the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

}  // namespace morvel::text
