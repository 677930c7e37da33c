#pragma once

// Command and event objects of the game link: one JSON object per frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qrl {

using Json = nlohmann::json;

// Text nested deeper than this is refused, as the browser's own JSON
// reader refuses it (the parser would otherwise recurse without bound).
inline constexpr std::size_t kMaxJsonDepth = 200;

// Strict JSON; a discarded value for anything else.
Json ParseJson(std::string_view text);

// The JSON object a command frame holds; none for any other value, for
// empty text and for text that is not strict JSON.
std::optional<Json> ParseCommand(std::string_view text);

// Field readers. A number written without fraction or exponent that fits a
// signed 32-bit integer counts as an integer, every other number as a
// double (as the game's writer and reader agree).
std::int32_t FieldInt(const Json& object, std::string_view name, std::int32_t fallback);
double FieldDouble(const Json& object, std::string_view name, double fallback);
bool FieldBool(const Json& object, std::string_view name, bool fallback);
std::string FieldString(const Json& object, std::string_view name);

Json MakeEvent(std::string_view type);
Json MakeEvent(std::string_view type, std::int32_t viewId);

// JSON text that a JavaScript engine wrote can hold escapes of lone UTF-16
// surrogates ("\ud800" with no low half after it, or a lone "\udc00"),
// which strict readers refuse. Each becomes "\ufffd" (U+FFFD), in place
// (the text keeps its length); pairs and everything else stay. The text
// need not be valid JSON.
void ReplaceLoneSurrogateEscapes(std::string& text);

// The bytes of such JSON text once ToJson writes it again: each escape of a
// lone surrogate as U+FFFD (3 bytes of UTF-8), each escaped pair as its code
// point (4), everything else as it is (the escapes both writers use alike).
std::size_t SentJsonBytes(std::string_view text);

// JSON text, UTF-8; malformed UTF-8 in strings is replaced, never thrown.
std::string ToJson(const Json& object);

}  // namespace qrl
