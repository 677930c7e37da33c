#include "quorlin/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qrl {
namespace {

const Json* Find(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Integers as the link's readers see them: exact numbers in the signed
// 32-bit range. Everything else numeric is a double.
std::optional<std::int32_t> AsLinkInteger(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    auto v = value.get<std::int64_t>();
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(v);
  } else if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return static_cast<std::int32_t>(v);
  }
  return std::nullopt;
}

// The deepest nesting of arrays and objects outside strings.
std::size_t NestingDepth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Json ParseJson(std::string_view text) {
  if (NestingDepth(text) > kMaxJsonDepth) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
}

std::optional<Json> ParseCommand(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Json value = ParseJson(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::int32_t FieldInt(const Json& object, std::string_view name, std::int32_t fallback) {
  const Json* value = Find(object, name);
  if (!value || !value->is_number()) return fallback;
  if (auto exact = AsLinkInteger(*value)) return *exact;
  // A number with a fraction or out of range: truncated toward zero, and
  // held to the 32-bit range (NaN cannot occur in JSON).
  double d = value->get<double>();
  d = std::trunc(d);
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

double FieldDouble(const Json& object, std::string_view name, double fallback) {
  const Json* value = Find(object, name);
  if (!value || !value->is_number()) return fallback;
  return value->get<double>();
}

bool FieldBool(const Json& object, std::string_view name, bool fallback) {
  const Json* value = Find(object, name);
  if (!value || !value->is_boolean()) return fallback;
  return value->get<bool>();
}

std::string FieldString(const Json& object, std::string_view name) {
  const Json* value = Find(object, name);
  if (!value || !value->is_string()) return {};
  return value->get<std::string>();
}

Json MakeEvent(std::string_view type) {
  Json event = Json::object();
  event["type"] = std::string(type);
  return event;
}

Json MakeEvent(std::string_view type, std::int32_t viewId) {
  Json event = MakeEvent(type);
  event["viewId"] = viewId;
  return event;
}

namespace {

// The value of the escape "\uXXXX" at text[at] ('\' there), or -1.
int EscapedUnit(std::string_view text, std::size_t at) {
  if (text.size() - at < 6 || text[at + 1] != 'u') return -1;
  int value = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Calls lone(at) for each escape of a lone surrogate at text[at] and pair()
// for each escaped pair. A backslash begins an escape (JSON has none outside
// strings), and an escaped backslash is skipped whole, so "\\ud800" holds
// none.
template <typename Lone, typename Pair>
void VisitSurrogateEscapes(std::string_view text, Lone lone, Pair pair) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const int unit = EscapedUnit(text, at);
    if (unit < 0xD800 || unit > 0xDFFF) {
      at += 2;
      continue;
    }
    if (unit < 0xDC00) {
      const int next = at + 6 < text.size() && text[at + 6] == '\\' ? EscapedUnit(text, at + 6) : -1;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        pair();
        at += 12;
        continue;
      }
    }
    lone(at);
    at += 6;
  }
}

}  // namespace

void ReplaceLoneSurrogateEscapes(std::string& text) {
  // In place: the replacement keeps the text's length.
  VisitSurrogateEscapes(text, [&](std::size_t at) { text.replace(at, 6, "\\ufffd"); }, [] {});
}

std::size_t SentJsonBytes(std::string_view text) {
  std::size_t lone = 0, pairs = 0;
  VisitSurrogateEscapes(text, [&](std::size_t) { ++lone; }, [&] { ++pairs; });
  // U+FFFD is 3 bytes of UTF-8 (its escape 6), a pair's code point 4 (12).
  return text.size() - 3 * lone - 8 * pairs;
}

std::string ToJson(const Json& object) {
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qrl
