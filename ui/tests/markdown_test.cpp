/*
 * Checks that Markdown text is parsed into one flat list of blocks. Nesting is not a tree: list
 * depth, quote level and item number are fields of the block, and a table row is a block with
 * cells. Formatting is carried by spans, which plain_text joins back together. The last test feeds
 * in broken and random text and mainly asks that parsing gives a result.
 */
#include "brivane/ui/markdown.hpp"

#include <gtest/gtest.h>

#include <random>

namespace brivane::ui::markdown {
namespace {

// On failure this records the error and returns an empty document, so callers must check the block
// count before they index.
Document read(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc.has_value());
  return doc ? std::move(*doc) : Document{};
}

TEST(Markdown, BlocksInDocumentOrder) {
  const Document doc = read(
      "# Web API\n\nThe hub serves *JSON* and **more** with `GET`.\nSecond line.\n\n"
      "## Shots\n\n    GET  /api/shots\n    POST /api/shots/clear\n\n"
      "```\nfenced\n```\n\n---\n\n> quoted\n");
  ASSERT_EQ(doc.blocks.size(), 7u);
  EXPECT_EQ(doc.blocks[0].kind, BlockKind::Heading);
  EXPECT_EQ(doc.blocks[0].level, 1);
  EXPECT_EQ(plain_text(doc.blocks[0].spans), "Web API");

  const Block& p = doc.blocks[1];
  EXPECT_EQ(p.kind, BlockKind::Paragraph);
  EXPECT_EQ(p.spans, (std::vector<Span>{{"The hub serves ", kPlain, ""},
                                        {"JSON", kEmphasis, ""},
                                        {" and ", kPlain, ""},
                                        {"more", kStrong, ""},
                                        {" with ", kPlain, ""},
                                        {"GET", kCode, ""},
                                        {". Second line.", kPlain, ""}}));  // a soft break is a space

  EXPECT_EQ(doc.blocks[2].level, 2);
  EXPECT_EQ(doc.blocks[3].kind, BlockKind::Code);
  // The four-space indent is removed, while spaces inside a line and the final newline stay.
  EXPECT_EQ(doc.blocks[3].code, "GET  /api/shots\nPOST /api/shots/clear\n");
  EXPECT_EQ(doc.blocks[4].code, "fenced\n");
  EXPECT_EQ(doc.blocks[5].kind, BlockKind::Rule);
  EXPECT_EQ(doc.blocks[6].quote, 1);
  EXPECT_EQ(plain_text(doc.blocks[6].spans), "quoted");
}

TEST(Markdown, ListsLinksTablesAndEntities) {
  const Document doc = read(
      "- one\n- two with [docs](https://example.org/a?b=1)\n  - nested\n\n"
      "3. third\n4. fourth\n\n"
      "| Route | Verb |\n|---|---|\n| /api/ws | GET |\n\n"
      "AT&amp;T &#x41;&#65; &bogus; ~~old~~\n");
  // Five list items, two table rows and the last paragraph make 8; the line of dashes in the table
  // gives no block of its own.
  ASSERT_EQ(doc.blocks.size(), 8u);
  EXPECT_EQ(doc.blocks[0].kind, BlockKind::Item);
  EXPECT_EQ(doc.blocks[0].depth, 1);
  EXPECT_FALSE(doc.blocks[0].ordered);
  EXPECT_EQ(plain_text(doc.blocks[0].spans), "one");
  const Block& two = doc.blocks[1];
  ASSERT_EQ(two.spans.size(), 2u);
  EXPECT_EQ(two.spans[1], (Span{"docs", kLink, "https://example.org/a?b=1"}));
  EXPECT_EQ(doc.blocks[2].depth, 2);
  EXPECT_EQ(plain_text(doc.blocks[2].spans), "nested");

  EXPECT_TRUE(doc.blocks[3].ordered);
  // Numbering starts at the number written for the first item, not at 1.
  EXPECT_EQ(doc.blocks[3].number, 3u);
  EXPECT_EQ(doc.blocks[4].number, 4u);

  const Block& head = doc.blocks[5];
  EXPECT_EQ(head.kind, BlockKind::Row);
  EXPECT_TRUE(head.header);
  ASSERT_EQ(head.cells.size(), 2u);
  EXPECT_EQ(plain_text(head.cells[1]), "Verb");
  EXPECT_FALSE(doc.blocks[6].header);
  EXPECT_EQ(plain_text(doc.blocks[6].cells[0]), "/api/ws");

  const Block& last = doc.blocks[7];
  // Hex 41 and decimal 65 are both the letter A; the unknown entity stays as written.
  EXPECT_EQ(plain_text(last.spans), "AT&T AA &bogus; old");
  EXPECT_EQ(last.spans.back(), (Span{"old", kStruck, ""}));
}

TEST(Markdown, AnyBytesReadWithoutFault) {
  // Broken structures, stray markers and invalid UTF-8 and NULs.
  const std::string cases[] = {
      std::string("\0\0**`[x](", 9), "|a|\n|-|\n|b|c|d|\n", "> - > - ```\n", "&#xFFFFFFFF; &#0; &#55296;",
      "\xff\xfe\x80*\xc3", "[a]: <\n[a]", std::string(3000, '['), std::string(2000, '>') + "x",
  };
  // The first case has an explicit length of 9 because it starts with NULs, at which a bare
  // literal would end. The long runs of brackets and quote marks try deep nesting. The size labels
  // a failure, as the bytes may not print.
  for (const auto& c : cases) EXPECT_TRUE(parse(c).has_value()) << c.size();
  // Character 0 is replaced by U+FFFD; at(0) throws if there is no block.
  EXPECT_EQ(plain_text(read("&#0;").blocks.at(0).spans), "\uFFFD");
  // A fixed seed and plain modulo give the same texts on each run: the standard fixes the output
  // of mt19937, but not that of its distributions.
  std::mt19937 rng(7);
  // The two bytes of one UTF-8 letter are separate picks, so a text can hold half a character.
  const std::string alphabet = "#*_`[]()<>|-\n >!&;~\\:/0a \t\xc3\xa9\x01";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    EXPECT_TRUE(parse(text).has_value());
  }
}

}  // namespace
}  // namespace brivane::ui::markdown
