/*
 * Cuts, upper-cases and repairs UTF-8 text without splitting a character. Upper-casing decodes one
 * code point at a time and looks non-ASCII ones up in a static table, while the lossy conversion
 * checks raw bytes itself. Both turn malformed input into U+FFFD instead of failing, and no state
 * is kept between calls.
 */
#include "skelder/utf8.hpp"

#include <algorithm>
#include <array>

namespace skelder::utf8 {

std::string shown(std::string_view text) {
  std::string out(text.substr(0, boundary_at_most(text, kShownMax)));
  if (out.size() < text.size()) {
    // Cuts a second time, from the already shortened copy, so that text plus mark still fits in
    // kShownMax bytes.
    out.resize(boundary_at_most(out, kShownMax - kCutMark.size()));
    out += kCutMark;
  }
  return out;
}

void hold_shown(std::string& text) {
  if (text.size() > kShownMax) text = shown(text);
}
namespace {

// Holds up to three code points because one letter can upper-case to several; unused slots are 0.
struct UpperCase {
  char32_t cp;
  std::array<char32_t, 3> upper;
};

// Rows must be in ascending cp order, or the binary search in to_upper misses entries.
constexpr UpperCase kUpper[] = {
#include "upper_table.inc"
};

}  // namespace

// For example, U+00E9 takes the two-byte branch and becomes C3 A9.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode(text, i);
    if (!d) {
      append(out, U'\uFFFD');
      // Moves on by a single byte, so decoding resumes at the very next one.
      ++i;
      continue;
    }
    if (d->cp < 0x80) {
      const char c = static_cast<char>(d->cp);
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else {
      const auto* row = std::lower_bound(std::begin(kUpper), std::end(kUpper), d->cp,
                                         [](const UpperCase& u, char32_t cp) { return u.cp < cp; });
      if (row != std::end(kUpper) && row->cp == d->cp) {
        for (const char32_t up : row->upper) {
          if (up != 0) append(out, up);
        }
      } else {
        out.append(text.substr(i, d->len));
      }
    }
    i += d->len;
  }
  return out;
}

std::string from_utf8_lossy(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t width = 0;
    // Narrowed below for four lead bytes, which rules out overlong forms (E0, F0), surrogates (ED)
    // and values above U+10FFFF (F4).
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
    if (width == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // How many bytes of the sequence are valid (the lead byte counts).
    std::size_t good = 1;
    while (good < width && i + good < n) {
      const std::uint8_t c = bytes[i + good];
      const bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++good;
    }
    if (good == width) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), width);
    } else {
      out += kReplacement;
    }
    // The byte that broke the sequence is not consumed: E2 82 41 gives one U+FFFD, then "A".
    i += good;
  }
  return out;
}

}  // namespace skelder::utf8
