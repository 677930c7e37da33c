#pragma once
// Translations between the DevTools protocol's terms and the host's: input
// flags, key names, net errors, renderer ends, cursors and evaluated values.

#include "quorlin/engine.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qrl::cdp {

// Host event flags to the protocol's modifiers (Alt 1, Ctrl 2, Meta 4, Shift 8).
int CdpModifiers(std::uint32_t flags);
// Host event flags to the protocol's pressed buttons (left 1, right 2, middle 4).
int CdpButtons(std::uint32_t flags);
// The engine's page script's modifier bits (shift 1, control 2, alt 4, meta 8) to host flags.
std::uint32_t HostFlags(int bits);
// One UTF-16 unit as UTF-8 (a lone surrogate as its three bytes).
std::string Utf8(char16_t c);
// The DOM `key` of a key event made from a DOM code; empty when it has no fixed one.
std::string KeyName(const std::string& code, bool shift);
// Chromium's net error number for the error texts navigations report (-2 for any other).
std::int32_t NetErrorCode(const std::string& text);
// The renderer's end as the protocol names it.
TerminationStatus CrashStatus(const std::string& status);
// A CSS cursor (its last keyword, after any url(...) fallbacks) as a cursor kind.
CursorType CursorFromCss(const std::string& css);
// The text of an exception the protocol reports.
std::string ExceptionText(const nlohmann::json& details);
// The JSON text of a value the protocol carried by value: what JSON would
// write for it (NaN and the infinities as null, -0 as 0, undefined, a
// function or a symbol as null); a BigInt has no JSON text.
EvaluateOutcome SettledValue(const nlohmann::json& value);

}  // namespace qrl::cdp
