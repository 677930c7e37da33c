#include "skelder/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace utf8 = skelder::utf8;

TEST(Utf8FirstInvalid, GivesTheOffsetOfTheFirstByteWhereNoValidSequenceStarts) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::size_t> first_invalid;
  };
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

}  // namespace
