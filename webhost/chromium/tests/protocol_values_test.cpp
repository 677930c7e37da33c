/*
 * Checks the conversions between what the DevTools protocol sends or expects and the host's own
 * flags, codes and texts. Each one is a plain function of its arguments, so the order of the
 * checks does not matter. Many cases pin the fallback for input that is not recognised.
 */
#include "../src/protocol_values.hpp"

#include <gtest/gtest.h>

namespace qrl::cdp {
namespace {

using nlohmann::json;

TEST(ProtocolValues, InputFlagsKeyNamesAndText) {
  using namespace event_flags;
  // The protocol's bits are Alt 1, Control 2, Meta 4 and Shift 8, together 15; the mouse button
  // adds nothing. CdpButtons likewise leaves out keys: left 1 and middle 4 make 5.
  EXPECT_EQ(CdpModifiers(kAltDown | kControlDown | kCommandDown | kShiftDown | kLeftMouseButton), 15);
  EXPECT_EQ(CdpModifiers(kShiftDown), 8);
  EXPECT_EQ(CdpButtons(kLeftMouseButton | kMiddleMouseButton), 5);
  EXPECT_EQ(CdpButtons(kRightMouseButton | kShiftDown), 2);
  // HostFlags reads another numbering than CdpModifiers writes: 1 | 8 is Shift and Command here,
  // but would be Alt and Shift there.
  EXPECT_EQ(HostFlags(1 | 8), kShiftDown | kCommandDown);
  EXPECT_EQ(HostFlags(2 | 4 | 16), kControlDown | kAltDown);

  // An unknown code gives an empty name, and so does the bare prefix "Key" with no letter after
  // it.
  const std::tuple<const char*, bool, const char*> keys[] = {
      {"KeyA", false, "a"}, {"KeyA", true, "A"}, {"Digit7", false, "7"}, {"F11", false, "F11"},
      {"Space", false, " "}, {"NumpadEnter", false, "Enter"}, {"ShiftRight", true, "Shift"},
      {"Numpad5", false, ""}, {"Key", false, ""}, {"", false, ""}};
  for (const auto& [code, shift, key] : keys) EXPECT_EQ(KeyName(code, shift), key) << code;

  EXPECT_EQ(Utf8(u'A'), "A");
  EXPECT_EQ(Utf8(u'\u00e9'), "\xc3\xa9");
  EXPECT_EQ(Utf8(u'\u20ac'), "\xe2\x82\xac");
}

TEST(ProtocolValues, ErrorsEndsAndCursors) {
  EXPECT_EQ(NetErrorCode("net::ERR_NAME_NOT_RESOLVED"), -105);
  EXPECT_EQ(NetErrorCode("net::ERR_ABORTED"), -3);
  // An unknown name falls back to -2, Chromium's general ERR_FAILED.
  EXPECT_EQ(NetErrorCode("net::ERR_SOMETHING_NEW"), -2);
  EXPECT_EQ(CrashStatus("oom"), TerminationStatus::kOutOfMemory);
  EXPECT_EQ(CrashStatus("killed"), TerminationStatus::kKilled);
  EXPECT_EQ(CrashStatus("gone"), TerminationStatus::kAbnormal);
  EXPECT_EQ(CursorFromCss("pointer"), CursorType::kHand);
  // Image entries are skipped until a keyword is reached.
  EXPECT_EQ(CursorFromCss("url(a.png) 2 3, url(b.cur), grab"), CursorType::kGrab);
  EXPECT_EQ(CursorFromCss("auto"), CursorType::kPointer);
}

TEST(ProtocolValues, SettledValuesAndExceptions) {
  struct Case {
    const char* remote;
    EvaluateOutcome::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {R"({"type":"number","value":42})", EvaluateOutcome::Kind::kValue, "42"},
      {R"({"type":"object","value":{"a":[1,"\u00e9"]}})", EvaluateOutcome::Kind::kValue, "{\"a\":[1,\"\xc3\xa9\"]}"},
      {R"({"type":"undefined"})", EvaluateOutcome::Kind::kValue, "null"},
      {R"({"type":"function","objectId":"1"})", EvaluateOutcome::Kind::kValue, "null"},
      {R"({"type":"number","unserializableValue":"NaN"})", EvaluateOutcome::Kind::kValue, "null"},
      {R"({"type":"number","unserializableValue":"-0"})", EvaluateOutcome::Kind::kValue, "0"},
      {R"({"type":"bigint","unserializableValue":"10n"})", EvaluateOutcome::Kind::kUnserialisable, "a BigInt 10n"},
  };
  // A result without a JSON value settles as null, while a BigInt is reported as unserialisable.
  for (const auto& c : cases) {
    const auto outcome = SettledValue(json::parse(c.remote));
    EXPECT_EQ(outcome.kind, c.kind) << c.remote;
    EXPECT_EQ(outcome.message, c.text) << c.remote;
  }
  // The exception's description wins, then the thrown value, then the general text.
  EXPECT_EQ(ExceptionText(json::parse(R"({"text":"Uncaught","exception":{"description":"Error: boom\n at x"}})")),
            "Error: boom\n at x");
  EXPECT_EQ(ExceptionText(json::parse(R"({"text":"Uncaught","exception":{"type":"number","value":3}})")), "3");
  EXPECT_EQ(ExceptionText(json::parse(R"({"text":"Uncaught"})")), "Uncaught");
}

}  // namespace
}  // namespace qrl::cdp
