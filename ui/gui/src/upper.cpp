// Upper-casing without a locale (the browser build has none): Unicode's
// mappings for the Latin, Greek and Cyrillic blocks the dashboard's texts
// can hold, including the mappings that grow the text.

#include <cstdint>
#include <string>
#include <string_view>

#include "brivane/gui/theme.hpp"

namespace brivane::gui::theme {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One code point from `s` at `i`; an invalid byte reads as U+FFFD.
char32_t next(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  char32_t c = 0xFFFD;
  std::size_t len = 1;
  if (b0 < 0x80) {
    c = b0;
  } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    c = (char32_t(b0 & 0x1F) << 6) | at(1);
    len = 2;
    if (c < 0x80) c = 0xFFFD;
  } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    c = (char32_t(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    len = 3;
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    c = (char32_t(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    len = 4;
    if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
  }
  i += len;
  return c;
}

// Mappings that give more than one character.
std::u32string_view special(char32_t c) {
  switch (c) {
    case 0x00DF: return U"SS";         // sharp s
    case 0x0149: return U"\u02BCN";    // n preceded by apostrophe
    case 0x01F0: return U"J\u030C";    // j with caron
    case 0x0390: return U"\u0399\u0308\u0301";
    case 0x03B0: return U"\u03A5\u0308\u0301";
    case 0x0587: return U"\u0535\u0552";
    case 0x1E96: return U"H\u0331";
    case 0x1E97: return U"T\u0308";
    case 0x1E98: return U"W\u030A";
    case 0x1E99: return U"Y\u030A";
    case 0xFB00: return U"FF";
    case 0xFB01: return U"FI";
    case 0xFB02: return U"FL";
    case 0xFB03: return U"FFI";
    case 0xFB04: return U"FFL";
    case 0xFB05: return U"ST";
    case 0xFB06: return U"ST";
    default: return {};
  }
}

char32_t simple(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x039C;  // micro sign
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x0178;
  // Latin Extended-A: pairs of capital and small letters.
  if (c == 0x0131) return 'I';  // dotless i
  if (c >= 0x0100 && c <= 0x0137) return (c & 1) ? c - 1 : c;
  if (c >= 0x0139 && c <= 0x0148) return (c & 1) ? c : c - 1;
  if (c >= 0x014A && c <= 0x0177) return (c & 1) ? c - 1 : c;
  if (c >= 0x0179 && c <= 0x017E) return (c & 1) ? c : c - 1;
  if (c == 0x017F) return 'S';  // long s
  if (c == 0x0180) return 0x0243;
  // Latin Extended-B, the letters in pairs.
  if ((c >= 0x01CD && c <= 0x01DC)) return (c & 1) ? c : c - 1;
  if (c >= 0x01DE && c <= 0x01EF) return (c & 1) ? c - 1 : c;
  if (c >= 0x01F8 && c <= 0x021F) return (c & 1) ? c - 1 : c;
  if (c == 0x01C6 || c == 0x01C9 || c == 0x01CC || c == 0x01F3) return c - 2;
  if (c == 0x01C5 || c == 0x01C8 || c == 0x01CB || c == 0x01F2) return c - 1;
  // Greek.
  if (c == 0x03AC) return 0x0386;
  if (c >= 0x03AD && c <= 0x03AF) return c - 0x25;
  if (c == 0x03C2) return 0x03A3;  // final sigma
  if (c >= 0x03B1 && c <= 0x03CB) return c - 0x20;
  if (c == 0x03CC) return 0x038C;
  if (c == 0x03CD || c == 0x03CE) return c - 0x3F;
  if (c >= 0x03D8 && c <= 0x03EF) return (c & 1) ? c - 1 : c;
  // Cyrillic.
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c >= 0x0460 && c <= 0x0481) return (c & 1) ? c - 1 : c;
  if (c >= 0x048A && c <= 0x04BF) return (c & 1) ? c - 1 : c;
  if (c == 0x04CF) return 0x04C0;
  if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) ? c : c - 1;
  if (c >= 0x04D0 && c <= 0x052F) return (c & 1) ? c - 1 : c;
  // Armenian.
  if (c >= 0x0561 && c <= 0x0586) return c - 0x30;
  // Latin Extended Additional (pairs), Greek Extended is left as it is.
  if (c >= 0x1E00 && c <= 0x1E95) return (c & 1) ? c - 1 : c;
  if (c >= 0x1EA0 && c <= 0x1EFF) return (c & 1) ? c - 1 : c;
  // Roman numerals, circled letters, full-width letters.
  if (c >= 0x2170 && c <= 0x217F) return c - 0x10;
  if (c >= 0x24D0 && c <= 0x24E9) return c - 0x1A;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

}  // namespace

std::string upper(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = next(utf8, i);
    if (auto grown = special(c); !grown.empty()) {
      for (char32_t g : grown) append_utf8(out, g);
    } else {
      append_utf8(out, simple(c));
    }
  }
  return out;
}

}  // namespace brivane::gui::theme
