/*
 * Translates keyboard and mouse input between the numbering used by web pages and the values a
 * browser engine expects. One constant table describes the physical keys, and two linear searches
 * find a row by its code name or by its scan code. The remaining functions are pure conversions:
 * modifier bits to engine flags and back, and floating-point coordinates or wheel distances to
 * 32-bit integers. Nothing here keeps state, so the calls need no order.
 */
#include "quorlin/input.hpp"

#include <array>
#include <cmath>

#include "quorlin/engine.hpp"

namespace qrl {
namespace {

// One row per physical key. The first number is not unique: Enter and NumpadEnter share 0x0D, both
// Shift keys share 0x10, and Backslash and IntlYen share 0xDC. The code name and the scan code do
// tell rows apart, and both searches rely on that because they stop at the first match. Keys with
// an 0xE0 prefix differ from their unprefixed twins, as Home at 0xE047 does from Numpad7 at 0x47,
// so the prefix must stay in the value.
constexpr DomCodeRow kTable[] = {
    {"KeyA", 0x41, 0x1E, false, KeyLocation::kNone},
    {"KeyB", 0x42, 0x30, false, KeyLocation::kNone},
    {"KeyC", 0x43, 0x2E, false, KeyLocation::kNone},
    {"KeyD", 0x44, 0x20, false, KeyLocation::kNone},
    {"KeyE", 0x45, 0x12, false, KeyLocation::kNone},
    {"KeyF", 0x46, 0x21, false, KeyLocation::kNone},
    {"KeyG", 0x47, 0x22, false, KeyLocation::kNone},
    {"KeyH", 0x48, 0x23, false, KeyLocation::kNone},
    {"KeyI", 0x49, 0x17, false, KeyLocation::kNone},
    {"KeyJ", 0x4A, 0x24, false, KeyLocation::kNone},
    {"KeyK", 0x4B, 0x25, false, KeyLocation::kNone},
    {"KeyL", 0x4C, 0x26, false, KeyLocation::kNone},
    {"KeyM", 0x4D, 0x32, false, KeyLocation::kNone},
    {"KeyN", 0x4E, 0x31, false, KeyLocation::kNone},
    {"KeyO", 0x4F, 0x18, false, KeyLocation::kNone},
    {"KeyP", 0x50, 0x19, false, KeyLocation::kNone},
    {"KeyQ", 0x51, 0x10, false, KeyLocation::kNone},
    {"KeyR", 0x52, 0x13, false, KeyLocation::kNone},
    {"KeyS", 0x53, 0x1F, false, KeyLocation::kNone},
    {"KeyT", 0x54, 0x14, false, KeyLocation::kNone},
    {"KeyU", 0x55, 0x16, false, KeyLocation::kNone},
    {"KeyV", 0x56, 0x2F, false, KeyLocation::kNone},
    {"KeyW", 0x57, 0x11, false, KeyLocation::kNone},
    {"KeyX", 0x58, 0x2D, false, KeyLocation::kNone},
    {"KeyY", 0x59, 0x15, false, KeyLocation::kNone},
    {"KeyZ", 0x5A, 0x2C, false, KeyLocation::kNone},
    {"Digit0", 0x30, 0xB, false, KeyLocation::kNone},
    {"Digit1", 0x31, 0x2, false, KeyLocation::kNone},
    {"Digit2", 0x32, 0x3, false, KeyLocation::kNone},
    {"Digit3", 0x33, 0x4, false, KeyLocation::kNone},
    {"Digit4", 0x34, 0x5, false, KeyLocation::kNone},
    {"Digit5", 0x35, 0x6, false, KeyLocation::kNone},
    {"Digit6", 0x36, 0x7, false, KeyLocation::kNone},
    {"Digit7", 0x37, 0x8, false, KeyLocation::kNone},
    {"Digit8", 0x38, 0x9, false, KeyLocation::kNone},
    {"Digit9", 0x39, 0xA, false, KeyLocation::kNone},
    {"Minus", 0xBD, 0xC, false, KeyLocation::kNone},
    {"Equal", 0xBB, 0xD, false, KeyLocation::kNone},
    {"BracketLeft", 0xDB, 0x1A, false, KeyLocation::kNone},
    {"BracketRight", 0xDD, 0x1B, false, KeyLocation::kNone},
    {"Backslash", 0xDC, 0x2B, false, KeyLocation::kNone},
    {"Semicolon", 0xBA, 0x27, false, KeyLocation::kNone},
    {"Quote", 0xDE, 0x28, false, KeyLocation::kNone},
    {"Backquote", 0xC0, 0x29, false, KeyLocation::kNone},
    {"Comma", 0xBC, 0x33, false, KeyLocation::kNone},
    {"Period", 0xBE, 0x34, false, KeyLocation::kNone},
    {"Slash", 0xBF, 0x35, false, KeyLocation::kNone},
    {"Space", 0x20, 0x39, false, KeyLocation::kNone},
    {"Enter", 0x0D, 0x1C, false, KeyLocation::kNone},
    {"Tab", 0x09, 0xF, false, KeyLocation::kNone},
    {"Backspace", 0x08, 0xE, false, KeyLocation::kNone},
    {"Escape", 0x1B, 0x1, false, KeyLocation::kNone},
    {"Delete", 0x2E, 0xE053, false, KeyLocation::kNone},
    {"Insert", 0x2D, 0xE052, false, KeyLocation::kNone},
    {"Home", 0x24, 0xE047, false, KeyLocation::kNone},
    {"End", 0x23, 0xE04F, false, KeyLocation::kNone},
    {"PageUp", 0x21, 0xE049, false, KeyLocation::kNone},
    {"PageDown", 0x22, 0xE051, false, KeyLocation::kNone},
    {"ArrowUp", 0x26, 0xE048, false, KeyLocation::kNone},
    {"ArrowDown", 0x28, 0xE050, false, KeyLocation::kNone},
    {"ArrowLeft", 0x25, 0xE04B, false, KeyLocation::kNone},
    {"ArrowRight", 0x27, 0xE04D, false, KeyLocation::kNone},
    {"F1", 0x70, 0x3B, false, KeyLocation::kNone},
    {"F2", 0x71, 0x3C, false, KeyLocation::kNone},
    {"F3", 0x72, 0x3D, false, KeyLocation::kNone},
    {"F4", 0x73, 0x3E, false, KeyLocation::kNone},
    {"F5", 0x74, 0x3F, false, KeyLocation::kNone},
    {"F6", 0x75, 0x40, false, KeyLocation::kNone},
    {"F7", 0x76, 0x41, false, KeyLocation::kNone},
    {"F8", 0x77, 0x42, false, KeyLocation::kNone},
    {"F9", 0x78, 0x43, false, KeyLocation::kNone},
    {"F10", 0x79, 0x44, false, KeyLocation::kNone},
    {"F11", 0x7A, 0x57, false, KeyLocation::kNone},
    {"F12", 0x7B, 0x58, false, KeyLocation::kNone},
    {"ShiftLeft", 0x10, 0x2A, false, KeyLocation::kLeft},
    {"ShiftRight", 0x10, 0x36, false, KeyLocation::kRight},
    {"ControlLeft", 0x11, 0x1D, false, KeyLocation::kLeft},
    {"ControlRight", 0x11, 0xE01D, false, KeyLocation::kRight},
    {"AltLeft", 0x12, 0x38, false, KeyLocation::kLeft},
    {"AltRight", 0x12, 0xE038, false, KeyLocation::kRight},
    {"MetaLeft", 0x5B, 0xE05B, false, KeyLocation::kLeft},
    {"MetaRight", 0x5C, 0xE05C, false, KeyLocation::kRight},
    {"CapsLock", 0x14, 0x3A, false, KeyLocation::kNone},
    {"ContextMenu", 0x5D, 0xE05D, false, KeyLocation::kNone},
    {"Numpad0", 0x60, 0x52, true, KeyLocation::kNone},
    {"Numpad1", 0x61, 0x4F, true, KeyLocation::kNone},
    {"Numpad2", 0x62, 0x50, true, KeyLocation::kNone},
    {"Numpad3", 0x63, 0x51, true, KeyLocation::kNone},
    {"Numpad4", 0x64, 0x4B, true, KeyLocation::kNone},
    {"Numpad5", 0x65, 0x4C, true, KeyLocation::kNone},
    {"Numpad6", 0x66, 0x4D, true, KeyLocation::kNone},
    {"Numpad7", 0x67, 0x47, true, KeyLocation::kNone},
    {"Numpad8", 0x68, 0x48, true, KeyLocation::kNone},
    {"Numpad9", 0x69, 0x49, true, KeyLocation::kNone},
    {"NumpadMultiply", 0x6A, 0x37, true, KeyLocation::kNone},
    {"NumpadAdd", 0x6B, 0x4E, true, KeyLocation::kNone},
    {"NumpadSubtract", 0x6D, 0x4A, true, KeyLocation::kNone},
    {"NumpadDecimal", 0x6E, 0x53, true, KeyLocation::kNone},
    {"NumpadDivide", 0x6F, 0xE035, true, KeyLocation::kNone},
    {"NumpadEnter", 0x0D, 0xE01C, true, KeyLocation::kNone},
    {"NumpadEqual", 0xBB, 0x59, true, KeyLocation::kNone},
    {"NumpadComma", 0xC2, 0x7E, true, KeyLocation::kNone},
    {"NumLock", 0x90, 0x45, true, KeyLocation::kNone},
    {"IntlBackslash", 0xE2, 0x56, false, KeyLocation::kNone},
    {"IntlRo", 0xC1, 0x73, false, KeyLocation::kNone},
    {"IntlYen", 0xDC, 0x7D, false, KeyLocation::kNone},
    {"Lang1", 0x15, 0x72, false, KeyLocation::kNone},
    {"Lang2", 0x19, 0x71, false, KeyLocation::kNone},
    {"F13", 0x7C, 0x64, false, KeyLocation::kNone},
    {"F14", 0x7D, 0x65, false, KeyLocation::kNone},
    {"F15", 0x7E, 0x66, false, KeyLocation::kNone},
    {"F16", 0x7F, 0x67, false, KeyLocation::kNone},
    {"F17", 0x80, 0x68, false, KeyLocation::kNone},
    {"F18", 0x81, 0x69, false, KeyLocation::kNone},
    {"F19", 0x82, 0x6A, false, KeyLocation::kNone},
    {"F20", 0x83, 0x6B, false, KeyLocation::kNone},
};

// Adding or removing a row breaks the build until this count is changed with it. It checks the
// number of rows only, not their contents or a repeated key.
static_assert(std::size(kTable) == 116);

}  // namespace

// The span points at static storage, so it stays valid for the whole run and callers need not copy
// the rows.
std::span<const DomCodeRow> DomCodeTable() { return kTable; }

// The match is exact and case-sensitive: "KeyA" finds a row, "keya" gives null. The pointer leads
// into the static table, so callers must not free it and may keep it.
const DomCodeRow* FindDomCode(std::string_view code) {
  for (const auto& row : kTable)
    if (row.code == code) return &row;
  return nullptr;
}

// Expects the scan code in the table's own form, prefix included: 0xE01D finds ControlRight, while
// 0x1D finds ControlLeft. A code without a row gives null, which callers must check before use.
const DomCodeRow* FindDomCodeByScanCode(std::int32_t scanCode) {
  for (const auto& row : kTable)
    if (row.scanCode == scanCode) return &row;
  return nullptr;
}

// Each of the four low bits is tested on its own, so combinations add up: 5 is 1 + 4 and sets the
// Shift and Alt flags. Higher bits are ignored, so 16 alone gives 0.
std::uint32_t ModifierFlags(std::int32_t modifiers) {
  std::uint32_t flags = 0;
  if (modifiers & 1) flags |= event_flags::kShiftDown;
  if (modifiers & 2) flags |= event_flags::kControlDown;
  if (modifiers & 4) flags |= event_flags::kAltDown;
  if (modifiers & 8) flags |= event_flags::kCommandDown;
  return flags;
}

// The reverse of ModifierFlags, and the bit pairs in the two must be changed together. Engine
// flags other than these four have no bit here and are lost, so a round trip through this function
// does not preserve them.
std::int32_t ModifierBits(std::uint32_t flags) {
  std::int32_t bits = 0;
  if (flags & event_flags::kShiftDown) bits |= 1;
  if (flags & event_flags::kControlDown) bits |= 2;
  if (flags & event_flags::kAltDown) bits |= 4;
  if (flags & event_flags::kCommandDown) bits |= 8;
  return bits;
}

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t RoundHalfAway(double value) {
  double r = std::round(value);  // std::round rounds halves away from zero
  // Converting a double outside the target's range to an integer is undefined behaviour, so the
  // test comes before the cast. It looks at the rounded value: 2147483647.4 still fits, but
  // 2147483647.5 rounds up past the limit and gives 0. NaN and infinities give 0 too; nothing is
  // clamped to the nearest limit.
  if (!std::isfinite(r) || r > 2147483647.0 || r < -2147483648.0) return 0;
  return static_cast<std::int32_t>(r);
}

// Turns a distance in pixels into wheel units, 120 for each n * 100 / 3 pixels, where n is the
// scroll amount for the axis. If n is 3, that step is 100 pixels, so 50 pixels give 60 and -100
// give -120. The sign of the distance is kept.
std::int32_t WheelTicks(double deltaPixels, bool horizontal) {
  double n = horizontal ? kWheelScrollChars : kWheelScrollLines;
  // Rounding happens once, at the end, so a very small distance can come out as 0; with n at 3,
  // 0.4 pixels is 0.48 units and vanishes.
  double ticks = std::round(deltaPixels * 120.0 / (n * 100.0 / 3.0));
  // The same guard as in RoundHalfAway: a result that does not fit, or is not a number, counts as
  // no scrolling.
  if (!std::isfinite(ticks) || ticks > 2147483647.0 || ticks < -2147483648.0) return 0;
  return static_cast<std::int32_t>(ticks);
}

}  // namespace qrl
