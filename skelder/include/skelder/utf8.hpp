#pragma once
// UTF-8 checks, decoding and upper-casing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skelder::utf8 {

// One decoded character: its code point and the length of its sequence.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

// The valid UTF-8 sequence at text[i]; none when the bytes there are not one
// (overlong forms, surrogates and code points past U+10FFFF included).
inline std::optional<Decoded> decode(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{cp, len};
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
inline std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto d = decode(text, i);
  return d ? d->len : 0;
}

// The offset of the first byte where no valid sequence starts, or none when
// the whole text is valid UTF-8.
inline std::optional<std::size_t> first_invalid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = sequence_length(text, i);
    if (len == 0) return i;
    i += len;
  }
  return std::nullopt;
}

// Whether the whole text is valid UTF-8.
inline bool valid(std::string_view text) { return !first_invalid(text); }

// The length of the longest start of `text` of at most `max` bytes that
// leaves no sequence cut in two: the cut point moves back over the bytes
// that continue a sequence begun before it.
inline std::size_t boundary_at_most(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The most bytes of a text that a peer or a device hands the hub for display
// (a version, firmware, a name, a status text): what fits a card.
inline constexpr std::size_t kShownMax = 256;
// The mark that ends a text held to kShownMax.
inline constexpr std::string_view kCutMark = "\u2026";

// The text held to kShownMax bytes: a longer one is cut where no sequence
// is cut in two and ends in kCutMark, within the bound.
std::string shown(std::string_view text);
// The same, in place.
void hold_shown(std::string& text);

// The bytes as UTF-8 text, each maximal invalid subpart replaced by U+FFFD.
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t cp);

// The text in upper case by Unicode's full mappings, without a locale (so a
// text can grow: "ß" becomes "SS"); a byte that starts no valid sequence
// becomes U+FFFD.
std::string to_upper(std::string_view text);

}  // namespace skelder::utf8
