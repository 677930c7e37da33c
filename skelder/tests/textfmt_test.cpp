/*
 * Pins down the exact text of quoted strings, of three float formats, and of join and concat. Most
 * tests run a table of inputs and expected texts and print the expected text on failure. The float
 * formats differ in when they use an exponent and whether a whole number gets a fraction: 1e21 is
 * written in full by format_plain, in full with ".0" by format_found_float, and as 1e21 by
 * format_json_float. A round trip over random bit patterns covers the values that the tables leave
 * out.
 */
#include "skelder/textfmt.hpp"
#include "brivane/testing/numbers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using skelder::textfmt::format_found_float;
using skelder::textfmt::format_json_float;
using skelder::textfmt::format_plain;
namespace tf = skelder::textfmt;  // unqualified quoted() would also find std::quoted

using brivane::testing::kInf;
using brivane::testing::kNaN;

struct QuoteCase {
  std::string input;
  std::string expected;
};

// Tab, return, newline and zero have short escapes; other unprintable characters become their code
// point in lower-case hex without padding.
TEST(TextfmtQuoted, EscapesAsDocumented) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text 7I", R"("plain text 7I")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
      {"it's", R"("it's")"},
      // Printable characters beyond ASCII pass unchanged.
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      // Separators, format characters, private use, unassigned code points.
      {"1\u00a02", R"("1\u{a0}2")"},
      {"\u0085\u2028\u2029", R"("\u{85}\u{2028}\u{2029}")"},
      {"a\u200bb\ufeff", R"("a\u{200b}b\u{feff}")"},
      {"\ue000\U0010ffff\u0378", R"("\u{e000}\u{10ffff}\u{378}")"},
      // Combining marks, also after a base letter.
      {"e\u0301", R"("e\u{301}")"},
      {"\u20dd", R"("\u{20dd}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(tf::quoted(c.input), c.expected) << c.expected;
}

// Bytes that form no valid character are shown one by one as two hex digits, and normal reading
// resumes at the next valid one: after e2 82 the letter A stays as it is.
TEST(TextfmtQuoted, ShowsBytesOfBrokenUtf8) {
  const QuoteCase cases[] = {
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                      // cut short at the end
      {"\xe2\x82" "A", R"("\xe2\x82A")"},           // cut short before ASCII
      {"\xc0\xaf", R"("\xc0\xaf")"},                // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},        // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80\u00e9", "\"\\x80\u00e9\""},            // stray continuation, then a valid character
  };
  for (const auto& c : cases) EXPECT_EQ(tf::quoted(c.input), c.expected) << c.expected;
}

struct FloatCase {
  double value;
  std::string expected;
};

// This form has no exponent at either end of the range, so the smallest double takes 323 zeros
// after the point.
TEST(TextfmtPlain, ShortestPositional) {
  const FloatCase cases[] = {
      {7.0, "7"},
      {180.5, "180.5"},
      {-7.6, "-7.6"},
      {0.1, "0.1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1" + std::string(21, '0')},
      // The shortest digits padded with zeros, not the exact binary value.
      {1e23, "1" + std::string(23, '0')},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e-7, "0.0000001"},
      {123.456, "123.456"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  // Comparing texts keeps "-0" apart from "0", which compare equal as doubles.
  for (const auto& c : cases) EXPECT_EQ(format_plain(c.value), c.expected) << c.expected;
}

// Positional from 1e-5 up to below 1e16, with an exponent outside that. Between 2^53 and 2^54
// doubles lie 2 apart, so the literal ending in 567e16 is stored as, and printed with, 568.
TEST(TextfmtJson, RyuPrettyForm) {
  const FloatCase cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {123456.0, "123456.0"},
      {0.001234, "0.001234"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.2345678901234567e16, "1.2345678901234568e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.expected) << c.expected;
}

// The fraction is added only where the text would look like an integer: 2.5 stays, and NaN and the
// infinities get none.
TEST(TextfmtFound, AddsFractionToWholeFiniteValues) {
  const FloatCase cases[] = {
      {1.0, "1.0"}, {2.5, "2.5"},   {100.0, "100.0"}, {-0.0, "-0.0"}, {1e21, "1" + std::string(21, '0') + ".0"},
      {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_found_float(c.value), c.expected) << c.expected;
}

// Both number forms read back to the very same double, over many bit patterns.
TEST(TextfmtPlain, RoundTripsRandomDoubles) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 gen(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits spread over all exponents, which random numbers from a range would not.
    const double v = std::bit_cast<double>(gen());
    // About one pattern in 2048 has the exponent of infinity or NaN and is skipped.
    if (!std::isfinite(v)) continue;
    for (const std::string& text : {format_plain(v), format_json_float(v)}) {
      double back = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(res.ec, std::errc{}) << text;
      // The parser stops quietly at the first character it cannot use, so the end has to be
      // checked too.
      ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
      // Compares bits because == would accept 0 for -0.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    }
  }
}

TEST(TextfmtJoin, SeparatorBetweenEachTwoItems) {
  using V = std::vector<std::string>;
  const std::pair<V, std::string> cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b", "c"}, "a, b, c"},
      {{"", "a", ""}, ", a, "},  // empty items keep their separators
  };
  for (const auto& [items, want] : cases) EXPECT_EQ(tf::join(items, ", "), want);

  const std::array<double, 3> values{1.0, 2.5, -3.0};
  // The third argument formats each item before joining, so items need not be strings.
  EXPECT_EQ(tf::join(values, ";", format_found_float), "1.0;2.5;-3.0");
  const std::vector<std::string_view> views{"x", "y"};
  EXPECT_EQ(tf::join(views, ""), "xy");
  EXPECT_EQ(tf::join(views, " or ", tf::quoted), R"("x" or "y")");
}

TEST(TextfmtConcat, PartsInOrder) {
  const std::string owned = "b";
  EXPECT_EQ(tf::concat({}), "");
  // The explicit lengths keep the zero byte inside the text, where a plain literal would be cut to
  // "c".
  EXPECT_EQ(tf::concat({"a", owned, "", std::string_view("c\0d", 3)}), std::string("abc\0d", 5));
}

}  // namespace
