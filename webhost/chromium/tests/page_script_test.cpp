#include "../src/page_script.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qrl::cdp
