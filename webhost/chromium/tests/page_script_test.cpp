#include "../src/page_script.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include <brivane/testing/files.hpp>
#include <nlohmann/json.hpp>

#include "quorlin/bridge.hpp"
#include "quorlin/json.hpp"

namespace qrl::cdp {
namespace {

TEST(CallAssembler, JoinsPiecesPassesNoticesAndDropsWhatOutgrowsItsLimit) {
  CallAssembler calls(10);
  EXPECT_EQ(calls.Take("=whole")->text, "whole");
  EXPECT_FALSE(calls.partial());
  EXPECT_FALSE(calls.Take("+one "));
  EXPECT_TRUE(calls.partial());
  EXPECT_FALSE(calls.Take("+two "));
  auto joined = calls.Take("=three");
  EXPECT_FALSE(calls.partial());
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->text, "one two three");
  EXPECT_EQ(joined->too_large, 0u);

  auto notice = calls.Take(R"(![73400320,"[\"evaluateResult\",7,"])");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->too_large, 73400320u);
  EXPECT_EQ(notice->text, R"(["evaluateResult",7,)");

  // Pieces beyond the limit (and its slack of one piece) are dropped whole;
  // the next call starts afresh.
  const std::string piece(3u << 20, 'x');
  EXPECT_FALSE(calls.Take("+" + piece));
  EXPECT_FALSE(calls.Take("+" + piece));
  EXPECT_TRUE(calls.partial());  // dropped, and its pieces still coming
  EXPECT_FALSE(calls.Take("=" + piece));
  EXPECT_FALSE(calls.partial());
  EXPECT_EQ(calls.Take("=next")->text, "next");
  for (const char* bad : {"", "?x", "!", "![1]", R"(!["a","b"])"}) EXPECT_FALSE(calls.Take(bad)) << bad;
}

TEST(CallAssembler, CountsALoneSurrogatesEscapeAsTheThreeBytesTheHostSends) {
  // 1.2 Mi escapes are 7.2 MiB as they come and 3.6 MiB as U+FFFD: within
  // the slack of a limit of 10 bytes.
  std::string half;
  for (int i = 0; i < 600 * 1024; ++i) half += "\\ud800";
  CallAssembler calls(10);
  EXPECT_FALSE(calls.Take("+" + half));
  auto joined = calls.Take("=" + half);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->text.size(), 2 * half.size());
  EXPECT_EQ(qrl::SentJsonBytes(joined->text), half.size());
  // An escaped pair, lone halves and an escaped backslash before "ud800"
  // are counted as they are sent.
  EXPECT_EQ(qrl::SentJsonBytes(R"(["\ud83d\ude00","\\ud800","\udc00\ud800x"])"),
            std::string(R"(["1234","\\ud800","123123x"])").size());
}

// The page world's carrying, run under Node: the size it tells of a text
// too large and what it carries whole are the bytes the host sends on.
TEST(PageScripts, MeasureAPagesMessageOfLoneSurrogatesAsTheHostSendsIt) {
  if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "no Node to run page scripts";
  PageScriptNames names{"qrlBridge", "qrlEngine", "qrlPair", "app", "quorlin-app.localhost"};
  const auto scripts = MakePageScripts(names, qrl::BridgeScript(), 1000);
  const std::string harness = R"JS(
'use strict';
const calls = [];
globalThis.top = globalThis;
globalThis.addEventListener = () => {};
globalThis.qrlBridge = (payload) => { calls.push(payload); };
)JS" + scripts.page_world + R"JS(
// ["message","<units>"]: 12 + 3 bytes each + 2 as sent, 12 + 6 each + 2 as written.
quorlin.postMessage('\ud800'.repeat(300));
quorlin.postMessage('\udc00'.repeat(400));
setTimeout(() => process.stdout.write(JSON.stringify(calls)), 0);
)JS";
  brivane::testing::TempDir dir("quorlin");
  auto script = dir / "carry_test.js";
  brivane::testing::write_text(script, harness);
  FILE* pipe = ::popen(("/usr/bin/node " + script.string() + " 2>&1").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  const auto payloads = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(payloads.is_array() && payloads.size() == 3) << output;
  const auto key = payloads[0].get<std::string>().substr(1);  // "#" + key comes first
  CallAssembler calls(1000);
  std::vector<CallAssembler::Call> got;
  for (std::size_t i = 1; i < payloads.size(); ++i) {
    const auto payload = payloads[i].get<std::string>();
    ASSERT_TRUE(payload.starts_with(key));
    auto call = calls.Take(std::string_view(payload).substr(key.size()));
    ASSERT_TRUE(call);
    got.push_back(*call);
  }
  EXPECT_EQ(got[0].too_large, 0u);
  EXPECT_EQ(qrl::SentJsonBytes(got[0].text), 12u + 3 * 300 + 2);
  EXPECT_EQ(got[1].too_large, 12u + 3 * 400 + 2);
  EXPECT_TRUE(got[1].text.starts_with(R"(["message","\udc00)")) << got[1].text;
}

}  // namespace
}  // namespace qrl::cdp
