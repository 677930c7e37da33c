#pragma once

// Input translation: the game's DOM key codes and modifier bits into
// engine key events and flags.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qrl {

enum class KeyLocation { kNone, kLeft, kRight };

struct DomCodeRow {
  std::string_view code;
  std::int32_t windowsKeyCode;
  std::int32_t scanCode;
  bool keypad;
  KeyLocation location;
};

std::span<const DomCodeRow> DomCodeTable();
const DomCodeRow* FindDomCode(std::string_view code);
const DomCodeRow* FindDomCodeByScanCode(std::int32_t scanCode);

// The game's modifier bits (1 shift, 2 control, 4 alt, 8 meta) as engine
// event flags, and back. Other bits are ignored.
std::uint32_t ModifierFlags(std::int32_t modifiers);
std::int32_t ModifierBits(std::uint32_t flags);

// Lines per wheel notch (vertical) and characters (horizontal). Windows
// reads these from the user's settings; this host uses the Windows
// defaults.
inline constexpr std::uint32_t kWheelScrollLines = 3;
inline constexpr std::uint32_t kWheelScrollChars = 1;

// A wheel delta in pixels as engine wheel units (120 per notch, one notch
// scrolling n steps of 100/3 pixels). Not a number or out of the 32-bit
// range: 0.
std::int32_t WheelTicks(double deltaPixels, bool horizontal);

// Halves away from zero, as the host rounds every coordinate.
std::int32_t RoundHalfAway(double value);

}  // namespace qrl
