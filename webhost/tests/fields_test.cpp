/*
 * Checks the functions that turn text into typed values: JSON commands and their fields, bridge
 * calls from the page, and command-line options with the engine settings and browser switches made
 * from them. It also checks the small events that stand in for ones over the message limit. None
 * of these tests needs a running host, and they share no state. Input that is missing or of the
 * wrong type mostly yields a default or an empty result, which is what the tables of odd values
 * pin down.
 */
#include <gtest/gtest.h>

#include "quorlin/bridge.hpp"
#include "quorlin/controller.hpp"
#include "quorlin/json.hpp"
#include "quorlin/options.hpp"

namespace qrl {
namespace {

TEST(ParseCommand, OnlyStrictJsonObjectsAreCommands) {
  EXPECT_TRUE(ParseCommand(R"({"type":"shutdown"})"));
  // Some of these are valid JSON but not objects. The others are things lenient parsers let
  // through: single quotes, text after the end, a trailing comma, a comment, NaN and a byte that
  // is not UTF-8.
  for (const char* text : {"", "[]", "1", "\"x\"", "null", "{", "{'a':1}", "{\"a\":1} x", "{\"a\":1,}",
                           "/*c*/{}", "{\"a\":NaN}", "{\"s\":\"\xff\"}"})
    EXPECT_FALSE(ParseCommand(text)) << text;
}

TEST(ParseCommand, DeeplyNestedTextIsRefusedNotRecursedInto) {
  // A parser that recursed once for each bracket could run out of stack on a million of them, so
  // depth has to be limited while reading.
  std::string deep = R"({"a":)" + std::string(1'000'000, '[');
  EXPECT_FALSE(ParseCommand(deep));
  // The outer object counts as one level. With kMaxJsonDepth - 1 arrays inside it the text is
  // exactly at the limit and passes; one more array is refused.
  std::string nested = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  EXPECT_TRUE(ParseCommand(R"({"a":)" + nested + "}"));
  EXPECT_FALSE(ParseCommand(R"({"a":[)" + nested + "]}"));
  // Brackets inside strings do not count.
  EXPECT_TRUE(ParseCommand(R"({"s":")" + std::string(1000, '[') + R"(\"["})"));
  // The page's bridge calls go through the same kind of limit and decode to nothing.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(DecodeBridgeCall(std::string(1'000'000, '['))));
}

TEST(FieldReaders, ReadByTheJsonTypeWithDefaults) {
  auto c = *ParseCommand(R"({"i":7,"f":1280.9,"n":-3.7,"big":4294967295,"huge":1e300,"t":true,
                              "one":1,"s":"hi","ns":5,"null":null})");
  // Fractions are cut towards zero, so 1280.9 gives 1280 and -3.7 gives -3. Numbers beyond 32 bits
  // stop at 2147483647. A boolean, a string, null and a missing field all give the default, here
  // -1.
  struct Case { const char* name; std::int32_t want; } ints[] = {
      {"i", 7}, {"f", 1280}, {"n", -3}, {"big", 2147483647}, {"huge", 2147483647},
      {"t", -1}, {"s", -1}, {"null", -1}, {"missing", -1}};
  for (auto [name, want] : ints) EXPECT_EQ(FieldInt(c, name, -1), want) << name;
  EXPECT_DOUBLE_EQ(FieldDouble(c, "big", 0), 4294967295.0);
  EXPECT_DOUBLE_EQ(FieldDouble(c, "i", 0), 7.0);
  EXPECT_DOUBLE_EQ(FieldDouble(c, "s", 2.5), 2.5);
  EXPECT_TRUE(FieldBool(c, "t", false));
  EXPECT_FALSE(FieldBool(c, "one", false)) << "a number is not a boolean";
  // The default is true here, so the result shows that a string falls back to the default and is
  // not simply read as false.
  EXPECT_TRUE(FieldBool(c, "s", true));
  EXPECT_EQ(FieldString(c, "s"), "hi");
  EXPECT_EQ(FieldString(c, "ns"), "");
  EXPECT_EQ(FieldString(Json::array(), "s"), "");
}

TEST(Events, OversizedEventsAreReplacedBySmallOnes) {
  Json evaluate = MakeEvent("evaluateResult", 4);
  evaluate["navigation"] = 9;
  evaluate["requestId"] = 77;
  // The replacement keeps navigation and requestId, so whoever waits for this evaluation still
  // gets an answer, as a failure.
  Json r = OversizedEventReplacement(evaluate, 70'000'000);
  EXPECT_EQ(r, Json::parse(R"({"type":"evaluateResult","viewId":4,"navigation":9,"requestId":77,"ok":false,
      "error":"quorlin: the evaluation result exceeds the 64 MiB message limit"})"));

  Json message = MakeEvent("message", 2);
  message["navigation"] = 3;
  // The limit is 64 * 1024 * 1024 = 67108864 bytes, so this size is one byte over. Nobody waits
  // for a message event, so a warning takes its place.
  EXPECT_EQ(OversizedEventReplacement(message, 67108865), Json::parse(R"({"type":"log","viewId":2,"navigation":3,
      "level":"warning","message":"Dropped a message event of 67108865 bytes, over the 64 MiB message limit"})"));
  EXPECT_FALSE(OversizedEventReplacement(MakeEvent("log"), 1).contains("viewId"));
}

TEST(Options, NumbersReadLikeStrtol) {
  // Leading blanks and a sign are accepted, and reading stops at the first character that is not a
  // decimal digit, so "0x10" gives 0. Text without digits also gives 0, and values out of range
  // stop at the 32-bit limits.
  struct Case { const char* text; std::int32_t want; } cases[] = {
      {"5000", 5000}, {"5000x", 5000}, {"  +42", 42}, {"\t-5", -5}, {"abc", 0}, {"", 0}, {"-", 0},
      {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"-2147483648", -2147483648},
      {"-99999999999999999999", -2147483648}, {"99999999999999999999x", 2147483647}, {"0x10", 0}};
  for (auto [text, want] : cases) EXPECT_EQ(ParseNumberOption(text), want) << text;
}

TEST(Options, ReadFromTheCommandLineWithEffectivePaths) {
  // A value starts after the first "=", so the token keeps its own. --qrl-portable=9 comes after
  // --qrl-port and would overwrite 5000 if names were matched by prefix.
  auto o = ParseOptions({"--qrl-port=5000x", "--qrl-token=a=b c", "--qrl-parent-pid=12", "--qrl-surface-dir=D:\\s",
                         "--qrl-remote-debugging-port", "--other=1", "--qrl-portable=9"});
  EXPECT_EQ(o.port, 5000);
  EXPECT_EQ(o.token, "a=b c");
  EXPECT_EQ(o.parentPid, 12);
  EXPECT_EQ(o.surfaceDir, "D:\\s");
  EXPECT_EQ(o.remoteDebuggingPort, 0);
  EXPECT_EQ(EffectiveLogFile(o), "D:\\s/cef.log");
  EXPECT_EQ(EffectiveCachePath(o), "D:\\s/profile");
  EngineSettings s = MakeEngineSettings(o, "");
  EXPECT_EQ(s.cachePath, "") << "the cache path stays as passed";
  EXPECT_EQ(s.rootCachePath, "D:\\s/profile");
  EXPECT_FALSE(s.bridgeScript.empty());

  // The port must be positive and the surface directory present. "abc" reads as 0 and so fails
  // like a missing port.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--qrl-surface-dir=/s"}, {"--qrl-port=0", "--qrl-surface-dir=/s"}, {"--qrl-port=-5", "--qrl-surface-dir=/s"},
           {"--qrl-port=abc", "--qrl-surface-dir=/s"}, {"--qrl-port=9"}})
    EXPECT_FALSE(HasRequiredOptions(ParseOptions(args)));
}

TEST(Options, NamesResolveOnlyToLoopbackWhenAskedFor) {
  struct Case { std::vector<std::string> args; bool want; } cases[] = {
      {{}, false}, {{"--qrl-loopback-only=1"}, true}, {{"--qrl-loopback-only=0"}, false}, {{"--qrl-loopback-only"}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseOptions(c.args).loopbackOnly, c.want) << ::testing::PrintToString(c.args);
    EXPECT_EQ(MakeEngineSettings(ParseOptions(c.args), "").loopbackOnly, c.want);
  }
}

TEST(Options, BackForwardCacheJoinsFeaturesAlreadyDisabled) {
  // The existing feature list is passed in and extended with a comma, so features that were
  // already disabled stay disabled. This switch has to remain the last entry for the helper to
  // find it.
  auto last = [](std::string_view existing) { return BrowserSwitches(existing).back(); };
  EXPECT_EQ(last(""), (std::pair<std::string, std::string>("disable-features", "BackForwardCache")));
  EXPECT_EQ(last("Foo").second, "Foo,BackForwardCache");
  auto all = BrowserSwitches("");
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[0].first, "use-mock-keychain");
  EXPECT_EQ(all[9], (std::pair<std::string, std::string>("autoplay-policy", "no-user-gesture-required")));
}

TEST(BridgeCalls, DecodeWhatThePageSendsAndNothingElse) {
  auto message = DecodeBridgeCall(R"(["message","hi"])");
  ASSERT_TRUE(std::holds_alternative<BridgeMessage>(message));
  EXPECT_EQ(std::get<BridgeMessage>(message).data, "hi");

  auto focus = DecodeBridgeCall(R"(["focusedNode",true,true,false,"numeric",10,20,30,40])");
  ASSERT_TRUE(std::holds_alternative<FocusedNode>(focus));
  EXPECT_TRUE(std::get<FocusedNode>(focus).password);
  EXPECT_EQ(std::get<FocusedNode>(focus).inputMode, "numeric");
  EXPECT_EQ(std::get<FocusedNode>(focus).height, 40);

  // A call is an array with its name first and its arguments by position. A wrong root, a missing
  // or mistyped argument, or an unknown name makes the whole call decode to nothing.
  for (const char* bad : {"", "x", "{}", "[]", "[1]", R"(["message"])", R"(["message",1])",
                          R"(["focusedNode",true])", R"(["other","x"])",
                          // Evaluations are answered by the engine alone, never by a bridge call.
                          R"(["evaluateResult",5,true,"2"])"})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(DecodeBridgeCall(bad))) << bad;
}

}  // namespace
}  // namespace qrl
