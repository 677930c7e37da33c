/*
 * Checks reading, building and ordering of golfer ids, which consist of a namespace, a dot and a
 * local id. make() joins its two parts and applies the same rules as from_str(), and a refused
 * text comes back inside the error.
 */
#include "skelder/golfer_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using skelder::types::GolferId;
using skelder::types::InvalidGolferId;

// Only the first dot separates, so "a.b.c" gives "a" and "b.c". The local id may hold dots, blanks
// and accented letters, and the full text is kept unchanged.
TEST(GolferIdRead, SplitsAtTheFirstDot) {
  const struct {
    std::string text;
    std::string ns;
    std::string local;
  } cases[] = {
      {"club.42", "club", "42"},
      {"a.b.c", "a", "b.c"},
      {"my-app.Bob Smith", "my-app", "Bob Smith"},
      {"ns.x ", "ns", "x "},  // a trailing blank belongs to the local id
      {"ns.N_\u00e9.", "ns", "N_\u00e9."},
      {"123.x", "123", "x"},
      {"---.y", "---", "y"},
      {"a..", "a", "."},
  };
  for (const auto& c : cases) {
    const auto id = GolferId::from_str(c.text);
    ASSERT_TRUE(id.has_value()) << c.text;
    EXPECT_EQ(id->text(), c.text);
    EXPECT_EQ(id->to_string(), c.text);
    EXPECT_EQ(id->ns(), c.ns) << c.text;
    EXPECT_EQ(id->local(), c.local) << c.text;
  }
}

// Upper-case letters, underscores, blanks and accented letters are refused in the namespace, and
// both parts must be present.
TEST(GolferIdRead, RefusesMalformedNamespaces) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", R"("")"},
      {"nodot", R"("nodot")"},
      {".", R"(".")"},
      {".x", R"(".x")"},
      {"x.", R"("x.")"},
      {"Ns.x", R"("Ns.x")"},
      {"n_s.x", R"("n_s.x")"},
      {"n s.x", R"("n s.x")"},
      {" ns.x", R"(" ns.x")"},
      {"n\u00e9.x", "\"n\u00e9.x\""},
      {"n\"s\n.x", R"("n\"s\n.x")"},
  };
  for (const auto& c : cases) {
    const auto id = GolferId::from_str(c.text);
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error().text, c.text);
    // The error keeps the raw text, while its message shows it quoted, with quotes and newlines
    // escaped.
    EXPECT_EQ(id.error().to_string(), "not a golfer id (<namespace>.<id>): " + c.message);
  }
}

TEST(GolferIdMake, JoinsWithADotAndReads) {
  // The joined text is split again at its first dot, so ns() and local() can differ from the
  // arguments: "a.b" and "c" come back as "a" and "b.c".
  const auto id = GolferId::make("a.b", "c");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->text(), "a.b.c");
  EXPECT_EQ(id->ns(), "a");
  EXPECT_EQ(id->local(), "b.c");

  EXPECT_EQ(GolferId::make("", "x").error(), InvalidGolferId{".x"});
  EXPECT_EQ(GolferId::make("x", "").error(), InvalidGolferId{"x."});
  EXPECT_EQ(GolferId::make("X", "y").error().to_string(), R"(not a golfer id (<namespace>.<id>): "X.y")");
}

TEST(GolferIdCompare, ByTextByteForByte) {
  // Dereferences without a check, so pass only well-formed ids.
  const auto id = [](const char* t) { return *GolferId::from_str(t); };
  EXPECT_EQ(id("ns.bob"), id("ns.bob"));
  EXPECT_NE(id("ns.bob"), id("ns.Bob"));
  EXPECT_LT(id("a.z"), id("b.a"));
  EXPECT_LT(id("ns.B"), id("ns.a"));
  EXPECT_LT(id("ns.z"), id("ns.\u00e9"));  // bytes compare unsigned
  // A text that is a prefix of another sorts before it.
  EXPECT_LT(id("ns.a"), id("ns.a.b"));
}

}  // namespace
