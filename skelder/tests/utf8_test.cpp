/*
 * Checks UTF-8 text handling: finding bad bytes, upper-casing, writing and reading single code
 * points, and shortening text for display. The byte cases are spelled as hex escapes, so they do
 * not depend on the encoding of the source. Where two functions answer the same question, as valid
 * and first_invalid or shown and hold_shown do, the tests hold them to the same answer.
 */
#include "skelder/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace utf8 = skelder::utf8;

// The offset is that of the lead byte, not of the byte that breaks the sequence: E2 82 followed by
// "z" gives 0, although the first two bytes are well formed so far.
TEST(Utf8FirstInvalid, GivesTheOffsetOfTheFirstByteWhereNoValidSequenceStarts) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> first_invalid;
  };
  // Overlong forms carry a small code point in too many bytes: C0 AF would decode to 2F, the
  // slash, which has to be written as one byte. F4 90 80 80 would be U+110000, one past the last
  // code point.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"plain ASCII", "tee shot 1", std::nullopt},
      {"two-, three- and four-byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\x8C", std::nullopt},
      {"U+10FFFF, the last code point", "a\xF4\x8F\xBF\xBF", std::nullopt},
      {"overlong two-byte slash", "ab\xC0\xAF", 2},
      {"overlong three-byte form", "\xE0\x80\xAF", 0},
      {"overlong four-byte form", "x\xF0\x8F\xBF\xBF", 1},
      {"surrogate U+D800", "ok\xED\xA0\x80", 2},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead byte past F4", "\xF5\x80\x80\x80", 0},
      {"lone continuation byte", "a\x80", 1},
      {"sequence cut short by the end", "caf\xC3", 3},
      {"four-byte sequence cut short", "\xF0\x9F\x8F", 0},
      {"sequence broken by an ASCII byte", "\xE2\x82z", 0},
      {"valid text before the fault", "\xC3\xA9\xFF\xC3\xA9", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::first_invalid(c.text), c.first_invalid) << c.what;
    EXPECT_EQ(utf8::valid(c.text), !c.first_invalid) << c.what;
  }
}

TEST(Utf8, UpperCaseFollowsUnicodesFullMappings) {
  struct Case {
    const char* what;
    std::string text;
    std::string upper;
  };
  // Some literals are split, as in "\x9F" "e", because a hex escape takes in as many hex digits as
  // follow; unsplit, the e would become part of the byte.
  const Case cases[] = {
      {"ASCII letters only", "abc 12-xyz", "ABC 12-XYZ"},
      {"sharp s grows into two letters", "stra\xC3\x9F" "e", "STRASSE"},
      {"ligature fi", "\xEF\xAC\x81n", "FIN"},
      {"Latin-1 accents", "caf\xC3\xA9", "CAF\xC3\x89"},
      {"Cyrillic", "\xD0\xB6", "\xD0\x96"},
      {"Greek iota with dialytika and tonos grows into three", "\xCE\x90",
       "\xCE\x99\xCC\x88\xCC\x81"},
      {"already upper or caseless stays", "\xC3\x89\xE2\x82\xAC", "\xC3\x89\xE2\x82\xAC"},
      {"a stray byte becomes U+FFFD", "a\xFF" "b", "A\xEF\xBF\xBD" "B"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::to_upper(c.text), c.upper) << c.what;
}

// The four code points take one, two, three and four bytes, and decoding from offset 0 must use up
// just what append wrote.
TEST(Utf8, AppendWritesEachSequenceLength) {
  for (const char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F3CC'}) {
    std::string out;
    utf8::append(out, cp);
    const auto d = utf8::decode(out, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cp, cp);
    EXPECT_EQ(d->len, out.size());
  }
}

}  // namespace

// A text for display is held to what fits a card: cut where no character
// is cut in two and marked, within the bound; a text that fits is kept.
TEST(Utf8Shown, LongTextsAreCutAtACharacterBoundaryAndMarked) {
  namespace u = skelder::utf8;
  // A text of exactly kShownMax bytes is the longest that stays whole; one byte more and the mark
  // has to fit within the bound too.
  const std::string fits(u::kShownMax, 'a');
  EXPECT_EQ(u::shown(fits), fits);
  EXPECT_EQ(u::shown(""), "");
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;  // bytes of the text before the mark
  };
  const std::string euro = "\u20ac";  // three bytes
  const Case cases[] = {
      {"one byte over", fits + "b", u::kShownMax - u::kCutMark.size()},
      {"ten megabytes", std::string(10'000'000, 'v'), u::kShownMax - u::kCutMark.size()},
      // 84 euro signs are 252 bytes; the 85th would end past the room left for the mark.
      {"three-byte characters", [&] {
         std::string t;
         for (int i = 0; i < 200; ++i) t += euro;
         return t;
       }(), 252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = u::shown(c.text);
    EXPECT_LE(out.size(), u::kShownMax);
    EXPECT_TRUE(out.ends_with(u::kCutMark));
    EXPECT_EQ(out.substr(0, out.size() - u::kCutMark.size()), c.text.substr(0, c.kept));
    EXPECT_TRUE(u::valid(out));
    std::string held = c.text;
    // hold_shown does in place what shown does on a copy.
    u::hold_shown(held);
    EXPECT_EQ(held, out);
  }
}
