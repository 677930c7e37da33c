/*
 * Stateless translations of single values between the DevTools protocol and the host; the only
 * things kept between calls are constant tables built on first use. Input that a table or
 * comparison does not know gets a fallback instead of an error: an empty key name, -2, kAbnormal
 * or kPointer. Exceptions and evaluated values are read from the protocol's JSON objects, where
 * the order of the checks decides which field wins.
 */
#include "protocol_values.hpp"

#include <cctype>
#include <map>

namespace qrl::cdp {

using nlohmann::json;

// Control with Shift gives 2 | 8 = 10. Flags other than these four are dropped.
int CdpModifiers(std::uint32_t flags) {
  return ((flags & event_flags::kAltDown) ? 1 : 0) | ((flags & event_flags::kControlDown) ? 2 : 0) |
         ((flags & event_flags::kCommandDown) ? 4 : 0) | ((flags & event_flags::kShiftDown) ? 8 : 0);
}

int CdpButtons(std::uint32_t flags) {
  return ((flags & event_flags::kLeftMouseButton) ? 1 : 0) | ((flags & event_flags::kRightMouseButton) ? 2 : 0) |
         ((flags & event_flags::kMiddleMouseButton) ? 4 : 0);
}

// Not the inverse of CdpModifiers, as the bits are laid out differently: 1 is Shift here but Alt
// there, so the two numbers must not be mixed.
std::uint32_t HostFlags(int bits) {
  return ((bits & 1) ? event_flags::kShiftDown : 0) | ((bits & 2) ? event_flags::kControlDown : 0) |
         ((bits & 4) ? event_flags::kAltDown : 0) | ((bits & 8) ? event_flags::kCommandDown : 0);
}

// Each unit is encoded alone, so the two halves of a surrogate pair give two three-byte sequences
// and not one four-byte character. U+20AC becomes E2 82 AC.
std::string Utf8(char16_t c) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

std::string KeyName(const std::string& code, bool shift) {
  static const std::map<std::string, std::string, std::less<>> named = {
      {"Enter", "Enter"}, {"NumpadEnter", "Enter"}, {"Tab", "Tab"}, {"Backspace", "Backspace"},
      {"Escape", "Escape"}, {"Delete", "Delete"}, {"Insert", "Insert"}, {"Home", "Home"}, {"End", "End"},
      {"PageUp", "PageUp"}, {"PageDown", "PageDown"}, {"ArrowUp", "ArrowUp"}, {"ArrowDown", "ArrowDown"},
      {"ArrowLeft", "ArrowLeft"}, {"ArrowRight", "ArrowRight"}, {"ShiftLeft", "Shift"}, {"ShiftRight", "Shift"},
      {"ControlLeft", "Control"}, {"ControlRight", "Control"}, {"AltLeft", "Alt"}, {"AltRight", "Alt"},
      {"MetaLeft", "Meta"}, {"MetaRight", "Meta"}, {"CapsLock", "CapsLock"}, {"ContextMenu", "ContextMenu"},
      {"NumLock", "NumLock"}, {"Space", " "}};
  // Looked up before the patterns below; these names ignore shift.
  if (auto it = named.find(code); it != named.end()) return it->second;
  // "KeyQ" gives "q", or "Q" with shift. Only the shift argument counts; Caps Lock is not known
  // here.
  if (code.size() == 4 && code.starts_with("Key"))
    return std::string(1, shift ? code[3] : static_cast<char>(code[3] - 'A' + 'a'));
  if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
  // "F5" and "F12" are their own key names. The cast is needed because isdigit is undefined for a
  // negative char.
  if (code.size() >= 2 && code[0] == 'F' && std::isdigit(static_cast<unsigned char>(code[1]))) return code;
  // Codes whose key depends on the layout, such as "Semicolon", end here.
  return {};
}

std::int32_t NetErrorCode(const std::string& text) {
  static const std::map<std::string, std::int32_t, std::less<>> codes = {
      {"net::ERR_FAILED", -2}, {"net::ERR_ABORTED", -3}, {"net::ERR_INVALID_ARGUMENT", -4},
      {"net::ERR_FILE_NOT_FOUND", -6}, {"net::ERR_TIMED_OUT", -7}, {"net::ERR_ACCESS_DENIED", -10},
      {"net::ERR_BLOCKED_BY_CLIENT", -20}, {"net::ERR_BLOCKED_BY_RESPONSE", -27},
      {"net::ERR_CONNECTION_CLOSED", -100}, {"net::ERR_CONNECTION_RESET", -101},
      {"net::ERR_CONNECTION_REFUSED", -102}, {"net::ERR_CONNECTION_ABORTED", -103},
      {"net::ERR_CONNECTION_FAILED", -104}, {"net::ERR_NAME_NOT_RESOLVED", -105},
      {"net::ERR_INTERNET_DISCONNECTED", -106}, {"net::ERR_ADDRESS_INVALID", -108},
      {"net::ERR_ADDRESS_UNREACHABLE", -109}, {"net::ERR_CONNECTION_TIMED_OUT", -118},
      {"net::ERR_INVALID_URL", -300}, {"net::ERR_DISALLOWED_URL_SCHEME", -301},
      {"net::ERR_UNKNOWN_URL_SCHEME", -302}, {"net::ERR_TOO_MANY_REDIRECTS", -310},
      {"net::ERR_UNSAFE_REDIRECT", -311}, {"net::ERR_UNSAFE_PORT", -312},
      {"net::ERR_INVALID_RESPONSE", -320}, {"net::ERR_EMPTY_RESPONSE", -324},
      {"net::ERR_HTTP_RESPONSE_CODE_FAILURE", -379}};
  if (auto it = codes.find(text); it != codes.end()) return it->second;
  // The same number as net::ERR_FAILED, so a caller cannot tell an unlisted text from that error.
  return -2;
}

// The texts are matched exactly, case included; an empty or new status counts as kAbnormal.
TerminationStatus CrashStatus(const std::string& status) {
  if (status == "killed") return TerminationStatus::kKilled;
  if (status == "crashed") return TerminationStatus::kCrashed;
  if (status == "oom") return TerminationStatus::kOutOfMemory;
  if (status == "failed to launch") return TerminationStatus::kLaunchFailed;
  if (status == "integrity failure") return TerminationStatus::kIntegrityFailure;
  return TerminationStatus::kAbnormal;
}

CursorType CursorFromCss(const std::string& css) {
  static const std::map<std::string, CursorType, std::less<>> table = {
      {"crosshair", CursorType::kCross}, {"pointer", CursorType::kHand}, {"text", CursorType::kIBeam},
      {"wait", CursorType::kWait}, {"help", CursorType::kHelp}, {"e-resize", CursorType::kEastResize},
      {"n-resize", CursorType::kNorthResize}, {"ne-resize", CursorType::kNorthEastResize},
      {"nw-resize", CursorType::kNorthWestResize}, {"s-resize", CursorType::kSouthResize},
      {"se-resize", CursorType::kSouthEastResize}, {"sw-resize", CursorType::kSouthWestResize},
      {"w-resize", CursorType::kWestResize}, {"ns-resize", CursorType::kNorthSouthResize},
      {"ew-resize", CursorType::kEastWestResize}, {"nesw-resize", CursorType::kNorthEastSouthWestResize},
      {"nwse-resize", CursorType::kNorthWestSouthEastResize}, {"col-resize", CursorType::kColumnResize},
      {"row-resize", CursorType::kRowResize}, {"move", CursorType::kMove},
      {"vertical-text", CursorType::kVerticalText}, {"cell", CursorType::kCell},
      {"context-menu", CursorType::kContextMenu}, {"alias", CursorType::kAlias},
      {"progress", CursorType::kProgress}, {"no-drop", CursorType::kNoDrop}, {"copy", CursorType::kCopy},
      {"none", CursorType::kNone}, {"not-allowed", CursorType::kNotAllowed}, {"zoom-in", CursorType::kZoomIn},
      {"zoom-out", CursorType::kZoomOut}, {"grab", CursorType::kGrab}, {"grabbing", CursorType::kGrabbing}};
  // A list such as "url(x.png), pointer" ends with its keyword.
  auto keyword = css.substr(css.rfind(',') == std::string::npos ? 0 : css.rfind(',') + 1);
  // "url(x.png), pointer" leaves " pointer", which matches only without its space. If nothing but
  // spaces is left, the whole text is erased and the fallback applies.
  keyword.erase(0, keyword.find_first_not_of(' '));
  if (auto it = table.find(keyword); it != table.end()) return it->second;
  // Reached by "default", "auto" and an empty text. The CSS keyword "pointer" is in the table as
  // kHand, not this value.
  return CursorType::kPointer;
}

// Takes the most telling text there is: the exception's description, then its value, then the
// general message. `details` must be a JSON object, since value() throws on other types.
std::string ExceptionText(const json& details) {
  std::string message = details.value("text", std::string());
  if (details.contains("exception") && details["exception"].is_object()) {
    const auto& ex = details["exception"];
    if (ex.contains("description") && ex["description"].is_string()) return ex["description"].get<std::string>();
    // A thrown primitive: a string is given without quotes, a number such as 42 as its JSON text.
    if (ex.contains("value")) return ex["value"].is_string() ? ex["value"].get<std::string>() : ex["value"].dump();
  }
  return message;
}

EvaluateOutcome SettledValue(const json& value) {
  const auto type = value.value("type", std::string());
  // Has to come before the test for a missing value, since undefined carries none and would be
  // reported as unserialisable.
  if (type == "undefined" || type == "function" || type == "symbol") return {EvaluateOutcome::Kind::kValue, "null"};
  if (value.contains("unserializableValue")) {
    const auto text = value["unserializableValue"].is_string() ? value["unserializableValue"].get<std::string>() : "";
    // A BigInt is written like "12n". The suffix test is case-sensitive, so "NaN" does not match
    // it.
    if (type == "bigint" || text.ends_with('n'))
      return {EvaluateOutcome::Kind::kUnserialisable, "a BigInt " + text};
    return {EvaluateOutcome::Kind::kValue, text == "-0" ? "0" : "null"};
  }
  // For example an object sent by reference only.
  if (!value.contains("value")) return {EvaluateOutcome::Kind::kUnserialisable, "a " + type + " without a value"};
  // Compact output with non-ASCII text kept as UTF-8; the replace handler puts U+FFFD for invalid
  // bytes, where the default one would throw.
  return {EvaluateOutcome::Kind::kValue, value["value"].dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace qrl::cdp
